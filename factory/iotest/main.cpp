// iotest, iotest_mac and iotest_single: the factory IO test, one program per
// variant record (IOTEST_PROGRAM), on the real board under $IODAEMON_ROOT.
// The test builds (IOTEST_TEST_SEAMS) add the seams a whole-program test
// selects.
#include <QApplication>
#include <QTextCodec>
#include <memory>
#include <vector>

#include "FontSetup.h"
#include "GlIntegration.h"
#include "IoTestHost.h"
#include "IoTestStartup.h"
#include "iodaemon/board_seams.h"
#ifdef IOTEST_TEST_SEAMS
#include "TestSeams.h"
#endif

int main(int argc, char** argv) {
  std::vector<std::string> args = iotest::QtArguments(argc > 0 ? argv[0] : nullptr);
  std::vector<char*> cargs;
  for (std::string& a : args) cargs.push_back(&a[0]);
  cargs.push_back(nullptr);
  int count = static_cast<int>(args.size());
  useFramebufferPointSize();
  skipUnusedGlIntegration();
  QApplication app(count, cargs.data());
  // QWS's see-through background has no Qt 5 counterpart; the dialogs cover
  // the screen anyway.
  QTextCodec::setCodecForLocale(QTextCodec::codecForName("UTF-8"));
  installFontSubstitutions();
#ifdef IOTEST_TEST_SEAMS
  iotest::TestSeams seams = iotest::TestSeamsFromEnvironment();
  iotest::Host& host = *seams.host;
  iodaemon::SystemBoard system({seams.io.get()});
#else
  iotest::Host host;
  iodaemon::SystemBoard system;
#endif
  iotest::StartIoTest({host, system.board(), iotest::Variant(iotest::Program::IOTEST_PROGRAM)});
  return app.exec();
}
