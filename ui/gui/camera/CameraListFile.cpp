#include "camera/CameraListFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cstring>
#include <string>
#include <vector>

#include "core/CameraListSender.h"
#include "core/MachineProperties.h"
#include "core/gui_settings.h"
#include "oxa/atomic_file.h"
#include "oxa/records/camera_cipher.h"
#include "oxa/records/camera_credentials.h"

const char kCameraListJournal[] = "/opt/user/log/CamListSave";

namespace {

constexpr unsigned kCredentialLength = kCredentialFieldLength;
// Camera type code the search program reports as -1 is stored as ONVIF.
constexpr int32_t kUnknownCameraType = -1;
constexpr int32_t kOnvifCameraType = 218;

// Copies the text of a field (up to its NUL, at most n bytes) and pads the
// n destination bytes with NULs.
void boundedCopy(char* dst, const void* src, size_t srcField, size_t n) {
  const size_t len = strnlen(static_cast<const char*>(src), std::min(srcField, n));
  std::memcpy(dst, src, len);
  std::memset(dst + len, 0, n - len);
}

void latin1Field(char* dst, const QString& text, size_t n) {
  const QByteArray bytes = text.toLatin1();
  boundedCopy(dst, bytes.constData(), static_cast<size_t>(bytes.size()), n);
}

bool writeListFile(const std::string& path, const std::string& bytes, size_t record) {
  if (oxa::WriteCameraList(path, bytes, record)) return true;
  qWarning("### camera list: cannot write %s: %s", path.c_str(), strerror(errno));
  return false;
}

// The whole records of a list file; what was wrong with it is logged.
oxa::CameraListRead readListFile(const std::string& path, size_t record) {
  oxa::CameraListRead read = oxa::ReadCameraList(path, record);
  const std::string problem = read.Problem(path);
  if (!problem.empty()) qWarning("### camera list: %s", problem.c_str());
  return read;
}

void makeLogFolder() { QDir().mkpath(QFileInfo(QLatin1String(kCamInfoListFile)).path()); }

template <typename T>
void append(std::string* out, const T& record, size_t bytes = sizeof(T)) {
  out->append(reinterpret_cast<const char*>(&record), bytes);
}

}  // namespace

QString cameraMacText(const uint8_t (&mac)[6]) {
  QString text;
  for (uint8_t b : mac) text += QStringLiteral("%1").arg(b, 2, 16, QLatin1Char('0'));
  return text.toUpper();
}

int get_camera_connect_data_by_kor(CameraConnectDataST* d, const VANTREL_CONNECT_STRU& c) {
  std::memcpy(&d->camera, &c, sizeof(c));
  boundedCopy(d->ip, c.ip, sizeof(c.ip), 16);
  boundedCopy(d->name, c.name, sizeof(c.name), 64);
  d->port = static_cast<uint32_t>(c.port);
  d->device_type = static_cast<uint32_t>(c.camera_type);
  d->camera_index = static_cast<uint32_t>(c.camera_index);
  d->window = c.window;
  if (c.key[0] != 0) {
    DecipherCredentialField(c.key, c.user, d->user);
    DecipherCredentialField(c.key, c.password, d->password);
  } else {
    boundedCopy(d->user, c.user, sizeof(c.user), kCredentialLength);
    boundedCopy(d->password, c.password, sizeof(c.password), kCredentialLength);
  }
  switch (c.protocol) {
    case 0:
    case 1:
    case 4:
      d->protocol = static_cast<uint32_t>(c.protocol);
      break;
    case 2:
      d->protocol = 3;
      break;
    case 3:
      d->protocol = 2;
      break;
    default:
      break;
  }
  d->is_third_party = static_cast<uint32_t>(c.is_third_party);
  switch (c.rtsp_mode) {
    case 1:
      d->rtsp_transport = 2;
      break;
    case 2:
      d->rtsp_transport = 1;
      break;
    case 3:
      d->rtsp_transport = 3;
      break;
    default:
      break;
  }
  boundedCopy(d->rtsp_url, c.rtsp_url, sizeof(c.rtsp_url), sizeof(d->rtsp_url));
  return 0;
}

