#pragma once
// Runs the RTSP test camera (tests/peers/rtspcam) for one test and drives
// its cues over its standard input.

#include <sys/types.h>

#include <string>
#include <vector>

class RtspCamera {
 public:
  // Starts the camera on a free loopback port with the given options and
  // waits for its ready line.
  explicit RtspCamera(const std::vector<std::string>& options = {});
  ~RtspCamera();
  RtspCamera(const RtspCamera&) = delete;
  RtspCamera& operator=(const RtspCamera&) = delete;

  bool ready() const { return port_ > 0; }
  int port() const { return port_; }
  pid_t pid() const { return pid_; }
  std::string Url(const std::string& path) const;
  // Sends a cue and returns the camera's answer line ("" on time-out).
  std::string Cue(const std::string& word);

 private:
  std::string ReadLine(int timeout_ms);

  pid_t pid_ = -1;
  int in_ = -1;
  int out_ = -1;
  int port_ = 0;
  std::string buffer_;
};
