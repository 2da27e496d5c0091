/*
 * Tests the service threads that repeatedly ask registered clients how urgent their work is and
 * serve them in that order. The urgency rules are checked as plain functions, then ticks are
 * driven by hand on a ServiceThread record that has no thread, to pin down work-list order and
 * repeated serving within a tick. Real service threads then cover create, start, hold, client
 * removal and slot limits, and an input service filling a reader's ring while the test thread
 * reads from it. Every fixture reaches its own state through ServiceClient::context, and the
 * global logs of served clients must be cleared before each tick they check.
 */
#include "io/service.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "base/memory.h"
#include "io/reader.h"
#include "platform/sync.h"
#include "platform/thread.h"
#include "platform/time.h"
#include "temp_file.h"

namespace vorn {
namespace {

// Sizes below are whole chunks because each fill step in these tests adds one chunk, which keeps
// the fill percentages exact.
constexpr uint32_t CHUNK = READ_CHUNK;

// Polls until done() holds, for at most timeout_ms.
template <typename Done>
bool WaitUntil(Done done, uint32_t timeout_ms = 10000) {
  // waited counts 2 ms sleeps, not wall time, so a slow done() can stretch the real wait past
  // timeout_ms; done() is tested before every timeout check.
  for (uint32_t waited = 0; !done(); waited += 2) {
    if (waited >= timeout_ms) return false;
    platform::SleepMs(2);
  }
  return true;
}

// A service record driven by hand in the test's thread.
struct HandService {
  ServiceThread service;
  // Set up as a running service with no thread, event or service mutex, starting at tick 1, so
  // BuildWorkList and RunServiceTick can be called directly.
  HandService() {
    service.state.store(SERVICE_RUNNING);
    service.period_ms = 16;
    service.wake_event = nullptr;
    service.thread = nullptr;
    service.thread_id = 0;
    service.service_mutex = nullptr;
    service.clients = nullptr;
    service.tick = 1;
    service.client_count = 0;
  }
  // Hand services never call RemoveClients, so the mutexes AddClient created are destroyed here.
  ~HandService() {
    for (ServiceClient* c = service.clients; c; c = c->next)
      platform::DestroyMutex(c->client_mutex);
  }
};

// The table requires this: below half full, the urgency is the complement of the fill percentage
// (299/999 gives ~30, 489/999 gives ~49). At half full or more, it is 0 once served in this tick
// and otherwise 0x80000000 minus the served tick, so the one served longer ago ranks higher. Any
// below-half value outranks any half-full value. The 200 MB case needs a percentage that does not
// overflow 32 bits, since 100000000 × 100 is above 2^32.
TEST(ServiceUrgency, InputRule) {
  const struct {
    uint32_t failed, suspended, buffered, target_fill, served_tick, tick, urgency;
  } cases[] = {
      {0, 0, 299, 999, 0, 5, ~30u},                     // 30 %: the emptier, the more urgent
      {0, 0, 0, 999, 4, 5, ~0u},                        // empty
      {0, 0, 489, 999, 4, 5, ~49u},                     // 49 %
      {0, 0, 499, 999, 3, 5, 0x80000000u - 3},          // half full, not served in this tick
      {0, 0, 499, 999, 5, 5, 0},                        // ... and already served in this tick
      {0, 0, 0, 0, 0, 5, 0x80000000u},                  // nothing more to read: never urgent
      {1, 0, 0, 999, 0, 5, 0},                          // failed
      {0, 1, 0, 999, 0, 5, 0},                          // suspended: a fill would do nothing
      {0, 0, 100000000, 200000000, 0, 5, 0x80000000u},  // 50 % of a 200 MB ring, no overflow
  };
  for (const auto& c : cases) {
    VornReader reader{};
    reader.failed = c.failed;
    reader.suspended = c.suspended;
    reader.buffered = c.buffered;
    reader.target_fill = c.target_fill;
    EXPECT_EQ(InputUrgency(reader, c.served_tick, c.tick), c.urgency)
        << c.buffered << "/" << c.target_fill;
  }
}

// Sound clients get the complement of their served tick, or 0 once served in the current tick.
TEST(ServiceUrgency, SoundRule) {
  EXPECT_EQ(SoundUrgency(0, 2), 0xFFFFFFFFu);
  EXPECT_EQ(SoundUrgency(7, 9), ~7u);
  EXPECT_GT(SoundUrgency(3, 9), SoundUrgency(7, 9));  // served longer ago first
  EXPECT_EQ(SoundUrgency(9, 9), 0u);
}

// Clients whose query returns a fixed value and whose serve logs the client's name.
struct FixedClient {
  ServiceClient client{};
  uint32_t urgency = 0;
  std::string name;
};
std::vector<std::string> served_log;
// The tick argument is ignored, so a client stays urgent until LogServe zeroes its value.
uint32_t FixedQuery(ServiceClient* client, uint32_t) {
  return static_cast<FixedClient*>(client->context)->urgency;
}
void LogServe(ServiceClient* client, uint32_t tick) {
  auto* fixed = static_cast<FixedClient*>(client->context);
  served_log.push_back(fixed->name);
  fixed->urgency = 0;  // one piece of work
  client->served_tick = tick;
}

// Clients are queried newest first (e, d, c, b, a). Sorting by urgency with later-queried first on
// ties puts b before e (both 9) and a before c (both 5). d, at 0, is left out, which gives "beac".
TEST(ServiceTick, WorkListIsByUrgencyWithLaterQueriedFirstOnTies) {
  HandService hand;
  FixedClient clients[5];
  const uint32_t urgencies[5] = {5, 9, 5, 0, 9};
  const char* names[5] = {"a", "b", "c", "d", "e"};
  for (int i = 0; i < 5; ++i) {
    clients[i].urgency = urgencies[i];
    clients[i].name = names[i];
    clients[i].client.context = &clients[i];
    AddClient(&hand.service, &clients[i].client, FixedQuery, LogServe);
  }
  EXPECT_EQ(hand.service.client_count, 5u);
  EXPECT_EQ(hand.service.clients, &clients[4].client);  // newest first: queried e, d, c, b, a
  std::string order;
  for (ServiceClient* c = BuildWorkList(&hand.service); c; c = c->work_next) {
    order += static_cast<FixedClient*>(c->context)->name;
  }
  EXPECT_EQ(order, "beac");
  // The queried value is stored on the client even when it keeps the client off the list.
  EXPECT_EQ(clients[3].client.urgency, 0u);

  served_log.clear();
  RunServiceTick(&hand.service);
  // The tick is advanced before serving, so the serves record tick 2.
  EXPECT_EQ(hand.service.tick, 2u);
  EXPECT_EQ(served_log, (std::vector<std::string>{"b", "e", "a", "c"}));
  EXPECT_EQ(clients[0].client.served_tick, 2u);

  // A service leaving the running state stops the query round at once.
  clients[0].urgency = clients[1].urgency = 1;
  // Holding the service empties the work list even though two clients now report urgency 1.
  hand.service.state.store(SERVICE_HOLDING);
  EXPECT_EQ(BuildWorkList(&hand.service), nullptr);
}

// Input clients on real readers, served by hand-driven ticks.
struct InputMovie {
  VornReader reader{};
  void* ring = nullptr;
  ServiceClient client{};
  int serves = 0;
  // The reader is opened on the file, and its ring is sized from the request and attached with the
  // movie's total size.
  InputMovie(const char* path, uint32_t ring_request, uint32_t movie_size) {
    EXPECT_EQ(OpenReader(&reader, path, 0), 1);
    // SizeBuffer may round the request, so tests that need an exact ring size assert ring_size.
    const uint32_t size = reader.SizeBuffer(&reader, ring_request);
    ring = Allocate(size);
    reader.AttachBuffer(&reader, ring, size, movie_size, 0);
    client.context = this;
  }
  ~InputMovie() {
    reader.CloseReader(&reader);
    Free(ring);
  }
  void Prime(int chunks) {
    // Each step must read something, or the fill percentages the tests expect would be off.
    for (int i = 0; i < chunks; ++i) EXPECT_GT(reader.FillStep(&reader), 0);
    uint8_t byte;
    ASSERT_EQ(reader.ReadBuffered(&reader, 1, 0, &byte, 1), 1u);  // sets target_fill
  }
};
uint32_t MovieQuery(ServiceClient* client, uint32_t tick) {
  auto* movie = static_cast<InputMovie*>(client->context);
  return InputUrgency(movie->reader, client->served_tick, tick);
}
std::vector<InputMovie*> movie_log;
// Counts and logs each serve, then hands the actual filling to InputClientServe.
void MovieServe(ServiceClient* client, uint32_t tick) {
  auto* movie = static_cast<InputMovie*>(client->context);
  ++movie->serves;
  movie_log.push_back(movie);
  // The ready-made serve, with the reader as its context.
  ServiceClient standard = *client;
  standard.context = &movie->reader;
  InputClientServe(&standard, tick);
  // Only the copy was updated by the standard serve, so its served tick is carried back.
  client->served_tick = standard.served_tick;
}

TEST(ServiceTick, InputClientBelowHalfIsServedUntilHalfFullThenOncePerTick) {
  const uint32_t size = 16 * CHUNK;
  test::TempFile file(test::PatternBytes(size));
  InputMovie movie(file.path(), 8 * CHUNK, size);
  ASSERT_EQ(movie.reader.ring_size, 8 * CHUNK);
  // Two chunks buffered minus the one byte read gives 2*CHUNK-1 of an 8*CHUNK target, about 25 %.
  movie.Prime(2);  // about 25 % of the target
  ASSERT_EQ(movie.reader.target_fill, 8 * CHUNK);

  HandService hand;
  AddClient(&hand.service, &movie.client, MovieQuery, MovieServe);
  RunServiceTick(&hand.service);
  // Each serve adds a chunk. At 4*CHUNK-1 the client is still just below half, so it is served
  // again, reaching 5*CHUNK-1. Being half full and served in this tick then drops its urgency to
  // 0.
  EXPECT_EQ(movie.serves, 3);  // 37 %, 49.99 %, 62 %
  EXPECT_EQ(movie.reader.buffered, 5 * CHUNK - 1);
  RunServiceTick(&hand.service);
  EXPECT_EQ(movie.serves, 4);  // at least half full: once per tick
  // Once the ring is full the serve reads nothing and the target follows the fill.
  for (int i = 0; i < 5; ++i) RunServiceTick(&hand.service);
  EXPECT_EQ(movie.reader.buffered, 8 * CHUNK - 1);
  EXPECT_EQ(movie.reader.target_fill, movie.reader.buffered);
}

TEST(ServiceTick, TwoHalfFullMoviesAreServedOncePerTickLongestWaitingFirst) {
  const uint32_t size = 16 * CHUNK;
  test::TempFile file(test::PatternBytes(size));
  InputMovie first(file.path(), 8 * CHUNK, size);
  InputMovie second(file.path(), 8 * CHUNK, size);
  // Five chunks minus one byte is over half of the 8*CHUNK target, so only the half-full rule
  // applies.
  first.Prime(5);
  second.Prime(5);
  HandService hand;
  AddClient(&hand.service, &first.client, MovieQuery, MovieServe);
  AddClient(&hand.service, &second.client, MovieQuery, MovieServe);
  first.client.served_tick = 0;   // never served
  // second was added last and so is queried first, which makes first the later-queried client on
  // this tie.
  second.client.served_tick = 0;  // equally long: the later-queried (first) goes first
  movie_log.clear();
  RunServiceTick(&hand.service);
  ASSERT_EQ(movie_log, (std::vector<InputMovie*>{&first, &second}));
  second.client.served_tick = 1;  // now first was served more recently
  // With tick now at 3, second's 0x80000000-1 beats first's 0x80000000-2.
  first.client.served_tick = 2;
  movie_log.clear();
  RunServiceTick(&hand.service);
  EXPECT_EQ(movie_log, (std::vector<InputMovie*>{&second, &first}));

  // A failed reader is never served again.
  first.reader.failed = 1;
  movie_log.clear();
  RunServiceTick(&hand.service);
  EXPECT_EQ(movie_log, (std::vector<InputMovie*>{&second}));
}

// A client whose mutex is held elsewhere is passed over for a free one, and served once free.
struct Holder {
  platform::Mutex* mutex;
  platform::Event* holding;
};
// Takes the client mutex, signals that it holds it, and keeps it for 30 ms from another thread.
uint32_t HoldBriefly(void* argument) {
  auto* holder = static_cast<Holder*>(argument);
  platform::LockMutex(holder->mutex, platform::WAIT_FOREVER);
  platform::SignalEvent(holder->holding);
  platform::SleepMs(30);
  platform::UnlockMutex(holder->mutex);
  return 0;
}

TEST(ServiceTick, BusyClientIsSkippedUntilItsMutexComesFree) {
  HandService hand;
  FixedClient busy, free_client;
  busy.urgency = 10;
  busy.name = "busy";
  free_client.urgency = 5;
  free_client.name = "free";
  busy.client.context = &busy;
  free_client.client.context = &free_client;
  AddClient(&hand.service, &busy.client, FixedQuery, LogServe);
  AddClient(&hand.service, &free_client.client, FixedQuery, LogServe);

  Holder holder{busy.client.client_mutex, platform::MakeEvent()};
  platform::Thread* thread = platform::MakeSuspendedThread(HoldBriefly, &holder, 64 * 1024);
  ASSERT_NE(thread, nullptr);
  platform::StartThread(thread);
  // The tick must start only after the mutex is really held, or busy could be served first.
  ASSERT_EQ(platform::WaitEvent(holder.holding, 10000), 1);
  served_log.clear();
  RunServiceTick(&hand.service);
  // busy outranks free but is passed over while locked. It still appears, so the tick outlasts the
  // 30 ms hold and comes back to it.
  EXPECT_EQ(served_log, (std::vector<std::string>{"free", "busy"}));
  // The thread is joined before its event is destroyed, because the thread signals that event.
  EXPECT_EQ(platform::WaitThread(thread, 10000), 1);
  platform::CloseThread(thread);
  platform::DestroyEvent(holder.holding);
}

TEST(ServiceClientLocks, TryAndWaitTakeTheClientMutexes) {
  HandService hand;
  FixedClient a, b;
  AddClient(&hand.service, &a.client, FixedQuery, LogServe);
  AddClient(&hand.service, &b.client, FixedQuery, LogServe);
  ServiceClient no_mutex{};
  // A client without a mutex, or no client at all, counts as locked at once.
  EXPECT_EQ(TryClientLock(&no_mutex), 1);
  EXPECT_EQ(TryClientLock(nullptr), 1);
  WaitClientLocks(&a.client, &b.client);
  WaitClientLocks(&a.client, nullptr);  // recursive, like the system's mutexes
  // a is now held twice and b once. The unlocks below balance every lock, which HandService's
  // destructor needs before it destroys the mutexes.
  UnlockClient(&a.client);
  EXPECT_EQ(TryClientLock(&a.client), 1);
  UnlockClient(&a.client);
  UnlockClient(&a.client);
  UnlockClient(&b.client);
}

// Threaded clients that count their serves, once per tick.
struct CountingClient {
  ServiceClient client{};
  std::atomic<int> serves{0};
};
// Uses the sound rule, so each client is urgent exactly once per tick until CountServe records the
// tick.
uint32_t CountQuery(ServiceClient* client, uint32_t tick) {
  return SoundClientQuery(client, tick);
}
void CountServe(ServiceClient* client, uint32_t tick) {
  ++static_cast<CountingClient*>(client->context)->serves;
  client->served_tick = tick;
}
void Add(ServiceThread* service, CountingClient* counting) {
  counting->client.context = counting;
  AddClient(service, &counting->client, CountQuery, CountServe);
}

TEST(ServiceThreads, RunHoldStartAndStopWhenTheLastClientLeaves) {
  const uint32_t timer_requests = platform::TimerPeriodRequests();
  ServiceThread* input = CreateService(INPUT_SERVICE_RATE);
  ServiceThread* sound = CreateService(SOUND_SERVICE_RATE);
  ASSERT_NE(input, nullptr);
  ASSERT_NE(sound, nullptr);
  EXPECT_EQ(platform::TimerPeriodRequests(), timer_requests + 2);
  EXPECT_EQ(input->period_ms, 16u);
  EXPECT_EQ(sound->period_ms, 76u);
  EXPECT_EQ(input->state.load(), SERVICE_CREATED);
  StartService(input);
  StartService(sound);
  CountingClient in, snd;
  Add(input, &in);
  Add(sound, &snd);
  EXPECT_TRUE(WaitUntil([&] { return in.serves >= 3 && snd.serves >= 2; }));

  HoldServices(input, sound);
  EXPECT_EQ(input->state.load(), SERVICE_HELD);
  const int held_at = in.serves;
  // 60 ms covers several 16 ms input periods, so a running service would have served again.
  platform::SleepMs(60);
  EXPECT_EQ(in.serves, held_at);  // no ticks while held
  StartService(input);
  StartService(sound);
  EXPECT_TRUE(WaitUntil([&] { return in.serves > held_at; }));

  // The return is a bit mask of stopped services: 1 for the first service passed, 2 for the
  // second, so 3 means both stopped.
  EXPECT_EQ(RemoveClients(input, &in.client, sound, &snd.client), 3u);
  // Removal destroys each client's mutex and clears the field.
  EXPECT_EQ(in.client.client_mutex, nullptr);
  EXPECT_EQ(snd.client.client_mutex, nullptr);
  EXPECT_EQ(platform::TimerPeriodRequests(), timer_requests);  // both 1 ms periods ended
  const int final_serves = in.serves;
  platform::SleepMs(40);
  EXPECT_EQ(in.serves, final_serves);
}

TEST(ServiceThreads, RemovingClientsStopsOnlyServicesLeftEmpty) {
  ServiceThread* input = CreateService(INPUT_SERVICE_RATE);
  ServiceThread* sound = CreateService(SOUND_SERVICE_RATE);
  ASSERT_NE(input, nullptr);
  ASSERT_NE(sound, nullptr);
  StartService(input);
  StartService(sound);
  CountingClient in1, in2, in3, snd1, snd2, stranger;
  Add(input, &in1);
  Add(input, &in2);
  Add(input, &in3);
  Add(sound, &snd1);
  Add(sound, &snd2);

  // Both services keep clients.
  EXPECT_EQ(RemoveClients(input, &in1.client, sound, &snd1.client), 0u);
  EXPECT_EQ(input->client_count, 2u);
  EXPECT_EQ(sound->client_count, 1u);
  // A client that is not registered counts as absent.
  EXPECT_EQ(RemoveClients(input, &stranger.client, nullptr, nullptr), 0u);
  EXPECT_EQ(input->client_count, 2u);
  // One client removed, others remain: the service goes on.
  EXPECT_EQ(RemoveClients(input, &in2.client, nullptr, nullptr), 0u);
  const int in1_serves = in1.serves;
  const int before = in3.serves;
  // Waiting for two more serves of in3 gives in1 and in2 time to show up if they were still
  // served.
  EXPECT_TRUE(WaitUntil([&] { return in3.serves > before + 1; }));
  EXPECT_EQ(in1.serves, in1_serves);  // removed clients are never served again
  // The sound service loses its last client, the input service keeps one.
  EXPECT_EQ(RemoveClients(input, nullptr, sound, &snd2.client), 2u);
  EXPECT_EQ(RemoveClients(input, &in3.client, nullptr, nullptr), 1u);
}

TEST(ServiceThreads, BothServicesStopTogetherOrOneKeepsRunning) {
  ServiceThread* input = CreateService(INPUT_SERVICE_RATE);
  ServiceThread* sound = CreateService(SOUND_SERVICE_RATE);
  ASSERT_NE(input, nullptr);
  ASSERT_NE(sound, nullptr);
  StartService(input);
  StartService(sound);
  CountingClient in1, in2, snd1;
  Add(input, &in1);
  Add(input, &in2);
  Add(sound, &snd1);
  // input keeps in2, so only the sound service stops and in2 goes on being served.
  EXPECT_EQ(RemoveClients(input, &in1.client, sound, &snd1.client), 2u);
  const int before = in2.serves;
  EXPECT_TRUE(WaitUntil([&] { return in2.serves > before + 1; }));
  EXPECT_EQ(RemoveClients(input, &in2.client, nullptr, nullptr), 1u);
}

TEST(ServiceThreads, EightSlotsAndServicesNeverStartedStopCleanly) {
  ServiceThread* services[SERVICE_SLOTS];
  for (auto& service : services) {
    service = CreateService(SOUND_SERVICE_RATE);
    ASSERT_NE(service, nullptr);
  }
  // All SERVICE_SLOTS slots are taken, so any further create fails, and a rate of 0 fails
  // regardless.
  EXPECT_EQ(CreateService(INPUT_SERVICE_RATE), nullptr);
  EXPECT_EQ(CreateService(0), nullptr);
  StartService(services[0]);
  HoldServices(services[1]);  // a held service that never ran
  // StopService must handle a started service, a held one that never ran, and ones that were only
  // created.
  for (auto* service : services) StopService(service);
  // Stopping frees the slots again.
  ServiceThread* again = CreateService(INPUT_SERVICE_RATE);
  ASSERT_NE(again, nullptr);
  StopService(again);
}

}  // namespace
}  // namespace vorn

