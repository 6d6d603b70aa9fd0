/*
 * Sends text commands to the media player, opening a connection for each message and closing it
 * afterwards. The overloads for a code, a header or a UiMessage reduce to text through
 * UiMessage::ToString, and the raw-bytes Send does the work under send_lock_. Callers get the byte
 * count, -100 when the player cannot be reached, or -1 for empty text or a failed send.
 */
#include "ipc_message/VideoCommandSocket.h"

#include <glog/logging.h>

#include <cerrno>
#include <cstdio>
#include <ctime>

#include "ipc_message/UiMessage.h"

bool VideoCommandSocket::ReachPlayer() {
  if (!ReConnect()) {
    // Standard output: the web tool's caller reads it there.
    if (NoteAbsent()) {
      printf("fd:%d RemoteTarget %s not exist.", fd_, remote_path_.c_str());
      fflush(stdout);
    }
    return false;
  }
  NotePresent();
  return true;
}

int VideoCommandSocket::Send(const void* data, unsigned len) {
  std::lock_guard<std::mutex> lock(send_lock_);
  if (!ReachPlayer()) return -100;
  // The data is not NUL-terminated: print it by its length.
  const int shown = data ? static_cast<int>(len) : 0;
  const char* text = data ? static_cast<const char*>(data) : "";
  int r = -1;
  // EINTR retries at once, EAGAIN after 100 ms, and EPIPE gives up. A full peer thus holds
  // send_lock_ for about 400 ms.
  for (int tries = 0; tries < 4; ++tries) {
    errno = 0;
    r = UDomainSocket::Send(data, len);
    if (r > 0) break;
    if (r == -1) {
      // Saved first, because the printing below may change errno.
      int err = errno;
      fprintf(stderr, "err %d string:%.*s\t", err, shown, text);
      errno = err;
      perror("VideoSend\n");
      if (err == EINTR) {
        perror("EINTR");
        continue;
      }
      if (err == EAGAIN) {
        errno = err;
        perror("EAGIN");
        struct timespec pause = {0, 100 * 1000 * 1000};
        nanosleep(&pause, nullptr);
        continue;
      }
      if (err == EPIPE) {
        Close();
        break;
      }
    }
  }
  Close();
  printf("Send to MediaPlayer [%.*s] ret:%d\n", shown, text, r);
  fflush(stdout);
  return r;
}

int VideoCommandSocket::Send(const std::string& text) {
  if (text.empty()) {
    LOG(WARNING) << "VidoeCommand The Message is empyt.";
    return -1;
  }
  return Send(static_cast<const void*>(text.data()), static_cast<unsigned>(text.size()));
}

int VideoCommandSocket::Send(const IPC_Header& header) {
  UiMessage message(header);
  return Send(message);
}

int VideoCommandSocket::Send(int code, int value) {
  return Send(IpcHeaderMake(static_cast<uint32_t>(code), static_cast<uint32_t>(value)));
}

int VideoCommandSocket::Send(const UiMessage& message) { return Send(message.ToString()); }
