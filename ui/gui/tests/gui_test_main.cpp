// GoogleTest inside a QApplication: offscreen unless the program was built
// for a screen of its own (GUI_TEST_XVFB, or a fixed GUI_TEST_SCREEN), which
// runs under Xvfb with xcb at the size --oxa_variant=WxH gives.

#include <gtest/gtest.h>

#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "FontSetup.h"
#include "gui_test_support.h"
#include "testscreen/QtLeakSuppressions.h"
#include "widgets/GuiTypes.h"

namespace {

QtMessageHandler previousHandler = nullptr;

// A failed signal/slot connection is a wiring fault: it fails the running
// test, or ends the program when no test runs.
void failOnBadConnect(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  if (previousHandler) {
    previousHandler(type, context, message);
  } else {
    fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, message)));
  }
  if (type != QtWarningMsg || !message.startsWith(QLatin1String("QObject::connect"))) return;
  const QByteArray text = message.toLocal8Bit();
  if (::testing::UnitTest::GetInstance()->current_test_info()) {
    ADD_FAILURE() << "Qt warning: " << text.constData();
  } else {
    fprintf(stderr, "Qt warning outside a test: %s\n", text.constData());
    std::abort();
  }
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  const bool listing = ::testing::GTEST_FLAG(list_tests);
  for (int i = 1; i < argc; ++i) {
    static const char kVariant[] = "--oxa_variant=";
    if (std::strncmp(argv[i], kVariant, sizeof(kVariant) - 1) == 0) gui_test::SetScreenName(argv[i] + sizeof(kVariant) - 1);
  }
#if defined(GUI_TEST_XVFB) || defined(GUI_TEST_SCREEN)
  if (!listing && !gui_test::StartXvfbScreen(gui_test::ScreenName())) {
    fprintf(stderr, "cannot start Xvfb at %s\n", gui_test::ScreenName());
    return 1;
  }
#endif
  if (listing || qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
  }
  previousHandler = qInstallMessageHandler(failOnBadConnect);
  useFramebufferPointSize();
  QApplication app(argc, argv);
  installFontSubstitutions();
  registerGuiMetaTypes();
  return RUN_ALL_TESTS();
}
