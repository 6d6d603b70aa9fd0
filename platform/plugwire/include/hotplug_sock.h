#pragma once
// The hotplug socket: iodaemon's server endpoint (subject) and the clients'
// observer and query, over a UNIX stream socket at PLUGWIRE_SOCKET_PATH.
//
// Wire: a client sends requests as u32 command codes, one after another;
// the daemon sends whole messages (16-byte head with the total length, at
// most 1024 bytes). Every connection receives the broadcasts; a reply goes
// only to the connection that asked.

#include <poll.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "hotplug_msg.h"

// The daemon's endpoint. accept_socket, sock_recv, sock_send and sock_close
// belong to one serving thread; broadcast_send may be called from any thread
// at the same time.
class Hotplug_Sock_Subject {
 public:
  Hotplug_Sock_Subject();
  explicit Hotplug_Sock_Subject(const std::string& path);
  ~Hotplug_Sock_Subject();
  Hotplug_Sock_Subject(const Hotplug_Sock_Subject&) = delete;
  Hotplug_Sock_Subject& operator=(const Hotplug_Sock_Subject&) = delete;

  // True when the endpoint is listening.
  bool is_open() const { return m_listen_fd >= 0; }

  // Waits (at most 200 ms) until a client has a whole request or has gone,
  // and makes it the current client: non-zero then, 0 when none.
  int accept_socket();
  // The same with a wait of timeout_ms (-1: until a client is ready or
  // interrupt() is called).
  int accept_socket(int timeout_ms);
  // Ends a wait of accept_socket at once (it returns 0), or the next one.
  void interrupt();
  // The current client's whole requests (a multiple of 4 bytes, at most
  // len): the count; 0 when it has closed (a partial request is dropped);
  // negative on error (errno set).
  int sock_recv(void* buf, int len);
  // A reply to the current client (queued like a broadcast when its socket
  // is full): len, or negative (errno set).
  int sock_send(void* buf, int len);
  // Ends the current client's connection.
  int sock_close();
  // One whole message to every connected client: the number reached, or
  // negative for a message that is not one (errno EINVAL). Nobody waits for
  // a slow client: what its socket does not take is queued and sent by the
  // serving thread; a client with 512 messages queued is disconnected and
  // logged.
  int broadcast_send(void* buf, int len);

  // Connected clients, and those of them that receive broadcasts as
  // observers (for tests and logs).
  int client_count();
  int subscriber_count();

 private:
  struct Conn;
  void drop(const std::shared_ptr<Conn>& c, const char* why);
  bool send_whole(const std::shared_ptr<Conn>& c, const void* buf, int len);
  void sync_poll_set();
  void flush(const std::shared_ptr<Conn>& c);
  void wake();

  std::string m_path;
  int m_listen_fd = -1;
  int m_wake_fd = -1;  // wakes the serving thread to send queued messages
  std::mutex m_mutex;  // guards m_conns
  std::vector<std::shared_ptr<Conn>> m_conns;
  std::atomic<unsigned> m_conns_gen{0};  // bumped whenever m_conns changes
  // The serving thread's poll set: m_polled[i] at m_pfds[i + 2], after the
  // listener and the wake fd; rebuilt only when m_conns has changed.
  std::vector<std::shared_ptr<Conn>> m_polled;
  std::vector<pollfd> m_pfds;
  unsigned m_polled_gen = ~0u;
  std::shared_ptr<Conn> m_current;
  size_t m_next = 0;  // round-robin start
  unsigned m_ids = 0;
};

// A client endpoint: receives the daemon's broadcasts and the replies to its
// own commands. broadcast_recv may block on one thread while another sends
// commands through a Hotplug_Query on the same observer.
class Hotplug_Sock_Observer {
 public:
  Hotplug_Sock_Observer();
  explicit Hotplug_Sock_Observer(const std::string& path);
  ~Hotplug_Sock_Observer();
  Hotplug_Sock_Observer(const Hotplug_Sock_Observer&) = delete;
  Hotplug_Sock_Observer& operator=(const Hotplug_Sock_Observer&) = delete;

  // Blocks for one whole message (connecting, and retrying every 500 ms,
  // while the daemon is not there): its length; negative on error (errno:
  // ECONNRESET when the daemon went away, EBADMSG for a bad length word,
  // EMSGSIZE when len is too small). The next call connects again.
  int broadcast_recv(void* buf, int len);

  // Sends one command code on this client's connection: 0, or -1 (errno).
  int send_cmd(uint32_t code);

  const std::string& path() const { return m_path; }

 private:
  int connect_locked();

  std::string m_path;
  std::mutex m_mutex;  // guards m_fd and m_reading
  int m_fd = -1;
  bool m_reading = false;
};

// The request side of a client, tied to its observer.
class Hotplug_Query {
 public:
  explicit Hotplug_Query(Hotplug_Sock_Observer* observer);
  virtual ~Hotplug_Query();

  void set_msg_factory(Abstract_Hotplug_Msg_Factory* factory);
  // The installed factory's create_msg(msg, len), or null without one.
  Abstract_Hotplug_Msg* factory_create_msg(char* msg, int len);
  // Zeroes the caller's 1024-byte buffer, asks for 0x1601 on a connection
  // of its own and, when the 0x1704 reply comes within the time-out, fills
  // the buffer with what the factory's message writes (the raw reply without
  // a factory): 0; -1 (errno, ETIMEDOUT when nothing answered) with the
  // buffer left zero.
  int query_io_status(void* buf);
  // Sends one command code; its reply arrives through the observer.
  int do_io_cmd(unsigned int code);

  // How long query_io_status waits, 2000 ms unless set.
  void set_timeout_ms(int ms) { m_timeout_ms = ms; }

 private:
  Hotplug_Sock_Observer* m_observer;
  std::atomic<Abstract_Hotplug_Msg_Factory*> m_factory{nullptr};
  int m_timeout_ms = 2000;
};
