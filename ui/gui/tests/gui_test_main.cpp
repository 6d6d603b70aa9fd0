// GoogleTest inside a QApplication: offscreen unless the program was built
// for a screen of its own (GUI_TEST_SCREEN), which runs under Xvfb with xcb.

#include <gtest/gtest.h>

#include <QApplication>
#include <cstdio>

#include "FontSetup.h"
#include "GuiTypes.h"
#include "gui_test_support.h"

// Under the sanitizers: Qt keeps its platform integration (screens, cursor,
// font database) until the process ends.
extern "C" __attribute__((used, visibility("default"))) const char* __lsan_default_suppressions() {
  return "leak:QGuiApplicationPrivate::createPlatformIntegration\n"
         "leak:libqoffscreen.so\n"
         "leak:libqxcb.so\n"
         "leak:libfontconfig.so\n"
         "leak:libdbus-1.so\n";
}

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  const bool listing = ::testing::GTEST_FLAG(list_tests);
#ifdef GUI_TEST_SCREEN
  if (!listing && !gui_test::StartXvfbScreen(GUI_TEST_SCREEN)) {
    fprintf(stderr, "cannot start Xvfb at %s\n", GUI_TEST_SCREEN);
    return 1;
  }
#endif
  if (listing || qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
  }
  QApplication app(argc, argv);
  installFontSubstitutions();
  registerGuiMetaTypes();
  return RUN_ALL_TESTS();
}
