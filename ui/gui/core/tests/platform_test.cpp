// The platform the gui runs on, and the program starting on it (sandbox).

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QProcess>
#include <QProcessEnvironment>
#include <cstdlib>
#include <string>
#include <vector>

#include "GlIntegration.h"
#include "core/platform_args.h"
#include "oxa/atomic_file.h"

namespace {

using Args = std::vector<std::string>;

// One environment variable, set per case and as it was again at the end.
class ScopedEnv {
 public:
  // had_ keeps a variable that was unset apart from one that was empty. The old text is copied
  // because a later setenv may invalidate the pointer from getenv.
  explicit ScopedEnv(const char* name) : name_(name) {
    const char* v = std::getenv(name);
    had_ = v != nullptr;
    if (had_) old_ = v;
  }
  ~ScopedEnv() { Set(had_ ? old_.c_str() : nullptr); }
  // nullptr: unset.
  void Set(const char* value) const {
    if (value) {
      ::setenv(name_, value, 1);
    } else {
      ::unsetenv(name_);
    }
  }

 private:
  // Only the pointer is kept, so the name must outlive the object; the tests pass string literals.
  const char* name_;
  bool had_ = false;
  std::string old_;
};

TEST(GuiPlatform, EnvironmentWinsElseTheFrameBufferOfTheBox) {
  ::mkdir("/opt/bin", 0755);
  const std::string longDevice = "/dev/fb9" + std::string(300, 'x');
  // A non-empty variable adds no arguments, since Qt reads it itself; an empty one counts as
  // unset. Otherwise the first word of the file names the device, leading spaces skipped, and no
  // file or one without a word gives /dev/fb1. The long name has 8 + 300 = 308 characters and is
  // cut to 247.
  const struct {
    const char* env;  // nullptr: unset
    bool file;
    std::string cfg;
    Args want;
  } cases[] = {
      {"vnc:size=1920x1080", true, "/dev/fb0\n", {"gui"}},
      {nullptr, false, "", {"gui", "-platform", "linuxfb:fb=/dev/fb1"}},
      {"", false, "", {"gui", "-platform", "linuxfb:fb=/dev/fb1"}},
      {nullptr, true, "/dev/fb0\n", {"gui", "-platform", "linuxfb:fb=/dev/fb0"}},
      {nullptr, true, "  /dev/fb2 extra words\n", {"gui", "-platform", "linuxfb:fb=/dev/fb2"}},
      {nullptr, true, "\n\n", {"gui", "-platform", "linuxfb:fb=/dev/fb1"}},
      {nullptr, true, longDevice, {"gui", "-platform", "linuxfb:fb=" + longDevice.substr(0, 247)}},
  };
  const ScopedEnv platform("QT_QPA_PLATFORM");
  for (const auto& c : cases) {
    platform.Set(c.env);
    ::unlink(kFrameBufferConfigFile);
    if (c.file) {
      ASSERT_TRUE(oxa::WriteFileAtomic(kFrameBufferConfigFile, c.cfg));
    }
    EXPECT_EQ(guiPlatformArguments("gui"), c.want) << (c.env ? c.env : "<unset>") << " / "
                                                   << (c.file ? c.cfg : "<none>");
  }
}

TEST(GuiPlatform, NoGlIntegrationUnlessTheEnvironmentNamesOne) {
  const struct {
    const char* env;  // nullptr: unset
    const char* want;
  } cases[] = {{nullptr, "none"}, {"", "none"}, {"xcb_egl", "xcb_egl"}, {"none", "none"}};
  const ScopedEnv gl("QT_XCB_GL_INTEGRATION");
  for (const auto& c : cases) {
    gl.Set(c.env);
    // The call works through the environment: it puts "none" there when the variable is unset or
    // empty and leaves "xcb_egl" as it is.
    skipUnusedGlIntegration();
    const char* got = std::getenv("QT_XCB_GL_INTEGRATION");
    EXPECT_STREQ(got ? got : "<unset>", c.want) << (c.env ? c.env : "<unset>");
  }
}

TEST(GuiProgram, BoxImageProgramStartsOnTheNamedPlatform) {
  QProcess gui;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
  env.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0"));
  gui.setProcessEnvironment(env);
  gui.start(QStringLiteral("/opt/box/bin/gui"), QStringList());
  ASSERT_TRUE(gui.waitForStarted(30000));
  QByteArray out;
  // Output comes in pieces, so it is collected and searched as a whole. The loop also ends when 30
  // seconds pass without output or the program exits, and the check below then fails with the text
  // so far.
  while (!out.contains("### gui started on offscreen") && gui.waitForReadyRead(30000)) {
    out += gui.readAllStandardOutput();
  }
  EXPECT_TRUE(out.contains("### gui started on offscreen")) << out.toStdString();
  EXPECT_EQ(gui.state(), QProcess::Running);  // it stays in its event loop
  // The program is still in its event loop, so it is killed; the wait lets the process end before
  // the QProcess object is destroyed.
  gui.kill();
  gui.waitForFinished(30000);
}

}  // namespace
