#pragma once
#include <atomic>
#include <cstdint>

#include "platform/sync.h"
#include "platform/thread.h"

namespace vorn {

struct ServiceClient;
struct VornReader;

// A client's work query: the urgency of its work in this tick (0 = none; larger is more urgent).
using ServiceQuery = uint32_t (*)(ServiceClient* client, uint32_t tick);
// Does one piece of the client's work; runs in the service thread with the client's mutex owned.
using ServiceServe = void (*)(ServiceClient* client, uint32_t tick);

// A client of a service thread, embedded in its owner (a movie has one for input, one for sound).
// The client mutex is what every thread takes to use the client's resources (the reader, the sound
// tracks), so it is also the lock behind the reader's ownership hooks.
struct ServiceClient {
  ServiceClient* next;  // next client of the service
  platform::Mutex* client_mutex;
  ServiceClient* work_next;  // next client in the current tick's work list
  uint32_t urgency;          // the last query's result
  ServiceQuery Query;
  ServiceServe Serve;
  // For the owner's query and serve functions: what they work on (InputClientQuery/Serve expect
  // the VornReader) and the tick in which the client was last served (0 = never).
  void* context;
  uint32_t served_tick;
};

// Service states.
inline constexpr uint32_t SERVICE_CREATED = 0;  // thread still suspended
inline constexpr uint32_t SERVICE_RUNNING = 1;
inline constexpr uint32_t SERVICE_HELD = 2;  // a controller owns the service mutex
inline constexpr uint32_t SERVICE_STOPPING = 3;
inline constexpr uint32_t SERVICE_HOLDING = 4;  // a controller waits for the service mutex

// Number of service slots in the process.
inline constexpr uint32_t SERVICE_SLOTS = 8;
// Most clients whose mutexes one wait in a tick covers.
inline constexpr uint32_t SERVICE_WAIT_CLIENTS = 16;

// Rates of the two services the movie core runs: the input service 60 ticks a second at normal
// priority, the sound service 13 a second below normal priority (a negative rate asks for the lower
// priority).
inline constexpr int32_t INPUT_SERVICE_RATE = 60;
inline constexpr int32_t SOUND_SERVICE_RATE = -13;

// A periodic background thread serving registered clients; one of SERVICE_SLOTS static records.
struct ServiceThread {
  std::atomic<uint32_t> state;
  uint32_t period_ms;           // wait between ticks
  platform::Event* wake_event;  // signalled to make the thread exit
  platform::Thread* thread;
  uint32_t thread_id;
  platform::Mutex* service_mutex;  // owned by the thread for a tick's work, or by a controller
  ServiceClient* clients;          // singly linked, newest first
  uint32_t tick;                   // starts at 1, +1 at the start of each tick's work
  uint32_t client_count;
};

// Takes a free slot and creates its suspended thread, mutex and event, and asks for 1 ms timer
// resolution. nullptr when all slots are used or the thread cannot be created.
ServiceThread* CreateService(int32_t rate);
// Lets the thread run (first start) or releases a held service.
void StartService(ServiceThread* service);
// Registers a client (newest first) and creates its mutex.
void AddClient(ServiceThread* service, ServiceClient* client, ServiceQuery query,
               ServiceServe serve);
// Removes the given clients (either pair may be null) and stops each service whose last client
// left. Returns the services stopped: bit 0 the input service, bit 1 the sound service.
uint32_t RemoveClients(ServiceThread* input_service, ServiceClient* input_client,
                       ServiceThread* sound_service, ServiceClient* sound_client);
// Takes the service mutex of one or two services (waiting for both together); the threads block at
// their next tick until StartService.
void HoldServices(ServiceThread* first, ServiceThread* second = nullptr);
// Ends the thread (waiting for its current tick), closes everything, frees the slot and returns
// the 1 ms timer resolution.
void StopService(ServiceThread* service);

// Client mutex operations. All accept a client without a mutex (or null): locking then succeeds at
// once and unlocking does nothing.
int32_t TryClientLock(ServiceClient* client);  // 1 when owned without waiting
void LockClient(ServiceClient* client);        // waits as long as needed
void UnlockClient(ServiceClient* client);
// Waits until both clients' mutexes (those that exist) are owned, taking them together.
void WaitClientLocks(ServiceClient* input_client, ServiceClient* sound_client);

// One tick's work, as the service thread does it (exposed for tests that drive a service record by
// hand): tick + 1, then query, sort and serve until no client asks for more.
void RunServiceTick(ServiceThread* service);
// Queries the clients (stopping when the service leaves the running state) and returns the work
// list linked through work_next: descending urgency, a client placed before earlier-queried clients
// of equal urgency.
ServiceClient* BuildWorkList(ServiceThread* service);

// Urgency rules of the two standard clients, as pure functions.
// Input: 0 when the reader failed or is suspended (a fill would do nothing); a ring filled below
// half of target_fill gets the complement of its fill percentage (above any other value);
// otherwise 0x80000000 - served_tick once per tick (longest unserved first).
uint32_t InputUrgency(const VornReader& reader, uint32_t served_tick, uint32_t tick);
// Sound: once per tick, ~served_tick (longest unserved first).
uint32_t SoundUrgency(uint32_t served_tick, uint32_t tick);

// Ready-made input client (context = the VornReader): the query applies InputUrgency to the reader,
// the serve runs one FillStep through the reader's table and records the tick.
uint32_t InputClientQuery(ServiceClient* client, uint32_t tick);
void InputClientServe(ServiceClient* client, uint32_t tick);
// Ready-made sound client query; the owner's serve feeds the sound and records served_tick.
uint32_t SoundClientQuery(ServiceClient* client, uint32_t tick);

}  // namespace vorn
