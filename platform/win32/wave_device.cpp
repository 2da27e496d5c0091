// Wave devices on winmm's waveOut: no callback, completion seen through the headers' done flags.
// windows.h comes first: the other system headers build on it.
// clang-format off
#include <windows.h>
#include <mmsystem.h>
// clang-format on

#include "platform/wave_device.h"

#include <new>

namespace vorn::platform {
namespace {

// The WAVEHDR is built in place inside the caller's WaveHeader::system bytes, so it must fit their
// size and alignment.
static_assert(sizeof(WAVEHDR) <= sizeof(WaveHeader::system), "WAVEHDR must fit a header");
static_assert(alignof(WAVEHDR) <= 8);

// A heap box for the handle; the WaveDevice pointers handed out point to it.
struct Win32WaveDevice {
  HWAVEOUT handle;
};

HWAVEOUT Handle(WaveDevice* device) {
  return reinterpret_cast<Win32WaveDevice*>(device)->handle;
}

WAVEHDR* System(const WaveHeader* header) {
  return reinterpret_cast<WAVEHDR*>(const_cast<uint8_t*>(header->system));
}

// WAVE_MAPPER lets the system choose a device that can play the format, and CALLBACK_NULL means no
// notification is sent; any failure returns null.
WaveDevice* Open(const WaveFormat* format) {
  WAVEFORMATEX wave = {};
  wave.wFormatTag = format->format_tag;
  wave.nChannels = format->channels;
  wave.nSamplesPerSec = format->samples_per_second;
  wave.nAvgBytesPerSec = format->average_bytes_per_second;
  wave.nBlockAlign = format->block_align;
  wave.wBitsPerSample = format->bits_per_sample;
  wave.cbSize = format->extra_size;
  HWAVEOUT handle = nullptr;
  if (waveOutOpen(&handle, WAVE_MAPPER, &wave, 0, 0, CALLBACK_NULL) != MMSYSERR_NOERROR) {
    return nullptr;
  }
  auto* device = new (std::nothrow) Win32WaveDevice{handle};
  if (!device) {
    waveOutClose(handle);
    return nullptr;
  }
  return reinterpret_cast<WaveDevice*>(device);
}

// The wrapper is deleted even when closing fails, so the device must not be used afterwards
// whatever the result.
int32_t Close(WaveDevice* device) {
  const MMRESULT result = waveOutClose(Handle(device));
  delete reinterpret_cast<Win32WaveDevice*>(device);
  return result == MMSYSERR_NOERROR ? 1 : 0;
}

int32_t Prepare(WaveDevice* device, WaveHeader* header) {
  // Placement new starts a fresh, zeroed WAVEHDR with no flags set. The header must be prepared
  // before Write and must stay at the same address until Unprepare.
  WAVEHDR* h = new (System(header)) WAVEHDR{};
  h->lpData = reinterpret_cast<LPSTR>(header->data);
  h->dwBufferLength = header->length;
  return waveOutPrepareHeader(Handle(device), h, sizeof(WAVEHDR)) == MMSYSERR_NOERROR ? 1 : 0;
}

int32_t Unprepare(WaveDevice* device, WaveHeader* header) {
  WAVEHDR* h = System(header);
  // The length is refreshed from the caller's header before it is handed back.
  h->dwBufferLength = header->length;
  return waveOutUnprepareHeader(Handle(device), h, sizeof(WAVEHDR)) == MMSYSERR_NOERROR ? 1 : 0;
}

int32_t Write(WaveDevice* device, WaveHeader* header) {
  WAVEHDR* h = System(header);
  h->lpData = reinterpret_cast<LPSTR>(header->data);
  h->dwBufferLength = header->length;
  // The done flag is cleared before queuing, so Done reports 0 until the system has finished with
  // this buffer.
  h->dwFlags &= ~static_cast<DWORD>(WHDR_DONE);
  return waveOutWrite(Handle(device), h, sizeof(WAVEHDR)) == MMSYSERR_NOERROR ? 1 : 0;
}

// The system sets the flag from its own thread.
int32_t Done(WaveDevice*, const WaveHeader* header) {
  // The volatile read fetches the flag anew on each call rather than reusing an earlier value.
  const volatile DWORD* flags = &System(header)->dwFlags;
  return (*flags & WHDR_DONE) != 0 ? 1 : 0;
}

// Sets the flag by hand, so Done reports 1 for this header until its next Write.
void MarkDone(WaveDevice*, WaveHeader* header) {
  System(header)->dwFlags |= WHDR_DONE;
}

int32_t Pause(WaveDevice* device) {
  return waveOutPause(Handle(device)) == MMSYSERR_NOERROR ? 1 : 0;
}

int32_t Restart(WaveDevice* device) {
  return waveOutRestart(Handle(device)) == MMSYSERR_NOERROR ? 1 : 0;
}

// Stops playback and hands back every queued header, marking each one done.
int32_t Reset(WaveDevice* device) {
  return waveOutReset(Handle(device)) == MMSYSERR_NOERROR ? 1 : 0;
}

// The position is in bytes; it is 0 on failure or when the driver answers in another unit.
uint32_t Position(WaveDevice* device) {
  MMTIME time = {};
  time.wType = TIME_BYTES;
  if (waveOutGetPosition(Handle(device), &time, sizeof time) != MMSYSERR_NOERROR) return 0;
  return time.wType == TIME_BYTES ? time.u.cb : 0;
}

// The left channel's volume is in the low word and the right channel's in the high word.
int32_t SetVolume(WaveDevice* device, uint32_t volume) {
  return waveOutSetVolume(Handle(device), volume) == MMSYSERR_NOERROR ? 1 : 0;
}

// The entries must stay in the field order of WaveDeviceOps.
const WaveDeviceOps kOps = {Open,     Close, Prepare, Unprepare, Write,    Done,
                            MarkDone, Pause, Restart, Reset,     Position, SetVolume};

}  // namespace

const WaveDeviceOps* SystemWaveDevices() {
  return &kOps;
}

}  // namespace vorn::platform
