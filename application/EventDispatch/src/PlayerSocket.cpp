/*
 * Sends text messages to the media player without holding up the loop. Send opens a connection per
 * message and closes it afterwards, unless the player's queue is full; then the message is kept
 * and the connection stays open. The loop waits on PendingFd and calls Flush, which empties the
 * queue in order. The public methods take send_lock_, and the private helpers rely on it being
 * held.
 */
#include "PlayerSocket.h"

#include <glog/logging.h>

#include <cerrno>
#include <cstdio>
#include <mutex>

int PlayerSocket::Send(const void* data, unsigned len) {
  std::lock_guard<std::mutex> lock(send_lock_);
  if (data == nullptr || len == 0) return -1;
  if (!queue_.empty()) {
    // Behind the queued ones, never ahead of them.
    Enqueue(data, len);
    return static_cast<int>(len);
  }
  if (!ReachPlayer()) return -100;
  int r = -1;
  // Any other result, failure included, falls through to Close and is returned as r, without
  // queueing the message.
  if (SendOne(data, len, &r) == Result::kFull) {
    Enqueue(data, len);  // the connection stays open for POLLOUT
    return static_cast<int>(len);
  }
  Close();
  Report(data, len, r);
  return r;
}

int PlayerSocket::PendingFd() {
  std::lock_guard<std::mutex> lock(send_lock_);
  if (queue_.empty()) return -1;
  if (fd_ < 0 && !ReConnect()) {
    LOG(WARNING) << "media player gone: " << queue_.size() << " queued messages dropped";
    queue_.clear();
    overflow_logged_ = false;
    return -1;
  }
  return fd_;
}

void PlayerSocket::Flush() {
  std::lock_guard<std::mutex> lock(send_lock_);
  bool retried = false;
  while (!queue_.empty()) {
    if (!ReConnect()) {
      LOG(WARNING) << "media player gone: " << queue_.size() << " queued messages dropped";
      queue_.clear();
      break;
    }
    const std::string& front = queue_.front();
    int r = -1;
    const Result res = SendOne(front.data(), static_cast<unsigned>(front.size()), &r);
    // The front message stays queued and the socket open, so the next POLLOUT resumes with it.
    if (res == Result::kFull) return;
    if (res == Result::kFailed && !retried) {
      // A player that started again has a new socket: connect anew once.
      Close();
      retried = true;
      continue;
    }
    retried = false;
    // Must come before pop_front, which destroys the string that front refers to.
    Report(front.data(), static_cast<unsigned>(front.size()), r);
    queue_.pop_front();
    if (res == Result::kFailed) Close();
  }
  Close();
  overflow_logged_ = false;
}

size_t PlayerSocket::Queued() {
  std::lock_guard<std::mutex> lock(send_lock_);
  return queue_.size();
}

// Calls the base class Send by name: the override would lock send_lock_ a second time and
// deadlock. Only EINTR is retried, up to four attempts in all.
PlayerSocket::Result PlayerSocket::SendOne(const void* data, unsigned len, int* r) {
  const int shown = static_cast<int>(len);
  const char* text = static_cast<const char*>(data);
  for (int tries = 0; tries < 4; ++tries) {
    // Cleared so that an EAGAIN left from an earlier call is not taken for a full queue.
    errno = 0;
    *r = UDomainSocket::Send(data, len);
    if (*r > 0) return Result::kSent;
    const int err = errno;
    if (err == EAGAIN || err == EWOULDBLOCK) return Result::kFull;
    fprintf(stderr, "err %d string:%.*s\t", err, shown, text);
    errno = err;
    perror("VideoSend\n");
    if (err != EINTR) break;
  }
  return Result::kFailed;
}

void PlayerSocket::Enqueue(const void* data, unsigned len) {
  // With a limit of 512, the 513th message pushes out the first. The warning appears once until
  // Flush or PendingFd resets the flag.
  if (queue_.size() >= max_queued_) {
    queue_.pop_front();
    if (!overflow_logged_) {
      LOG(WARNING) << "media player is not reading: its oldest queued messages are dropped (" << max_queued_
                   << " kept)";
      overflow_logged_ = true;
    }
  }
  queue_.emplace_back(static_cast<const char*>(data), len);
}

void PlayerSocket::Report(const void* data, unsigned len, int r) {
  printf("Send to MediaPlayer [%.*s] ret:%d\n", static_cast<int>(len), static_cast<const char*>(data), r);
  fflush(stdout);
}
