#pragma once
// The movie core's sound plumbing: opening the chosen tracks on the sound driver and closing them,
// moving decoded sound from the tracks' rings to their drivers, switching the devices on and off,
// and priming a ring with silence.
#include <cstdint>

#include "core/movie.h"

namespace vorn {

// The sound lead: sound restarts this far behind newly decoded data, less the driver's latency.
inline constexpr int32_t SOUND_LEAD_MS = 750;
// The fastest playback rate a track is opened at.
inline constexpr uint32_t MAX_PLAYBACK_RATE = 256000;
// speed_factor of a device that plays at its nominal rate (1.0 in 16.16).
inline constexpr uint32_t SPEED_FACTOR_ONE = 0x10000;

// Opens every track selected into open_track_index (in that order) on the driver's open operation,
// keeping those that open: their records, packed to the front of `tracks`, get a ring, a decoder
// and the core's fields, and open_track_index is packed alike. A track without sound bits, with a
// ring larger than two seconds of its sound, refused by the driver or short of memory is dropped
// without a word. Then starts sound (sound_running) and, unless the first track's driver needs no
// sound service, joins the movie's sound client to the process-wide sound service.
void OpenSoundTracks(VornMovie* movie, SoundOpenTrackFn open);

// Closes every open track's driver and frees its decoder and ring. The sound client must have left
// the sound service already.
void CloseSoundTracks(VornMovie* movie);

// The process-wide sound service the movies' sound clients join (null until a movie needs it), and
// forgetting it once it stopped with its last client.
ServiceThread* SoundService();
void ForgetSoundService(ServiceThread* stopped);

// Tracks open on a device over all movies.
uint32_t OpenSoundTrackCount();

// Sample rate a track plays at: its own rate, scaled by (played frame rate / file frame rate) when
// the played rate is set (both words nonzero), rounded to nearest and at most MAX_PLAYBACK_RATE.
uint32_t SoundPlaybackRate(uint32_t track_rate, uint32_t rate_num, uint32_t rate_den,
                           uint32_t file_rate_num, uint32_t file_rate_den);
// Last frame before the final three quarters of a second: frame_count - 3 num / (4 den). May be
// negative for a short movie (every frame is then in the tail).
int32_t SoundTailFrame(uint32_t frame_count, uint32_t file_rate_num, uint32_t file_rate_den);
// Bytes of 16-bit ring data for the sound lead at the playback rate, less the driver's latency, a
// multiple of 4 and at most ring_size - 16.
uint32_t SoundLeadBytes(uint32_t channels, uint32_t playback_rate, int32_t latency_ms,
                        uint32_t ring_size);

// Decodes one track's packet of one frame into the track's sound ring: a 32-bit count of PCM bytes
// the packet yields, then blocks. The ring always keeps at least 16 bytes free; output that does
// not fit is dropped.
void DecodeAudioPacket(const uint8_t* packet, uint32_t length, SoundTrack* track);

// Bytes queued in a track's ring (0 for a track without one).
uint32_t RingQueuedBytes(const SoundTrack* track);

// Feeds every open track's driver from its ring, under the movie's sound client mutex taken
// without waiting. Does nothing before the first frame is decoded.
void FeedSound(VornMovie* movie);

// Milliseconds of the movie's sound still to be heard: of each open track, what its ring holds and
// what its device holds unplayed (for a driver that can tell), the most of all tracks; 0 without
// tracks. Takes the sound client mutex (waited for).
uint32_t HeldSoundMs(VornMovie* movie);

// Switches every open track's device on or off under the sound client mutex (waited for), keeping
// sound_running and the frame clock in step; a device switched off from playing has its ring
// emptied and primed with the sound lead's silence. Returns 1 if any track is on.
int32_t SoundOnOff(VornMovie* movie, int32_t on);

// Moves a track's ring read position back so that lead_bytes are queued, clearing the bytes it
// uncovers. Returns the milliseconds of silence added.
uint32_t PadSilence(SoundTrack* track);

// Serve of the movie's sound client in the sound service (context = the movie; its query is
// SoundClientQuery): feeds the movie's tracks while its sound is running and records the tick.
void SoundClientServe(ServiceClient* client, uint32_t tick);

}  // namespace vorn
