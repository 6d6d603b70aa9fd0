#pragma once
// Style sheets of the device test.

#include <QString>

namespace devtest {

// The glow behind an icon: red while untested, cyan once passed.
QString RedButtonStyle(const QString& picture);
QString CyanButtonStyle(const QString& picture);
QString RedLabelStyle(const QString& picture);
QString CyanLabelStyle(const QString& picture);

extern const char kTextStyle[];
extern const char kTextStyle28[];
extern const char kInsertPictureStyle[];
extern const char kMousePictureStyle[];
extern const char kBlackBackground[];
extern const char kGreyBackground[];
extern const char kSliderStyle[];

}  // namespace devtest
