#pragma once
// Kernel uevents and link messages, and the queue that retries a port until
// its device is ready.

#include <condition_variable>
#include <cstdint>
#include <list>
#include <mutex>

#include "iodaemon/board_seams.h"

#include "oxa/clock.h"

class Abstract_Plug_Port;

class Abstract_NetLink_Event_Handle {
 public:
  virtual ~Abstract_NetLink_Event_Handle();
  virtual int handle_uevent(const char* msg, int len) = 0;
  virtual int handle_route(const char* msg, int len) = 0;
};

class NetLink_Detect {
 public:
  explicit NetLink_Detect(iodaemon::NetlinkSockets& sockets, Abstract_NetLink_Event_Handle* handler = nullptr);
  // The uevent and routing sockets from the NetlinkSockets handed in. -1 on
  // failure.
  virtual int create_uevent_sock();
  virtual int create_route_sock();
  // Reads both until stop(), one message per pass.
  virtual void run();
  virtual ~NetLink_Detect();
  void stop();

 protected:
  oxa::Wakeup m_stop;
  iodaemon::NetlinkSockets& m_sockets;
  Abstract_NetLink_Event_Handle* m_handler;
  int m_stop_fd;  // an eventfd: stop() wakes run()'s wait
};

class Doza98323_NetLink_Detect : public NetLink_Detect {
 public:
  using NetLink_Detect::NetLink_Detect;
};

// Ports waiting for their device. Each entry is retried 3 s after a failed
// try, at most kMaxTries times; nothing sleeps while holding a lock, so adds
// and removes never wait for a port that is not ready. With no entry the
// thread waits, untimed, for an add or stop.
class Plug_Port_Delay_Detect_Queue {
 public:
  static constexpr int kRetryMs = 3000;
  static constexpr int kMaxTries = 20;

  explicit Plug_Port_Delay_Detect_Queue(oxa::Clock& clock) : m_clock(clock) {}
  void add(Abstract_Plug_Port* port);
  // Takes every entry of the port out and unplugs it (queued or not).
  void remove(Abstract_Plug_Port* port);
  void run();
  void stop();
  int count();
  // Guards the ports' device state: plug, unplug and the status reply.
  std::mutex& ports_mutex() { return m_ports; }

 private:
  struct Entry {
    uint64_t id;
    Abstract_Plug_Port* port;
    int64_t due_ms;
    int tries;
  };
  oxa::Clock& m_clock;
  std::mutex m_mutex;  // the list
  std::condition_variable m_added;
  std::list<Entry> m_list;
  int m_count = 0;
  uint64_t m_ids = 0;
  std::mutex m_ports;
  oxa::Wakeup m_stop;
};