void convertCameraDataStruct(_SEL_EXTRA_NODE_* n) {
  VANTREL_CONNECT_STRU& c = n->node.camera;
  const CameraConnectDataST& d = n->node.connect;
  boundedCopy(c.ip, d.ip, sizeof(d.ip), sizeof(c.ip));
  boundedCopy(c.name, d.name, sizeof(d.name), sizeof(c.name));
  c.port = static_cast<int32_t>(d.port);
  c.camera_type = static_cast<int32_t>(d.device_type);
  c.camera_index = static_cast<int32_t>(d.camera_index);
  c.window = d.window;
  switch (d.protocol) {
    case 0:
    case 4:
      c.protocol = static_cast<int32_t>(d.protocol);
      break;
    case 1:
      c.protocol = 1;
      if (d.rtsp_transport == 2) {
        c.rtsp_mode = 1;
        c.camera_type = 187;
      } else if (d.rtsp_transport == 1) {
        c.rtsp_mode = 2;
        c.camera_type = 132;
      } else if (d.rtsp_transport == 3) {
        c.rtsp_mode = 3;
        c.camera_type = 188;
      }
      break;
    case 2:
      c.protocol = 3;
      break;
    case 3:
      c.protocol = 2;
      break;
    default:
      break;
  }
  c.is_third_party = static_cast<int32_t>(d.is_third_party);
  boundedCopy(c.rtsp_url, d.rtsp_url, sizeof(d.rtsp_url), 129);
  c.in_use = 1;
}

namespace {

// Which camera of `selected` each row is (-1: none), rows in window and row
// order: tagged rows first, then the rest by their keys, each camera once.
struct WindowRow {
  int window;
  QString text;
  quint32 tag;
  int camera = -1;
};

QList<WindowRow> matchWindowRows(int windows, const CameraWindowRows& rows,
                                 const QList<_SEL_EXTRA_NODE_>* selected, const CameraWindowRowTags& rowTags,
                                 const QList<quint32>* selectedTags) {
  QList<WindowRow> out;
  const bool tagged = rowTags && selectedTags != nullptr;
  for (int w = 1; w <= windows; ++w) {
    const QStringList texts = rows(w);
    const QList<quint32> tags = tagged ? rowTags(w) : QList<quint32>();
    for (int r = 0; r < texts.size(); ++r) out.append(WindowRow{w, texts.at(r), tags.value(r)});
  }
  std::vector<bool> taken(static_cast<size_t>(selected->size()), false);
  if (tagged) {
    for (WindowRow& row : out) {
      const int at = row.tag != 0 ? selectedTags->indexOf(row.tag) : -1;
      if (at < 0 || taken[static_cast<size_t>(at)]) continue;
      row.camera = at;
      taken[static_cast<size_t>(at)] = true;
    }
  }
  for (WindowRow& row : out) {
    if (row.camera >= 0) continue;
    const QStringList parts = row.text.split(QLatin1Char('-'));
    if (parts.size() < 3) continue;
    const QString address = parts.at(parts.size() - 3);
    const QString mac = parts.at(parts.size() - 2);
    const QStringList camera = parts.at(parts.size() - 1).split(QLatin1Char(' '));
    const int number = camera.size() >= 2 ? camera.at(1).toInt() : 0;
    const QString name = parts.size() > 3 ? row.text.section(QLatin1Char('-'), 0, -4) : QString();
    int byKeys = -1;
    for (int i = 0; i < selected->size(); ++i) {
      if (taken[static_cast<size_t>(i)]) continue;
      const CameraConnectDataST& d = selected->at(i).node.connect;
      if (QString::fromLatin1(d.ip, static_cast<int>(strnlen(d.ip, sizeof(d.ip)))) != address ||
          cameraMacText(selected->at(i).node.camera.mac) != mac || static_cast<int32_t>(d.camera_index) != number - 1)
        continue;
      if (byKeys < 0) byKeys = i;
      if (QString::fromLatin1(d.name, static_cast<int>(strnlen(d.name, sizeof(d.name)))) == name) {
        byKeys = i;
        break;
      }
    }
    if (byKeys < 0) continue;
    row.camera = byKeys;
    taken[static_cast<size_t>(byKeys)] = true;
  }
  return out;
}

}  // namespace

