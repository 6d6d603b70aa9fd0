/*
 * Starts the live view from the saved camera list, or falls back to a single window when that list
 * is missing or malformed. request() lets one start run at a time; run() checks the list files,
 * announces the layout and has executeCameraListChange() send the records between a prepare and a
 * start command. The global Machine carries settings in and the chosen layout and readiness out,
 * while the hooks let the window follow along.
 */
#include "core/LiveViewStart.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/MachineProperties.h"
#include "core/VideoCommandSender.h"
#include "core/system_helpers.h"
#include "oxa/records/camera_records.h"

namespace {

// Gives -1 for a missing file, so callers can tell it from an empty one, which gives 0.
qint64 SizeOf(const char* path) {
  QFileInfo info(QString::fromLatin1(path));
  return info.exists() ? info.size() : -1;
}

}  // namespace

// An empty file passes, since 0 is a multiple of the record size; the start then goes on with no
// cameras.
bool checkCameraList() {
  const qint64 size = SizeOf(kOxaCamInfoList);
  if (size < 0) return false;
  if (size % static_cast<qint64>(sizeof(_SEL_NODE_)) == 0) return true;
  qWarning() << "camera list of" << size << "bytes holds no whole records: lists removed";
  remove_liveview_list();
  return false;
}

int getCameraListCount(const QString& path) {
  return static_cast<int>(oxa::CameraListCount(path.toStdString(), sizeof(_SEL_NODE_)));
}

void checkCamExtInfoListExist() {
  const int cameras = getCameraListCount(QString::fromLatin1(kOxaCamInfoList));
  const qint64 size = SizeOf(kCamExtInfoList);
  const qint64 record = static_cast<qint64>(sizeof(CameraExtraConnectDataST));
  // Only the count is compared: with four cameras, four extra records are kept as they are, but
  // three are thrown away and replaced by four zeroed ones.
  if (size >= 0 && size % record == 0 && size / record == cameras) return;
  if (size >= 0) {
    QFile::remove(QString::fromLatin1(kCamExtInfoList));
    execute_sync();
  }
  const std::string zeros(static_cast<size_t>(cameras) * sizeof(CameraExtraConnectDataST), '\0');
  if (!oxa::WriteCameraList(kCamExtInfoList, zeros, sizeof(CameraExtraConnectDataST)))
    qWarning() << "cannot write" << kCamExtInfoList << ":" << strerror(errno);
  execute_sync();
}

void LiveViewStart::request(bool first) {
  if (busy_) {
    // Re-entered from an event-loop pass of the running start.
    pending_ = true;
    // The flag is sticky: request(true) followed by request(false) during one start still gives a
    // single rerun with first set.
    pending_first_ = pending_first_ || first;
    qDebug() << "live view start requested during a start: runs after it";
    return;
  }
  busy_ = true;
  bool again = true;
  while (again) {
    run(first);
    // Both flags are taken and cleared after each run, so a request that arrives during the rerun
    // causes another pass.
    again = pending_;
    first = pending_first_;
    pending_ = false;
    pending_first_ = false;
  }
  busy_ = false;
}

void LiveViewStart::run(bool first) {
  ++runs_;
  Machine.live_view_ready = false;
  if (checkCameraList()) {
    Machine.split_type = get_grid_type(QString::fromLatin1(kListFolder));
    send_play_layout_change(static_cast<unsigned>(Machine.split_type));
    if (hooks_.change_layout) hooks_.change_layout(Machine.split_type);
    if (first && hooks_.init_tiles) hooks_.init_tiles(getSplitCount(Machine.split_type));
    // Has to come before executeCameraListChange(), which sends this file along with the camera
    // list.
    checkCamExtInfoListExist();
    send_play_command(VIDEO_CMD_STOP, IPC_ALL_WINDOWS);
    executeCameraListChange();
    send_play_command(VIDEO_CMD_CAMERA_NOTICE, IPC_ALL_WINDOWS);
    if (Machine.extend_screen_enable) {
      send_play_command(VIDEO_CMD_EXTEND_ON, static_cast<unsigned>(Machine.extend_screen_id));
      send_play_command(VIDEO_CMD_EXTEND_TIME, static_cast<unsigned>(Machine.extend_loop_time));
    }
    if (hooks_.window_controls) import_wnd_ctrl_info(*hooks_.window_controls, Machine.keep_aspect_ratio);
  } else {
    send_play_command(VIDEO_CMD_STOP, IPC_ALL_WINDOWS);
    Machine.split_type = GRID_TYPE_1;
    send_play_command(VIDEO_CMD_PREPARE_START, 0);
    send_play_layout_change(GRID_TYPE_1);
    if (hooks_.change_layout) hooks_.change_layout(GRID_TYPE_1);
    // Unlike the branch above, this resets the tiles whatever first says.
    if (hooks_.init_tiles) hooks_.init_tiles(1);
    send_play_command(VIDEO_CMD_START, 0);
  }
  if (!Machine.audio_window.isEmpty()) {
    send_play_command(VIDEO_CMD_AUDIO_OFF, Machine.audio_window.toUInt());
    // Cleared so that the next start does not switch the same window off again.
    Machine.audio_window.clear();
  }
  if (hooks_.end_ptz) hooks_.end_ptz();
  Machine.live_view_ready = true;
}

void LiveViewStart::executeCameraListChange() {
  // Counted once, so the prepare and start commands carry the same number.
  const int n = getCameraListCount(QString::fromLatin1(kOxaCamInfoList));
  send_play_command(VIDEO_CMD_SOURCE_LIVE, IPC_ALL_WINDOWS);
  send_play_command(VIDEO_CMD_PREPARE_START, static_cast<unsigned>(n));
  send_play_command(VIDEO_CMD_STREAM_DELAY, static_cast<unsigned>(Machine.buffering));
  QList<CameraNameList*> tiles;
  if (hooks_.tiles) tiles = hooks_.tiles();
  // Emptied before the sender gets the same lists, so no names from an earlier start remain.
  for (CameraNameList* names : tiles)
    if (names) names->clear();
  send_camera_list_to_decoder(QString::fromLatin1(kOxaCamInfoList), tiles);
  send_extra_camera_list_to_decoder(QString::fromLatin1(kCamExtInfoList),
                                    QString::fromLatin1(kOxaCamInfoList));
  send_play_command(VIDEO_CMD_START, static_cast<unsigned>(n));
  printf("%s ### Loop play camera Count: %d ### ----------%s\n", "\33[36m", n, "\33[0m");
  fflush(stdout);
}
