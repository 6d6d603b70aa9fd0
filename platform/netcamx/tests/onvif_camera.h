#pragma once
// Runs the ONVIF test camera (tests/peers/onvifcam) and drives its cues over
// its standard input.

#include <string>
#include <vector>

#include "testproc/CuedPeer.h"

class OnvifCamera : public testproc::CuedPeer {
 public:
  // Starts the camera on a free loopback port and waits for its ready line.
  explicit OnvifCamera(const std::vector<std::string>& options);
};
