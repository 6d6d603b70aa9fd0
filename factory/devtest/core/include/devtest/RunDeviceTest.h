#pragma once
// The body of every device-test program's main.

#include "devtest/DeviceTestProfile.h"

namespace devtest {

int RunDeviceTest(int argc, char** argv, const DeviceTestProfile& profile);

}  // namespace devtest
