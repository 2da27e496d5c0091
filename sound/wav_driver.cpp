// The WAV file sound driver: a SoundDriver whose device writes what it is handed to a file.
#include "sound/wav_driver.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "base/bytes.h"
#include "base/memory.h"
#include "sound/chosen_buffer.h"

namespace vorn {
namespace {

constexpr uint32_t SPEED_ONE = 0x10000;

WavOutput* g_output = nullptr;  // the output the next track opens into

struct WavState {
  std::FILE* file;
  WavOutput* output;
  ChosenBuffer buffer;  // the one device buffer, WAV_BUFFER_BYTES
  uint64_t data_bytes;
  uint32_t paused;
  uint32_t volume, pan;  // kept for callers that ask; a file has no volume
};

WavState* State(SoundTrack* track) {
  return DriverState<WavState>(track);
}

// The first failure of a file is the one reported.
void Fail(WavState* s, int error) {
  if (!s->output || s->output->failed) return;
  s->output->failed = 1;
  s->output->error = error;
}

int32_t WavReady(SoundTrack* track) {
  WavState* s = State(track);
  return ChooseBuffer(&s->buffer, !s->paused && track->device_on && s->file);
}

int32_t WavGetBuffer(SoundTrack* track, uint8_t** buffer, uint32_t* size) {
  return GetChosenBuffer(&State(track)->buffer, buffer, size);
}

int32_t WavSubmit(SoundTrack* track, uint32_t bytes) {
  WavState* s = State(track);
  if (!EndChoice(&s->buffer)) return 0;
  if (bytes > WAV_BUFFER_BYTES) bytes = WAV_BUFFER_BYTES;
  if (s->output->failed) return 1;  // a broken file takes nothing more
  if (s->data_bytes + bytes > WAV_MAX_DATA_BYTES) {
    Fail(s, EFBIG);
    return 1;
  }
  errno = 0;
  if (std::fwrite(s->buffer.data, 1, bytes, s->file) != bytes) {
    Fail(s, errno);
    return 1;
  }
  s->data_bytes += bytes;
  s->output->data_bytes = s->data_bytes;
  return 1;
}

void WavSetVolume(SoundTrack* track, uint32_t volume) {
  State(track)->volume = volume > 65536 ? 65536 : volume;
}

void WavSetPan(SoundTrack* track, uint32_t pan) {
  State(track)->pan = pan > 65536 ? 65536 : pan;
}

int32_t WavPause(SoundTrack* track, int32_t pause) {
  WavState* s = State(track);
  s->paused = pause != 0 ? 1 : 0;
  return static_cast<int32_t>(s->paused);
}

// Off stops taking sound and on takes it again; the file stays open so that the sound continues
// in it, with whatever silence the core puts in front of the restart.
int32_t WavSetOn(SoundTrack* track, int32_t on) {
  if (on == 0 || on == 1) track->device_on = static_cast<uint32_t>(on);
  return static_cast<int32_t>(track->device_on);
}

// Completes the header with the final sizes (and the pad byte of an odd-sized data chunk), closes
// the file and releases the output.
// The file takes everything at once: nothing waits to be played.
uint32_t WavHeld(SoundTrack*) {
  return 0;
}

void WavCloseTrack(SoundTrack* track) {
  WavState* s = State(track);
  if (s->file) {
    const uint64_t data = s->data_bytes;
    errno = 0;
    if ((data & 1) && std::fputc(0, s->file) == EOF) Fail(s, errno);
    uint8_t header[WAV_HEADER_BYTES];
    WavHeader(header, track->sample_rate, track->channels, static_cast<uint32_t>(data));
    errno = 0;
    if (std::fseek(s->file, 0, SEEK_SET) != 0 ||
        std::fwrite(header, 1, sizeof header, s->file) != sizeof header) {
      Fail(s, errno);
    }
    errno = 0;
    if (std::fclose(s->file) != 0) Fail(s, errno);
  }
  FreeChosenBuffer(&s->buffer);
  if (s->output) s->output->in_use = 0;
  std::memset(static_cast<void*>(s), 0, sizeof *s);
  track->device_on = 0;
}

int32_t WavOpenTrack(SoundTrack* track, uint32_t sample_rate, uint32_t, uint32_t channels, uint32_t,
                     VornMovie*) {
  std::memset(static_cast<void*>(track), 0, sizeof *track);
  WavOutput* output = g_output;
  if (!output || !output->path || output->in_use) return 0;
  if (sample_rate == 0 || (channels != 1 && channels != 2)) return 0;
  ChosenBuffer buffer{};
  if (!AllocateChosenBuffer(&buffer, WAV_BUFFER_BYTES)) return 0;
  errno = 0;
  std::FILE* file = std::fopen(output->path, "wb");
  uint8_t header[WAV_HEADER_BYTES];
  WavHeader(header, sample_rate, channels, 0);
  if (!file || std::fwrite(header, 1, sizeof header, file) != sizeof header) {
    const int error = errno;
    if (file) std::fclose(file);
    FreeChosenBuffer(&buffer);
    if (!output->failed) {
      output->failed = 1;
      output->error = error;
    }
    return 0;
  }

  WavState* s = State(track);
  s->file = file;
  s->output = output;
  s->buffer = buffer;
  s->volume = 65536;
  s->pan = 32768;
  output->in_use = 1;
  output->opened = 1;
  output->data_bytes = 0;
  output->sample_rate = sample_rate;
  output->channels = channels;

  // The file holds the 16-bit PCM as decoded, whatever the track's own sample size.
  track->sample_rate = sample_rate;
  track->bits_per_sample = 16;
  track->channels = channels;
  // Any amount fills a buffer of a file: the core hands over everything queued at each feed.
  track->feed_unit = 0;
  track->device_on = 1;
  track->latency_ms = 0;
  track->speed_factor = SPEED_ONE;
  track->no_sound_service = 1;
  track->driver = SoundDriver{WavReady, WavGetBuffer,  WavSubmit, WavSetVolume, WavSetPan, WavPause,
                              WavSetOn, WavCloseTrack, nullptr,   nullptr,      WavHeld};
  return 1;
}

}  // namespace

void WavHeader(uint8_t* bytes, uint32_t sample_rate, uint32_t channels, uint32_t data_bytes) {
  const uint32_t block_align = channels * 2;
  std::memcpy(bytes, "RIFF", 4);
  StoreLE32(bytes + 4, 36 + data_bytes + (data_bytes & 1));
  std::memcpy(bytes + 8, "WAVEfmt ", 8);
  StoreLE32(bytes + 16, 16);  // format chunk size
  StoreLE16(bytes + 20, 1);   // PCM
  StoreLE16(bytes + 22, channels);
  StoreLE32(bytes + 24, sample_rate);
  StoreLE32(bytes + 28, sample_rate * block_align);
  StoreLE16(bytes + 32, block_align);
  StoreLE16(bytes + 34, 16);  // bits per sample
  std::memcpy(bytes + 36, "data", 4);
  StoreLE32(bytes + 40, data_bytes);
}

SoundOpenTrackFn WavSoundEntry(void* argument) {
  if (argument) g_output = static_cast<WavOutput*>(argument);
  return WavOpenTrack;
}

}  // namespace vorn
