#include "player/decode_workers.h"

#include "base/clock.h"
#include "core/movie.h"
#include "core/stepping.h"
#include "platform/thread.h"
#include "platform/time.h"
#include "core/decode_frame.h"

namespace vorn {

namespace {

constexpr uint32_t WORKER_STACK_SIZE = 1024 * 1024;
constexpr uint32_t JOB_BYTES = sizeof(uintptr_t);
// A completion: the job word without its part bits, and the decode's result.
struct Completion {
  uintptr_t job;
  uintptr_t result;
};
constexpr uint32_t COMPLETION_BYTES = sizeof(Completion);

struct Worker {
  MessageQueue jobs;
  MessageQueue completions;
  platform::Thread* thread = nullptr;
};

Worker g_workers[MAX_DECODE_WORKERS];
std::atomic<uint32_t> g_running{0};
bool g_multi_processor = false;

bool Running(uint32_t i) {
  return (g_running.load(std::memory_order_acquire) >> i) & 1;
}

void ResetQueue(MessageQueue* queue) {
  queue->read_pos.store(0, std::memory_order_relaxed);
  queue->write_pos.store(0, std::memory_order_relaxed);
}

uint32_t WorkerMain(void* argument) {
  const auto i = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(argument));
  Worker& worker = g_workers[i];
  for (;;) {
    uintptr_t job = 0;
    if (TakeFromQueue(-1, &worker.jobs, &job, JOB_BYTES) != JOB_BYTES) continue;
    if (job == 0) return 0;
    auto* movie = reinterpret_cast<VornMovie*>(job & JOB_ADDRESS_MASK);
    const uint32_t parts = static_cast<uint32_t>(job >> 1) & 3;
    const Completion done = {job & ~uintptr_t{6},
                             static_cast<uintptr_t>(DecodeFrame(movie, parts))};
    if (Running(i)) PostToQueue(&worker.completions, &done, COMPLETION_BYTES);
  }
}

bool PostJob(uint32_t worker, uintptr_t job) {
  return Running(worker) && PostToQueue(&g_workers[worker].jobs, &job, JOB_BYTES) == 1;
}

// The movie core's close hook: a movie is not released while a worker still decodes it.
void FinishBeforeClose(VornMovie* movie) {
  while (!FinishDecode(movie)) {
    // Only a job whose worker has gone can stay outstanding; its completion never comes.
    const bool waiting = ((movie->app_job_a & JOB_PENDING) && Running(movie->app_job_a & 1)) ||
                         ((movie->app_job_b & JOB_PENDING) && Running(movie->app_job_b & 1));
    if (!waiting) break;
  }
}

// Reads completions of `worker` until the job in *job_word is complete: the first read waits (while
// the worker runs), later ones do not. Each completion clears the pending bit of the movie it
// names.
void CollectCompletions(uint32_t worker, uint32_t* job_word) {
  int64_t timeout = Running(worker) ? -1 : 0;
  while (*job_word & JOB_PENDING) {
    Completion done{};
    if (TakeFromQueue(timeout, &g_workers[worker].completions, &done, COMPLETION_BYTES) !=
        COMPLETION_BYTES) {
      return;
    }
    timeout = 0;
    auto* named = reinterpret_cast<VornMovie*>(done.job & JOB_ADDRESS_MASK);
    uint32_t& word = (done.job & 1) ? named->app_job_b : named->app_job_a;
    word &= ~JOB_PENDING;
  }
}

}  // namespace

int32_t PostToQueue(MessageQueue* queue, const void* bytes, uint32_t n) {
  if (!queue->signal) return 0;
  const uint32_t write = queue->write_pos.load(std::memory_order_relaxed);
  const uint32_t read = queue->read_pos.load(std::memory_order_acquire);
  int32_t free = static_cast<int32_t>(read) - static_cast<int32_t>(write);
  if (free <= 0) free += QUEUE_POSITIONS;
  if (static_cast<uint32_t>(free) <= n + 3) return 0;
  const auto* source = static_cast<const uint8_t*>(bytes);
  for (uint32_t k = 0; k < n; ++k) queue->ring[(write + k) % QUEUE_POSITIONS] = source[k];
  queue->write_pos.store((write + n) % QUEUE_POSITIONS, std::memory_order_release);
  if (!platform::PostSemaphore(queue->signal, 1)) {
    // Unsignalled, the message would never be read in turn: take it back.
    queue->write_pos.store(write, std::memory_order_release);
    return 0;
  }
  return 1;
}

uint32_t TakeFromQueue(int64_t timeout_us, MessageQueue* queue, void* out, uint32_t n) {
  if (!queue->signal) return 0;
  const uint32_t wait =
      timeout_us < 0 ? platform::WAIT_FOREVER : static_cast<uint32_t>((timeout_us + 999) / 1000);
  if (!platform::WaitSemaphore(queue->signal, wait)) return 0;
  const uint32_t read = queue->read_pos.load(std::memory_order_relaxed);
  const uint32_t write = queue->write_pos.load(std::memory_order_acquire);
  int32_t available = static_cast<int32_t>(write) - static_cast<int32_t>(read);
  if (available < 0) available += QUEUE_POSITIONS;
  const uint32_t count = n < static_cast<uint32_t>(available) ? n : available;
  auto* target = static_cast<uint8_t*>(out);
  for (uint32_t k = 0; k < count; ++k) target[k] = queue->ring[(read + k) % QUEUE_POSITIONS];
  queue->read_pos.store((read + count) % QUEUE_POSITIONS, std::memory_order_release);
  return count;
}

