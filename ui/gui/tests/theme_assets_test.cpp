// The product data in the staged box image: every theme image the style
// builders can name and every language key the GUI reads.

#include <gtest/gtest.h>

#include <QFileInfo>
#include <QImage>

#include "INIUtility.h"
#include "MachineProperties.h"
#include "ThemeCatalog.h"
#include "gui_test_support.h"

namespace {

// Checks the staged theme images and the English language file against the lists that
// theme_catalog returns. Two of the image tests first call UseTheme and then read the request list
// and the shared global Machine, so the theme must be set before either is used. The third image
// test skips that state and compares pixels of files at fixed paths under /opt/box/images. The
// language test looks up each listed key and rejects blank texts.
const char* const kThemes[] = {"light_orange", "gray_blue"};
const char* const kResolutions[] = {"HD 1080P", "HD 720P"};

TEST(ThemeImages, EveryImageTheBuildersNameExists) {
  for (const char* theme : kThemes) {
    for (const char* resolution : kResolutions) {
      gui_test::UseTheme(QLatin1String(theme), QLatin1String(resolution));
      const QStringList requests = theme_catalog::themeImageRequests();
      // A floor on the count keeps the test from passing on an empty or badly cut list, where the
      // loop below would check nothing.
      EXPECT_GT(requests.size(), 300) << theme << " " << resolution;
      int missing = 0;
      for (const QString& path : requests) {
        EXPECT_TRUE(path.startsWith(Machine.image_path)) << path.toStdString();
        // Loading the image decodes it, so a file that exists but is damaged fails as well.
        QImage image(path);
        if (image.isNull()) {
          ADD_FAILURE() << "missing or unreadable: " << path.toStdString();
          // The 21st failure ends the whole test, not just this combination, so a wholly absent
          // image set does not flood the log. The later themes and sizes then go unchecked.
          if (++missing > 20) return;
        }
      }
    }
  }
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
    // The theme is set anew for each case because the names depend on the resolution: the "_720P"
    // names are expected at HD 720P, the plain ones at HD 1080P.
    gui_test::UseTheme(QStringLiteral("gray_blue"), QLatin1String(c.resolution));
    const QStringList requests = theme_catalog::themeImageRequests();
    const QString path = Machine.image_path + QLatin1String(c.rel);
    // Two separate promises: the catalogue asks for the name, and the file is on disk under the
    // same name.
    EXPECT_TRUE(requests.contains(path)) << c.rel;
    EXPECT_TRUE(QFileInfo::exists(path)) << c.rel;
  }
  // An upper-case letter becomes the lower-case letter plus "1", so names do not differ by case
  // alone. The image tool reverses this and draws "q1" as "Q".
  EXPECT_EQ(theme_catalog::keycapImageBase(0x2001, QLatin1Char('Q')),
            QStringLiteral("keyboard/keyboard_q1"));
  EXPECT_EQ(theme_catalog::keycapImageBase(0x2004, QLatin1Char('{')),
            QStringLiteral("keyboard/sign/keyboard_sign01"));
  EXPECT_EQ(theme_catalog::keycapImageBase(0x200C, QLatin1Char(' ')),
            QStringLiteral("keyboard/share/keyboard_share10"));
  // A key code without an image of its own yields the bare prefix, with no number after it.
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
      // A base may lack a disabled image, and then it is compared by its other looks. The other
      // three looks must load.
      if (image.isNull() && QString(QLatin1String(look)) == QLatin1String("_disable")) continue;
      ASSERT_FALSE(image.isNull()) << path.toStdString();
      looks << image;
    }
    // Compares each pair once: four looks give six comparisons, three looks give three.
    for (int i = 0; i < looks.size(); ++i)
      for (int j = i + 1; j < looks.size(); ++j) EXPECT_NE(looks[i], looks[j]) << base << i << j;
    const QImage orange(QStringLiteral("/opt/box/images/light_orange/") + QLatin1String(base) +
                        QStringLiteral("_down.png"));
    const QImage grey(QStringLiteral("/opt/box/images/gray_blue/") + QLatin1String(base) +
                      QStringLiteral("_down.png"));
    // The down look is the one compared because its face is filled with the theme's accent colour.
    EXPECT_NE(orange, grey) << base;
  }
  // The page-menu icons come in a smaller set for 720P screens.
  const QImage large(QStringLiteral("/opt/box/images/gray_blue/button/btn_sys_date_normal.png"));
  const QImage small(QStringLiteral("/opt/box/images/gray_blue/button/btn_sys_date_720P_normal.png"));
  // A null image has width 0, so without these two checks a missing small icon would pass the
  // width comparison.
  ASSERT_FALSE(large.isNull());
  ASSERT_FALSE(small.isNull());
  EXPECT_LT(small.width(), large.width());
}

TEST(LanguageFile, EveryKeyTheGuiReadsHasAText) {
  const QString path = languageFilePath(QStringLiteral("English"));
  ASSERT_TRUE(QFileInfo::exists(path)) << path.toStdString();
  INIUtility ini(path);
  const QStringList keys = theme_catalog::languageKeys();
  EXPECT_GT(keys.size(), 90);
  for (const QString& key : keys) {
    // Trimming first makes a text of blanks count as missing.
    EXPECT_FALSE(ini.getStringValueByKey(key).trimmed().isEmpty()) << key.toStdString();
  }
  // A spot check that a value with spaces and brackets comes back whole.
  EXPECT_EQ(ini.getStringValueByKey(QStringLiteral("Camera_SingleStream_Low")),
            QStringLiteral("Single Stream (save bandwidth)"));
}

}  // namespace
