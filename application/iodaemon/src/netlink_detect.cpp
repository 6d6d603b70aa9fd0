/*
 * Runs two loops, each until its own stop(): one reads kernel messages and passes them to a
 * handler, the other plugs queued ports until they succeed or run out of tries. Ports may be added
 * and removed while the queue's loop is plugging, so the queue has one mutex for its list and one
 * for the ports' devices. Where both are held, the ports' mutex is taken first.
 */
#include "netlink_detect.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "plug_ports.h"

Abstract_NetLink_Event_Handle::~Abstract_NetLink_Event_Handle() = default;

NetLink_Detect::NetLink_Detect(iodaemon::NetlinkSockets& sockets, Abstract_NetLink_Event_Handle* handler)
    : m_sockets(sockets), m_handler(handler), m_stop_fd(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

NetLink_Detect::~NetLink_Detect() {
  if (m_stop_fd >= 0) ::close(m_stop_fd);
}

void NetLink_Detect::stop() {
  m_stop.set();
  if (m_stop_fd >= 0) {
    const uint64_t one = 1;
    ssize_t r = ::write(m_stop_fd, &one, sizeof one);
    (void)r;
  }
}

int NetLink_Detect::create_uevent_sock() { return m_sockets.uevent(); }

int NetLink_Detect::create_route_sock() { return m_sockets.route(); }

void NetLink_Detect::run() {
  int uevent = create_uevent_sock();
  if (uevent < 0) std::printf("No uevent socket: USB changes will not be seen\n");
  int route = -1;
  while (!m_stop.is_set()) {
    if (route < 0) route = create_route_sock();
    // Waits for a message or stop, without a time-out; only a routing
    // socket that could not be made is tried again, every 100 ms.
    pollfd fds[3] = {{uevent, POLLIN, 0}, {route, POLLIN, 0}, {m_stop_fd, POLLIN, 0}};
    // Without the eventfd, the 100 ms time-out is also what lets the loop notice stop().
    const bool retry = route < 0 || m_stop_fd < 0;
    int r = ::poll(fds, 3, retry ? 100 : -1);
    if (r < 0) {
      if (errno != EINTR) std::printf("Select Netlink Fail, %s\n", std::strerror(errno));
      continue;
    }
    if (r == 0 || m_handler == nullptr || m_stop.is_set()) continue;
    char buf[512];
    if (uevent >= 0 && (fds[0].revents & POLLIN)) {
      ssize_t n = ::recv(uevent, buf, sizeof buf - 1, 0);
      if (n > 0) {
        // recv was given one byte less than the buffer holds, so the terminator fits.
        buf[n] = 0;
        m_handler->handle_uevent(buf, static_cast<int>(n));
      }
    } else if (route >= 0 && (fds[1].revents & (POLLIN | POLLERR | POLLHUP))) {
      ssize_t n = ::recv(route, buf, sizeof buf, 0);
      // A failed read or a negative answer from the handler drops the socket, and the next pass
      // makes a new one.
      if (n < 0 || m_handler->handle_route(buf, static_cast<int>(n)) < 0) {
        ::close(route);
        route = -1;
      }
    }
  }
  if (uevent >= 0) ::close(uevent);
  if (route >= 0) ::close(route);
}

void Plug_Port_Delay_Detect_Queue::add(Abstract_Plug_Port* port) {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_list.push_back({++m_ids, port, 0, 0});
    ++m_count;
  }
  m_added.notify_one();
  m_stop.poke();  // a wait for a later retry looks again
}

void Plug_Port_Delay_Detect_Queue::stop() {
  m_stop.set();
  // Taking the lock keeps the notify from falling between the waiter's test of m_stop and its
  // going to sleep.
  std::lock_guard<std::mutex> lock(m_mutex);
  m_added.notify_all();
}

void Plug_Port_Delay_Detect_Queue::remove(Abstract_Plug_Port* port) {
  // Held over both steps, so run() cannot plug the port after its entries are gone but before it
  // is unplugged.
  std::lock_guard<std::mutex> ports(m_ports);
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    for (auto it = m_list.begin(); it != m_list.end();) {
      if (it->port == port) {
        it = m_list.erase(it);
        --m_count;
      } else {
        ++it;
      }
    }
  }
  port->unplug();
}

int Plug_Port_Delay_Detect_Queue::count() {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_count;
}

void Plug_Port_Delay_Detect_Queue::run() {
  while (!m_stop.is_set()) {
    Entry entry{};
    bool found = false;
    int64_t wait = kRetryMs;
    {
      std::unique_lock<std::mutex> lock(m_mutex);
      // Idle: only a new port or stop wakes it.
      if (m_list.empty()) {
        m_added.wait(lock, [this] { return !m_list.empty() || m_stop.is_set(); });
        continue;
      }
      int64_t now = m_clock.now_ms();
      for (const Entry& e : m_list) {
        if (e.due_ms <= now) {
          // Copied, because the list may change once m_mutex is released.
          entry = e;
          found = true;
          break;
        }
        wait = std::min(wait, e.due_ms - now);
      }
    }
    if (!found) {
      m_clock.sleep_ms(static_cast<int>(std::max<int64_t>(wait, 1)), &m_stop);
      continue;
    }
    std::lock_guard<std::mutex> ports(m_ports);
    {
      // A remove may have taken it out meanwhile.
      std::lock_guard<std::mutex> lock(m_mutex);
      // Looked up by id, not by port: a port removed and added again has a new entry, and this old
      // one must not count for it.
      bool still = false;
      for (const Entry& e : m_list) still = still || e.id == entry.id;
      if (!still) continue;
    }
    bool ok = entry.port->plug();
    std::lock_guard<std::mutex> lock(m_mutex);
    for (auto it = m_list.begin(); it != m_list.end(); ++it) {
      if (it->id != entry.id) continue;
      // Failures 1 to 19 each set a new due time; the 20th drops the entry, at least 19 x 3 s = 57
      // s after the first try.
      if (ok || ++it->tries >= kMaxTries) {
        if (!ok) std::printf("Port not ready after %d tries, given up\n", it->tries);
        m_list.erase(it);
        --m_count;
      } else {
        it->due_ms = m_clock.now_ms() + kRetryMs;
      }
      break;
    }
  }
}
