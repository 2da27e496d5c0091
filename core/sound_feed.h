#pragma once
// The movie core's sound plumbing: moving decoded sound from the tracks' rings to their drivers,
// switching the devices on and off, and priming a ring with silence.
#include <cstdint>

#include "core/movie.h"

namespace vorn {

// Feeds every open track's driver from its ring, under the movie's sound client mutex taken
// without waiting. Does nothing before the first frame is decoded.
void FeedSound(VornMovie* movie);

// Switches every open track's device on or off under the sound client mutex (waited for), keeping
// sound_running and the frame clock in step. Returns 1 if any track is on.
int32_t SoundOnOff(VornMovie* movie, int32_t on);

// Moves a track's ring read position back so that lead_bytes are queued, clearing the bytes it
// uncovers. Returns the milliseconds of silence added.
uint32_t PadSilence(SoundTrack* track);

}  // namespace vorn
