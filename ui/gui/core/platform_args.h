#pragma once
// The Qt platform the gui runs on. QT_QPA_PLATFORM from the environment wins;
// otherwise the box's framebuffer device from /opt/bin/qt_fb.cfg (first word,
// default /dev/fb1) selects the linuxfb platform.

#include <string>
#include <vector>

extern const char kFrameBufferConfigFile[];  // /opt/bin/qt_fb.cfg

// The program's arguments for QApplication: the name, then "-platform"
// "linuxfb:fb=<device>" unless the environment names a platform.
std::vector<std::string> guiPlatformArguments(const char* programName);
