// The platform the gui runs on, and the program starting on it (sandbox).

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QProcess>
#include <QProcessEnvironment>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/platform_args.h"
#include "oxa/atomic_file.h"

namespace {

using Args = std::vector<std::string>;

TEST(GuiPlatform, EnvironmentWinsElseTheFrameBufferOfTheBox) {
  ::mkdir("/opt/bin", 0755);
  const std::string longDevice = "/dev/fb9" + std::string(300, 'x');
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
  const char* saved = std::getenv("QT_QPA_PLATFORM");
  const std::string keep = saved ? saved : "";
  for (const auto& c : cases) {
    if (c.env) {
      ::setenv("QT_QPA_PLATFORM", c.env, 1);
    } else {
      ::unsetenv("QT_QPA_PLATFORM");
    }
    ::unlink(kFrameBufferConfigFile);
    if (c.file) {
      ASSERT_TRUE(oxa::WriteFileAtomic(kFrameBufferConfigFile, c.cfg));
    }
    EXPECT_EQ(guiPlatformArguments("gui"), c.want) << (c.env ? c.env : "<unset>") << " / "
                                                   << (c.file ? c.cfg : "<none>");
  }
  if (saved) ::setenv("QT_QPA_PLATFORM", keep.c_str(), 1);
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
  while (!out.contains("### gui started on offscreen") && gui.waitForReadyRead(30000)) {
    out += gui.readAllStandardOutput();
  }
  EXPECT_TRUE(out.contains("### gui started on offscreen")) << out.toStdString();
  EXPECT_EQ(gui.state(), QProcess::Running);  // it stays in its event loop
  gui.kill();
  gui.waitForFinished(30000);
}

}  // namespace
