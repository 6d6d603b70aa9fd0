#pragma once
// What the receivers wait on while their service is away: the creation of
// its socket path (inotify on the folder, no timer), or stop.

#include <string>

class PeerWait {
 public:
  explicit PeerWait(const std::string& path);
  ~PeerWait();
  PeerWait(const PeerWait&) = delete;
  PeerWait& operator=(const PeerWait&) = delete;

  bool exists() const;
  // Until something is created or renamed in the path's folder, or stop().
  // Where the path is there already (bound, not yet listening) or inotify
  // is not to be had, at most retry_ms (20 ms for the first second after
  // the path was created).
  void waitForPeer(int retry_ms);
  // At most ms, or until stop().
  void pause(int ms);
  // Ends every wait from now on (any thread).
  void stop();
  // Readable once stop() was called: for the owner's own poll.
  int stopFd() const { return m_stop_fd; }

 private:
  bool drain();  // true when the path itself was among the changes

  std::string m_path;
  std::string m_name;
  int m_inotify = -1;
  int m_stop_fd = -1;
  int m_quick = 0;  // short waits left after a creation
};
