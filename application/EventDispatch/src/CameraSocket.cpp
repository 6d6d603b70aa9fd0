#include "CameraSocket.h"

#include <sys/socket.h>

#include <cerrno>
#include <mutex>

void CameraSocket::Queue(const void* frame, unsigned len, uint32_t code, bool marked) {
  const auto* p = static_cast<const unsigned char*>(frame);
  bytes_.insert(bytes_.end(), p, p + len);
  frames_.push_back(Queued{bytes_.size(), code, marked});
}

void CameraSocket::Flush(const std::function<void(const Outcome&)>& done) {
  if (frames_.empty()) return;
  // Taken out first: a frame queued by done waits for the next flush.
  std::vector<unsigned char> bytes;
  std::vector<Queued> frames;
  bytes.swap(bytes_);
  frames.swap(frames_);
  const unsigned char* data = bytes.data();
  const size_t taken = TakeNow(data, bytes.size());
  size_t start = 0;
  for (const Queued& f : frames) {
    const unsigned len = static_cast<unsigned>(f.end - start);
    Outcome out{f.code, f.marked, static_cast<int>(len), 0};
    if (f.end > taken) {
      // Whatever part of the frame the peer took is not sent again.
      const size_t from = start < taken ? taken : start;
      errno = 0;
      const int r = Send(data + from, static_cast<unsigned>(f.end - from));
      out.error = errno;
      out.result = r > 0 ? static_cast<int>(len) : r;
    }
    start = f.end;
    if (done) done(out);
  }
  if (frames_.empty()) {
    // Kept for the next pass: a burst costs no allocation once warm.
    bytes.clear();
    frames.clear();
    bytes_.swap(bytes);
    frames_.swap(frames);
  }
}

size_t CameraSocket::TakeNow(const unsigned char* data, size_t len) {
  std::lock_guard<std::mutex> lock(send_lock_);
  if (fd_ < 0) return 0;
  NotePresent();
  ssize_t r;
  do {
    r = ::send(fd_, data, len, MSG_DONTWAIT | MSG_NOSIGNAL);
  } while (r < 0 && errno == EINTR);
  return r > 0 ? static_cast<size_t>(r) : 0;
}
