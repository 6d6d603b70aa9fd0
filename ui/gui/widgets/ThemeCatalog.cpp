/*
 * Holds the lists of theme images and offers ways to get those images into memory before widgets
 * ask for them. themeImageRequests feeds the lists to the style builders and reads the paths back
 * out of the sheets, so its answer follows what the builders write. registerThemeBundles records
 * the folder of each mapped bundle, and bundledPath and bundledSheet turn paths under those
 * folders into resource paths. startImagePaths gives a list that an ImageWarmer can decode on its
 * own thread, and handOver moves the results into QPixmapCache. Bundles have to be registered
 * before paths are asked for, because the path is part of the cache key.
 */
#include "widgets/ThemeCatalog.h"

#include <QDir>
#include <QFileInfo>
#include <QFrame>
#include <QImage>
#include <QImageReader>
#include <QPair>
#include <QPixmap>
#include <QPixmapCache>
#include <QPushButton>
#include <QRegularExpression>
#include <QResource>
#include <QSpinBox>
#include <QWidget>
#include <atomic>
#include <cstdio>
#include <mutex>
#include <thread>
#include <utility>

#include "core/MachineProperties.h"
#include "widgets/GuiTypes.h"
#include "widgets/StyleSheet.h"

namespace theme_catalog {

// Like the other base lists, this ends with nullptr, which is where forEachBase stops; a new entry
// goes before it.
const char* const kPageMenuImages[] = {
    "btn_sys_setting", "btn_sys_network", "btn_sys_date", "btn_sys_account",
    "btn_sys_display", "btn_sys_camera", nullptr,
};
const char* const kToolBarImages[] = {
    "btn_power", "btn_setting", "btn_camsetting", "btn_upgrate", "btn_search",
    "btn_add",   "btn_selectall", "btn_cancel", nullptr,
};
const char* const kStatusButtonImages[] = {
    "btn_selected", "btn_split01",  "btn_split04",  "btn_split09", "btn_split04_1",
    "btn_split2x3", "btn_split3x2", "btn_split08", nullptr,
};
const char* const kPtzImages[] = {"focus_in", "focus_out", "auto_focus", "load_default", nullptr};
// An item without a check mark names the empty base.
const char* const kContextMenuImages[] = {"ic_checked", "ic_uncheck", "", nullptr};
// The empty base is a real entry: forEachBase stops at a null pointer, not at an empty string, so
// the builder still runs once per look with the bare icon folder.
const char* const kColorItemImages[] = {"", nullptr};

// Entries are complete file names with folder and extension, because they reach
// set_frame_border_image with only the theme's folder put in front.
const char* const kFramePictures[] = {
    "background/main_bg.png",
    "background/search_cam_headerbg.png",
    "background/search_cam_bg.png",
    "background/main_voice_bg.png",
    "background/main_voice_bar.png",
    "keyboard/keyboard_bg.png",
    "status/connection_lost.png",
    "status/resolution_error.png",
    "status/codec_error.png",
    "status/video_lost.png",
    "status/msg_logo.png",
    "icon/icon24_web.png",
    "icon/icon24_web_disable.png",
    "icon/icon24_mouse.png",
    "icon/icon24_mouse_disable.png",
    "icon/icon24_HD.png",
    "icon/icon24_HD_disable.png",
    "icon/icon24_SD.png",
    "icon/icon24_SD_disable.png",
    "icon/icon24_joystick.png",
    "icon/volume-muted_24.png",
    "icon/volume-low-zero_24.png",
    "icon/volume-low_24.png",
    "icon/volume-medium_24.png",
    "icon/volume-high_24.png",
    "icon/icon16_checkbox.png",
    "icon/icon16_checkbox_check.png",
    "icon/sta_error.png",
    "icon/sta_alert.png",
    "icon/sta_account.png",
    "icon/sta_account_720P.png",
    "icon/main_voice0.png",
    "icon/main_voice1.png",
    "icon/main_voice2.png",
    "icon/main_voice3.png",
    nullptr,
};
// Files here carry their state suffix, as no builder adds one. ImageWarmer decodes in list order,
// so when it is stopped early the entries near the end are the ones left out.
const char* const kStartImages[] = {
    // The window's frames and the message box's logo.
    "background/main_bg.png", "background/main_voice_bg.png", "background/main_voice_bar.png",
    "background/search_cam_bg.png", "background/search_cam_headerbg.png", "status/msg_logo.png",
    // The tool bar and the buttons of the pages, normal.
    "button/btn_power_normal.png", "button/btn_setting_normal.png", "button/btn_camsetting_normal.png",
    "button/btn_upgrate_normal.png", "button/btn_search_normal.png", "button/btn_add_normal.png",
    "button/btn_selectall_normal.png", "button/btn_cancel_normal.png", "button/btn_selected_normal.png",
    "button/btn_split01_normal.png", "button/btn_split04_normal.png", "button/btn_split09_normal.png",
    "button/btn_split04_1_normal.png", "button/btn_split2x3_normal.png", "button/btn_split3x2_normal.png",
    "button/btn_split08_normal.png",
    // The settings page's menu.
    "button/btn_sys_setting_normal.png", "button/btn_sys_network_normal.png", "button/btn_sys_date_normal.png",
    "button/btn_sys_account_normal.png", "button/btn_sys_display_normal.png", "button/btn_sys_camera_normal.png",
    // The dialogs' bars and arrows.
    "button/btn_normal.png", "button/btn_hover.png", "button/btn_left_sign.png", "button/btn_left_sign_disable.png",
    "button/btn_right_sign.png", "button/btn_right_sign_disable.png",
    // The tool bar's state icons and the volume box.
    "icon/icon24_web.png", "icon/icon24_web_disable.png", "icon/icon24_mouse.png", "icon/icon24_mouse_disable.png",
    "icon/volume-muted_24.png", "icon/volume-low-zero_24.png", "icon/volume-low_24.png",
    "icon/volume-medium_24.png", "icon/volume-high_24.png", "icon/sta_account.png", "icon/main_voice0.png",
    // The PTZ bar.
    "ptz/focus_in.png", "ptz/focus_in_hover.png", "ptz/focus_in_down.png", "ptz/focus_out.png",
    "ptz/focus_out_hover.png", "ptz/focus_out_down.png", "ptz/auto_focus.png", "ptz/auto_focus_hover.png",
    "ptz/auto_focus_down.png", "ptz/load_default.png", "ptz/load_default_hover.png", "ptz/load_default_down.png",
    nullptr,
};

const char* const kStatusIconPrefixes[] = {
    "OSD_LoopPlay", "OSD_PTZ", "OSD_Screenshot", "OSD_Audio", "OSD24_Dewarp", nullptr,
};

// Signs get numbered names because some cannot stand in a file name or a url(): '/' would start a
// folder and ')' would end the url.
const SignImage kKeyboardSigns[] = {
    {'{', "sign01"}, {'}', "sign02"}, {'[', "sign03"}, {']', "sign04"}, {'|', "sign05"},
    {'\\', "sign06"}, {':', "sign07"}, {';', "sign08"}, {'"', "sign09"}, {'\'', "sign10"},
    {'<', "sign11"}, {'>', "sign12"}, {',', "sign13"}, {'.', "sign14"}, {'?', "sign15"},
    {'/', "sign16"}, {'~', "sign17"}, {'`', "sign18"}, {'!', "sign19"}, {'@', "sign20"},
    {'#', "sign21"}, {'$', "sign22"}, {'%', "sign23"}, {'^', "sign24"}, {'&', "sign25"},
    {'*', "sign26"}, {'(', "sign27"}, {')', "sign28"}, {'_', "sign29"}, {'+', "sign30"},
    {'-', "sign31"}, {'=', "sign32"},
};
// The header declares the array without a size, so code outside this source cannot use sizeof or a
// range loop on it and needs this count.
const int kKeyboardSignCount = sizeof(kKeyboardSigns) / sizeof(kKeyboardSigns[0]);

// The codes run from 0x2005 to 0x200F without repeats. An entry using 0x2001 to 0x2004 would not
// be found, since keycapImageBase handles those codes before it searches this table.
const FunctionKeyImage kKeyboardFunctionKeys[] = {
    {0x200F, "share01"}, {0x2007, "share02"}, {0x2008, "share03"}, {0x2009, "share04"},
    {0x200A, "share05"}, {0x200B, "share06"}, {0x200D, "share07"}, {0x2005, "share08"},
    {0x2006, "share081"}, {0x200E, "share09"}, {0x200C, "share10"},
};
const int kKeyboardFunctionKeyCount =
    sizeof(kKeyboardFunctionKeys) / sizeof(kKeyboardFunctionKeys[0]);

namespace {

// For these four codes the character picks the image; for other codes the code alone does.
constexpr unsigned kUpperLetter = 0x2001;
constexpr unsigned kLowerLetter = 0x2002;
constexpr unsigned kDigit = 0x2003;
constexpr unsigned kSign = 0x2004;

const eObjControlStatus kLooks[] = {CONTROL_NORMAL, CONTROL_HOVER, CONTROL_FOCUSED,
                                    CONTROL_DISABLED};

// Adds each url() path of a sheet to the list once, in the order first seen. The capture ends at
// the first ')', so "url(/a/b.png)" gives "/a/b.png", and a path containing ')' would be cut
// short.
void collectUrls(const QString& sheet, QStringList* out) {
  static const QRegularExpression url(QStringLiteral("url\\(([^)]*)\\)"));
  auto it = url.globalMatch(sheet);
  while (it.hasNext()) {
    const QString path = it.next().captured(1);
    if (!out->contains(path)) out->append(path);
  }
}

template <typename F>
void forEachBase(const char* const* bases, F f) {
  // Tests the pointer, not the text, so "" is passed on; a list without its nullptr would be read
  // past its end.
  for (const char* const* b = bases; *b; ++b) f(QString::fromLatin1(*b));
}

}  // namespace

// Lower 'a' gives "keyboard/keyboard_a", upper 'A' gives "keyboard/keyboard_a1", digit '7' gives
// "keyboard/keyboard_7", and code 0x2005 gives "keyboard/share/keyboard_share08". The builder adds
// the rest of the file name.
QString keycapImageBase(unsigned code, QChar character) {
  switch (code) {
    case kLowerLetter:
    case kDigit:
      return QStringLiteral("keyboard/keyboard_") + character;
    case kUpperLetter:
      // The trailing '1' tells the capital from the small letter, so the two names differ by more
      // than case.
      return QStringLiteral("keyboard/keyboard_") + character.toLower() + QLatin1Char('1');
    case kSign:
      for (const SignImage& s : kKeyboardSigns) {
        if (QLatin1Char(s.sign) == character) {
          return QStringLiteral("keyboard/sign/keyboard_") + QLatin1String(s.name);
        }
      }
      // An unlisted sign yields the prefix without a name rather than an empty string, so callers
      // cannot detect it with isEmpty().
      return QStringLiteral("keyboard/sign/keyboard_");
    default:
      for (const FunctionKeyImage& f : kKeyboardFunctionKeys) {
        if (f.code == code) return QStringLiteral("keyboard/share/keyboard_") + QLatin1String(f.name);
      }
      return QStringLiteral("keyboard/share/keyboard_");
  }
}

// Runs the real builders on scratch widgets that are never shown, so it needs a QApplication and
// the GUI thread. The result holds for the Machine settings at the time of the call; another theme
// or resolution needs another call.
QStringList themeImageRequests() {
  QStringList urls;
  QPushButton button;
  QFrame frame;
  QSpinBox spin;
  const QString root = Machine.image_path;
  const QString buttons = root + QLatin1String(kImageButtonFolder);
  const QString icons = root + QLatin1String(kImageIconFolder);
  const QString ptz = root + QLatin1String(kImagePtzFolder);

  for (eObjControlStatus look : kLooks) {
    forEachBase(kPageMenuImages, [&](const QString& b) {
      set_menu_button_style(&button, buttons + b, look, TEXT_ALIGN_LEFT);
      collectUrls(button.styleSheet(), &urls);
    });
    forEachBase(kToolBarImages, [&](const QString& b) {
      set_tool_button_style(&button, buttons + b, look);
      collectUrls(button.styleSheet(), &urls);
    });
    forEachBase(kStatusButtonImages, [&](const QString& b) {
      // The on state is a separate argument of this builder, so each look is asked for twice.
      for (bool on : {false, true}) {
        set_status_button_style(&button, buttons + b, look, on);
        collectUrls(button.styleSheet(), &urls);
      }
    });
    forEachBase(kContextMenuImages, [&](const QString& b) {
      set_context_menu_button_style(&button, icons + b, look, TEXT_ALIGN_LEFT);
      collectUrls(button.styleSheet(), &urls);
    });
    forEachBase(kColorItemImages, [&](const QString& b) {
      set_color_button_style(&button, icons + b, look);
      collectUrls(button.styleSheet(), &urls);
    });
    set_dialog_button_style(&button, look);
    collectUrls(button.styleSheet(), &urls);
  }
  // The PTZ builder takes no look, so one call per base is enough and it stays outside the loop
  // over looks.
  forEachBase(kPtzImages, [&](const QString& b) {
    set_ptz_button_style(&button, ptz + b);
    collectUrls(button.styleSheet(), &urls);
  });
  for (bool enabled : {true, false}) {
    set_right_button_style(&button, enabled);
    collectUrls(button.styleSheet(), &urls);
    set_left_button_style(&button, enabled);
    collectUrls(button.styleSheet(), &urls);
    // The flag means focused for the spin box, not enabled; the loop merely supplies both values.
    set_spinbox_style(&spin, enabled);
    collectUrls(spin.styleSheet(), &urls);
  }

  // Collects 52 letters, 10 digits, 32 signs and 11 function keys: 105 keycaps, each drawn with
  // and without focus, so 210 builder calls.
  QList<QPair<unsigned, QChar>> keycaps;
  for (char c = 'a'; c <= 'z'; ++c) {
    keycaps.append({kLowerLetter, QLatin1Char(c)});
    keycaps.append({kUpperLetter, QLatin1Char(static_cast<char>(c - 'a' + 'A'))});
  }
  for (char c = '0'; c <= '9'; ++c) keycaps.append({kDigit, QLatin1Char(c)});
  for (const SignImage& s : kKeyboardSigns) keycaps.append({kSign, QLatin1Char(s.sign)});
  // The blank is a filler: keycapImageBase ignores the character for these codes.
  for (const FunctionKeyImage& f : kKeyboardFunctionKeys) keycaps.append({f.code, QLatin1Char(' ')});
  for (const auto& k : keycaps) {
    for (bool focused : {false, true}) {
      set_key_cap_style(&button, root + keycapImageBase(k.first, k.second), focused);
      collectUrls(button.styleSheet(), &urls);
    }
  }

  auto picture = [&](const QString& rel) {
    set_frame_border_image(&frame, root + rel);
    collectUrls(frame.styleSheet(), &urls);
  };
  forEachBase(kFramePictures, picture);
  forEachBase(kStatusIconPrefixes, [&](const QString& b) {
    // "OSD_PTZ" becomes "icon/OSD_PTZ.png", "icon/OSD_PTZ_use.png" and "icon/OSD_PTZ_error.png".
    for (const char* suffix : {".png", "_use.png", "_error.png"}) {
      picture(QLatin1String(kImageIconFolder) + b + QLatin1String(suffix));
    }
  });
  for (int frameNumber = 1; frameNumber <= 17; ++frameNumber) {
    // The number is padded to two digits: 1 gives "loading/line01.png", 17 gives
    // "loading/line17.png".
    picture(QStringLiteral("loading/line%1.png").arg(frameNumber, 2, 10, QLatin1Char('0')));
  }
  return urls;
}

void installImageCache() {
  // One theme's images decoded at 32 bits: about 21 MiB with both size sets.
  constexpr int kThemeImagesKb = 32 * 1024;
  // The limit is in kilobytes, so this is 32 MiB. It is only ever raised; a larger limit set
  // elsewhere stays.
  if (QPixmapCache::cacheLimit() < kThemeImagesKb) QPixmapCache::setCacheLimit(kThemeImagesKb);
}

namespace {
// The folders of the mapped bundles, "<root><theme>/".
QStringList& bundledFolders() {
  // Built on first use and shared by the functions below. Only registerThemeBundles adds to it,
  // and no lock guards it, so registration must not overlap with look-ups on another thread.
  static QStringList folders;
  return folders;
}
}  // namespace

int registerThemeBundles() {
  const QString root = QLatin1String(kThemeImageRoot);
  const QStringList files = QDir(root).entryList({QStringLiteral("*.rcc")}, QDir::Files, QDir::Name);
  for (const QString& file : files) {
    // Dropping the four characters of ".rcc" turns "light_orange.rcc" into "<root>light_orange/",
    // the folder the same images would have on disk.
    const QString folder = root + file.chopped(4) + QLatin1Char('/');
    // A repeated call skips bundles already mapped, and the return value counts all mapped so far,
    // not just the new ones.
    if (bundledFolders().contains(folder)) continue;
    // With the folder as map root, a bundled file's resource path is ':' plus its disk path, which
    // is what lets bundledPath and bundledSheet work by adding one character.
    if (QResource::registerResource(root + file, folder)) {
      bundledFolders().append(folder);
    } else {
      std::printf("[theme] %s is not a resource bundle: its images are read from %s\n",
                  qPrintable(root + file), qPrintable(folder));
    }
  }
  return bundledFolders().size();
}

// Recorded folders end in '/', so a theme whose name merely begins with another theme's name does
// not match. A path under no mapped folder comes back as it was.
QString bundledPath(const QString& path) {
  for (const QString& folder : bundledFolders())
    if (path.startsWith(folder)) return QLatin1Char(':') + path;
  return path;
}

// Call after registerThemeBundles: earlier, these would be disk paths, and images cached under
// them would not be found by a widget asking for the bundle's copy.
QStringList startImagePaths() {
  QStringList paths;
  forEachBase(kStartImages, [&](const QString& rel) { paths << bundledPath(Machine.image_path + rel); });
  return paths;
}

namespace {

// A number as QPixmap::load writes it into its key.
template <typename T>
void appendKeyHex(QString* key, T value) {
  // A uint 0x1234 on a little-endian machine lies in memory as 34 12 00 00 and is written
  // "43210000". The type fixes the length: two digits per byte, leading zeros kept.
  static const char kHex[] = "0123456789abcdef";
  const unsigned char* bytes = reinterpret_cast<const unsigned char*>(&value);
  for (size_t i = 0; i < sizeof(T); ++i) {
    *key += QLatin1Char(kHex[bytes[i] & 0xf]);
    *key += QLatin1Char(kHex[bytes[i] >> 4]);
  }
}

}  // namespace

// Must match Qt's own key character for character, or the cached image is simply never found. A
// file whose time or size changes gets a new key, so its old image is not reused.
QString pixmapLoadKey(const QString& path) {
  const QFileInfo info(path);
  QString key = QLatin1String("qt_pixmap") + info.absoluteFilePath();
  // The explicit types set the digit counts: 8 for the time, 16 for the size and 8 for the pixmap
  // type, 32 characters after the path.
  appendKeyHex<uint>(&key, static_cast<uint>(info.lastModified().toSecsSinceEpoch()));
  appendKeyHex<quint64>(&key, static_cast<quint64>(info.size()));
  appendKeyHex<uint>(&key, 0u);  // a pixmap, not a bitmap
  return key;
}

// Shared by the owner and the decoding thread, which holds a plain pointer to it; it must
// therefore outlive the thread, and both ways of ending join first.
struct ImageWarmer::State {
  std::atomic<bool> stop{false};
  // Set only when the loop reaches the end of the paths; a run cut short by stop leaves it false.
  std::atomic<bool> all{false};
  std::mutex mutex;
  QList<QPair<QString, QImage>> decoded;  // under mutex
  std::thread thread;
};

// Decoding starts at once. The thread has its own copy of the paths, so the caller's list may go
// away. It makes QImages only, since QPixmaps belong on the GUI thread.
ImageWarmer::ImageWarmer(const QStringList& paths) : state_(new State) {
  State* st = state_.get();
  st->thread = std::thread([st, paths] {
    for (const QString& path : paths) {
      // Checked between images, so whoever stops the thread waits for one decode at most.
      if (st->stop) return;
      QImageReader reader(path);
      QImage image = reader.read();
      // An unreadable file is skipped but does not keep decodedAll from turning true.
      if (image.isNull()) continue;
      // As the raster pixmap converts an image with alpha for painting.
      if (image.hasAlphaChannel()) image = std::move(image).convertToFormat(QImage::Format_ARGB32_Premultiplied);
      // Taken only for the append, after the slow decoding is done.
      std::lock_guard<std::mutex> hold(st->mutex);
      st->decoded.append({path, std::move(image)});
    }
    st->all = true;
  });
}

// Can be polled from another thread without waiting. True means decoding is over, not that the
// images are in the cache.
bool ImageWarmer::decodedAll() const { return state_->all; }

ImageWarmer::~ImageWarmer() {
  state_->stop = true;
  // Destroying a std::thread that is still joinable ends the program. After handOver the thread is
  // already joined and this does nothing; without handOver the decoded images are discarded.
  if (state_->thread.joinable()) state_->thread.join();
}

// Once the thread is joined nobody else touches the list, so it is read without the mutex. A
// second call finds it empty and returns 0.
int ImageWarmer::handOver() {
  state_->stop = true;
  if (state_->thread.joinable()) state_->thread.join();
  int cached = 0;
  for (auto& d : state_->decoded) {
    const QString key = pixmapLoadKey(d.first);
    QPixmap found;
    // An image that a widget has loaded meanwhile stays as it is and is not counted.
    if (QPixmapCache::find(key, &found)) continue;
    QPixmapCache::insert(key, QPixmap::fromImage(std::move(d.second)));
    ++cached;
  }
  state_->decoded.clear();
  return cached;
}

QString bundledSheet(const QString& sheet) {
  if (bundledFolders().isEmpty()) return sheet;
  QString out = sheet;
  for (const QString& folder : bundledFolders()) {
    // Matching "url(" together with the folder leaves the same text elsewhere in the sheet alone.
    // A rewritten "url(:" no longer matches, so passing a sheet through twice changes nothing
    // more.
    out.replace(QLatin1String("url(") + folder, QLatin1String("url(:") + folder);
  }
  return out;
}

}  // namespace theme_catalog