int32_t StartWorker(uint32_t i) {
  if (i >= MAX_DECODE_WORKERS || Running(i)) return 0;
  Worker& worker = g_workers[i];
  platform::DestroySemaphore(worker.completions.signal);  // left by a worker stopped before
  worker.jobs.signal = platform::MakeSemaphore(0, QUEUE_SIGNAL_MAX);
  worker.completions.signal = platform::MakeSemaphore(0, QUEUE_SIGNAL_MAX);
  ResetQueue(&worker.jobs);
  ResetQueue(&worker.completions);
  if (worker.jobs.signal && worker.completions.signal) {
    worker.thread = platform::MakeSuspendedThread(WorkerMain, reinterpret_cast<void*>(uintptr_t{i}),
                                                  WORKER_STACK_SIZE);
  }
  if (!worker.thread) {
    platform::DestroySemaphore(worker.jobs.signal);
    platform::DestroySemaphore(worker.completions.signal);
    worker.jobs.signal = nullptr;
    worker.completions.signal = nullptr;
    return 0;
  }
  platform::BeginTimerPeriod();
  g_running.fetch_or(1u << i, std::memory_order_acq_rel);
  platform::StartThread(worker.thread);
  return 1;
}

uint32_t StartDecodeWorkers(uint32_t processor_count) {
  StartWorker(0);
  if (processor_count > 1) {
    StartWorker(1);
    g_multi_processor = true;
  }
  return RunningWorkers();
}

uint32_t RunningWorkers() {
  return g_running.load(std::memory_order_acquire);
}

bool MultiProcessor() {
  return g_multi_processor;
}

void StopDecodeWorkers() {
  for (uint32_t i = 0; i < MAX_DECODE_WORKERS; ++i) {
    if (!Running(i)) continue;
    Worker& worker = g_workers[i];
    const uintptr_t end = 0;
    while (!PostToQueue(&worker.jobs, &end, JOB_BYTES)) platform::SleepMs(1);
    platform::WaitThread(worker.thread, platform::WAIT_FOREVER);
    platform::CloseThread(worker.thread);
    worker.thread = nullptr;
    g_running.fetch_and(~(1u << i), std::memory_order_acq_rel);
    platform::EndTimerPeriod();
    // The job queue is done with; completions still waiting stay readable.
    platform::DestroySemaphore(worker.jobs.signal);
    worker.jobs.signal = nullptr;
  }
  g_multi_processor = false;
}

int32_t StartDecode(VornMovie* movie) {
  if (!movie || movie->app_job_a || movie->app_job_b) return 0;
  // Once the copy uses changed-block maps, the decode writes one while the copy reads the other.
  if (movie->block_map_a && (!movie->block_map_b || movie->block_map_b == movie->block_map_a)) {
    EnsureBlockMaps(movie);
  }
  if (!DecodeBegin(movie, Clock())) return 0;
  SetCloseHook(FinishBeforeClose);

  const auto address = reinterpret_cast<uintptr_t>(movie);
  if (g_multi_processor && Running(1) && Running(0)) {
    if (PostJob(1, address | JOB_OTHER)) movie->app_job_b = JOB_POSTED_1;
    const uintptr_t part = movie->app_job_b ? JOB_LUMA : JOB_WHOLE;
    if (PostJob(0, address | part)) {
      movie->app_job_a = JOB_POSTED_0;
    } else {
      // Worker 1 may already be decoding its half: the luma decode may run beside it.
      DecodeFrame(movie,
                  movie->app_job_b ? DECODE_PART_LUMA : DECODE_PART_LUMA | DECODE_PART_OTHER);
      movie->app_job_a = JOB_DONE_HERE;
    }
  } else if (Running(0) && PostJob(0, address | JOB_WHOLE)) {
    movie->app_job_a = JOB_POSTED_0;
  } else if (g_multi_processor && PostJob(1, address | JOB_WHOLE_ON_1)) {
    movie->app_job_b = JOB_POSTED_1;
  } else {
    // No worker takes the frame: decode it here rather than never.
    DecodeFrame(movie, DECODE_PART_LUMA | DECODE_PART_OTHER);
    movie->app_job_a = JOB_DONE_HERE;
  }
  return 1;
}

int32_t FinishDecode(VornMovie* movie) {
  if (!movie || (!movie->app_job_a && !movie->app_job_b)) return 1;
  if (movie->app_job_a & JOB_PENDING) CollectCompletions(movie->app_job_a & 1, &movie->app_job_a);
  if (movie->app_job_b & JOB_PENDING) CollectCompletions(movie->app_job_b & 1, &movie->app_job_b);
  if ((movie->app_job_a | movie->app_job_b) & JOB_PENDING) return 0;
  movie->app_job_a = 0;
  movie->app_job_b = 0;
  // The core alternates the two changed-block maps itself: the map just written becomes the shown
  // one in DecodeEnd and the next decode takes the other.
  DecodeEnd(Clock(), movie);
  return 1;
}

}  // namespace vorn
