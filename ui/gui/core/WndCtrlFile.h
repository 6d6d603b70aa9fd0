#pragma once
// Rotation and flip of each video window and the keep-aspect-ratio switch in
// /opt/user/conf/wnd_ctrl.ini, the file the viewer's status library
// (Wnd_Ctrl_Info) reads and writes too. The GUI names window i's keys
// "CH0<i>.ROTATE" (degrees) and "CH0<i>.FLIP" (n, h, v or b).

#include <QList>
#include <QString>

constexpr int kWndCtrlWindows = 16;

struct VIDEO_WINDOW_CONTROL {
  int channel = 0;
  int rotation = 0;  // 0..3: 0, 90, 180, 270 degrees
  int flip = 0;      // 0 none, 1 horizontal, 2 vertical, 3 both
};

// Writes the fresh 34-line file ("[General]", KEEP_AR, then FLIP=n and
// ROTATE=0 of windows 0 to 15).
bool create_wnd_ctrl_info(bool keep_aspect_ratio);

// Whether the file exists. When it does, keep_aspect_ratio takes KEEP_AR and
// `list` becomes the 16 records of windows 0 to 15 (its old entries are
// replaced). Missing keys read as no rotation and no flip.
bool import_wnd_ctrl_info(QList<VIDEO_WINDOW_CONTROL>& list, bool& keep_aspect_ratio);

// Writes the keys whose value differs from the file (all window keys when the
// file is missing); nothing is written when nothing differs. `list` holds at
// least the 16 windows.
bool export_wnd_ctrl_info(const QList<VIDEO_WINDOW_CONTROL>& list, bool keep_aspect_ratio);

int get_video_flip_index(const QString& text);
QString get_video_flip_str(int index);

// The key of a window: "CH0<window>.<attr>".
QString wnd_ctrl_key(int window, const char* attr);
