// Sound plumbing of the movie core. Movies play silent until tracks are opened on a sound driver;
// while no track is open there is nothing to feed, switch or pad.
#include "core/sound_feed.h"

namespace vorn {

void FeedSound(VornMovie*) {}

int32_t SoundOnOff(VornMovie*, int32_t) {
  return 0;
}

uint32_t PadSilence(SoundTrack*) {
  return 0;
}

}  // namespace vorn
