#pragma once
// The camera-list files and the conversions between their records.
//   /opt/user/log/CamInfoList     VANTREL_CONNECT_STRU, credentials enciphered
//   /opt/user/log/OXACamInfoList  _SEL_NODE_, connect-record credentials plain
//   /opt/user/log/CamExtInfoList  CameraExtraConnectDataST
// The three hold the same cameras in the same order. Each is read and
// rewritten whole through the records library's list reader and writer; a
// missing file is an empty list.

#include <QList>
#include <QString>
#include <QStringList>
#include <cstddef>
#include <functional>
#include <string>

#include "oxa/records/camera_list_file.h"
#include "oxa/records/camera_records.h"

constexpr const char* kCamInfoListFile = oxa::kCamInfoListPath;
constexpr const char* kOxaCamInfoListFile = oxa::kOxaCamInfoListPath;
constexpr const char* kCamExtInfoListFile = oxa::kCamExtInfoListPath;

// The MAC of a list record as 12 upper-case hexadecimal digits.
QString cameraMacText(const uint8_t (&mac)[6]);

// Fills a zeroed connect record from a list record (credentials deciphered
// with the record's own key field); returns 0. The caller sets the stream
// mode and loop time.
int get_camera_connect_data_by_kor(CameraConnectDataST* data, const VANTREL_CONNECT_STRU& camera);

// Fills a node's list record from its connect record (a camera added by hand).
void convertCameraDataStruct(_SEL_EXTRA_NODE_* node);

// The rows of window w (from 1) of the camera setup, in table order, each
// "<name>-<address>-<MAC>-Camera <n>".
using CameraWindowRows = std::function<QStringList(int window)>;
// The tags of the same rows, in the same order (0: a row without one), and
// the tag of each camera of the selected list, in step with it.
using CameraWindowRowTags = std::function<QList<quint32>(int window)>;

// Rewrites the three list files with the cameras of windows 1 to `windows`,
// window by window in row order, each taken from `selected`. False when a
// file could not be written (the others are still written).
//
// Each camera of `selected` is written once at most. A row is the camera
// whose tag it carries (`rowTags` and `selectedTags`); a row without a tag
// is the first camera not yet written with the row's address, MAC and
// camera index, one with the row's name first. Cameras that share those
// three keys (lists from the web tool or the PC utility may hold such) are
// so written each as it was, never as copies of one.
bool exportCameraList(int windows, const CameraWindowRows& rows, const QList<_SEL_EXTRA_NODE_>* selected,
                      const CameraWindowRowTags& rowTags = nullptr, const QList<quint32>* selectedTags = nullptr);

// The three files' bytes for the cameras of windows 1 to `windows`, as
// exportCameraList writes them.
struct CameraListBytes {
  std::string cameras, nodes, extras;
};
CameraListBytes buildCameraList(int windows, const CameraWindowRows& rows, const QList<_SEL_EXTRA_NODE_>* selected,
                                const CameraWindowRowTags& rowTags = nullptr,
                                const QList<quint32>* selectedTags = nullptr);

// Replaces the three list files (removed when `selected` is empty) and the
// layout marker as one set: the new files are written beside the old ones
// (<file>.new, each through a temporary file), then a journal naming the new
// set is written, then the files are renamed into place and the journal
// removed. Before the journal stands the old set is kept whatever happens;
// after it, finishCameraListSave completes the set. False when the set could
// not be written (the old set is then untouched if the journal was not yet
// written).
extern const char kCameraListJournal[];
bool saveCameraListSet(int gridType, int windows, const CameraWindowRows& rows,
                       const QList<_SEL_EXTRA_NODE_>* selected, const CameraWindowRowTags& rowTags = nullptr,
                       const QList<quint32>* selectedTags = nullptr);
// Completes a save that a kill interrupted after its journal, or drops the
// staged files of one interrupted before it. False when a step failed.
bool finishCameraListSave();
// Called with the journal's path just before it is written, then with each
// list file's path just before its new version is renamed over it (tests).
using CameraListRenameHook = std::function<void(const QString& path)>;
void setCameraListRenameHook(CameraListRenameHook hook);

// Appends one node per whole record pair of the node and extra files.
void importCameraList(const QString& nodeFile, const QString& extraFile,
                      QList<_SEL_EXTRA_NODE_>* list);

// Converts OXACamInfoList between the older 1420-byte node (cut after the
// loop time) and the 1568-byte node: true widens each record with zeros
// (stream mode 0), false cuts each to 1420 bytes. Nothing when the file is
// missing; a part record at the end is dropped. False when it could not be
// written.
constexpr size_t kOldSelNodeSize = 1420;
bool create_camera_connect_data(bool widen);
bool create_camera_connect_data_V100();

// Rebuilds OXACamInfoList from CamInfoList (nothing when CamInfoList is
// missing). False when the file could not be written.
bool create_camera_list_for_oxa();

// Mends the list files at start: a list that holds no whole records is
// rebuilt from the other whole one (OXACamInfoList from CamInfoList, or
// CamInfoList from the list records OXACamInfoList carries), or else cut to
// its whole records; a whole list is never touched. Returns one line per
// change, each also logged.
QStringList repairCameraLists();
