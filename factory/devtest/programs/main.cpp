// One device-test program: the build's profile, compiled in.
#include "devtest/Profiles.h"
#include "devtest/RunDeviceTest.h"

int main(int argc, char** argv) { return devtest::RunDeviceTest(argc, argv, devtest::DEVTEST_PROFILE); }
