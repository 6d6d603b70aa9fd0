#include "Reply_GUI_Status.h"

#include <fcntl.h>
#include <unistd.h>

#include <glog/logging.h>

#include <cerrno>
#include <cstring>


Reply_GUI_Status::~Reply_GUI_Status() { attach(-1); }

void Reply_GUI_Status::attach(int fd) {
  std::lock_guard<std::mutex> hold(m_lock);
  m_socket.Close();
  m_source_fd = -1;
  if (fd < 0) return;
  int own = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (own < 0) {
    LOG(ERROR) << "Reply channel: dup of fd " << fd << " failed: " << strerror(errno);
    return;
  }
  m_socket.Attach(own);
  m_source_fd = fd;
}

bool Reply_GUI_Status::is_attached_to(int fd) const {
  std::lock_guard<std::mutex> hold(m_lock);
  return fd >= 0 && m_source_fd == fd;
}

bool Reply_GUI_Status::is_attached() const {
  std::lock_guard<std::mutex> hold(m_lock);
  return m_socket.GetFd() >= 0;
}

int Reply_GUI_Status::send_frame(const void* frame, unsigned len) {
  std::lock_guard<std::mutex> hold(m_lock);
  // Without a connection there is nobody to tell.
  if (m_socket.GetFd() < 0) return -100;
  // A failed send closes our copy; the peer sees the end of the stream and
  // the command server closes its own descriptor. m_source_fd stays, so the
  // server still knows that connection carried the replies and hands the
  // channel on.
  return m_socket.Send(frame, len);
}

int Reply_GUI_Status::send(uint32_t code, uint32_t value) {
  IPC_Header header = IpcHeaderMake(code, value);
  return send_frame(&header, sizeof(header));
}

int Reply_GUI_Status::send(const _DisplayStatusTag& tag) {
  if (!b_reply_enable) return -1;
  unsigned char frame[sizeof(IPC_Header) + sizeof(_DisplayStatusTag)];
  IPC_Header header = IpcHeaderMake(IPC_NOTICE_DISPLAY_STATUS, static_cast<uint32_t>(tag.channel),
                                    sizeof(_DisplayStatusTag));
  memcpy(frame, &header, sizeof(header));
  memcpy(frame + sizeof(header), &tag, sizeof(tag));
  return send_frame(frame, sizeof(frame));
}
