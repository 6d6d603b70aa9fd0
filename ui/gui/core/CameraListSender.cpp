#include "core/CameraListSender.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cstring>

#include "core/VideoCommandSender.h"
#include "core/system_helpers.h"
#include "oxa/records/camera_records.h"

const char kListFolder[] = "/opt/user/log/";

namespace {

const char kGridNames[] =
    "GRID_TYPE_1/GRID_TYPE_4/GRID_TYPE_1_3/GRID_TYPE_3_2/GRID_TYPE_2_3/GRID_TYPE_1_7/GRID_TYPE_9/"
    "GRID_TYPE_16";

struct LayoutCodes {
  int windows;
  int utility;
};
const LayoutCodes kLayouts[kGridTypes] = {{1, 1},    {4, 4}, {4, 1004}, {6, 1006},
                                          {6, 1005}, {8, 8}, {9, 9},    {16, 1}};

constexpr int kTiles = 16;

QString Text(const char* data, size_t size) {
  return QString::fromLocal8Bit(data, static_cast<int>(strnlen(data, size)));
}

// Reads up to one record; the rest of it stays zero. The byte count read.
qint64 ReadRecord(QFile& file, void* record, size_t size) {
  std::memset(record, 0, size);
  qint64 got = 0;
  while (got < static_cast<qint64>(size)) {
    const qint64 n = file.read(static_cast<char*>(record) + got, static_cast<qint64>(size) - got);
    if (n <= 0) break;
    got += n;
  }
  return got;
}

// The regular files (not links) of the folder, in name order ignoring case.
QFileInfoList MarkerCandidates(const QString& folder) {
  return QDir(folder).entryInfoList(QDir::Files | QDir::NoSymLinks,
                                    QDir::Name | QDir::IgnoreCase);
}

}  // namespace

QStringList grid_type_names() { return QString::fromLatin1(kGridNames).split(QLatin1Char('/')); }

int send_camera_list_to_decoder(const QString& path, const QList<CameraNameList*>& tiles) {
  QFile file(path);
  if (!file.exists() || !file.open(QIODevice::ReadOnly)) return 0;
  int sent = 0;
  _SEL_NODE_ node;
  while (ReadRecord(file, &node, sizeof node) > 0) {
    const CameraConnectDataST& connect = node.connect;
    send_camera_connect_data(static_cast<unsigned>(connect.window), connect);
    ++sent;
    const int window = connect.window;
    if (window >= 0 && window < kTiles && window < tiles.size() && tiles.at(window)) {
      tiles.at(window)->append({Text(connect.name, sizeof connect.name),
                                Text(connect.alias, sizeof connect.alias)});
    } else {
      qWarning() << "camera list: record" << sent << "names window" << window << ", no such tile";
    }
    system_sleep(10);
  }
  file.close();
  execute_sync();
  return sent;
}

int get_channel_to_extra_camera(const QString& path, int index) {
  QFile file(path);
  if (!file.exists()) return -1;
  if (!file.open(QIODevice::ReadOnly)) return -1;
  _SEL_NODE_ node;
  for (int i = 0; ReadRecord(file, &node, sizeof node) > 0; ++i)
    if (i == index) return node.connect.window;
  return 0;
}

int send_extra_camera_list_to_decoder(const QString& extraPath, const QString& listPath) {
  QFile file(extraPath);
  if (!file.exists() || !file.open(QIODevice::ReadOnly)) return 0;
  int sent = 0;
  CameraExtraConnectDataST extra;
  for (int i = 0; ReadRecord(file, &extra, sizeof extra) > 0; ++i) {
    const int window = get_channel_to_extra_camera(listPath, i);
    send_camera_extra_connect_data(static_cast<unsigned>(window), extra);
    ++sent;
  }
  file.close();
  execute_sync();
  return sent;
}

void save_screen_split_type(int type) {
  if (type < 0 || type >= kGridTypes) {
    qWarning() << "layout" << type << "has no marker";
    return;
  }
  QFile file(QStringLiteral("%1%2").arg(QLatin1String(kListFolder), grid_type_names().at(type)));
  if (file.open(QIODevice::ReadWrite)) file.close();
  execute_sync();
}

int get_grid_type(const QString& folder) {
  if (!QFileInfo(folder).isDir()) {
    run_program({QStringLiteral("mkdir"), folder});
    return GRID_TYPE_1;
  }
  const QStringList names = grid_type_names();
  for (const QFileInfo& info : MarkerCandidates(folder)) {
    const int index = names.indexOf(info.completeBaseName());
    if (index >= 0) return index;
  }
  return GRID_TYPE_1;
}

void remove_screen_split() {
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

int get_kor_screen_type_to_oxa(int code) {
  // Code 1 is GRID_TYPE_1's; GRID_TYPE_16 has no code of its own.
  for (int i = 0; i < kGridTypes - 1; ++i)
    if (kLayouts[i].utility == code) return i;
  return GRID_TYPE_1;
}

int get_oxa_screen_type_to_kor(const QString& folder) {
  const int type = get_grid_type(folder);
  return type >= 0 && type < kGridTypes ? kLayouts[type].utility : 1;
}
