// Looping sound buffers on DirectSound, loaded at run time from DSOUND.DLL so that the program
// starts on systems without it.
// windows.h comes first: the other system headers build on it.
// clang-format off
#include <windows.h>
#include <mmsystem.h>
#include <dsound.h>
// clang-format on

#include "platform/sound_buffer.h"

#include <new>

namespace vorn::platform {
namespace {

using CreateFn = HRESULT(WINAPI*)(LPCGUID, LPDIRECTSOUND*, LPUNKNOWN);
// Set only by FindCreate; while it is null, CreateDevice returns SOUND_FAILED, so FindCreate must
// succeed before any device can be made.
CreateFn g_create = nullptr;  // DirectSoundCreate of the loaded library

// Holds the ops pointer of SoundBuffer together with one reference on the DirectSound buffer,
// which Release gives back.
struct Win32SoundBuffer : SoundBuffer {
  IDirectSoundBuffer* buffer;
};

struct Win32SoundDevice : SoundDevice {
  IDirectSound* sound;
};

// The downcast is valid only for buffers made by CreateSoundBuffer below, the only place a
// Win32SoundBuffer is built.
IDirectSoundBuffer* Buffer(SoundBuffer* buffer) {
  return static_cast<Win32SoundBuffer*>(buffer)->buffer;
}

IDirectSound* Sound(SoundDevice* device) {
  return static_cast<Win32SoundDevice*>(device)->sound;
}

// The HRESULT passes through bit for bit, so failure codes, which have the top bit set, stay
// negative and callers see DirectSound's own codes.
int32_t Result(HRESULT result) {
  return static_cast<int32_t>(result);
}

// Copied field by field, so WaveFormat's layout need not match WAVEFORMATEX.
WAVEFORMATEX WaveFormatOf(const WaveFormat& format) {
  WAVEFORMATEX wave = {};
  wave.wFormatTag = format.format_tag;
  wave.nChannels = format.channels;
  wave.nSamplesPerSec = format.samples_per_second;
  wave.nAvgBytesPerSec = format.average_bytes_per_second;
  wave.nBlockAlign = format.block_align;
  wave.wBitsPerSample = format.bits_per_sample;
  wave.cbSize = format.extra_size;
  return wave;
}

int32_t SetFormat(SoundBuffer* buffer, const WaveFormat* format) {
  const WAVEFORMATEX wave = WaveFormatOf(*format);
  return Result(Buffer(buffer)->SetFormat(&wave));
}

int32_t Play(SoundBuffer* buffer, uint32_t flags) {
  // Only SOUND_PLAY_LOOPING is translated; any other bit of flags is ignored.
  return Result(Buffer(buffer)->Play(0, 0, (flags & SOUND_PLAY_LOOPING) ? DSBPLAY_LOOPING : 0));
}

int32_t Stop(SoundBuffer* buffer) {
  return Result(Buffer(buffer)->Stop());
}

// The status is rebuilt bit by bit and other DirectSound status bits are dropped; if the call
// fails, value stays 0 and *status is written as 0.
int32_t GetStatus(SoundBuffer* buffer, uint32_t* status) {
  DWORD value = 0;
  const HRESULT result = Buffer(buffer)->GetStatus(&value);
  *status = ((value & DSBSTATUS_PLAYING) ? SOUND_STATUS_PLAYING : 0) |
            ((value & DSBSTATUS_BUFFERLOST) ? SOUND_STATUS_LOST : 0) |
            ((value & DSBSTATUS_LOOPING) ? SOUND_STATUS_LOOPING : 0);
  return Result(result);
}

// Both positions are written even when the call fails, as 0.
int32_t GetPosition(SoundBuffer* buffer, uint32_t* play, uint32_t* write) {
  DWORD p = 0, w = 0;
  const HRESULT result = Buffer(buffer)->GetCurrentPosition(&p, &w);
  *play = p;
  *write = w;
  return Result(result);
}

int32_t SetPosition(SoundBuffer* buffer, uint32_t play) {
  return Result(Buffer(buffer)->SetCurrentPosition(play));
}

// The locked range may run past the end of the circular buffer and then comes back in two parts:
// locking 2000 bytes at offset 7000 of an 8000-byte buffer gives 1000 bytes at 7000 and 1000 at 0;
// without a wrap the second part is empty.
int32_t Lock(SoundBuffer* buffer, uint32_t offset, uint32_t bytes, void** part1, uint32_t* bytes1,
             void** part2, uint32_t* bytes2) {
  DWORD length1 = 0, length2 = 0;
  const HRESULT result = Buffer(buffer)->Lock(offset, bytes, part1, &length1, part2, &length2, 0);
  *bytes1 = length1;
  *bytes2 = length2;
  return Result(result);
}

// Takes the pointers and lengths that Lock returned.
int32_t Unlock(SoundBuffer* buffer, void* part1, uint32_t bytes1, void* part2, uint32_t bytes2) {
  return Result(Buffer(buffer)->Unlock(part1, bytes1, part2, bytes2));
}

int32_t Restore(SoundBuffer* buffer) {
  return Result(Buffer(buffer)->Restore());
}

int32_t SetVolume(SoundBuffer* buffer, int32_t volume) {
  return Result(Buffer(buffer)->SetVolume(volume));
}

int32_t SetPan(SoundBuffer* buffer, int32_t pan) {
  return Result(Buffer(buffer)->SetPan(pan));
}

int32_t SetFrequency(SoundBuffer* buffer, uint32_t frequency) {
  return Result(Buffer(buffer)->SetFrequency(frequency));
}

// The interface is released before the wrapper is deleted; the pointer must not be used
// afterwards.
void Release(SoundBuffer* buffer) {
  Buffer(buffer)->Release();
  delete static_cast<Win32SoundBuffer*>(buffer);
}

// The entries must stay in the field order of SoundBufferOps.
const SoundBufferOps kBufferOps = {SetFormat,   Play,         Stop,   GetStatus, GetPosition,
                                   SetPosition, Lock,         Unlock, Restore,   SetVolume,
                                   SetPan,      SetFrequency, Release};

// Any level other than SOUND_LEVEL_PRIORITY becomes DSSCL_NORMAL.
int32_t SetCooperativeLevel(SoundDevice* device, void* window, uint32_t level) {
  return Result(Sound(device)->SetCooperativeLevel(
      static_cast<HWND>(window), level == SOUND_LEVEL_PRIORITY ? DSSCL_PRIORITY : DSSCL_NORMAL));
}

// desc->flags goes to DirectSound unchanged, so it holds DSBCAPS bits; with no format, lpwfxFormat
// stays null.
int32_t CreateSoundBuffer(SoundDevice* device, const SoundBufferDesc* desc, SoundBuffer** out) {
  *out = nullptr;
  WAVEFORMATEX wave = {};
  if (desc->format) wave = WaveFormatOf(*desc->format);
  DSBUFFERDESC d = {};
  d.dwSize = sizeof d;
  d.dwFlags = desc->flags;
  d.dwBufferBytes = desc->bytes;
  d.lpwfxFormat = desc->format ? &wave : nullptr;
  IDirectSoundBuffer* buffer = nullptr;
  const HRESULT result = Sound(device)->CreateSoundBuffer(&d, &buffer, nullptr);
  // A success that yields no buffer is reported as SOUND_FAILED.
  if (FAILED(result) || !buffer) return FAILED(result) ? Result(result) : SOUND_FAILED;
  // If the wrapper cannot be allocated, the new buffer is released so it does not leak, and *out
  // stays null.
  auto* wrapped = new (std::nothrow) Win32SoundBuffer{};
  if (!wrapped) {
    buffer->Release();
    return SOUND_FAILED;
  }
  wrapped->ops = &kBufferOps;
  wrapped->buffer = buffer;
  *out = wrapped;
  return SOUND_OK;
}

// Same order as Release: the interface first, then the wrapper.
void ReleaseDevice(SoundDevice* device) {
  Sound(device)->Release();
  delete static_cast<Win32SoundDevice*>(device);
}

const SoundDeviceOps kDeviceOps = {SetCooperativeLevel, CreateSoundBuffer, ReleaseDevice};

// The default device, through the library's own create function.
int32_t CreateDevice(SoundDevice** out) {
  *out = nullptr;
  // No entry point yet: FindCreate has not succeeded.
  if (!g_create) return SOUND_FAILED;
  IDirectSound* sound = nullptr;
  const HRESULT result = g_create(nullptr, &sound, nullptr);
  // As in CreateSoundBuffer, a success with no interface becomes SOUND_FAILED.
  if (FAILED(result) || !sound) return FAILED(result) ? Result(result) : SOUND_FAILED;
  auto* device = new (std::nothrow) Win32SoundDevice{};
  if (!device) {
    sound->Release();
    return SOUND_FAILED;
  }
  device->ops = &kDeviceOps;
  device->sound = sound;
  *out = device;
  return SOUND_OK;
}

// No error box for a missing library.
uintptr_t LoadSoundLibrary() {
  // SetErrorMode returns the previous mode, which is restored at once, so only this one load is
  // kept silent.
  const UINT mode = SetErrorMode(SEM_NOOPENFILEERRORBOX);
  HMODULE module = LoadLibraryA("DSOUND.DLL");
  SetErrorMode(mode);
  // 0 when the library could not be loaded.
  return reinterpret_cast<uintptr_t>(module);
}

// When the entry point is missing, this returns null and leaves g_create unchanged; otherwise
// CreateDevice becomes usable.
SoundDeviceCreateFn FindCreate(uintptr_t module) {
  FARPROC create = GetProcAddress(reinterpret_cast<HMODULE>(module), "DirectSoundCreate");
  if (!create) return nullptr;
  g_create = reinterpret_cast<CreateFn>(reinterpret_cast<void (*)()>(create));
  return CreateDevice;
}

// The application's main window: among the top-level windows of this process, the last one of
// this module that is not a child window; failing that the first window of this process met; and
// failing any, the active window.
void* MainWindow() {
  const DWORD process = GetCurrentProcessId();
  const HINSTANCE instance = GetModuleHandleA(nullptr);
  HWND own = nullptr, first = nullptr;
  // The walk goes from the top of the z-order downward, so the last match kept in own is the
  // lowest such window.
  for (HWND window = GetTopWindow(nullptr); window; window = GetWindow(window, GW_HWNDNEXT)) {
    DWORD window_process = 0;
    GetWindowThreadProcessId(window, &window_process);
    if (window_process != process) continue;
    if (!first) first = window;
    const auto window_instance =
        reinterpret_cast<HINSTANCE>(GetWindowLongPtrA(window, GWLP_HINSTANCE));
    // Both tests must hold: a child window of this module is skipped.
    if (window_instance == instance && !(GetWindowLongPtrA(window, GWL_STYLE) & WS_CHILD)) {
      own = window;
    }
  }
  if (own) return own;
  if (first) return first;
  return GetActiveWindow();
}

void Wait(uint32_t ms) {
  Sleep(ms);
}

// The entries must stay in the field order of SoundBufferSystem.
const SoundBufferSystem kSystem = {LoadSoundLibrary, FindCreate, MainWindow, Wait};

}  // namespace

const SoundBufferSystem* SystemSoundBuffers() {
  return &kSystem;
}

}  // namespace vorn::platform
