// Feeds arbitrary bytes to the sound decoder as a track's packets. Byte 0 picks the track (kind,
// channels, rate class) and the ring size; the rest is split into packets, each preceded by one
// byte that gives its length in units of 16 bytes and whether the device drains the ring first.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "audio/audio_decoder.h"
#include "base/memory.h"
#include "core/sound_feed.h"
#include "sound/sound_track.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vorn;
  if (size < 1) return 0;
  const uint8_t setup = data[0];
  static const uint32_t kRates[4] = {8000, 22050, 44100, 65535};
  const uint32_t kind = setup & 1, channels = (setup >> 1 & 1) + 1;
  const uint32_t rate = kRates[setup >> 2 & 3];
  const uint32_t ring_size = 16 + 1024u * ((setup >> 4) + 1) + (setup & 0x30);

  std::vector<uint8_t> ring(ring_size);
  SoundTrack track{};
  track.decoder = OpenAudioDecoder(rate, channels, kind);
  if (!track.decoder) return 0;
  track.ring_start = track.ring_read = track.ring_write = ring.data();
  track.ring_end = ring.data() + ring_size;
  track.ring_size = ring_size;

  size_t at = 1;
  while (at < size) {
    const uint8_t control = data[at++];
    const size_t length = std::min<size_t>(16 * size_t(control & 0x7F) + (control & 15), size - at);
    if (control & 0x80) track.ring_read = track.ring_write;
    // A copy of exactly the packet's length, so that any read past it is caught.
    std::vector<uint8_t> packet(data + at, data + at + length);
    DecodeAudioPacket(packet.data(), static_cast<uint32_t>(packet.size()), &track);
    at += length;
    const size_t write = track.ring_write - ring.data(), read = track.ring_read - ring.data();
    const size_t used = write >= read ? write - read : ring_size - read + write;
    if (write >= ring_size || used > ring_size - 16) std::abort();
  }
  Free(track.decoder);
  return 0;
}