CameraListBytes buildCameraList(int windows, const CameraWindowRows& rows, const QList<_SEL_EXTRA_NODE_>* selected,
                                const CameraWindowRowTags& rowTags, const QList<quint32>* selectedTags) {
  CameraListBytes out;
  std::string& cameras = out.cameras;
  std::string& nodes = out.nodes;
  std::string& extras = out.extras;
  for (const WindowRow& row : matchWindowRows(windows, rows, selected, rowTags, selectedTags)) {
    const int w = row.window;
    if (row.camera < 0) {
      qWarning("### camera list: window %d: no camera for the row %s", w, qPrintable(row.text));
      continue;
    }
    _SEL_EXTRA_NODE_ n = selected->at(row.camera);
    VANTREL_CONNECT_STRU& c = n.node.camera;
    CameraConnectDataST& d = n.node.connect;
    if (d.user[0] == 0 && d.password[0] == 0) {
      latin1Field(d.user, Machine.camera_username, kCredentialLength);
      latin1Field(d.password, Machine.camera_password, kCredentialLength);
    }
    uint8_t user[kCredentialLength], password[kCredentialLength];
    boundedCopy(reinterpret_cast<char*>(user), d.user, sizeof(d.user), kCredentialLength);
    boundedCopy(reinterpret_cast<char*>(password), d.password, sizeof(d.password), kCredentialLength);
    oxa::SealCameraCredentials(&c, GuiCameraListKey(), user, password);
    std::memset(user, 0, sizeof(user));
    std::memset(password, 0, sizeof(password));
    if (c.camera_type == kUnknownCameraType) c.camera_type = kOnvifCameraType;
    std::memcpy(c.rtsp_url, d.rtsp_url, 128);
    c.loop_time = static_cast<int32_t>(d.loop_time);
    c.stream_mode = static_cast<int32_t>(d.stream_mode);
    c.window = w - 1;
    d.window = w - 1;
    boundedCopy(c.name, d.name, sizeof(d.name), sizeof(c.name));

    append(&nodes, n.node);
    append(&cameras, c);
    append(&extras, n.extra);
  }
  return out;
}

bool exportCameraList(int windows, const CameraWindowRows& rows, const QList<_SEL_EXTRA_NODE_>* selected,
                      const CameraWindowRowTags& rowTags, const QList<quint32>* selectedTags) {
  const CameraListBytes list = buildCameraList(windows, rows, selected, rowTags, selectedTags);
  makeLogFolder();
  bool ok = writeListFile(kCamInfoListFile, list.cameras, sizeof(VANTREL_CONNECT_STRU));
  ok = writeListFile(kOxaCamInfoListFile, list.nodes, sizeof(_SEL_NODE_)) && ok;
  ok = writeListFile(kCamExtInfoListFile, list.extras, sizeof(CameraExtraConnectDataST)) && ok;
  ::sync();
  return ok;
}

void importCameraList(const QString& nodeFile, const QString& extraFile,
                      QList<_SEL_EXTRA_NODE_>* list) {
  const oxa::CameraListRead nodes = readListFile(nodeFile.toStdString(), sizeof(_SEL_NODE_));
  const oxa::CameraListRead extras = readListFile(extraFile.toStdString(), sizeof(CameraExtraConnectDataST));
  if (nodes.status != oxa::CameraListRead::kOk || extras.status != oxa::CameraListRead::kOk) return;
  const size_t count = std::min(nodes.count(), extras.count());
  for (size_t i = 0; i < count; ++i) {
    _SEL_EXTRA_NODE_ n;
    n.node = nodes.Record<_SEL_NODE_>(i);
    n.extra = extras.Record<CameraExtraConnectDataST>(i);
    list->append(n);
  }
}

bool create_camera_list_for_oxa() {
  const oxa::CameraListRead cameras = readListFile(kCamInfoListFile, sizeof(VANTREL_CONNECT_STRU));
  if (cameras.status == oxa::CameraListRead::kMissing) return true;
  // An unreadable list leaves the GUI's own list as it is.
  if (cameras.status == oxa::CameraListRead::kUnreadable) return false;
  std::string nodes;
  for (size_t i = 0; i < cameras.count(); ++i) {
    _SEL_NODE_ node;
    std::memset(&node, 0, sizeof(node));
    node.camera = cameras.Record<VANTREL_CONNECT_STRU>(i);
    get_camera_connect_data_by_kor(&node.connect, node.camera);
    node.connect.stream_mode = static_cast<uint32_t>(node.camera.stream_mode);
    node.connect.loop_time = static_cast<uint32_t>(
        node.camera.loop_time != 0 ? node.camera.loop_time : Machine.loop_time);
    append(&nodes, node);
  }
  const bool ok = writeListFile(kOxaCamInfoListFile, nodes, sizeof(_SEL_NODE_));
  ::sync();
  return ok;
}

