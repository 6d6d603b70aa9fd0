#pragma once
// The IO test's start: the Qt platform, default.ini on the highest-numbered
// stick, and the test dialog for the unit's model.

#include <QString>
#include <string>
#include <vector>

#include "IoTestHost.h"

namespace iotest {

class DialogError;
class IoTestDialog;

// The arguments for QApplication: argv0 and the framebuffer /dev/fb1 on
// linuxfb (QWS is gone in Qt 5); without them when the environment names a
// platform. Printed as the program always did.
std::vector<std::string> QtArguments(const char* argv0);

struct Startup {
  enum Outcome { NoFile, BadFormat, Box, Panel, UnknownProduct };
  Outcome outcome = NoFile;
  QString usbPath;  // "/mnt/USBn/"
  QString iniPath;
  QString productType, date, mac;
  int finalTest = 0;
  DialogError* error = nullptr;    // NoFile, BadFormat
  IoTestDialog* dialog = nullptr;  // Box, Panel
};

// Steps after the application exists: finds default.ini, reads it and
// creates and shows the dialog. Nothing is freed: the dialogs live until the
// program ends.
Startup StartIoTest(const IoTestContext& ctx);

}  // namespace iotest
