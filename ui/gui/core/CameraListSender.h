#pragma once
// The saved camera lists to the camera viewer, and the layout marker: an
// empty file in /opt/user/log/ named after the split layout.

#include <QList>
#include <QString>
#include <QStringList>

extern const char kListFolder[];  // "/opt/user/log/"

// One camera of a tile's loop: its name and alias from the connect record.
struct DISPLAY_CAMERA_NAME {
  QString camera_name;
  QString alias_name;
};
using CameraNameList = QList<DISPLAY_CAMERA_NAME>;

enum GRID_TYPE {
  GRID_TYPE_1 = 0,
  GRID_TYPE_4,
  GRID_TYPE_1_3,
  GRID_TYPE_3_2,
  GRID_TYPE_2_3,
  GRID_TYPE_1_7,
  GRID_TYPE_9,
  GRID_TYPE_16,
};
constexpr int kGridTypes = 8;

// The marker names, the value being the index.
QStringList grid_type_names();

// Sends every record of the list file (0xF0001, value = the record's window)
// with a 10 ms event-loop pause after each, and appends each camera's names
// to tiles[window] (the caller empties them). A window outside the tiles
// given (or outside 0 to 15) is still sent but named nowhere. Returns the
// number of records sent.
int send_camera_list_to_decoder(const QString& path, const QList<CameraNameList*>& tiles);

// The window of record `index` of the list file; 0 past its end, -1 when the
// file is missing.
int get_channel_to_extra_camera(const QString& path, int index);

// Sends every extra record (0xF0016) to the window of the list record at the
// same position. Returns the number sent.
int send_extra_camera_list_to_decoder(const QString& extraPath, const QString& listPath);

void save_screen_split_type(int type);
int get_grid_type(const QString& folder);
void remove_screen_split();
void remove_liveview_list();

int getSplitCount(int type);
int get_kor_screen_type_to_oxa(int code);
int get_oxa_screen_type_to_kor(const QString& folder);