namespace {

// Cuts a list to its whole records.
bool keepWholeRecords(const char* path, size_t record, QStringList* report) {
  const oxa::CameraListRead read = oxa::ReadCameraList(path, record);
  if (read.status != oxa::CameraListRead::kOk) return false;
  report->append(QStringLiteral("%1: %2 bytes of a cut record dropped, %3 whole records kept")
                     .arg(QLatin1String(path))
                     .arg(read.tail)
                     .arg(read.count()));
  return writeListFile(path, read.records, record);
}

}  // namespace

QStringList repairCameraLists() {
  QStringList report;
  const size_t nodeSize = sizeof(_SEL_NODE_), cameraSize = sizeof(VANTREL_CONNECT_STRU);
  const oxa::CameraListRead nodes = oxa::ReadCameraList(kOxaCamInfoListFile, nodeSize);
  const oxa::CameraListRead cameras = oxa::ReadCameraList(kCamInfoListFile, cameraSize);
  const bool nodesWhole = nodes.status == oxa::CameraListRead::kOk && nodes.tail == 0;
  const bool camerasWhole = cameras.status == oxa::CameraListRead::kOk && cameras.tail == 0;
  bool ok = true;
  if (nodes.status == oxa::CameraListRead::kOk && !nodesWhole) {
    if (camerasWhole && cameras.count() > 0) {
      report.append(QStringLiteral("%1: %2 bytes hold no whole records; rebuilt from %3 (%4 cameras)")
                        .arg(QLatin1String(kOxaCamInfoListFile))
                        .arg(nodes.records.size() + nodes.tail)
                        .arg(QLatin1String(kCamInfoListFile))
                        .arg(cameras.count()));
      ok = create_camera_list_for_oxa();
    } else {
      ok = keepWholeRecords(kOxaCamInfoListFile, nodeSize, &report);
    }
  }
  if (cameras.status == oxa::CameraListRead::kOk && !camerasWhole) {
    const oxa::CameraListRead now = oxa::ReadCameraList(kOxaCamInfoListFile, nodeSize);
    if (now.status == oxa::CameraListRead::kOk && now.tail == 0) {
      // Each node carries the list record it was made from.
      std::string rebuilt;
      for (size_t i = 0; i < now.count(); ++i) append(&rebuilt, now.Record<_SEL_NODE_>(i).camera);
      report.append(QStringLiteral("%1: %2 bytes hold no whole records; rebuilt from %3 (%4 cameras)")
                        .arg(QLatin1String(kCamInfoListFile))
                        .arg(cameras.records.size() + cameras.tail)
                        .arg(QLatin1String(kOxaCamInfoListFile))
                        .arg(now.count()));
      ok = writeListFile(kCamInfoListFile, rebuilt, cameraSize) && ok;
    } else {
      ok = keepWholeRecords(kCamInfoListFile, cameraSize, &report) && ok;
    }
  }
  if (!ok) report.append(QStringLiteral("camera lists: a repair could not be written"));
  for (const QString& line : report) qWarning("### camera list: %s", qPrintable(line));
  return report;
}

bool create_camera_connect_data(bool widen) {
  const size_t from = widen ? kOldSelNodeSize : sizeof(_SEL_NODE_);
  const size_t to = widen ? sizeof(_SEL_NODE_) : kOldSelNodeSize;
  const oxa::CameraListRead in = readListFile(kOxaCamInfoListFile, from);
  if (in.status == oxa::CameraListRead::kMissing) return true;
  if (in.status == oxa::CameraListRead::kUnreadable) return false;
  std::string out;
  for (size_t i = 0; i < in.count(); ++i) {
    std::string record = in.records.substr(i * from, std::min(from, to));
    record.resize(to, '\0');
    out += record;
  }
  // Replaced whole in place of the temporary file and "mv" of old.
  const bool ok = writeListFile(kOxaCamInfoListFile, out, to);
  ::sync();
  return ok;
}

bool create_camera_connect_data_V100() { return create_camera_connect_data(false); }

// ---- saving the lists and the layout as one set ----

