#pragma once
// The start of the live view from the saved camera lists: layout, stop, the
// lists (source, count, delay, records, extra records, start), the camera
// notice, the second screen, the window controls. A start waits in event
// loops (10 ms per camera), so a request that comes meanwhile is kept and run
// once after the current start ends.

#include <QList>
#include <functional>
#include <utility>

#include "core/CameraListSender.h"
#include "core/WndCtrlFile.h"
#include "oxa/records/camera_list_file.h"

constexpr const char* kOxaCamInfoList = oxa::kOxaCamInfoListPath;
constexpr const char* kCamExtInfoList = oxa::kCamExtInfoListPath;

class LiveViewStart {
 public:
  struct Hooks {
    // The main window lays the tiles out for a layout.
    std::function<void(int split_type)> change_layout;
    // First start only: the tiles' state for that many windows.
    std::function<void(int windows)> init_tiles;
    // The tiles' camera-name lists, window by window.
    std::function<QList<CameraNameList*>()> tiles;
    // Filled from wnd_ctrl.ini at the end of a start.
    QList<VIDEO_WINDOW_CONTROL>* window_controls = nullptr;
    // At the end of a start, after the speaker is off: the viewer's start
    // has dropped its PTZ window, the main window ends the tile's PTZ mode.
    std::function<void()> end_ptz;
  };

  LiveViewStart() = default;
  explicit LiveViewStart(Hooks hooks) : hooks_(std::move(hooks)) {}

  // Starts the live view, or, during a start, marks one restart to follow it
  // (`first` is kept when any request asked for it).
  void request(bool first);

  bool busy() const { return busy_; }
  // Starts run so far.
  int runs() const { return runs_; }

 private:
  void run(bool first);
  void executeCameraListChange();

  Hooks hooks_;
  bool busy_ = false;
  bool pending_ = false;
  bool pending_first_ = false;
  int runs_ = 0;
};

// The list file exists and holds whole records; a file of another size is
// removed with the other lists and counts as missing.
bool checkCameraList();
// Records of the list file (0 when missing).
int getCameraListCount(const QString& path);
// Makes CamExtInfoList hold one zeroed record per camera unless it already
// holds exactly as many records.
void checkCamExtInfoListExist();
