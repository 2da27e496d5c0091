/*
 * Test doubles for two sound interfaces, exposed as tables of plain functions: a wave device that
 * consumes its queued headers in order, and a sound library whose secondary buffers replay their
 * memory round from a play cursor. Nearly every call first brings its device up to the library
 * clock through Due, which turns the elapsed time into whole-frame bytes at the format's rate
 * times a chosen per-mille speed. Playback therefore moves only when the clock moves and some call
 * is then made. Devices and buffers are owned by global vectors until the matching Reset call
 * clears them, and tests inspect them through the list and index accessors.
 */
#include "support/fake_devices.h"

#include <algorithm>
#include <cstring>

#include "base/clock.h"
#include "support/fake_sound.h"

namespace vorn::test {
namespace {

using platform::SoundBuffer;
using platform::SoundDevice;
using platform::WaveDevice;
using platform::WaveHeader;

// Bytes a device plays in the time since its last update: exact, carried in millionths of a byte
// and in whole sample frames.
uint64_t Due(uint64_t* budget, uint32_t* last, uint32_t bytes_per_second, uint32_t permille,
             uint32_t block_align) {
  // The unsigned subtraction now - *last still gives the right interval after the 32-bit clock
  // wraps. With the clock in milliseconds, 1 ms at 176400 bytes per second and 1000 per mille adds
  // 176,400,000 units, which is 176.4 bytes.
  const uint32_t now = Clock();
  *budget += uint64_t{now - *last} * bytes_per_second * permille;
  *last = now;
  // A block_align of 0, as in a zeroed format, is treated as 1 so the division cannot be by zero.
  // In the example above, 176 bytes at an alignment of 4 give 44 frames, which is 176 bytes.
  const uint64_t frames = *budget / 1000000 / std::max<uint32_t>(block_align, 1);
  const uint64_t bytes = frames * std::max<uint32_t>(block_align, 1);
  *budget -= bytes * 1000000;
  return bytes;
}

// ---- Wave devices

FakeWaveOptions g_wave_options;
// Owns every opened device. The WaveDevice* handle that callers get is this object's address, and
// it is valid until ResetFakeWaveDevices clears the vector.
std::vector<std::unique_ptr<FakeWaveDevice>> g_wave_devices;

// Per-header state kept in the header's own system bytes. done is set when the header is fully
// played, reset or marked done, and prepared runs from Prepare to Unprepare.
struct HeaderRecord {
  uint32_t done;
  uint32_t prepared;
};
static_assert(sizeof(HeaderRecord) <= sizeof(WaveHeader::system));

// The const_cast lets WaveDone, which receives a const header, read through the same accessor.
HeaderRecord* Record(const WaveHeader* h) {
  return reinterpret_cast<HeaderRecord*>(const_cast<uint8_t*>(h->system));
}

FakeWaveDevice* Wave(WaveDevice* device) {
  return reinterpret_cast<FakeWaveDevice*>(device);
}

// A paused device passes 0 per mille, so its budget does not grow, but last_update still moves on
// and the paused time is never played later. For example, 1000 bytes due with a front header of
// 600 bytes already at offset 200 take 400 bytes, finish that header, and give the next header the
// remaining 600.
void UpdateWave(FakeWaveDevice* d) {
  uint64_t due = Due(&d->budget, &d->last_update, d->BytesPerSecond(),
                     d->paused ? 0 : g_wave_options.play_permille, d->format.block_align);
  while (due > 0 && !d->queue.empty()) {
    WaveHeader* h = d->queue.front();
    const uint32_t take =
        static_cast<uint32_t>(std::min<uint64_t>(due, h->length - d->head_offset));
    d->output.insert(d->output.end(), h->data + d->head_offset, h->data + d->head_offset + take);
    d->head_offset += take;
    d->position += take;
    due -= take;
    // A header is done only once all of its length has been copied, and the offset starts again at
    // 0 for the next header.
    if (d->head_offset == h->length) {
      Record(h)->done = 1;
      d->queue.pop_front();
      d->head_offset = 0;
    }
  }
  // An idle device does not save up time for later buffers.
  if (d->queue.empty()) d->budget = 0;
}

// The format is copied, and last_update is set to the current time so that time before the open is
// never played.
WaveDevice* WaveOpen(const platform::WaveFormat* format) {
  if (g_wave_options.refuse_open) return nullptr;
  auto device = std::make_unique<FakeWaveDevice>();
  device->format = *format;
  device->last_update = Clock();
  g_wave_devices.push_back(std::move(device));
  return reinterpret_cast<WaveDevice*>(g_wave_devices.back().get());
}

// Closing fails while any header is still prepared or queued. A closed device stays in the list
// for tests to inspect.
int32_t WaveClose(WaveDevice* device) {
  FakeWaveDevice* d = Wave(device);
  if (d->prepared != 0 || !d->queue.empty()) return 0;  // still holding headers
  d->closed = true;
  return 1;
}

// A refused prepare returns 0 and leaves the header untouched. The per-device prepared count is
// what WaveClose checks.
int32_t WavePrepare(WaveDevice* device, WaveHeader* h) {
  if (g_wave_options.refuse_prepare) return 0;
  Record(h)->prepared = 1;
  Record(h)->done = 0;
  Wave(device)->prepared += 1;
  return 1;
}

// Unprepare fails for a header that was never prepared and for one still in the queue.
int32_t WaveUnprepare(WaveDevice* device, WaveHeader* h) {
  FakeWaveDevice* d = Wave(device);
  if (!Record(h)->prepared) return 0;
  if (std::find(d->queue.begin(), d->queue.end(), h) != d->queue.end()) return 0;
  Record(h)->prepared = 0;
  d->prepared -= 1;
  return 1;
}

// The update runs before the push, so time that has already passed is spent on earlier headers and
// not on this one. An unprepared header returns 0 and is not queued.
int32_t WaveWrite(WaveDevice* device, WaveHeader* h) {
  FakeWaveDevice* d = Wave(device);
  UpdateWave(d);
  if (!Record(h)->prepared) return 0;
  Record(h)->done = 0;
  d->queue.push_back(h);
  d->writes += 1;
  d->written_lengths.push_back(h->length);
  return 1;
}

// Because of the update here, a caller that polls this while the clock advances sees the header
// become done.
int32_t WaveDone(WaveDevice* device, const WaveHeader* h) {
  UpdateWave(Wave(device));
  return static_cast<int32_t>(Record(h)->done);
}

// Sets the flag only. A queued header stays in the queue and keeps playing.
void WaveMarkDone(WaveDevice*, WaveHeader* h) {
  Record(h)->done = 1;
}

// The update runs first, so time before the pause is played at full speed.
int32_t WavePause(WaveDevice* device) {
  FakeWaveDevice* d = Wave(device);
  UpdateWave(d);
  d->paused = true;
  d->pauses += 1;
  return 1;
}

int32_t WaveRestart(WaveDevice* device) {
  FakeWaveDevice* d = Wave(device);
  UpdateWave(d);
  d->paused = false;
  d->restarts += 1;
  return 1;
}

// Every queued header is reported done without being played, and the position count starts again
// from 0.
int32_t WaveReset(WaveDevice* device) {
  FakeWaveDevice* d = Wave(device);
  UpdateWave(d);
  for (WaveHeader* h : d->queue) Record(h)->done = 1;
  d->queue.clear();
  d->head_offset = 0;
  d->position = 0;
  d->resets += 1;
  return 1;
}

// The 64-bit byte count is truncated to 32 bits.
uint32_t WavePosition(WaveDevice* device) {
  FakeWaveDevice* d = Wave(device);
  UpdateWave(d);
  return static_cast<uint32_t>(d->position);
}

int32_t WaveSetVolume(WaveDevice* device, uint32_t volume) {
  Wave(device)->volume = volume;
  Wave(device)->volume_calls += 1;
  return 1;
}

// Aggregate initialisation fills the table in member order, so this list must follow the order of
// WaveDeviceOps.
const platform::WaveDeviceOps kWaveOps = {WaveOpen,    WaveClose, WavePrepare,  WaveUnprepare,
                                          WaveWrite,   WaveDone,  WaveMarkDone, WavePause,
                                          WaveRestart, WaveReset, WavePosition, WaveSetVolume};

// ---- Looping sound buffers

FakeSoundOptions g_sound_options;
std::vector<std::unique_ptr<FakeSoundDevice>> g_sound_devices;
// Owns every buffer, primary or secondary. The device's buffers list and g_secondaries hold only
// raw pointers into it.
std::vector<std::unique_ptr<FakeLoopBuffer>> g_buffers;
std::vector<FakeLoopBuffer*> g_secondaries;
// Only its address is used, as the window that FakeMainWindow returns.
int g_window_marker;

FakeLoopBuffer* Loop(SoundBuffer* buffer) {
  return static_cast<FakeLoopBuffer*>(buffer);
}

// Due runs for every buffer, so last_update stays current even for primary and empty buffers,
// which produce no output. A stopped buffer accrues nothing. Each due byte comes from memory at
// played mod bytes, whether or not looping is set. For example, 8 bytes with played at 6 and 4
// bytes due output memory[6], [7], [0] and [1].
void UpdateLoop(FakeLoopBuffer* b) {
  const uint64_t due = Due(&b->budget, &b->last_update, b->BytesPerSecond(),
                           b->playing ? g_sound_options.play_permille : 0, b->format.block_align);
  if (b->primary || b->bytes == 0) return;
  for (uint64_t i = 0; i < due; ++i) {
    b->output.push_back(b->memory[b->played % b->bytes]);
    b->played += 1;
  }
}

// Each Play or Lock that finds a count left uses one up and fails. GetStatus reports the lost
// state without using one, and Restore does not clear it.
bool TakeLost(FakeLoopBuffer* b) {
  if (b->lost_calls == 0) return false;
  b->lost_calls -= 1;
  return true;
}

int32_t LoopSetFormat(SoundBuffer* buffer, const platform::WaveFormat* format) {
  Loop(buffer)->format = *format;
  return platform::SOUND_OK;
}

int32_t LoopPlay(SoundBuffer* buffer, uint32_t flags) {
  FakeLoopBuffer* b = Loop(buffer);
  UpdateLoop(b);
  if (TakeLost(b)) return platform::SOUND_BUFFER_LOST;
  b->playing = true;
  b->looping = (flags & platform::SOUND_PLAY_LOOPING) != 0;
  b->plays += 1;
  return platform::SOUND_OK;
}

int32_t LoopStop(SoundBuffer* buffer) {
  FakeLoopBuffer* b = Loop(buffer);
  UpdateLoop(b);
  b->playing = false;
  b->stops += 1;
  return platform::SOUND_OK;
}

int32_t LoopGetStatus(SoundBuffer* buffer, uint32_t* status) {
  FakeLoopBuffer* b = Loop(buffer);
  UpdateLoop(b);
  *status = (b->playing ? platform::SOUND_STATUS_PLAYING : 0) |
            (b->playing && b->looping ? platform::SOUND_STATUS_LOOPING : 0) |
            (b->lost_calls ? platform::SOUND_STATUS_LOST : 0);
  return platform::SOUND_OK;
}

// The lead is write_lead_ms worth of bytes, with the low bits cleared by block_align - 1. For
// example, 10 ms at 176400 bytes per second with an alignment of 4 gives 1764. While jitter_reads
// remain, each reading uses one up, but only readings whose running count is a multiple of 3 jump
// ahead. When stopped, the write cursor equals the play cursor.
int32_t LoopGetPosition(SoundBuffer* buffer, uint32_t* play, uint32_t* write) {
  FakeLoopBuffer* b = Loop(buffer);
  UpdateLoop(b);
  b->position_reads += 1;
  const uint32_t lead =
      static_cast<uint32_t>(uint64_t{b->BytesPerSecond()} * g_sound_options.write_lead_ms / 1000) &
      ~uint32_t{b->format.block_align - 1u};
  uint32_t p = b->PlayCursor();
  // A jittering reading jumps ahead by a quarter of the buffer now and then.
  if (b->jitter_reads > 0) {
    b->jitter_reads -= 1;
    if (b->position_reads % 3 == 0) p = (p + b->bytes / 4) % b->bytes;
  }
  *play = p;
  *write = b->playing ? (p + lead) % b->bytes : p;
  return platform::SOUND_OK;
}

// Whole loops already played are kept and only the position within the buffer is replaced. For
// example, 100 bytes with played at 250 (cursor 50) and a new position of 30 give 230.
int32_t LoopSetPosition(SoundBuffer* buffer, uint32_t play) {
  FakeLoopBuffer* b = Loop(buffer);
  UpdateLoop(b);
  b->played = b->played - b->PlayCursor() + play % b->bytes;
  return platform::SOUND_OK;
}

// A region that runs past the end is split in two. For example, 100 bytes, offset 80 and 30 bytes
// give 20 bytes from offset 80 and 10 from the start. part2 is null when the region does not wrap.
int32_t LoopLock(SoundBuffer* buffer, uint32_t offset, uint32_t bytes, void** part1,
                 uint32_t* bytes1, void** part2, uint32_t* bytes2) {
  FakeLoopBuffer* b = Loop(buffer);
  UpdateLoop(b);
  if (TakeLost(b)) return platform::SOUND_BUFFER_LOST;
  if (offset >= b->bytes || bytes > b->bytes) return platform::SOUND_FAILED;
  const uint32_t first = std::min(bytes, b->bytes - offset);
  *part1 = b->memory.data() + offset;
  *bytes1 = first;
  *part2 = bytes > first ? b->memory.data() : nullptr;
  *bytes2 = bytes - first;
  b->locked += 1;
  return platform::SOUND_OK;
}

// The pointers are ignored. Unlock only pays back one outstanding lock, and it fails when none are
// outstanding.
int32_t LoopUnlock(SoundBuffer* buffer, void*, uint32_t, void*, uint32_t) {
  FakeLoopBuffer* b = Loop(buffer);
  UpdateLoop(b);
  if (b->locked == 0) return platform::SOUND_FAILED;
  b->locked -= 1;
  return platform::SOUND_OK;
}

int32_t LoopRestore(SoundBuffer* buffer) {
  Loop(buffer)->restores += 1;
  return platform::SOUND_OK;
}

int32_t LoopSetVolume(SoundBuffer* buffer, int32_t volume) {
  Loop(buffer)->volume = volume;
  return platform::SOUND_OK;
}

int32_t LoopSetPan(SoundBuffer* buffer, int32_t pan) {
  Loop(buffer)->pan = pan;
  return platform::SOUND_OK;
}

int32_t LoopSetFrequency(SoundBuffer* buffer, uint32_t frequency) {
  Loop(buffer)->frequency = frequency;
  return platform::SOUND_OK;
}

// Marks the buffer released only. It stays owned by g_buffers and keeps its output until the next
// reset.
void LoopRelease(SoundBuffer* buffer) {
  FakeLoopBuffer* b = Loop(buffer);
  UpdateLoop(b);
  b->released = true;
}

const platform::SoundBufferOps kLoopOps = {
    LoopSetFormat,   LoopPlay,         LoopStop,   LoopGetStatus, LoopGetPosition,
    LoopSetPosition, LoopLock,         LoopUnlock, LoopRestore,   LoopSetVolume,
    LoopSetPan,      LoopSetFrequency, LoopRelease};

FakeSoundDevice* Device(SoundDevice* device) {
  return static_cast<FakeSoundDevice*>(device);
}

int32_t DeviceSetLevel(SoundDevice* device, void* window, uint32_t level) {
  if (g_sound_options.refuse_level) return platform::SOUND_FAILED;
  Device(device)->level = level;
  Device(device)->window = window;
  return platform::SOUND_OK;
}

// Primary buffers skip the refuse_buffer, format and size checks, get no memory and are not listed
// as secondaries, so FakeSecondaryBuffer indices count only secondary buffers. *out stays null on
// failure.
int32_t DeviceCreateBuffer(SoundDevice* device, const platform::SoundBufferDesc* desc,
                           SoundBuffer** out) {
  *out = nullptr;
  const bool primary = (desc->flags & platform::SOUND_BUFFER_PRIMARY) != 0;
  if (!primary && (g_sound_options.refuse_buffer || !desc->format || desc->bytes == 0)) {
    return platform::SOUND_FAILED;
  }
  auto buffer = std::make_unique<FakeLoopBuffer>();
  FakeLoopBuffer* b = buffer.get();
  b->ops = &kLoopOps;
  b->flags = desc->flags;
  b->primary = primary;
  if (!primary) {
    b->format = *desc->format;
    b->bytes = desc->bytes;
    b->memory.assign(desc->bytes, 0xA5);  // whatever a new buffer holds
    b->frequency = desc->format->samples_per_second;
    g_secondaries.push_back(b);
  }
  b->last_update = Clock();
  g_buffers.push_back(std::move(buffer));
  Device(device)->buffers.push_back(b);
  *out = b;
  return platform::SOUND_OK;
}

void DeviceRelease(SoundDevice* device) {
  Device(device)->released = true;
}

const platform::SoundDeviceOps kDeviceOps = {DeviceSetLevel, DeviceCreateBuffer, DeviceRelease};

int32_t FakeCreate(SoundDevice** out) {
  *out = nullptr;
  if (g_sound_options.refuse_create) return platform::SOUND_FAILED;
  *out = NewFakeSoundDevice();
  return platform::SOUND_OK;
}

// Returns a non-zero handle unless no_library is set. FakeFindCreate ignores the handle's value.
uintptr_t FakeLoadLibrary() {
  return g_sound_options.no_library ? 0 : 0x10000;
}

platform::SoundDeviceCreateFn FakeFindCreate(uintptr_t) {
  return g_sound_options.no_create ? nullptr : FakeCreate;
}

// A zero wait still moves the clock by 1, so a loop that waits on playback keeps making progress.
void FakeWait(uint32_t ms) {
  AdvanceHandClock(ms ? ms : 1);
}

const platform::SoundBufferSystem kSystem = {FakeLoadLibrary, FakeFindCreate, FakeMainWindow,
                                             FakeWait};

}  // namespace

// Destroys every device, so all earlier wave handles become invalid.
void ResetFakeWaveDevices(const FakeWaveOptions& options) {
  g_wave_options = options;
  g_wave_devices.clear();
}

const platform::WaveDeviceOps* FakeWaveDevices() {
  return &kWaveOps;
}

const std::vector<std::unique_ptr<FakeWaveDevice>>& FakeWaveDeviceList() {
  return g_wave_devices;
}

// Clears the raw-pointer list first, then the buffers and devices that own the memory.
void ResetFakeSoundBuffers(const FakeSoundOptions& options) {
  g_sound_options = options;
  g_secondaries.clear();
  g_buffers.clear();
  g_sound_devices.clear();
}

const platform::SoundBufferSystem* FakeSoundBuffers() {
  return &kSystem;
}

const std::vector<std::unique_ptr<FakeSoundDevice>>& FakeSoundDeviceList() {
  return g_sound_devices;
}

// Used both by FakeCreate and directly by tests. Setting ops routes the device's calls to
// kDeviceOps.
FakeSoundDevice* NewFakeSoundDevice() {
  g_sound_devices.push_back(std::make_unique<FakeSoundDevice>());
  g_sound_devices.back()->ops = &kDeviceOps;
  return g_sound_devices.back().get();
}

void* FakeMainWindow() {
  return &g_window_marker;
}

FakeLoopBuffer* FakeSecondaryBuffer(size_t index) {
  return index < g_secondaries.size() ? g_secondaries[index] : nullptr;
}

}  // namespace vorn::test