namespace {

constexpr char kStagedSuffix[] = ".new";

CameraListRenameHook& renameHook() {
  static CameraListRenameHook hook;
  return hook;
}

void syncFolder(const QString& folder) {
  const QByteArray path = folder.toLocal8Bit();
  const int fd = ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

QString logFolder() { return QFileInfo(QLatin1String(kCamInfoListFile)).path(); }

// Carries out a journal: "put <file>" renames the staged <file>.new over
// <file> (already done when the staged file is gone), "del <file>" removes
// <file>, "grid <n>" leaves only the marker of layout n.
bool applyJournal(const std::string& journal) {
  const QString folder = logFolder() + QLatin1Char('/');
  bool ok = true;
  for (const QString& line : QString::fromLatin1(journal.c_str()).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
    const QString verb = line.section(QLatin1Char(' '), 0, 0);
    const QString name = line.section(QLatin1Char(' '), 1);
    if (name.isEmpty() || name.contains(QLatin1Char('/'))) continue;
    const QString path = folder + name;
    if (verb == QLatin1String("put")) {
      const QString staged = path + QLatin1String(kStagedSuffix);
      if (!QFileInfo::exists(staged)) continue;
      if (renameHook()) renameHook()(path);
      if (::rename(staged.toLocal8Bit().constData(), path.toLocal8Bit().constData()) != 0) {
        qWarning("### camera list: cannot rename %s: %s", qPrintable(staged), strerror(errno));
        ok = false;
      }
    } else if (verb == QLatin1String("del")) {
      if (QFileInfo::exists(path) && !QFile::remove(path)) ok = false;
    } else if (verb == QLatin1String("grid")) {
      remove_screen_split();
      save_screen_split_type(name.toInt());
    }
  }
  syncFolder(logFolder());
  return ok;
}

}  // namespace

void setCameraListRenameHook(CameraListRenameHook hook) { renameHook() = std::move(hook); }

bool saveCameraListSet(int gridType, int windows, const CameraWindowRows& rows,
                       const QList<_SEL_EXTRA_NODE_>* selected, const CameraWindowRowTags& rowTags,
                       const QList<quint32>* selectedTags) {
  makeLogFolder();
  // A set left half-applied by a killed save is finished first.
  finishCameraListSave();
  const bool empty = selected == nullptr || selected->isEmpty();
  const CameraListBytes list =
      empty ? CameraListBytes() : buildCameraList(windows, rows, selected, rowTags, selectedTags);
  const struct {
    const char* path;
    const std::string* bytes;
    size_t record;
  } files[] = {{kCamInfoListFile, &list.cameras, sizeof(VANTREL_CONNECT_STRU)},
               {kOxaCamInfoListFile, &list.nodes, sizeof(_SEL_NODE_)},
               {kCamExtInfoListFile, &list.extras, sizeof(CameraExtraConnectDataST)}};

  std::string journal;
  bool ok = true;
  for (const auto& f : files) {
    const QString name = QFileInfo(QLatin1String(f.path)).fileName();
    if (empty) {
      journal += "del " + name.toStdString() + "\n";
      continue;
    }
    ok = ok && writeListFile(std::string(f.path) + kStagedSuffix, *f.bytes, f.record);
    journal += "put " + name.toStdString() + "\n";
  }
  journal += "grid " + std::to_string(gridType) + "\n";
  // The journal makes the staged files the new set; before it, the old set
  // stands whatever happens.
  if (ok && renameHook()) renameHook()(QLatin1String(kCameraListJournal));
  if (!ok || !oxa::WriteFileAtomic(kCameraListJournal, journal, oxa::kCameraListFileMode)) {
    if (ok) qWarning("### camera list: cannot write %s: %s", kCameraListJournal, strerror(errno));
    for (const auto& f : files) ::unlink((std::string(f.path) + kStagedSuffix).c_str());
    return false;
  }
  ok = applyJournal(journal);
  if (ok) ::unlink(kCameraListJournal);
  syncFolder(logFolder());
  ::sync();
  return ok;
}

bool finishCameraListSave() {
  std::string journal;
  if (oxa::ReadFile(kCameraListJournal, &journal)) {
    const bool ok = applyJournal(journal);
    if (ok) ::unlink(kCameraListJournal);
    ::sync();
    return ok;
  }
  // Staged files without a journal belong to a save that never committed.
  for (const char* path : {kCamInfoListFile, kOxaCamInfoListFile, kCamExtInfoListFile})
    ::unlink((std::string(path) + kStagedSuffix).c_str());
  return true;
}
