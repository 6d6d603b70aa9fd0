#pragma once
// Every theme image and language key the GUI asks for. Widgets take their
// image bases and language keys from here, so the image generator and the
// tests see the same names the code uses.

#include <QString>
#include <QStringList>
#include <memory>

namespace theme_catalog {

// Image bases by the builder that draws them; folders are inside the theme's
// image folder.
extern const char* const kPageMenuImages[];     // set_menu_button_style, "button/"
extern const char* const kToolBarImages[];      // set_tool_button_style, "button/"
extern const char* const kStatusButtonImages[]; // set_status_button_style, "button/"
extern const char* const kPtzImages[];          // set_ptz_button_style, "ptz/"
extern const char* const kContextMenuImages[];  // set_context_menu_button_style, "icon/"
extern const char* const kColorItemImages[];    // set_color_button_style, "icon/"
// Pictures shown whole (set_frame_border_image and icon frames), by their
// path inside the theme's image folder.
extern const char* const kFramePictures[];
// The status icons of a video tile: base, base + "_use", base + "_error".
extern const char* const kStatusIconPrefixes[];

// The keyboard's image names: the function keycaps' names and, for each
// sign the keyboard offers, its name.
struct SignImage {
  char sign;
  const char* name;
};
extern const SignImage kKeyboardSigns[];
extern const int kKeyboardSignCount;
struct FunctionKeyImage {
  unsigned code;
  const char* name;
};
extern const FunctionKeyImage kKeyboardFunctionKeys[];
extern const int kKeyboardFunctionKeyCount;

// The keycap image base for a keycap, inside the theme's image folder
// ("keyboard/keyboard_a", "keyboard/sign/keyboard_sign01", ...).
QString keycapImageBase(unsigned code, QChar character);

// The image files the style builders name for the theme, resolution and
// image folder now in Machine, for every base above and every look: each as
// the path the sheet names (absolute, under Machine.image_path).
QStringList themeImageRequests();

// The images the main window's start loads before its first paint (frames,
// tool bar with its state icons in every state a start can find, page and
// dialog buttons, the PTZ bar), by their path inside the theme's image
// folder; and each as the path a sheet of the current theme names.
extern const char* const kStartImages[];
QStringList startImagePaths();

// The key under which QPixmap::load files an image it read in QPixmapCache
// (Qt 5.15): "qt_pixmap", the absolute path, then the file's modification
// time in seconds, its size and the pixmap type, each number written byte by
// byte in memory order, low nibble first.
QString pixmapLoadKey(const QString& path);

// Decodes images on a thread of its own while the thread that made it waits
// for something else (the start's network programs); handOver() puts what
// was decoded into the pixmap cache under the keys QPixmap::load looks for,
// so the widgets built afterwards find each image there instead of reading
// it. Each image is what QPixmap::load would make of the file (same reader,
// same conversion); one not decoded by then is read as before.
class ImageWarmer {
 public:
  explicit ImageWarmer(const QStringList& paths);
  ~ImageWarmer();
  ImageWarmer(const ImageWarmer&) = delete;
  ImageWarmer& operator=(const ImageWarmer&) = delete;
  // Every path has been read (or found unreadable).
  bool decodedAll() const;
  // On the GUI thread: stops the decoding (the image under way is finished)
  // and caches what was decoded; returns how many.
  int handOver();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// Style sheets load their images through QPixmapCache, keyed by file: sizes
// it to hold every decoded image of one theme, so each image is read and
// decoded once and shared by every control that names it. Call once after
// QApplication.
void installImageCache();

// Maps every theme bundle found in the image root (<root><theme>.rcc, drawn
// with the theme folders at build time) at ":<root><theme>/"; returns how
// many. Call once after QApplication.
int registerThemeBundles();
// The sheet with each url() of an image of a mapped theme turned to the
// bundle's copy: read from memory, with no look-up on disk. Unchanged when
// no bundle is mapped.
QString bundledSheet(const QString& sheet);
// The same for one image path.
QString bundledPath(const QString& path);

}  // namespace theme_catalog
