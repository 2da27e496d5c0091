// Periodic background service threads: each tick, the registered clients are asked how urgent
// their work is and served one at a time, most urgent first, each under its own mutex, until none
// asks for more.
#include "io/service.h"

#include <atomic>
#include <initializer_list>

#include "io/reader.h"
#include "platform/time.h"

namespace vorn {
namespace {

constexpr uint32_t SERVICE_STACK_SIZE = 32 * 1024;
// How long a tick waits for one of the asking clients' mutexes before asking again.
constexpr uint32_t CLIENT_WAIT_MS = 1;

// FinishStop derives a slot index from a record's distance to this array's start, so every service
// record must be one of these.
ServiceThread service_slots[SERVICE_SLOTS];
uint32_t slot_in_use[SERVICE_SLOTS];

// The client list is changed by the controlling thread while the service thread may walk it, so
// its links are published atomically; removal then synchronises on the service mutex before the
// client goes away.
ServiceClient* LoadLink(ServiceClient* const& link) {
  // The acquire load pairs with StoreLink's release, so a thread reaching a client through a link
  // also sees the fields AddClient set before publishing it.
  return std::atomic_ref<ServiceClient*>(const_cast<ServiceClient*&>(link))
      .load(std::memory_order_acquire);
}
void StoreLink(ServiceClient*& link, ServiceClient* value) {
  std::atomic_ref<ServiceClient*>(link).store(value, std::memory_order_release);
}

// A nonzero wait result (the event signalled by BeginStop) ends the thread before it takes the
// mutex.
uint32_t ServiceMain(void* argument) {
  auto* service = static_cast<ServiceThread*>(argument);
  for (;;) {
    if (platform::WaitEvent(service->wake_event, service->period_ms)) return 0;
    // The mutex is held for the whole tick, so a controller that owns it keeps the thread blocked
    // here.
    platform::LockMutex(service->service_mutex, platform::WAIT_FOREVER);
    // In HOLDING or HELD the thread just takes and releases the mutex, handing it to the waiting
    // controller without touching any client.
    if (service->state.load() == SERVICE_RUNNING && LoadLink(service->clients)) {
      RunServiceTick(service);
    }
    // Checked after the tick, so a stop requested mid-tick takes effect once that tick's work is
    // done.
    if (service->state.load() == SERVICE_STOPPING) {
      platform::UnlockMutex(service->service_mutex);
      return 0;
    }
    platform::UnlockMutex(service->service_mutex);
  }
}

// Tells the thread to end and lets it run to its end: wakes it, resumes a thread never started and
// releases a held service.
void BeginStop(ServiceThread* service) {
  const uint32_t previous = service->state.exchange(SERVICE_STOPPING);
  platform::SignalEvent(service->wake_event);
  platform::SetThreadPriority(service->thread, platform::ThreadPriority::TIME_CRITICAL);
  // Starting is harmless for a running thread, and a service held before it ever ran has a
  // thread that is still suspended.
  platform::StartThread(service->thread);
  // A held thread may be blocked in LockMutex; without this release it could never see STOPPING,
  // and WaitForEnd would not return.
  if (previous == SERVICE_HELD) platform::UnlockMutex(service->service_mutex);
}

void WaitForEnd(ServiceThread* service) {
  platform::WaitThread(service->thread, platform::WAIT_FOREVER);
}

// Closes an ended service and frees its slot.
void FinishStop(ServiceThread* service) {
  platform::CloseThread(service->thread);
  platform::DestroyMutex(service->service_mutex);
  platform::DestroyEvent(service->wake_event);
  service->thread = nullptr;
  service->service_mutex = nullptr;
  service->wake_event = nullptr;
  service->clients = nullptr;
  service->client_count = 0;
  slot_in_use[service - service_slots] = 0;
  platform::EndTimerPeriod();
}

// Returns false when the client is not listed; RemoveClients then neither counts it nor closes its
// mutex.
bool Unlink(ServiceThread* service, ServiceClient* client) {
  for (ServiceClient** link = &service->clients; *link; link = &(*link)->next) {
    if (*link == client) {
      // The client's own link stays intact for a tick that is walking past it right now.
      StoreLink(*link, client->next);
      return true;
    }
  }
  return false;
}

void CloseClientMutex(ServiceClient* client) {
  platform::DestroyMutex(client->client_mutex);
  client->client_mutex = nullptr;
}

// Waits until no tick is using the removed client any more.
void Synchronise(ServiceThread* service) {
  // HOLDING stops a running tick at its next query and makes later ticks skip their work; owning
  // the mutex once proves that the tick which might still see the unlinked client is over.
  service->state.store(SERVICE_HOLDING);
  platform::LockMutex(service->service_mutex, platform::WAIT_FOREVER);
  platform::UnlockMutex(service->service_mutex);
  service->state.store(SERVICE_RUNNING);
}

// Removes one client from one service; returns whether the service was stopped.
bool RemoveOne(ServiceThread* service, ServiceClient* client) {
  bool stopped = false;
  // Either branch ensures no tick can reach the client before its mutex is destroyed.
  --service->client_count;
  if (service->client_count > 0) {
    Synchronise(service);
  } else {
    StopService(service);
    stopped = true;
  }
  CloseClientMutex(client);
  return stopped;
}

}  // namespace

ServiceThread* CreateService(int32_t rate) {
  // Taken in 64 bits so that negating INT32_MIN cannot overflow; the sign only picks the priority.
  const int64_t magnitude = rate < 0 ? -int64_t{rate} : int64_t{rate};
  if (magnitude == 0) return nullptr;  // no period
  uint32_t slot = 0;
  while (slot < SERVICE_SLOTS && slot_in_use[slot]) ++slot;
  if (slot == SERVICE_SLOTS) return nullptr;
  ServiceThread* service = &service_slots[slot];
  service->state.store(SERVICE_CREATED);
  // Integer division: rate 60 gives 16 ms per tick, and -13 gives 76 ms.
  service->period_ms = static_cast<uint32_t>(1000 / magnitude);
  service->clients = nullptr;
  service->tick = 1;
  service->client_count = 0;
  service->thread = platform::MakeSuspendedThread(ServiceMain, service, SERVICE_STACK_SIZE);
  if (!service->thread) return nullptr;
  service->thread_id = platform::ThreadId(service->thread);
  if (rate < 0) {
    platform::SetThreadPriority(service->thread, platform::ThreadPriority::BELOW_NORMAL);
  }
  service->service_mutex = platform::MakeMutex();
  service->wake_event = platform::MakeEvent();
  if (!service->service_mutex || !service->wake_event) {
    platform::CloseThread(service->thread);  // never started: it ends without running
    platform::DestroyMutex(service->service_mutex);
    platform::DestroyEvent(service->wake_event);
    service->thread = nullptr;
    service->service_mutex = nullptr;
    service->wake_event = nullptr;
    return nullptr;
  }
  // The slot and the 1 ms timer resolution are claimed only once every resource exists; FinishStop
  // gives both back.
  slot_in_use[slot] = 1;
  platform::BeginTimerPeriod();
  return service;
}

void StartService(ServiceThread* service) {
  if (!service) return;
  // A previous CREATED is a first start with no mutex owned; any other state is treated as a hold
  // whose mutex the caller now releases.
  const uint32_t previous = service->state.exchange(SERVICE_RUNNING);
  platform::StartThread(service->thread);  // no effect once the thread runs
  if (previous != SERVICE_CREATED) platform::UnlockMutex(service->service_mutex);
}

void AddClient(ServiceThread* service, ServiceClient* client, ServiceQuery query,
               ServiceServe serve) {
  // Every field, next included, is set before StoreLink publishes the client, so a walking tick
  // never sees it half made. A null mutex from a failed MakeMutex leaves the client unguarded.
  client->Query = query;
  client->Serve = serve;
  client->client_mutex = platform::MakeMutex();
  client->work_next = nullptr;
  client->urgency = 0;
  client->served_tick = 0;
  client->next = service->clients;
  StoreLink(service->clients, client);
  ++service->client_count;
}

uint32_t RemoveClients(ServiceThread* input_service, ServiceClient* input_client,
                       ServiceThread* sound_service, ServiceClient* sound_client) {
  const bool input_removed = input_service && input_client && Unlink(input_service, input_client);
  const bool sound_removed = sound_service && sound_client && Unlink(sound_service, sound_client);
  uint32_t stopped = 0;
  // Two clients on two different services are handled together, so one hold or stop covers both;
  // otherwise each goes through RemoveOne.
  if (input_removed && sound_removed && input_service != sound_service) {
    --input_service->client_count;
    --sound_service->client_count;
    const bool input_keeps = input_service->client_count > 0;
    const bool sound_keeps = sound_service->client_count > 0;
    if (input_keeps && sound_keeps) {
      HoldServices(input_service, sound_service);
      StartService(input_service);
      StartService(sound_service);
    } else if (input_keeps || sound_keeps) {
      // The ending thread is told to stop before the other is held, so it runs to its end
      // meanwhile; a result of 2 means sound stopped and input kept clients.
      ServiceThread* keeping = input_keeps ? input_service : sound_service;
      ServiceThread* ending = input_keeps ? sound_service : input_service;
      BeginStop(ending);
      HoldServices(keeping);
      WaitForEnd(ending);
      FinishStop(ending);
      StartService(keeping);
      stopped = input_keeps ? 2 : 1;
    } else {
      BeginStop(input_service);
      BeginStop(sound_service);
      WaitForEnd(input_service);
      WaitForEnd(sound_service);
      FinishStop(input_service);
      FinishStop(sound_service);
      stopped = 3;
    }
    CloseClientMutex(input_client);
    CloseClientMutex(sound_client);
    return stopped;
  }
  // Also the path for two clients of one service: if they are its only ones, the first RemoveOne
  // takes client_count from 2 to 1 and synchronises, the second takes it to 0 and stops it, giving
  // 2.
  if (input_removed && RemoveOne(input_service, input_client)) stopped |= 1;
  if (sound_removed && RemoveOne(sound_service, sound_client)) stopped |= 2;
  return stopped;
}

void HoldServices(ServiceThread* first, ServiceThread* second) {
  // One service passed twice is reduced to one, so its mutex is not waited for twice.
  if (second == first) second = nullptr;
  platform::Mutex* mutexes[2];
  uint32_t count = 0;
  for (ServiceThread* service : {first, second}) {
    if (!service) continue;
    // Set before the wait so the thread stops querying and releases the mutex instead of finishing
    // a full round of serving.
    service->state.store(SERVICE_HOLDING);
    mutexes[count++] = service->service_mutex;
  }
  if (count == 0) return;
  // One wait for both means the controller never owns one mutex while blocked on the other.
  platform::WaitAllMutexes(mutexes, count, platform::WAIT_FOREVER);
  for (ServiceThread* service : {first, second}) {
    if (service) service->state.store(SERVICE_HELD);
  }
}

void StopService(ServiceThread* service) {
  if (!service) return;
  BeginStop(service);
  WaitForEnd(service);
  FinishStop(service);
}

int32_t TryClientLock(ServiceClient* client) {
  if (!client || !client->client_mutex) return 1;
  return platform::TryLockMutex(client->client_mutex);
}

void LockClient(ServiceClient* client) {
  if (client && client->client_mutex) {
    platform::LockMutex(client->client_mutex, platform::WAIT_FOREVER);
  }
}

void UnlockClient(ServiceClient* client) {
  if (client && client->client_mutex) platform::UnlockMutex(client->client_mutex);
}

void WaitClientLocks(ServiceClient* input_client, ServiceClient* sound_client) {
  platform::Mutex* mutexes[2];
  uint32_t count = 0;
  if (input_client && input_client->client_mutex) mutexes[count++] = input_client->client_mutex;
  if (sound_client && sound_client->client_mutex &&
      (count == 0 || sound_client->client_mutex != mutexes[0])) {
    mutexes[count++] = sound_client->client_mutex;
  }
  if (count) platform::WaitAllMutexes(mutexes, count, platform::WAIT_FOREVER);
}

ServiceClient* BuildWorkList(ServiceThread* service) {
  ServiceClient* head = nullptr;
  for (ServiceClient* client = LoadLink(service->clients); client;
       client = LoadLink(client->next)) {
    // Checked before each query: once a controller leaves RUNNING, the clients not yet queried are
    // skipped and only those already listed are returned.
    if (service->state.load() != SERVICE_RUNNING) break;
    const uint32_t urgency = client->Query ? client->Query(client, service->tick) : 0;
    client->urgency = urgency;
    if (urgency == 0) continue;
    // Before every listed client of equal or lower urgency.
    ServiceClient** link = &head;
    while (*link && (*link)->urgency > urgency) link = &(*link)->work_next;
    client->work_next = *link;
    *link = client;
  }
  return head;
}

void RunServiceTick(ServiceThread* service) {
  // The tick advances once per tick, not once per pass, so a client that recorded served_tick ==
  // tick can answer 0; the loop ends only when every query does.
  service->tick += 1;
  for (;;) {
    ServiceClient* work = BuildWorkList(service);
    if (!work) return;
    platform::Mutex* mutexes[SERVICE_WAIT_CLIENTS];
    ServiceClient* candidates[SERVICE_WAIT_CLIENTS];
    uint32_t count = 0;
    ServiceClient* unguarded = nullptr;  // a client whose mutex could not be made
    for (ServiceClient* client = work; client && count < SERVICE_WAIT_CLIENTS;
         client = client->work_next) {
      // The first client without a mutex ends the collection and is served unlocked at once; more
      // urgent clients listed before it wait for the next pass.
      if (!client->client_mutex) {
        unguarded = client;
        break;
      }
      mutexes[count] = client->client_mutex;
      candidates[count++] = client;
    }
    if (unguarded) {
      if (unguarded->Serve) unguarded->Serve(unguarded, service->tick);
      continue;
    }
    // Takes whichever listed mutex frees first within CLIENT_WAIT_MS; a negative result serves no
    // one and the list is rebuilt.
    const int32_t taken = platform::WaitAnyMutex(mutexes, count, CLIENT_WAIT_MS);
    if (taken >= 0) {
      ServiceClient* client = candidates[taken];
      if (client->Serve) client->Serve(client, service->tick);
      platform::UnlockMutex(mutexes[taken]);
    }
  }
}

uint32_t InputUrgency(const VornReader& reader, uint32_t served_tick, uint32_t tick) {
  // Read through atomic_ref because other threads may change these fields during the query.
  const uint32_t failed = std::atomic_ref<uint32_t>(const_cast<uint32_t&>(reader.failed)).load();
  const uint32_t suspended =
      std::atomic_ref<uint32_t>(const_cast<uint32_t&>(reader.suspended)).load();
  if (failed || suspended) return 0;
  const uint32_t target_fill =
      std::atomic_ref<uint32_t>(const_cast<uint32_t&>(reader.target_fill)).load();
  // Adding 1 on both sides avoids dividing by zero when target_fill is 0, and 64 bits avoid
  // overflow: 131072 buffered of 262144 gives 13107300 / 262145 = 50, not below half, while 0
  // buffered gives urgency 0xFFFFFFFF.
  const uint64_t percent =
      (uint64_t{BufferedBytes(&reader)} + 1) * 100 / (uint64_t{target_fill} + 1);
  if (percent < 50) return ~static_cast<uint32_t>(percent);
  // A client last served at tick 10 gets 0x7FFFFFF6, one served longer ago a larger value, and one
  // already served this tick gets 0.
  return served_tick != tick ? 0x80000000u - served_tick : 0;
}

uint32_t SoundUrgency(uint32_t served_tick, uint32_t tick) {
  return served_tick != tick ? ~served_tick : 0;
}

uint32_t InputClientQuery(ServiceClient* client, uint32_t tick) {
  const auto* reader = static_cast<const VornReader*>(client->context);
  return reader ? InputUrgency(*reader, client->served_tick, tick) : 0;
}

void InputClientServe(ServiceClient* client, uint32_t tick) {
  auto* reader = static_cast<VornReader*>(client->context);
  // FillStep is called through the reader's table so that a replacement reader's fill runs; the
  // tick is recorded even without a reader.
  if (reader && reader->FillStep) reader->FillStep(reader);
  client->served_tick = tick;
}

uint32_t SoundClientQuery(ServiceClient* client, uint32_t tick) {
  return SoundUrgency(client->served_tick, tick);
}

}  // namespace vorn
