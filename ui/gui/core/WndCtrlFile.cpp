/*
 * Translates between the GUI's window records and the key=value settings file it shares with the
 * status library. Rotation is held as quarter turns but stored in degrees, and flip is held as 0
 * to 3 but stored as a letter. Import builds a complete list before replacing the caller's; export
 * loads the file again, compares each value and saves only after a difference. Creation writes the
 * text directly, without the library.
 */
#include "core/WndCtrlFile.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <cerrno>
#include <cstring>
#include <string>

#include "Wnd_Ctrl_Info.h"
#include "oxa/atomic_file.h"

namespace {

std::string Key(int window, const char* attr) { return wnd_ctrl_key(window, attr).toStdString(); }

// ROTATE in degrees as a decimal number; 0 when missing or not a number.
int RotationOf(const Wnd_Ctrl_Info& file, int window) {
  std::string value;
  if (!file.get_value(Key(window, "ROTATE"), value)) return 0;
  bool ok = false;
  const int degrees = QString::fromStdString(value).toInt(&ok);
  // Integer division: 270 gives 3, while 45 gives 0.
  return ok ? degrees / 90 : 0;
}

int FlipOf(const Wnd_Ctrl_Info& file, int window) {
  std::string value;
  // A missing key is no flip, as the status library reads it.
  if (!file.get_value(Key(window, "FLIP"), value)) return 0;
  return get_video_flip_index(QString::fromStdString(value));
}

bool Load(Wnd_Ctrl_Info* file) {
  // Checked here so that a missing file is reported as false, which export takes as "write every
  // window key".
  if (!QFileInfo::exists(QString::fromStdString(Wnd_Ctrl_Info::FILE_NAME))) return false;
  return file->load();
}

}  // namespace

QString wnd_ctrl_key(int window, const char* attr) {
  // The zero is fixed text, not padding: window 3 gives "CH03.FLIP" and window 12 gives
  // "CH012.FLIP".
  return QStringLiteral("CH0%1.%2").arg(window).arg(QLatin1String(attr));
}

int get_video_flip_index(const QString& text) {
  if (text == QLatin1String("n")) return 0;
  if (text == QLatin1String("h")) return 1;
  if (text == QLatin1String("v")) return 2;
  // Any other text, an empty one included, reads as both flips.
  return 3;
}

QString get_video_flip_str(int index) {
  switch (index) {
    case 0: return QStringLiteral("n");
    case 1: return QStringLiteral("h");
    case 2: return QStringLiteral("v");
    default: return QStringLiteral("b");
  }
}

bool create_wnd_ctrl_info(bool keep_aspect_ratio) {
  std::string text = "[General]\nKEEP_AR=";
  text += keep_aspect_ratio ? "1\n" : "0\n";
  for (int i = 0; i < kWndCtrlWindows; ++i) {
    text += Key(i, "FLIP") + "=n\n";
    text += Key(i, "ROTATE") + "=0\n";
  }
  // The folder has to exist before the file can be written into it.
  QDir().mkpath(QFileInfo(QString::fromStdString(Wnd_Ctrl_Info::FILE_NAME)).path());
  if (!oxa::WriteFileAtomic(Wnd_Ctrl_Info::FILE_NAME, text)) {
    qWarning().noquote() << "cannot write" << QString::fromStdString(Wnd_Ctrl_Info::FILE_NAME)
                         << strerror(errno);
    return false;
  }
  return true;
}

bool import_wnd_ctrl_info(QList<VIDEO_WINDOW_CONTROL>& list, bool& keep_aspect_ratio) {
  Wnd_Ctrl_Info file;
  if (!Load(&file)) return false;
  keep_aspect_ratio = file.get_ar();
  // A fresh list: importing again must not grow it.
  QList<VIDEO_WINDOW_CONTROL> fresh;
  for (int i = 0; i < kWndCtrlWindows; ++i) fresh.append({i, RotationOf(file, i), FlipOf(file, i)});
  list = fresh;
  return true;
}

bool export_wnd_ctrl_info(const QList<VIDEO_WINDOW_CONTROL>& list, bool keep_aspect_ratio) {
  Wnd_Ctrl_Info file;
  const bool stored = Load(&file);
  bool changed = false;
  // Without a file the stored value counts as false, so KEEP_AR is then set only when the switch
  // is on.
  if (keep_aspect_ratio != (stored && file.get_ar())) {
    file.set_value("KEEP_AR", keep_aspect_ratio ? "1" : "0");
    changed = true;
  }
  // The size test keeps a shorter list from being read past its end; windows beyond it keep their
  // stored keys.
  for (int i = 0; i < kWndCtrlWindows && i < list.size(); ++i) {
    const VIDEO_WINDOW_CONTROL& w = list.at(i);
    if (!stored || w.rotation != RotationOf(file, i)) {
      // Back to degrees: 3 is stored as 270.
      file.set_value(Key(i, "ROTATE"), std::to_string(w.rotation * 90));
      changed = true;
    }
    if (!stored || w.flip != FlipOf(file, i)) {
      file.set_value(Key(i, "FLIP"), get_video_flip_str(w.flip).toStdString());
      changed = true;
    }
  }
  if (!changed) return true;
  // The status library's writer: sorted key=value lines, no section line.
  file.clear_key("[General]");
  QDir().mkpath(QFileInfo(QString::fromStdString(Wnd_Ctrl_Info::FILE_NAME)).path());
  file.save();
  return true;
}
