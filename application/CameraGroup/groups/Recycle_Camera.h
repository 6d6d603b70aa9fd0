#pragma once
// Retires connect clients off the viewer's threads: its thread switches a
// retired client's streaming off and lets a detached thread of its own
// delete it, since a deletion waits for the camera to disconnect.

#include <pthread.h>

#include <atomic>
#include <condition_variable>
#include <list>
#include <memory>
#include <mutex>

#include "CameraFullConnectData.h"
#include "vessant/oxaSyncLock.h"

class OXA_Cam_Connect_Client;

class Recycle_Camera {
 public:
  using Client_Ptr = std::shared_ptr<OXA_Cam_Connect_Client>;
  struct Entry {
    CameraFullConnectData key;
    Client_Ptr client;
  };

  // Starts the recycle thread.
  Recycle_Camera();
  // Lets the thread retire what is listed, joins it, and waits for the
  // deleter threads it started.
  ~Recycle_Camera();
  Recycle_Camera(const Recycle_Camera&) = delete;
  Recycle_Camera& operator=(const Recycle_Camera&) = delete;

  // Appends a retired client (any thread).
  void add(const CameraFullConnectData& key, Client_Ptr client);
  // Takes the oldest entry; false when none.
  bool consum_cam_conn_client(Entry& entry);
  // The recycle thread's body.
  void Recycle();

  // Entries not yet taken, and deleter threads still running.
  int pending();
  int deleters_running();

 private:
  // Deleter threads in flight; shared with them so it outlives the last one.
  struct Deleters {
    std::mutex mutex;
    std::condition_variable done;
    int running = 0;
  };
  struct Deleter_Job {
    std::shared_ptr<Deleters> deleters;
    Client_Ptr client;
  };
  // Body of a deleter thread: detaches itself and deletes the client.
  static void* func_delete_connect_client(void* job);
  static void delete_client(Deleter_Job* job);
  static void* recycle_thread(void* self);
  void start_deleter(Client_Ptr client);

  oXaEvent m_lock;  // guards the list; its wait idles the thread
  pthread_t m_thread{};
  bool m_thread_started = false;
  std::list<Entry> m_list;
  int m_count = 0;
  std::atomic<bool> m_exit{false};
  std::shared_ptr<Deleters> m_deleters;
};
