/*
 * Builds the argument list that selects Qt's display platform, from the environment, a
 * configuration file or a built-in default.
 */
#include "core/platform_args.h"

#include <cstdlib>
#include <fstream>

const char kFrameBufferConfigFile[] = "/opt/bin/qt_fb.cfg";

namespace {
const char kDefaultFrameBuffer[] = "/dev/fb1";
constexpr size_t kMaxDeviceLength = 247;
}  // namespace

std::vector<std::string> guiPlatformArguments(const char* programName) {
  std::vector<std::string> args{programName ? programName : "gui"};
  const char* env = std::getenv("QT_QPA_PLATFORM");
  // A variable that is set but empty counts as unset.
  if (env && *env) return args;
  std::string device;
  std::ifstream cfg(kFrameBufferConfigFile);
  // A missing file and a blank one both fail this read and give the default device.
  if (!(cfg >> device) || device.empty()) device = kDefaultFrameBuffer;
  if (device.size() > kMaxDeviceLength) device.resize(kMaxDeviceLength);
  // Qt 4's "-qws -display LinuxFb:<device>" is Qt 5's linuxfb platform.
  args.push_back("-platform");
  args.push_back("linuxfb:fb=" + device);
  return args;
}
