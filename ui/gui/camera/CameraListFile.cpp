#include "camera/CameraListFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cstring>
#include <string>

#include "core/CameraListSender.h"
#include "core/MachineProperties.h"
#include "core/gui_settings.h"
#include "oxa/atomic_file.h"
#include "oxa/records/camera_cipher.h"

const char kCamInfoListFile[] = "/opt/user/log/CamInfoList";
const char kOxaCamInfoListFile[] = "/opt/user/log/OXACamInfoList";
const char kCamExtInfoListFile[] = "/opt/user/log/CamExtInfoList";
const char kCameraListJournal[] = "/opt/user/log/CamListSave";

namespace {

constexpr unsigned kKeyLength = kCameraKeyLength;
constexpr unsigned kCredentialLength = kCredentialFieldLength;
// The list files hold camera credentials: owner only.
constexpr unsigned kListFileMode = 0600;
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

void keyField(uint8_t (&key)[kKeyLength]) {
  std::memset(key, 0, sizeof(key));
  const char* text = GuiCameraListKey();
  std::memcpy(key, text, std::min(std::strlen(text), sizeof(key)));
}

bool writeListFile(const char* path, const std::string& bytes) {
  if (oxa::WriteFileAtomic(path, bytes, kListFileMode)) return true;
  qWarning("### camera list: cannot write %s: %s", path, strerror(errno));
  return false;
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

CameraListBytes buildCameraList(int windows, const CameraWindowRows& rows,
                                const QList<_SEL_EXTRA_NODE_>* selected) {
  CameraListBytes out;
  std::string& cameras = out.cameras;
  std::string& nodes = out.nodes;
  std::string& extras = out.extras;
  for (int w = 1; w <= windows; ++w) {
    for (const QString& row : rows(w)) {
      const QStringList parts = row.split(QLatin1Char('-'));
      if (parts.size() < 3) continue;
      const QString address = parts.at(parts.size() - 3);
      const QString mac = parts.at(parts.size() - 2);
      const QStringList camera = parts.at(parts.size() - 1).split(QLatin1Char(' '));
      const int number = camera.size() >= 2 ? camera.at(1).toInt() : 0;

      const _SEL_EXTRA_NODE_* found = nullptr;
      for (const _SEL_EXTRA_NODE_& n : *selected) {
        const CameraConnectDataST& d = n.node.connect;
        if (QString::fromLatin1(d.ip, static_cast<int>(strnlen(d.ip, sizeof(d.ip)))) == address &&
            cameraMacText(n.node.camera.mac) == mac &&
            static_cast<int32_t>(d.camera_index) == number - 1) {
          found = &n;
          break;
        }
      }
      if (!found) continue;

      _SEL_EXTRA_NODE_ n = *found;
      VANTREL_CONNECT_STRU& c = n.node.camera;
      CameraConnectDataST& d = n.node.connect;
      if (d.user[0] == 0 && d.password[0] == 0) {
        latin1Field(d.user, Machine.camera_username, kCredentialLength);
        latin1Field(d.password, Machine.camera_password, kCredentialLength);
      }
      keyField(c.key);
      uint8_t plain[kCredentialLength];
      boundedCopy(reinterpret_cast<char*>(plain), d.user, sizeof(d.user), kCredentialLength);
      EncipherCredentialField(c.key, plain, c.user);
      boundedCopy(reinterpret_cast<char*>(plain), d.password, sizeof(d.password), kCredentialLength);
      EncipherCredentialField(c.key, plain, c.password);
      std::memset(plain, 0, sizeof(plain));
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
  }
  return out;
}

bool exportCameraList(int windows, const CameraWindowRows& rows,
                      const QList<_SEL_EXTRA_NODE_>* selected) {
  const CameraListBytes list = buildCameraList(windows, rows, selected);
  makeLogFolder();
  bool ok = writeListFile(kCamInfoListFile, list.cameras);
  ok = writeListFile(kOxaCamInfoListFile, list.nodes) && ok;
  ok = writeListFile(kCamExtInfoListFile, list.extras) && ok;
  ::sync();
  return ok;
}

void importCameraList(const QString& nodeFile, const QString& extraFile,
                      QList<_SEL_EXTRA_NODE_>* list) {
  std::string nodes, extras;
  if (!oxa::ReadFile(nodeFile.toStdString(), &nodes)) return;
  if (!oxa::ReadFile(extraFile.toStdString(), &extras)) return;
  const size_t count =
      std::min(nodes.size() / sizeof(_SEL_NODE_), extras.size() / sizeof(CameraExtraConnectDataST));
  for (size_t i = 0; i < count; ++i) {
    _SEL_EXTRA_NODE_ n;
    std::memset(&n, 0, sizeof(n));
    std::memcpy(&n.node, nodes.data() + i * sizeof(_SEL_NODE_), sizeof(_SEL_NODE_));
    std::memcpy(&n.extra, extras.data() + i * sizeof(CameraExtraConnectDataST),
                sizeof(CameraExtraConnectDataST));
    list->append(n);
  }
}

bool create_camera_list_for_oxa() {
  std::string cameras;
  if (!QFileInfo::exists(QLatin1String(kCamInfoListFile))) return true;
  if (!oxa::ReadFile(kCamInfoListFile, &cameras)) {
    qWarning("### camera list: cannot read %s: %s", kCamInfoListFile, strerror(errno));
    cameras.clear();
  }
  std::string nodes;
  for (size_t i = 0; i + sizeof(VANTREL_CONNECT_STRU) <= cameras.size();
       i += sizeof(VANTREL_CONNECT_STRU)) {
    _SEL_NODE_ node;
    std::memset(&node, 0, sizeof(node));
    std::memcpy(&node.camera, cameras.data() + i, sizeof(VANTREL_CONNECT_STRU));
    get_camera_connect_data_by_kor(&node.connect, node.camera);
    node.connect.stream_mode = static_cast<uint32_t>(node.camera.stream_mode);
    node.connect.loop_time = static_cast<uint32_t>(
        node.camera.loop_time != 0 ? node.camera.loop_time : Machine.loop_time);
    append(&nodes, node);
  }
  const bool ok = writeListFile(kOxaCamInfoListFile, nodes);
  ::sync();
  return ok;
}

namespace {

// The size of a list file, -1 when it is missing.
qint64 listSize(const char* path) {
  const QFileInfo info{QString::fromLatin1(path)};
  return info.exists() ? info.size() : -1;
}

// Cuts a list to its whole records.
bool keepWholeRecords(const char* path, size_t record, QStringList* report) {
  std::string bytes;
  if (!oxa::ReadFile(path, &bytes)) return false;
  const size_t whole = bytes.size() - bytes.size() % record;
  report->append(QStringLiteral("%1: %2 bytes of a cut record dropped, %3 whole records kept")
                     .arg(QLatin1String(path))
                     .arg(bytes.size() - whole)
                     .arg(whole / record));
  bytes.resize(whole);
  return writeListFile(path, bytes);
}

}  // namespace

QStringList repairCameraLists() {
  QStringList report;
  const size_t nodeSize = sizeof(_SEL_NODE_), cameraSize = sizeof(VANTREL_CONNECT_STRU);
  const qint64 nodes = listSize(kOxaCamInfoListFile), cameras = listSize(kCamInfoListFile);
  const bool nodesWhole = nodes >= 0 && nodes % static_cast<qint64>(nodeSize) == 0;
  const bool camerasWhole = cameras >= 0 && cameras % static_cast<qint64>(cameraSize) == 0;
  bool ok = true;
  if (nodes >= 0 && !nodesWhole) {
    if (camerasWhole && cameras > 0) {
      report.append(QStringLiteral("%1: %2 bytes hold no whole records; rebuilt from %3 (%4 cameras)")
                        .arg(QLatin1String(kOxaCamInfoListFile))
                        .arg(nodes)
                        .arg(QLatin1String(kCamInfoListFile))
                        .arg(cameras / static_cast<qint64>(cameraSize)));
      ok = create_camera_list_for_oxa();
    } else {
      ok = keepWholeRecords(kOxaCamInfoListFile, nodeSize, &report);
    }
  }
  if (cameras >= 0 && !camerasWhole) {
    std::string bytes;
    if (listSize(kOxaCamInfoListFile) % static_cast<qint64>(nodeSize) == 0 &&
        oxa::ReadFile(kOxaCamInfoListFile, &bytes)) {
      // Each node carries the list record it was made from.
      std::string rebuilt;
      for (size_t i = 0; i + nodeSize <= bytes.size(); i += nodeSize) {
        _SEL_NODE_ node;
        std::memcpy(&node, bytes.data() + i, nodeSize);
        append(&rebuilt, node.camera);
      }
      report.append(QStringLiteral("%1: %2 bytes hold no whole records; rebuilt from %3 (%4 cameras)")
                        .arg(QLatin1String(kCamInfoListFile))
                        .arg(cameras)
                        .arg(QLatin1String(kOxaCamInfoListFile))
                        .arg(rebuilt.size() / cameraSize));
      ok = writeListFile(kCamInfoListFile, rebuilt) && ok;
    } else {
      ok = keepWholeRecords(kCamInfoListFile, cameraSize, &report) && ok;
    }
  }
  if (!ok) report.append(QStringLiteral("camera lists: a repair could not be written"));
  for (const QString& line : report) qWarning("### camera list: %s", qPrintable(line));
  return report;
}

bool create_camera_connect_data(bool widen) {
  if (!QFileInfo::exists(QLatin1String(kOxaCamInfoListFile))) return true;
  std::string in;
  if (!oxa::ReadFile(kOxaCamInfoListFile, &in)) {
    qWarning("### camera list: cannot read %s: %s", kOxaCamInfoListFile, strerror(errno));
    return false;
  }
  const size_t from = widen ? kOldSelNodeSize : sizeof(_SEL_NODE_);
  const size_t to = widen ? sizeof(_SEL_NODE_) : kOldSelNodeSize;
  std::string out;
  for (size_t i = 0; i + from <= in.size(); i += from) {
    std::string record = in.substr(i, std::min(from, to));
    record.resize(to, '\0');
    out += record;
  }
  // Replaced whole in place of the temporary file and "mv" of old.
  const bool ok = writeListFile(kOxaCamInfoListFile, out);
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
                       const QList<_SEL_EXTRA_NODE_>* selected) {
  makeLogFolder();
  // A set left half-applied by a killed save is finished first.
  finishCameraListSave();
  const bool empty = selected == nullptr || selected->isEmpty();
  const CameraListBytes list = empty ? CameraListBytes() : buildCameraList(windows, rows, selected);
  const struct {
    const char* path;
    const std::string* bytes;
  } files[] = {{kCamInfoListFile, &list.cameras}, {kOxaCamInfoListFile, &list.nodes},
               {kCamExtInfoListFile, &list.extras}};

  std::string journal;
  bool ok = true;
  for (const auto& f : files) {
    const QString name = QFileInfo(QLatin1String(f.path)).fileName();
    if (empty) {
      journal += "del " + name.toStdString() + "\n";
      continue;
    }
    ok = ok && writeListFile((std::string(f.path) + kStagedSuffix).c_str(), *f.bytes);
    journal += "put " + name.toStdString() + "\n";
  }
  journal += "grid " + std::to_string(gridType) + "\n";
  // The journal makes the staged files the new set; before it, the old set
  // stands whatever happens.
  if (ok && renameHook()) renameHook()(QLatin1String(kCameraListJournal));
  if (!ok || !writeListFile(kCameraListJournal, journal)) {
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
