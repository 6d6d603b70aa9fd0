/*
 * Retires clients in two stages, so that a slow disconnect does not hold up the next one. add()
 * queues a client, the recycle thread takes the oldest, switches its call-backs off and passes its
 * reference to a detached deleter thread. The list and its count are guarded by m_lock, the number
 * of running deleters by the mutex in Deleters; the two are not held together here. Shutdown first
 * joins the recycle thread, then waits until that number is zero.
 */
#include "Recycle_Camera.h"

#include <unistd.h>

#include <glog/logging.h>

#include <cstdio>
#include <cstring>

#include "OXA_Cam_Connect_Client.h"

namespace {
constexpr useconds_t kBetweenDeletersUs = 10000;
}  // namespace

// The deleter state exists before the thread that uses it starts. If the start fails, add() still
// queues, and the destructor releases the entries itself.
Recycle_Camera::Recycle_Camera() : m_deleters(std::make_shared<Deleters>()) {
  int rc = pthread_create(&m_thread, nullptr, recycle_thread, this);
  if (rc != 0) {
    LOG(ERROR) << "cannot start the recycle thread: " << std::strerror(rc);
    return;
  }
  pthread_setname_np(m_thread, "RecycleCam");
  m_thread_started = true;
}

Recycle_Camera::~Recycle_Camera() {
  // Set before the wakeup: the thread tests the flag under the lock before it waits, so it either
  // sees the flag or is woken.
  m_exit = true;
  m_lock.lock();
  m_lock.wakeup();
  m_lock.unlock();
  std::printf("Wait Recycle Thread Exit...\n");
  std::fflush(stdout);
  if (m_thread_started) pthread_join(m_thread, nullptr);
  m_lock.lock();
  std::list<Entry> left;
  // Swapped out so that the clients are released without the lock held.
  left.swap(m_list);
  m_count = 0;
  m_lock.unlock();
  left.clear();
  // No deleter outlives the recycler.
  std::unique_lock<std::mutex> hold(m_deleters->mutex);
  m_deleters->done.wait(hold, [this] { return m_deleters->running == 0; });
}

void Recycle_Camera::add(const CameraFullConnectData& key, Client_Ptr client) {
  m_lock.lock();
  m_list.push_back({key, std::move(client)});
  ++m_count;
  m_lock.wakeup();
  m_lock.unlock();
}

bool Recycle_Camera::consum_cam_conn_client(Entry& entry) {
  m_lock.lock();
  bool found = !m_list.empty();
  if (found) {
    entry = std::move(m_list.front());
    m_list.pop_front();
    --m_count;
  }
  m_lock.unlock();
  return found;
}

int Recycle_Camera::pending() {
  m_lock.lock();
  int n = m_count;
  m_lock.unlock();
  return n;
}

int Recycle_Camera::deleters_running() {
  std::lock_guard<std::mutex> hold(m_deleters->mutex);
  return m_deleters->running;
}

void* Recycle_Camera::recycle_thread(void* self) {
  static_cast<Recycle_Camera*>(self)->Recycle();
  return nullptr;
}

void Recycle_Camera::Recycle() {
  for (;;) {
    Entry entry;
    if (consum_cam_conn_client(entry)) {
      std::printf("Recycle a Cam %p with IP %s\n", static_cast<void*>(entry.client.get()),
                  entry.client ? ConnectDataText(entry.client->GetConnectData().ip).c_str() : "");
      std::fflush(stdout);
      if (entry.client) {
        entry.client->Enable_Streaming_Callback(false);
        start_deleter(std::move(entry.client));
      }
      usleep(kBetweenDeletersUs);
    } else {
      // The list is tested again under the lock, since add() may have run after the failed take;
      // its wakeup would otherwise be lost.
      m_lock.lock();
      // Untimed: add() and the destructor wake it under the lock.
      if (!m_exit && m_list.empty()) m_lock.wait();
      m_lock.unlock();
    }
    if (m_exit) {
      // Everything listed is retired before the thread ends.
      m_lock.lock();
      bool empty = m_list.empty();
      m_lock.unlock();
      if (empty) return;
    }
  }
}

void Recycle_Camera::start_deleter(Client_Ptr client) {
  auto* job = new Deleter_Job{m_deleters, std::move(client)};
  {
    std::lock_guard<std::mutex> hold(m_deleters->mutex);
    // Counted before the thread exists, so that the destructor cannot see zero while a deleter is
    // still starting.
    ++m_deleters->running;
  }
  pthread_t thread;
  int rc = pthread_create(&thread, nullptr, func_delete_connect_client, job);
  if (rc != 0) {
    LOG(ERROR) << "cannot start a deleter thread: " << std::strerror(rc) << "; deleting here";
    // Does the same cleanup and countdown on the recycle thread, which is then held up by the
    // deletion.
    delete_client(job);
  }
}

void* Recycle_Camera::func_delete_connect_client(void* arg) {
  pthread_detach(pthread_self());
  delete_client(static_cast<Deleter_Job*>(arg));
  return nullptr;
}

void Recycle_Camera::delete_client(Deleter_Job* job) {
  // This reference outlives the job and keeps the mutex and condition valid through the notify and
  // the unlock, even if the recycler goes meanwhile.
  std::shared_ptr<Deleters> deleters = std::move(job->deleters);
  // The last holder deletes the client: here, unless a PTZ action still
  // holds it, in which case it goes when that action returns.
  job->client.reset();
  delete job;
  std::lock_guard<std::mutex> hold(deleters->mutex);
  --deleters->running;
  deleters->done.notify_all();
}
