#pragma once
// Script and record of the test double of a camera plug-in
// (libfake_ipcamx.so). The test reaches it through the exported
// FakeIPCamX_Control() of the loaded library.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "ipcamx/ipcamx.h"

struct Fake_IPCamX_Control {
  std::mutex lock;
  std::condition_variable changed;

  // --- script ---
  std::deque<int> login_results;    // one per IPCamXConnect; 0 once empty
  std::deque<std::string> connect_throws;  // IPCamXConnect throws these first
  device_capabilities2_stru caps{};
  bool codec_info_supported = true;
  IPCAMX_STREAM_CODEC_INFO codec_info{};
  std::vector<camera_resolution_stru> resolutions;  // answered to GET_RESO2 by index
  std::set<int> failing_resolutions;
  bool has_ptz = true;
  int account_update_result = 1;
  bool hold_ptz = false;  // a PTZ action waits inside the plug-in while set
  std::set<int> closed_streams;  // starting these fails (GetStream(true) gives 0)

  // --- record ---
  std::vector<CONNECT_INFO> connects;
  std::vector<_update_use_pwd_stru> account_updates;
  std::vector<int> reso_requests;
  std::vector<unsigned> video_types;
  std::vector<std::pair<bool, int>> video_streams;
  std::vector<std::pair<bool, int>> audio_streams;
  std::vector<std::pair<int, int>> ptz_actions;
  std::vector<int> buffer_msec;
  std::vector<int> key_frame_requests;
  int disconnects = 0;
  int live_handles = 0;
  int ptz_inside = 0;              // PTZ actions running in the plug-in now
  bool freed_while_in_use = false;  // an object freed under a running action

  // --- the last connection ---
  IIPCamXObject* object = nullptr;
  CIPCamXObjectCallback* callback = nullptr;

  void Reset() {
    std::lock_guard<std::mutex> hold(lock);
    login_results.clear();
    connect_throws.clear();
    caps = {};
    codec_info_supported = true;
    codec_info = {};
    resolutions.clear();
    failing_resolutions.clear();
    has_ptz = true;
    account_update_result = 1;
    hold_ptz = false;
    closed_streams.clear();
    freed_while_in_use = false;
    connects.clear();
    account_updates.clear();
    reso_requests.clear();
    video_types.clear();
    video_streams.clear();
    audio_streams.clear();
    ptz_actions.clear();
    buffer_msec.clear();
    key_frame_requests.clear();
    disconnects = 0;
  }
};

extern "C" {
typedef Fake_IPCamX_Control* (*PFN_FakeIPCamX_Control)();
}
