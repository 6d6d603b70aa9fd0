/*
 * Sends saved camera records to the decoder and keeps the chosen split layout as an empty file
 * whose name tells the layout. The two senders load a whole list through ListRecords, send it
 * record by record and call execute_sync once after the loop. The layout functions share
 * kGridNames and kLayouts, tied together by GRID_TYPE position. Saving a layout leaves earlier
 * markers in place, so remove_screen_split has to run first when the layout changes.
 */
#include "core/CameraListSender.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cstring>
#include <string>
#include <vector>

#include "core/VideoCommandSender.h"
#include "core/system_helpers.h"
#include "oxa/records/camera_list_file.h"
#include "oxa/records/camera_records.h"

const char kListFolder[] = "/opt/user/log/";

namespace {

// Position is the GRID_TYPE value, so the order must follow the enum and kLayouts: index 2 is
// GRID_TYPE_1_3, with row {4, 1004}.
const char kGridNames[] =
    "GRID_TYPE_1/GRID_TYPE_4/GRID_TYPE_1_3/GRID_TYPE_3_2/GRID_TYPE_2_3/GRID_TYPE_1_7/GRID_TYPE_9/"
    "GRID_TYPE_16";

struct LayoutCodes {
  int windows;
  int utility;
};
// GRID_TYPE_16 shares utility code 1 with GRID_TYPE_1, so a trip through the code and back turns
// type 7 into type 0.
const LayoutCodes kLayouts[kGridTypes] = {{1, 1},    {4, 4}, {4, 1004}, {6, 1006},
                                          {6, 1005}, {8, 8}, {9, 9},    {16, 1}};

constexpr int kTiles = 16;

// strnlen keeps the read inside the field even when the text fills it with no terminator.
QString Text(const char* data, size_t size) {
  return QString::fromLocal8Bit(data, static_cast<int>(strnlen(data, size)));
}

// The records of a list file in order, a cut record at the end last with
// its missing bytes zero; false when the file is missing or unreadable.
template <typename T>
bool ListRecords(const QString& path, std::vector<T>* records) {
  // The file is split by sizeof(T), so T's layout must match the stored record byte for byte.
  const oxa::CameraListRead read = oxa::ReadCameraList(path.toStdString(), sizeof(T));
  const std::string problem = read.Problem(path.toStdString());
  if (!problem.empty()) qWarning("camera list: %s", problem.c_str());
  *records = read.Records<T>();
  if (!read.cut.empty()) {
    T last;
    std::memset(&last, 0, sizeof last);
    std::memcpy(&last, read.cut.data(), read.cut.size());
    records->push_back(last);
  }
  return read.status == oxa::CameraListRead::kOk;
}

// The regular files (not links) of the folder, in name order ignoring case.
QFileInfoList MarkerCandidates(const QString& folder) {
  return QDir(folder).entryInfoList(QDir::Files | QDir::NoSymLinks,
                                    QDir::Name | QDir::IgnoreCase);
}

}  // namespace

QStringList grid_type_names() { return QString::fromLatin1(kGridNames).split(QLatin1Char('/')); }

int send_camera_list_to_decoder(const QString& path, const QList<CameraNameList*>& tiles) {
  std::vector<_SEL_NODE_> nodes;
  if (!ListRecords(path, &nodes)) return 0;
  int sent = 0;
  for (const _SEL_NODE_& node : nodes) {
    const CameraConnectDataST& connect = node.connect;
    send_camera_connect_data(static_cast<unsigned>(connect.window), connect);
    ++sent;
    // The record has already gone out; this check only guards the index into tiles, whose entries
    // may be null.
    const int window = connect.window;
    if (window >= 0 && window < kTiles && window < tiles.size() && tiles.at(window)) {
      tiles.at(window)->append({Text(connect.name, sizeof connect.name),
                                Text(connect.alias, sizeof connect.alias)});
    } else {
      qWarning() << "camera list: record" << sent << "names window" << window << ", no such tile";
    }
    // Events run during this pause, so the lists in tiles must stay alive until the function
    // returns.
    system_sleep(10);
  }
  execute_sync();
  return sent;
}

