#pragma once
// What the camera clients of one viewer share, handed to each: the clock
// their time rules read, the wake-up of the viewer's monitor, the frame
// delay and the layout's division set for every camera, the resolution
// lists, where the camera libraries are, and the RTSP library while any of
// its clients uses it. Two viewers in one process share none of it.

#include <atomic>
#include <mutex>
#include <string>

#include "Camera_Resolution_Lists.h"
#include "Monitor_Wakeup.h"
#include "oxa/clock.h"

// The camera libraries and the ARP table; an empty text is the box's own.
struct Camera_Paths {
  std::string korvane;   // the maker's plug-in
  std::string onvif;     // the ONVIF plug-in
  std::string rtspgate;  // the RTSP library
  std::string arp;       // the kernel's ARP table
};

// The RTSP library as its clients share it: opened by the first, closed with
// the last (RTSP_CLIENT_KRS).
struct Rtsp_Library_Use {
  std::mutex lock;
  void* handle = nullptr;
  int count = 0;
  void* create = nullptr;   // CreateKSR
  void* release = nullptr;  // ReleaseKSR
};

class Camera_Env {
 public:
  explicit Camera_Env(oxa::Clock& clock_in, Camera_Paths paths_in = {})
      : clock(clock_in), paths(std::move(paths_in)) {}
  Camera_Env(const Camera_Env&) = delete;
  Camera_Env& operator=(const Camera_Env&) = delete;

  oxa::Clock& clock;
  const Camera_Paths paths;
  Monitor_Wakeup wake;
  // The stream delay of every camera (0xF0208).
  std::atomic<int> frame_delay_ms{0};
  // Windows of the current layout, for the stream choice; -1 before the first.
  std::atomic<int> division{-1};
  Camera_Resolution_Lists resolution_lists;
  Rtsp_Library_Use rtsp;
};
