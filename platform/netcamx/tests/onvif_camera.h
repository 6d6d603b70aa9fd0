#pragma once
// Runs the ONVIF test camera (tests/peers/onvifcam) and drives its cues over
// its standard input.

#include <sys/types.h>

#include <string>
#include <vector>

class OnvifCamera {
 public:
  // Starts the camera on a free loopback port and waits for its ready line.
  explicit OnvifCamera(const std::vector<std::string>& options);
  ~OnvifCamera();
  OnvifCamera(const OnvifCamera&) = delete;
  OnvifCamera& operator=(const OnvifCamera&) = delete;

  bool ready() const { return port_ > 0; }
  int port() const { return port_; }
  // Sends a cue and returns the camera's answer line ("" on time-out).
  std::string Cue(const std::string& line);

 private:
  std::string ReadLine(int timeout_ms);

  pid_t pid_ = -1;
  int in_ = -1;
  int out_ = -1;
  int port_ = 0;
  std::string buffer_;
};