int get_channel_to_extra_camera(const QString& path, int index) {
  std::vector<_SEL_NODE_> nodes;
  if (!ListRecords(path, &nodes)) return -1;
  return index >= 0 && static_cast<size_t>(index) < nodes.size() ? nodes[static_cast<size_t>(index)].connect.window
                                                                 : 0;
}

int send_extra_camera_list_to_decoder(const QString& extraPath, const QString& listPath) {
  std::vector<CameraExtraConnectDataST> extras;
  if (!ListRecords(extraPath, &extras)) return 0;
  int sent = 0;
  for (size_t i = 0; i < extras.size(); ++i) {
    // Pairing is by position, and the list is read again for each extra: with list windows 3 and
    // 5, extra 1 goes to window 5 and extra 2, past the end, to window 0.
    const int window = get_channel_to_extra_camera(listPath, static_cast<int>(i));
    send_camera_extra_connect_data(static_cast<unsigned>(window), extras[i]);
    ++sent;
  }
  execute_sync();
  return sent;
}

void save_screen_split_type(int type) {
  if (type < 0 || type >= kGridTypes) {
    qWarning() << "layout" << type << "has no marker";
    return;
  }
  QFile file(QStringLiteral("%1%2").arg(QLatin1String(kListFolder), grid_type_names().at(type)));
  // ReadWrite creates a missing file without truncating an existing one; opening it is all the
  // marker needs.
  if (file.open(QIODevice::ReadWrite)) file.close();
  execute_sync();
}

int get_grid_type(const QString& folder) {
  if (!QFileInfo(folder).isDir()) {
    // A folder just created holds no marker, hence the default layout.
    run_program({QStringLiteral("mkdir"), folder});
    return GRID_TYPE_1;
  }
  const QStringList names = grid_type_names();
  for (const QFileInfo& info : MarkerCandidates(folder)) {
    // The last suffix is ignored but case counts: "GRID_TYPE_9.txt" gives 6. With several markers
    // the first in name order wins.
    const int index = names.indexOf(info.completeBaseName());
    if (index >= 0) return index;
  }
  return GRID_TYPE_1;
}

void remove_screen_split() {
  // The folder constant's trailing slash matters, as file names are appended to it directly.
  const QString folder = QString::fromLatin1(kListFolder);
  if (!QFileInfo(folder).isDir()) return;
  const QFileInfoList files = MarkerCandidates(folder);
  for (int i = files.size() - 1; i >= 0; --i) {
    const QString name = files.at(i).fileName();
    if (name.contains(QLatin1String("GRID_TYPE"))) QFile::remove(folder + name);
  }
}

void remove_liveview_list() {
  for (const char* name : {"OXACamInfoList", "CamInfoList", "CamExtInfoList"})
    QFile::remove(QLatin1String(kListFolder) + QLatin1String(name));
  remove_screen_split();
}

int getSplitCount(int type) {
  return type >= 0 && type < kGridTypes ? kLayouts[type].windows : 1;
}

// Searches the utility column: 1005 gives index 4, GRID_TYPE_2_3, while an unlisted code such as 7
// falls back to GRID_TYPE_1.
int get_kor_screen_type_to_oxa(int code) {
  // Code 1 is GRID_TYPE_1's; GRID_TYPE_16 has no code of its own.
  for (int i = 0; i < kGridTypes - 1; ++i)
    if (kLayouts[i].utility == code) return i;
  return GRID_TYPE_1;
}

// Reads the marker, then maps it: GRID_TYPE_3_2 is type 3, which gives 1006.
int get_oxa_screen_type_to_kor(const QString& folder) {
  const int type = get_grid_type(folder);
  return type >= 0 && type < kGridTypes ? kLayouts[type].utility : 1;
}
