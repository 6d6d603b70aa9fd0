/*
 * Runs one thread that takes requests off the hotplug socket and feeds them to the IO tree as
 * 32-bit codes; replies and broadcasts travel back through the sink's two update methods to the
 * same socket object. The tree calls the sink, so the thread starts only when start() is called,
 * after registration.
 */
#include "sock_callback.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

Device_IO_Ctrl_Sock_Comm::Device_IO_Ctrl_Sock_Comm(Abstract_IO_Interface* root)
    : m_root(root), m_subject(new Hotplug_Sock_Subject) {}

Device_IO_Ctrl_Sock_Comm::~Device_IO_Ctrl_Sock_Comm() {
  // The thread uses m_subject, so it is joined before the delete; stop() alone keeps the subject,
  // which is what lets broadcasts go on afterwards.
  stop();
  delete m_subject;
}

void Device_IO_Ctrl_Sock_Comm::run() {
  if (!m_thread.joinable()) m_thread = std::thread([this] { socket_comm_run(); });
}

void Device_IO_Ctrl_Sock_Comm::stop() {
  // Set before the interrupt, so the woken thread sees it when it tests the loop.
  m_stop = true;
  m_subject->interrupt();
  if (m_thread.joinable()) m_thread.join();
}

void Device_IO_Ctrl_Sock_Comm::socket_comm_run() {
  char buf[HOTPLUG_MSG_MAX];
  while (!m_stop) {
    // Clients are served a request at a time, in turn, so one that stays
    // connected or sends half a request holds nobody.
    if (m_subject->accept_socket(-1) == 0) continue;  // untimed: a request, a send or stop wakes it
    int n = m_subject->sock_recv(buf, sizeof buf);
    if (n > 0) {
      // A read of 10 bytes gives the codes at 0 and 4; the two bytes left over are dropped.
      for (int i = 0; i + 4 <= n; i += 4) {
        uint32_t code;
        std::memcpy(&code, buf + i, sizeof code);
        io_cmd(code, nullptr);
      }
      continue;
    }
    if (n < 0) std::printf("Recv Fail %s\n", std::strerror(errno));
    m_subject->sock_close();
  }
}

void Device_IO_Ctrl_Sock_Comm::io_cmd(unsigned int code, void* data) {
  if (m_root != nullptr) m_root->io_cmd(code, data);
}

int Device_IO_Ctrl_Sock_Comm::cmd_send(const void* msg, int len) {
  return m_subject->sock_send(const_cast<void*>(msg), len);
}

int Device_IO_Ctrl_Sock_Comm::cmd_broastcast(const void* msg, int len) {
  int r = m_subject->broadcast_send(const_cast<void*>(msg), len);
  if (r < 0) std::printf("Send Fail, %s\n", std::strerror(errno));
  return r;
}

Device_IO_Ctrl_Sock_CallBack_Update::Device_IO_Ctrl_Sock_CallBack_Update(Abstract_IO_Interface* root)
    : m_comm(new Device_IO_Ctrl_Sock_Comm(root)) {}

void Device_IO_Ctrl_Sock_CallBack_Update::start() { m_comm->run(); }

Device_IO_Ctrl_Sock_CallBack_Update::~Device_IO_Ctrl_Sock_CallBack_Update() { delete m_comm; }

void Device_IO_Ctrl_Sock_CallBack_Update::update(const void* msg, int len) { m_comm->cmd_send(msg, len); }

void Device_IO_Ctrl_Sock_CallBack_Update::global_update(const void* msg, int len) {
  m_comm->cmd_broastcast(msg, len);
}

void Device_IO_Ctrl_Sock_CallBack_Update::stop() { m_comm->stop(); }
