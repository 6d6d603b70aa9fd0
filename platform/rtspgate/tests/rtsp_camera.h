#pragma once
// Runs the RTSP test camera (tests/peers/rtspcam) for one test and drives
// its cues over its standard input.

#include <string>
#include <vector>

#include "testproc/CuedPeer.h"

class RtspCamera : public testproc::CuedPeer {
 public:
  // Starts the camera on a free loopback port with the given options and
  // waits for its ready line.
  explicit RtspCamera(const std::vector<std::string>& options = {});

  std::string Url(const std::string& path) const;
};