namespace vorn {
namespace {

// The reader's hooks bound to one client's mutex, as the movie core binds them.
ServiceClient* locked_client = nullptr;
// The reader hooks receive only the reader, so the client whose mutex they take is kept in this
// global, which must be set before the hooks are installed.
void ClientLock(VornReader*) {
  LockClient(locked_client);
}
int32_t ClientTryLock(VornReader*) {
  return TryClientLock(locked_client);
}
void ClientUnlock(VornReader*) {
  UnlockClient(locked_client);
}

TEST(ServiceThreads, InputServiceFillsWhileTheApplicationReads) {
  // 777 extra bytes leave a final partial chunk, and the file is ten times the four-chunk ring.
  const uint32_t size = 40 * CHUNK + 777;
  const auto bytes = test::PatternBytes(size, 9);
  test::TempFile file(bytes);
  VornReader reader;
  ASSERT_EQ(OpenReader(&reader, file.path(), 0), 1);
  const uint32_t allocation = reader.SizeBuffer(&reader, 4 * CHUNK);
  void* ring = Allocate(allocation);
  reader.AttachBuffer(&reader, ring, allocation, size, 0);

  ServiceThread* service = CreateService(INPUT_SERVICE_RATE);
  ASSERT_NE(service, nullptr);
  StartService(service);
  ServiceClient client{};
  client.context = &reader;
  AddClient(service, &client, InputClientQuery, InputClientServe);
  locked_client = &client;
  reader.Lock = ClientLock;
  reader.TryLock = ClientTryLock;
  reader.Unlock = ClientUnlock;

  std::mt19937 random(3);
  std::vector<uint8_t> out(200000);
  uint32_t offset = 0;
  for (int i = 0; i < 300; ++i) {
    const bool jump = i % 37 == 36;  // back now and then
    // Jumps go back into the first half of the file, so refilling from an earlier position is
    // exercised.
    if (jump) offset = random() % (size / 2);
    // A read is at least 1 byte and never runs past the end of the file; out is large enough for
    // the 150000-byte maximum.
    const uint32_t n = std::min<uint32_t>(1 + random() % 150000, size - offset);
    // Odd, non-jump reads ask for the current position. After a wrap to 0 the position is passed
    // explicitly, since the reader's current position is then the end of the file.
    const uint32_t at = i % 2 && !jump && offset != 0 ? READ_CURRENT : offset;
    ASSERT_EQ(reader.ReadBuffered(&reader, 1, at, out.data(), n), n) << i;
    ASSERT_EQ(0, std::memcmp(out.data(), bytes.data() + offset, n)) << "packet " << i;
    offset += n;
    if (offset == size) offset = 0;
    // TryClientLock keeps the reading thread from blocking while the service thread is filling.
    if (i % 3 == 0 && TryClientLock(&client)) {  // idle-time filling, as the core does it
      reader.FillStep(&reader);
      UnlockClient(&client);
    }
    platform::SleepMs(i % 4 == 0 ? 1 : 0);
  }
  EXPECT_EQ(reader.failed, 0u);
  EXPECT_EQ(RemoveClients(service, &client, nullptr, nullptr), 1u);
  // Once the client is removed its mutex is gone, so the hooks are reset to the no-lock ones
  // before CloseReader uses them.
  reader.Lock = ReaderLockNone;
  reader.TryLock = ReaderTryLockAlways;
  reader.Unlock = ReaderUnlockNone;
  reader.CloseReader(&reader);
  Free(ring);
}

}  // namespace
}  // namespace vorn
