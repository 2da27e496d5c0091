#pragma once
// The decode workers: frames are never decoded on the player's main thread. Worker 0 always runs,
// worker 1 as well on a machine with more than one processor; then worker 0 decodes the picture's
// luma and worker 1 the sound and the picture's colour planes of the same frame at once. The main
// thread posts a job right after advancing a movie to a frame, copies and shows the previous frame
// meanwhile, and collects the completion when the next frame is due. At most one frame per movie is
// in flight, and a movie is never closed while a worker still decodes it.
#include <atomic>
#include <cstdint>

#include "platform/sync.h"

namespace vorn {

struct VornMovie;

// A one-way message queue: a ring of 256 byte positions with one writer and one reader, and a
// counting semaphore released once per message.
inline constexpr uint32_t QUEUE_POSITIONS = 256;
inline constexpr int32_t QUEUE_SIGNAL_MAX = 16;

struct MessageQueue {
  platform::Semaphore* signal = nullptr;
  std::atomic<uint32_t> read_pos{0};
  std::atomic<uint32_t> write_pos{0};
  uint8_t ring[QUEUE_POSITIONS] = {};
};

// Stores an n-byte message; 1 if stored and signalled, 0 (nothing stored) when fewer than n + 4
// positions are free or the signal is at its maximum.
int32_t PostToQueue(MessageQueue* queue, const void* bytes, uint32_t n);
// Waits for a message (timeout in microseconds, rounded up to milliseconds; negative waits forever)
// and reads up to n bytes of it. Returns the bytes read; 0 on timeout or without a semaphore.
uint32_t TakeFromQueue(int64_t timeout_us, MessageQueue* queue, void* out, uint32_t n);

// Job words: the movie's address (a multiple of 8) with the worker's part of the frame. The worker
// decodes the parts (job >> 1) & 3; bit 0 names worker 1.
inline constexpr uintptr_t JOB_LUMA = 2;        // worker 0 next to worker 1: luma
inline constexpr uintptr_t JOB_WHOLE = 6;       // worker 0 alone: the whole frame
inline constexpr uintptr_t JOB_OTHER = 5;       // worker 1: sound and colour
inline constexpr uintptr_t JOB_WHOLE_ON_1 = 7;  // worker 1 alone (worker 0 failed to start)
inline constexpr uintptr_t JOB_ADDRESS_MASK = ~uintptr_t{7};

// The movie's pending-job words: app_job_a for worker 0's job, app_job_b for worker 1's.
inline constexpr uint32_t JOB_PENDING = 0x100;  // cleared when the completion arrives
inline constexpr uint32_t JOB_POSTED_0 = 0x300;
inline constexpr uint32_t JOB_POSTED_1 = 0x301;
// A part no worker could take, decoded on the main thread instead: complete, but still to finish.
inline constexpr uint32_t JOB_DONE_HERE = 0x200;

inline constexpr uint32_t MAX_DECODE_WORKERS = 8;

// Starts worker i (below 8, not yet running): its queues, the 1 ms timer period and the thread.
// 1 on success.
int32_t StartWorker(uint32_t i);
// Start-up: worker 0, and worker 1 when processor_count > 1 (the frame is then split). Returns the
// mask of running workers.
uint32_t StartDecodeWorkers(uint32_t processor_count);
// Bit i set while worker i runs.
uint32_t RunningWorkers();
// Whether the frame is split between two workers (more than one processor at start-up).
bool MultiProcessor();
// Ends every worker after the jobs already posted (the job word 0) and waits for it. The process
// never needs this; tests start workers afresh with it.
void StopDecodeWorkers();

// Posts the decode of the movie's loaded frame. 1 if a job is pending afterwards; 0 when one was
// pending already or the frame has nothing to decode.
int32_t StartDecode(VornMovie* movie);
// Collects the movie's completions: 1 when no job is pending any more (a completed frame has been
// finished with DecodeEnd), 0 while one is still outstanding.
int32_t FinishDecode(VornMovie* movie);

}  // namespace vorn
