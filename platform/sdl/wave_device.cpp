// Wave devices on SDL audio: the device's callback plays the written headers in order and marks
// each one done once it has played out; silence while nothing is queued.
#include "platform/wave_device.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <new>

#include "platform/sdl/sdl_audio.h"

namespace vorn::platform {
namespace {

// The device's record of a header, inside the header's system area.
struct HeaderRecord {
  // Write sets this to 0. The callback, Reset and MarkDone set it to 1. The release store pairs
  // with Done's acquire load.
  uint32_t done;  // read and written atomically: the callback marks it
  // Write refuses a header without this flag. Unprepare clears it only once the header is out of
  // the queue.
  uint32_t prepared;
  WaveHeader* next;  // the queue, under the device's lock
};
// The record lives in the header's own system bytes, so queuing allocates nothing.
static_assert(sizeof(HeaderRecord) <= sizeof(WaveHeader::system));

HeaderRecord* Record(const WaveHeader* header) {
  // The const_cast lets Done and SetDone accept const headers.
  return reinterpret_cast<HeaderRecord*>(const_cast<uint8_t*>(header->system));
}

void SetDone(const WaveHeader* header, uint32_t done) {
  std::atomic_ref<uint32_t>(Record(header)->done).store(done, std::memory_order_release);
}

struct SdlWaveDevice {
  SDL_AudioDeviceID id;
  WaveFormat format;
  // This is 0x80 for unsigned 8-bit samples and 0 for signed 16-bit ones.
  uint8_t silence;
  // Under the device's lock (the callback holds it while it runs):
  WaveHeader* head;
  WaveHeader* tail;
  // Bytes of the head header already copied out.
  uint32_t head_offset;
  // Bytes played since Open or the last Reset.
  uint64_t position;
  // The low 16 bits hold the left gain and the high 16 bits the right. 0xFFFFFFFF skips scaling.
  uint32_t volume;
};

SdlWaveDevice* Device(WaveDevice* device) {
  return reinterpret_cast<SdlWaveDevice*>(device);
}

void Play(void* context, Uint8* stream, int length) {
  auto* d = static_cast<SdlWaveDevice*>(context);
  auto* out = static_cast<uint8_t*>(stream);
  uint32_t left = static_cast<uint32_t>(length);
  // With a length of 4096 and 1000 bytes left in the head, the loop copies 1000 bytes, retires
  // that header, then fills 3096 bytes from the next one.
  while (left > 0 && d->head) {
    WaveHeader* h = d->head;
    const uint32_t take = std::min(left, h->length - d->head_offset);
    std::memcpy(out, h->data + d->head_offset, take);
    out += take;
    left -= take;
    d->head_offset += take;
    d->position += take;
    // A header is unlinked before it is marked done, so a caller that sees done never finds it
    // still queued.
    if (d->head_offset >= h->length) {
      d->head = Record(h)->next;
      if (!d->head) d->tail = nullptr;
      d->head_offset = 0;
      SetDone(h, 1);
    }
  }
  // When the queue runs dry, the rest of the period is silence. Otherwise left is 0 and nothing is
  // written.
  std::memset(out, d->silence, left);
  if (d->volume != 0xFFFFFFFF) {
    // Only queued data is scaled. For example, 0x8000FFFF gives left 1.0 and right about 0.5.
    sdl::ScaleSamples(stream, static_cast<uint32_t>(length) - left, d->format,
                      static_cast<float>(d->volume & 0xFFFF) / 65535.0f,
                      static_cast<float>(d->volume >> 16) / 65535.0f);
  }
}

WaveDevice* Open(const WaveFormat* format) {
  // Each Open counts once in SDL's audio. Close and the failure paths below match it with
  // StopAudio.
  if (!sdl::StartAudio()) return nullptr;
  auto* d = new (std::nothrow) SdlWaveDevice{};
  if (!d) {
    sdl::StopAudio();
    return nullptr;
  }
  d->format = *format;
  d->silence = format->bits_per_sample == 8 ? 0x80 : 0;
  d->volume = 0xFFFFFFFF;
  SDL_AudioSpec obtained{};
  d->id = sdl::OpenAudio(*format, sdl::PeriodSamples(*format), Play, d, &obtained);
  if (d->id == 0) {
    delete d;
    sdl::StopAudio();
    return nullptr;
  }
  // A wave device runs from the start; with nothing queued it plays silence.
  SDL_PauseAudioDevice(d->id, 0);
  return reinterpret_cast<WaveDevice*>(d);
}

int32_t Close(WaveDevice* device) {
  SdlWaveDevice* d = Device(device);
  SDL_CloseAudioDevice(d->id);
  delete d;
  sdl::StopAudio();
  return 1;
}

int32_t Prepare(WaveDevice*, WaveHeader* header) {
  *Record(header) = HeaderRecord{};
  // Prepare only resets the record and sets this flag. Prepare always succeeds.
  Record(header)->prepared = 1;
  return 1;
}

int32_t Unprepare(WaveDevice* device, WaveHeader* header) {
  SdlWaveDevice* d = Device(device);
  SDL_LockAudioDevice(d->id);
  bool queued = false;
  // A header still in the queue cannot be unprepared, so Unprepare returns 0.
  for (WaveHeader* h = d->head; h && !queued; h = Record(h)->next) queued = h == header;
  SDL_UnlockAudioDevice(d->id);
  if (queued) return 0;
  Record(header)->prepared = 0;
  return 1;
}

int32_t Write(WaveDevice* device, WaveHeader* header) {
  SdlWaveDevice* d = Device(device);
  if (!Record(header)->prepared) return 0;
  // The header is made ready before the lock is taken, then appended at the tail under the lock so
  // that the callback sees a consistent head and tail.
  SetDone(header, 0);
  Record(header)->next = nullptr;
  SDL_LockAudioDevice(d->id);
  if (d->tail) {
    Record(d->tail)->next = header;
  } else {
    d->head = header;
  }
  d->tail = header;
  SDL_UnlockAudioDevice(d->id);
  return 1;
}

int32_t Done(WaveDevice*, const WaveHeader* header) {
  return static_cast<int32_t>(
      std::atomic_ref<uint32_t>(Record(header)->done).load(std::memory_order_acquire));
}

void MarkDone(WaveDevice*, WaveHeader* header) {
  SetDone(header, 1);
}

int32_t Pause(WaveDevice* device) {
  // Pausing keeps the queue, offset and position, so Restart resumes where playback stopped.
  SDL_PauseAudioDevice(Device(device)->id, 1);
  return 1;
}

int32_t Restart(WaveDevice* device) {
  SDL_PauseAudioDevice(Device(device)->id, 0);
  return 1;
}

int32_t Reset(WaveDevice* device) {
  SdlWaveDevice* d = Device(device);
  SDL_LockAudioDevice(d->id);
  for (WaveHeader* h = d->head; h;) {
    // The next pointer is read before the header is marked done, because a caller may reuse the
    // header as soon as it is done.
    WaveHeader* next = Record(h)->next;
    SetDone(h, 1);
    h = next;
  }
  d->head = d->tail = nullptr;
  d->head_offset = 0;
  d->position = 0;
  SDL_UnlockAudioDevice(d->id);
  return 1;
}

uint32_t Position(WaveDevice* device) {
  SdlWaveDevice* d = Device(device);
  SDL_LockAudioDevice(d->id);
  // The value is truncated to 32 bits, so it wraps after 4 GiB of data.
  const auto position = static_cast<uint32_t>(d->position);
  SDL_UnlockAudioDevice(d->id);
  return position;
}

int32_t SetVolume(WaveDevice* device, uint32_t volume) {
  SdlWaveDevice* d = Device(device);
  SDL_LockAudioDevice(d->id);
  // The write is made under the lock so the callback reads both halves from one value.
  d->volume = volume;
  SDL_UnlockAudioDevice(d->id);
  return 1;
}

const WaveDeviceOps kOps = {Open,     Close, Prepare, Unprepare, Write,    Done,
                            MarkDone, Pause, Restart, Reset,     Position, SetVolume};

}  // namespace

const WaveDeviceOps* SystemWaveDevices() {
  return &kOps;
}

}  // namespace vorn::platform
