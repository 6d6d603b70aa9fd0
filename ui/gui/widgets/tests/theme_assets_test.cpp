// The product data in the staged box image: every theme image the style
// builders can name and every language key the GUI's sources read.

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QFrame>
#include <QImage>
#include <QMap>
#include <QPixmap>
#include <QPixmapCache>
#include <QRegularExpression>
#include <QSet>
#include <QTest>

#include "INIUtility.h"
#include "core/MachineProperties.h"
#include "gui_test_support.h"
#include "widgets/StyleSheet.h"
#include "widgets/ThemeCatalog.h"

namespace {

const char* const kThemes[] = {"light_orange", "gray_blue"};
const char* const kResolutions[] = {"HD 1080P", "HD 720P"};

TEST(ThemeImages, EveryImageTheBuildersNameExists) {
  for (const char* theme : kThemes) {
    for (const char* resolution : kResolutions) {
      gui_test::UseTheme(QLatin1String(theme), QLatin1String(resolution));
      const QStringList requests = theme_catalog::themeImageRequests();
      EXPECT_GT(requests.size(), 300) << theme << " " << resolution;
      int missing = 0;
      for (const QString& path : requests) {
        EXPECT_TRUE(path.startsWith(Machine.image_path)) << path.toStdString();
        QImage image(path);
        if (image.isNull()) {
          ADD_FAILURE() << "missing or unreadable: " << path.toStdString();
          if (++missing > 20) return;
        }
      }
    }
  }
}

// Style sheets load their images through QPixmapCache: with the cache the
// gui installs, every image of a theme (both size sets) is decoded once and
// the next control that names it gets the same pixmap.
TEST(ThemeImages, EachImageOfAThemeIsDecodedOnce) {
  theme_catalog::installImageCache();
  for (const char* theme : kThemes) {
    SCOPED_TRACE(theme);
    QPixmapCache::clear();
    QStringList paths;
    for (const char* resolution : kResolutions) {
      gui_test::UseTheme(QLatin1String(theme), QLatin1String(resolution));
      for (const QString& path : theme_catalog::themeImageRequests())
        if (!paths.contains(path)) paths.append(path);
    }
    QList<QPixmap> first;
    for (const QString& path : paths) first.append(QPixmap(path));
    int reloaded = 0;
    for (int i = 0; i < paths.size(); ++i) {
      if (QPixmap(paths[i]).cacheKey() != first[i].cacheKey() && ++reloaded <= 5)
        ADD_FAILURE() << "decoded again: " << paths[i].toStdString();
    }
    EXPECT_EQ(reloaded, 0) << "of " << paths.size();
  }
}

// The start's images decoded on a thread of their own: each one handed over
// is in the pixmap cache under the key QPixmap::load looks for (a load finds
// it and reads nothing) and is the image a load of the file makes; handed
// over early, the rest load as before. Files and bundles alike.
TEST(ThemeImages, WarmedStartImagesAreTheOnesALoadFinds) {
  theme_catalog::installImageCache();
  for (bool bundles : {false, true}) {
    if (bundles) {
      ASSERT_EQ(theme_catalog::registerThemeBundles(), 2);
    }
    for (const char* theme : kThemes) {
      for (bool whole : {true, false}) {
        SCOPED_TRACE(std::string(theme) + (bundles ? ", bundles" : ", files") + (whole ? ", whole" : ", early"));
        gui_test::UseTheme(QLatin1String(theme), QStringLiteral("HD 1080P"));
        const QStringList paths = theme_catalog::startImagePaths();
        ASSERT_GT(paths.size(), 40);
        // What loads of their own make of the files.
        QPixmapCache::clear();
        QList<QImage> want;
        for (const QString& path : paths) {
          want.append(QPixmap(path).toImage());
          EXPECT_FALSE(want.last().isNull()) << "no image: " << path.toStdString();
        }
        QPixmapCache::clear();
        int handed = 0;
        {
          theme_catalog::ImageWarmer warmer(paths);
          if (whole) {
            ASSERT_TRUE(QTest::qWaitFor([&] { return warmer.decodedAll(); }, 60000));
          }
          handed = warmer.handOver();
        }
        if (whole) {
          EXPECT_EQ(handed, paths.size());
        }
        int cached = 0;
        for (int i = 0; i < paths.size(); ++i) {
          QPixmap warmed;
          const bool found = QPixmapCache::find(theme_catalog::pixmapLoadKey(paths[i]), &warmed);
          cached += found;
          const QPixmap loaded(paths[i]);
          if (found) {
            EXPECT_EQ(loaded.cacheKey(), warmed.cacheKey()) << "read again: " << paths[i].toStdString();
          }
          EXPECT_EQ(loaded.toImage(), want[i]) << paths[i].toStdString();
        }
        EXPECT_EQ(cached, handed);
      }
    }
  }
}

// The staged box image carries each theme also as a bundle: mapped, every
// image the builders can name reads from it as from its file, and the style
// sheets name the bundle's copy.
TEST(ThemeImages, BundlesHoldEveryImageAndSheetsNameThem) {
  ASSERT_EQ(theme_catalog::registerThemeBundles(), 2);
  for (const char* theme : kThemes) {
    for (const char* resolution : kResolutions) {
      SCOPED_TRACE(std::string(theme) + " " + resolution);
      gui_test::UseTheme(QLatin1String(theme), QLatin1String(resolution));
      int wrong = 0;
      for (QString path : theme_catalog::themeImageRequests()) {
        ASSERT_TRUE(path.startsWith(QLatin1String(":/opt/box/images/"))) << path.toStdString();
        path.remove(0, 1);
        const QImage bundled(QLatin1Char(':') + path);
        if (bundled.isNull() || bundled != QImage(path)) {
          if (++wrong <= 5) ADD_FAILURE() << "not the file's image: " << path.toStdString();
        }
      }
      EXPECT_EQ(wrong, 0);
    }
  }
  // Only the themes' own folders are turned to the bundle.
  const struct {
    const char* sheet;
    const char* want;
  } cases[] = {
      {"QFrame { border-image: url(/opt/box/images/gray_blue/a.png); }",
       "QFrame { border-image: url(:/opt/box/images/gray_blue/a.png); }"},
      {"a { background: url(/opt/box/images/light_orange/b/c.png) } d { border-image: "
       "url(/opt/box/images/gray_blue/e.png) }",
       "a { background: url(:/opt/box/images/light_orange/b/c.png) } d { border-image: "
       "url(:/opt/box/images/gray_blue/e.png) }"},
      {"QFrame { border-image: url(/opt/box/images/button.png); }",
       "QFrame { border-image: url(/opt/box/images/button.png); }"},
      {"QFrame { background-image: url(:none); }", "QFrame { background-image: url(:none); }"},
      {"QLabel { color: #000000; }", "QLabel { color: #000000; }"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(theme_catalog::bundledSheet(QLatin1String(c.sheet)), QLatin1String(c.want));
  }
  gui_test::UseTheme(QStringLiteral("gray_blue"), QStringLiteral("HD 1080P"));
  QFrame frame;
  set_frame_border_image(&frame, Machine.image_path + QStringLiteral("status/msg_logo.png"));
  EXPECT_EQ(frame.styleSheet(),
            QStringLiteral("QFrame { border-image: url(:/opt/box/images/gray_blue/status/msg_logo.png); }"));
}

TEST(ThemeImages, NamesFollowTheRules) {
  // A few names by the rules of the builders, at each size set.
  const struct {
    const char* resolution;
    const char* rel;
  } cases[] = {
      {"HD 720P", "button/btn_sys_setting_720P_down.png"},
      {"HD 720P", "icon/ic_checked_720P_hover.png"},
      {"HD 1080P", "button/btn_sys_account_normal.png"},
      {"HD 1080P", "icon/ic_uncheck_normal.png"},
      {"HD 1080P", "button/btn_power_hover.png"},
      {"HD 1080P", "button/btn_split04_1_down.png"},
      {"HD 1080P", "button/btn_hover.png"},
      {"HD 1080P", "button/btn_right_sign_disable.png"},
      {"HD 1080P", "ptz/focus_in.png"},
      {"HD 1080P", "ptz/load_default_down.png"},
      {"HD 1080P", "keyboard/keyboard_q1_disable.png"},
      {"HD 1080P", "keyboard/sign/keyboard_sign32_down.png"},
      {"HD 1080P", "keyboard/share/keyboard_share081_normal.png"},
      {"HD 1080P", "keyboard/keyboard_bg.png"},
      {"HD 1080P", "icon/OSD_PTZ_error.png"},
      {"HD 1080P", "loading/line17.png"},
      {"HD 1080P", "status/msg_logo.png"},
  };
  for (const auto& c : cases) {
    gui_test::UseTheme(QStringLiteral("gray_blue"), QLatin1String(c.resolution));
    const QStringList requests = theme_catalog::themeImageRequests();
    const QString path = Machine.image_path + QLatin1String(c.rel);
    EXPECT_TRUE(requests.contains(path)) << c.rel;
    EXPECT_TRUE(QFileInfo::exists(path)) << c.rel;
  }
  EXPECT_EQ(theme_catalog::keycapImageBase(0x2001, QLatin1Char('Q')),
            QStringLiteral("keyboard/keyboard_q1"));
  EXPECT_EQ(theme_catalog::keycapImageBase(0x2004, QLatin1Char('{')),
            QStringLiteral("keyboard/sign/keyboard_sign01"));
  EXPECT_EQ(theme_catalog::keycapImageBase(0x200C, QLatin1Char(' ')),
            QStringLiteral("keyboard/share/keyboard_share10"));
  EXPECT_EQ(theme_catalog::keycapImageBase(0x2099, QLatin1Char(' ')),
            QStringLiteral("keyboard/share/keyboard_"));
}

// The looks of a control differ visibly, and so do the two themes.
TEST(ThemeImages, LooksAndThemesDiffer) {
  const char* const bases[] = {"button/btn_power", "button/btn_split09",
                               "keyboard/keyboard_a", "keyboard/share/keyboard_share09"};
  for (const char* base : bases) {
    QList<QImage> looks;
    for (const char* look : {"_normal", "_hover", "_down", "_disable"}) {
      const QString path = QStringLiteral("/opt/box/images/gray_blue/") + QLatin1String(base) +
                           QLatin1String(look) + QStringLiteral(".png");
      QImage image(path);
      if (image.isNull() && QString(QLatin1String(look)) == QLatin1String("_disable")) continue;
      ASSERT_FALSE(image.isNull()) << path.toStdString();
      looks << image;
    }
    for (int i = 0; i < looks.size(); ++i)
      for (int j = i + 1; j < looks.size(); ++j) EXPECT_NE(looks[i], looks[j]) << base << i << j;
    const QImage orange(QStringLiteral("/opt/box/images/light_orange/") + QLatin1String(base) +
                        QStringLiteral("_down.png"));
    const QImage grey(QStringLiteral("/opt/box/images/gray_blue/") + QLatin1String(base) +
                      QStringLiteral("_down.png"));
    EXPECT_NE(orange, grey) << base;
  }
  // The page-menu icons come in a smaller set for 720P screens.
  const QImage large(QStringLiteral("/opt/box/images/gray_blue/button/btn_sys_date_normal.png"));
  const QImage small(QStringLiteral("/opt/box/images/gray_blue/button/btn_sys_date_720P_normal.png"));
  ASSERT_FALSE(large.isNull());
  ASSERT_FALSE(small.isNull());
  EXPECT_LT(small.width(), large.width());
}

// The language keys a source names, in the forms of widgets/LanguageText.h:
// languageKey("Key") and getStringValueByKey(QStringLiteral("Key")) (or
// QLatin1String). Any other read of the file (a key the scan cannot see)
// goes to unseen. languageText takes LanguageKey values, which only
// languageKey of a constant text makes, for a key english.ini has a text
// for: anything else does not compile (the language-key guard checks),
// however languageKey is spelt; here languageKey of anything but a literal
// goes to unseen too.
struct KeyScan {
  QSet<QString> keys;
  QStringList unseen;
};

// The source without its comments; string and character literals stay.
QString WithoutComments(const QString& source) {
  QString out;
  const int n = source.size();
  for (int i = 0; i < n;) {
    const QChar c = source.at(i);
    if (c == QLatin1Char('"') || c == QLatin1Char('\'')) {
      int j = i + 1;
      while (j < n && source.at(j) != c) j += source.at(j) == QLatin1Char('\\') ? 2 : 1;
      out += source.mid(i, j + 1 - i);
      i = j + 1;
    } else if (source.midRef(i, 2) == QLatin1String("//")) {
      const int end = source.indexOf(QLatin1Char('\n'), i);
      i = end < 0 ? n : end;
    } else if (source.midRef(i, 2) == QLatin1String("/*")) {
      const int end = source.indexOf(QLatin1String("*/"), i + 2);
      i = end < 0 ? n : end + 2;
    } else {
      out += c;
      ++i;
    }
  }
  return out;
}

void ScanKeys(const QString& name, const QString& source, KeyScan* scan) {
  static const QRegularExpression forms[] = {
      QRegularExpression(QString::fromLatin1(R"x(\blanguageKey\s*\(\s*"([^"]*)"\s*\))x")),
      QRegularExpression(QString::fromLatin1(
          R"x(\bgetStringValueByKey\(\s*(?:QStringLiteral|QLatin1String)\(\s*"([^"]*)"\s*\)\s*\))x")),
  };
  static const QRegularExpression anyRead(QString::fromLatin1(R"x(\bgetStringValueByKey\()x"));
  static const QRegularExpression anyKey(QString::fromLatin1(R"x(\blanguageKey\s*\()x"));
  // The literal operator behind languageKey, named by hand, takes any text.
  static const QRegularExpression byHand(QString::fromLatin1(R"x(_languageKey\b)x"));
  const QString code = WithoutComments(source);
  for (const QRegularExpression& form : forms)
    for (auto it = form.globalMatch(code); it.hasNext();) scan->keys.insert(it.next().captured(1));
  const int reads = code.count(anyRead);
  const int literal = code.count(forms[1]);
  if (reads > literal)
    scan->unseen << QStringLiteral("%1: %2 read(s) of a key the scan cannot see").arg(name).arg(reads - literal);
  const int made = code.count(anyKey);
  const int literalKeys = code.count(forms[0]);
  if (made > literalKeys)
    scan->unseen << QStringLiteral("%1: %2 key(s) made of other than a literal").arg(name).arg(made - literalKeys);
  if (const int hand = code.count(byHand))
    scan->unseen << QStringLiteral("%1: %2 key(s) made by the literal operator's name").arg(name).arg(hand);
}

// Every source of the GUI program (not its tests or build tools); the one
// reader of keys held in tables is the text helper itself.
KeyScan ScanGuiSources() {
  KeyScan scan;
  const QString root = QString::fromLocal8Bit(qgetenv("OXA_SOURCE_DIR")) + QStringLiteral("/ui/gui");
  QDirIterator it(root, {QStringLiteral("*.cpp"), QStringLiteral("*.h")}, QDir::Files, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString path = it.next();
    const QString name = path.mid(root.size() + 1);
    if (name.contains(QLatin1String("tests/")) || name.startsWith(QLatin1String("tools/")) ||
        name.startsWith(QLatin1String("widgets/LanguageText.")))
      continue;
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << path.toStdString();
    ScanKeys(name, QString::fromUtf8(f.readAll()), &scan);
  }
  return scan;
}

// The keys of the list english.ini lacks or leaves blank.
QStringList KeysWithoutText(const QSet<QString>& keys) {
  INIUtility ini(languageFilePath(QStringLiteral("English")));
  QStringList missing;
  for (const QString& key : keys)
    if (ini.getStringValueByKey(key).trimmed().isEmpty()) missing << key;
  return missing;
}

// The scan and the check find what a change to the code can get wrong.
TEST(LanguageFile, KeyScanCatchesUnseenReadsAndMissingTexts) {
  struct Case {
    const char* what;
    const char* source;
    QStringList keys;
    bool unseen;
    QStringList withoutText;
  } cases[] = {
      {"helper", R"x(t = languageText(ini, languageKey("Btn_Yes"));)x", {QStringLiteral("Btn_Yes")}, false, {}},
      {"a space before the parenthesis", R"x(t = languageText(ini, languageKey ( "Btn_Yes" ));)x",
       {QStringLiteral("Btn_Yes")}, false, {}},
      {"table", R"x(const char* k[] = {languageKey("Btn_No"), languageKey("Menu_Edit")};)x",
       {QStringLiteral("Btn_No"), QStringLiteral("Menu_Edit")}, false, {}},
      {"direct",
       R"x(a(ini->getStringValueByKey(QStringLiteral("Date"))); b(ini->getStringValueByKey(QLatin1String("Time")));)x",
       {QStringLiteral("Date"), QStringLiteral("Time")}, false, {}},
      {"a key english.ini lacks", R"x(t = languageText(language, languageKey("Msg_NoSuchText"));)x",
       {QStringLiteral("Msg_NoSuchText")}, false, {QStringLiteral("Msg_NoSuchText")}},
      {"a key from a table without its mark",
       R"x(for (auto k : kKeys) t = ini->getStringValueByKey(QLatin1String(k));)x",
       {}, true, {}},
      {"a key made at run time", R"x(t = ini->getStringValueByKey(QStringLiteral("Msg_") + name);)x", {}, true, {}},
      {"a key made of a named text", R"x(static const char k[] = "Msg_Hidden"; t = languageText(ini, languageKey(k));)x",
       {}, true, {}},
      {"a key made by the operator's name", R"x(t = languageText(ini, operator""_languageKey(made, 0));)x", {}, true,
       {}},
      {"commented out", "// languageText(ini, languageKey(\"Msg_Gone\"));\n/* languageKey(\"Msg_Gone2\") */ s = \"//\";",
       {}, false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    KeyScan scan;
    ScanKeys(QStringLiteral("case.cpp"), QString::fromUtf8(c.source), &scan);
    QStringList keys = scan.keys.values();
    keys.sort();
    EXPECT_EQ(keys, c.keys);
    EXPECT_EQ(!scan.unseen.isEmpty(), c.unseen);
    EXPECT_EQ(KeysWithoutText(scan.keys), c.withoutText);
  }
}

// Every key the code reads, listed from the sources, has its English text.
TEST(LanguageFile, EveryKeyTheGuiReadsHasAText) {
  const QString path = languageFilePath(QStringLiteral("English"));
  ASSERT_TRUE(QFileInfo::exists(path)) << path.toStdString();
  const KeyScan scan = ScanGuiSources();
  for (const QString& line : scan.unseen) ADD_FAILURE() << line.toStdString();
  EXPECT_GT(scan.keys.size(), 90);
  // One key of each form and of the error messages.
  for (const char* key : {"Date_NTPServer", "Btn_Reboot", "Msg_Rebooting", "Msg_CameraListOverFlow"})
    EXPECT_TRUE(scan.keys.contains(QLatin1String(key))) << key;
  for (const QString& key : KeysWithoutText(scan.keys)) ADD_FAILURE() << "no text: " << key.toStdString();
  INIUtility ini(path);
  EXPECT_EQ(ini.getStringValueByKey(QStringLiteral("Camera_SingleStream_Low")),
            QStringLiteral("Single Stream (save bandwidth)"));
}

// The key=value lines of a language file as written, in order.
QList<QPair<QString, QString>> RawLines(const QString& path) {
  QList<QPair<QString, QString>> lines;
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return lines;
  const QByteArray bytes = f.readAll();
  const QString text = QString::fromUtf8(bytes);
  EXPECT_EQ(text.toUtf8(), bytes) << path.toStdString() << ": not UTF-8";
  for (const QString& line : text.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
    const int eq = line.indexOf(QLatin1Char('='));
    EXPECT_GT(eq, 0) << path.toStdString() << ": " << line.toStdString();
    if (eq > 0) lines.append({line.left(eq), line.mid(eq + 1)});
  }
  return lines;
}

// Every language the System page offers has its file, with exactly the keys
// english.ini has, each with a text the reader gives back as written.
TEST(LanguageFile, EveryLanguageHasExactlyTheEnglishKeys) {
  const QList<QPair<QString, QString>> english = RawLines(languageFilePath(QStringLiteral("English")));
  QStringList englishKeys;
  for (const auto& line : english) englishKeys << line.first;
  ASSERT_GT(englishKeys.size(), 150);
  const QStringList languages = languageNames();
  ASSERT_EQ(languages.size(), 11);
  for (const QString& language : languages) {
    const QString path = languageFilePath(language);
    SCOPED_TRACE(path.toStdString());
    ASSERT_TRUE(QFileInfo::exists(path));
    QMap<QString, QString> texts;
    for (const auto& line : RawLines(path)) {
      EXPECT_FALSE(texts.contains(line.first)) << "twice: " << line.first.toStdString();
      texts.insert(line.first, line.second);
    }
    for (const QString& key : englishKeys) EXPECT_TRUE(texts.contains(key)) << "missing: " << key.toStdString();
    for (const QString& key : texts.keys())
      EXPECT_TRUE(englishKeys.contains(key)) << "not in english.ini: " << key.toStdString();
    INIUtility ini(path);
    for (auto it = texts.cbegin(); it != texts.cend(); ++it) {
      EXPECT_FALSE(it.value().trimmed().isEmpty()) << "blank: " << it.key().toStdString();
      // No character the INI reader would take apart (quotes, a semicolon).
      EXPECT_EQ(ini.getStringValueByKey(it.key()), it.value()) << it.key().toStdString();
    }
  }
}

}  // namespace
