/*
 * Sends header-framed messages over a stream socket, connecting on demand. The overloads for a
 * header, a code and value, a status record and a UiMessage each end in the raw Send, which holds
 * send_lock_ from the connection check to the last byte, so frames of different threads cannot
 * mix. A failed transfer closes the socket, and the next Send then connects again.
 */
#include "ipc_message/IpcMessageSocket.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <glog/logging.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "ipc_message/UiMessage.h"

int IpcMessageSocket::Send(const void* data, unsigned len) {
  std::lock_guard<std::mutex> lock(send_lock_);
  if (!ReConnect()) {
    if (NoteAbsent()) LOG(INFO) << "fd:" << fd_ << " RemoteTarget " << remote_path_ << " not exist.";
    return -100;
  }
  NotePresent();
  // Checked after the connection is made, so an empty send can still open the socket before it
  // returns -1.
  if (len == 0 || data == nullptr) return -1;

  // The whole frame or nothing usable: a partial frame would leave the peer
  // out of step for good.
  const auto* p = static_cast<const unsigned char*>(data);
  // One deadline covers the whole frame: a peer that takes a few bytes at a time does not get a
  // new wait for each piece.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kSendWaitMs);
  size_t done = 0;
  while (done < len) {
    errno = 0;
    ssize_t r = ::send(fd_, p + done, len - done, MSG_DONTWAIT);
    if (r > 0) {
      done += static_cast<size_t>(r);
      continue;
    }
    if (r < 0 && errno == EINTR) {
      perror("EINTR");
      continue;
    }
    if (r < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                      deadline - std::chrono::steady_clock::now())
                      .count();
      if (left <= 0) {
        errno = ETIMEDOUT;
        break;
      }
      // The result of the wait is not needed: the next send() shows whether there is room, the
      // peer has gone or the time is up.
      pollfd pfd{fd_, POLLOUT, 0};
      ::poll(&pfd, 1, static_cast<int>(left));
      continue;
    }
    if (r == 0) errno = EIO;
    break;
  }
  if (done == len) return static_cast<int>(len);

  // EPIPE, ECONNRESET, ENOTCONN, ECONNREFUSED, a stalled peer, ...: close,
  // so that the peer sees the end of the stream and the next send connects
  // anew.
  int saved = errno;
  LOG(ERROR) << "fd:" << fd_ << " RemoteTarget " << remote_path_ << " send failed after " << done
             << " of " << len << " bytes: " << strerror(saved);
  ::shutdown(fd_, SHUT_RDWR);
  Close();
  errno = saved;
  return -1;
}

int IpcMessageSocket::Send(const IPC_Header& header) {
  return Send(static_cast<const void*>(&header), sizeof(header));
}

int IpcMessageSocket::Send(int code, int value) {
  IPC_Header header = IpcHeaderMake(static_cast<uint32_t>(code), static_cast<uint32_t>(value));
  return Send(header);
}

int IpcMessageSocket::Send(const _DisplayStatusTag& tag) {
  // Header and record go out in one Send under one lock; two calls would let another sender's
  // frame come between them.
  unsigned char frame[sizeof(IPC_Header) + sizeof(_DisplayStatusTag)];
  IPC_Header header = IpcHeaderMake(IPC_NOTICE_DISPLAY_STATUS, static_cast<uint32_t>(tag.channel),
                                    sizeof(_DisplayStatusTag));
  memcpy(frame, &header, sizeof(header));
  memcpy(frame + sizeof(header), &tag, sizeof(tag));
  return Send(static_cast<const void*>(frame), sizeof(frame));
}

int IpcMessageSocket::Send(const UiMessage& message) {
  // Refused messages stop here, before any connection is attempted.
  if (!message.IsValid()) {
    LOG(ERROR) << "Refused message " << std::hex << message.Code() << " not sent.";
    return -1;
  }
  return Send(static_cast<const void*>(message.Frame()), message.FrameLength());
}
