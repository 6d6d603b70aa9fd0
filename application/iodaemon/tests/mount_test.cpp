// The real mount(2) path with a real ext2 image on a loop device, where the
// machine allows it (root, loop devices, mkfs.ext2); skipped elsewhere.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "iodaemon/board_seams.h"
#include "oxa/run_program.h"
#include "usb_storage.h"

namespace {

std::string Mounts() {
  std::ifstream in("/proc/self/mounts");
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

TEST(RealMount, Ext2ImageIsMountedAfterVfatIsRefusedAndUnmounted) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root (the sandbox maps it) to mount";
  const std::string image = "/tmp/stick.img";
  {
    std::ofstream(image).close();
    std::filesystem::resize_file(image, 4 << 20);
  }
  oxa::RunResult mkfs = oxa::RunProgram({"mkfs.ext2", "-q", "-F", image}, true);
  if (mkfs.status != 0) GTEST_SKIP() << "mkfs.ext2 not available";
  oxa::RunResult loop = oxa::RunProgram({"losetup", "-f", "--show", image}, true);
  if (loop.status != 0 || loop.output.empty()) GTEST_SKIP() << "no loop device to be had here";
  std::string dev = loop.output.substr(0, loop.output.find('\n'));
  // The loop device belongs to the whole machine: give it back however the
  // test ends.
  struct Detach {
    std::string dev;
    ~Detach() {
      ::umount("/mnt/USB1");
      oxa::RunProgram({"losetup", "-d", dev});
    }
  } detach{dev};

  // The real calls, under no device root.
  iodaemon::BoardIo io;
  iodaemon::Mounter mounter;
  iodaemon::NetlinkSockets netlink;
  iodaemon::Board board(io, oxa::SystemClock(), oxa::SystemRunner(), mounter, netlink, "");
  create_mount_dir(board, "/mnt/USB1");
  testing::internal::CaptureStdout();
  Mountable m(board);
  int r = m.mount_dev(dev.c_str(), "/mnt/USB1");
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(r, 1) << out;
  EXPECT_NE(Mounts().find(dev + " /mnt/USB1 ext2"), std::string::npos) << Mounts();
  // The types are tried in order; this kernel has no vfat or takes ext2 first.
  EXPECT_NE(out.find("Try to mount " + dev + " to /mnt/USB1 with filesystem vfat"), std::string::npos) << out;
  EXPECT_NE(out.find("Mount to FileSystem ext2 Success"), std::string::npos) << out;
  // Mounting again finds it busy and counts as mounted.
  testing::internal::CaptureStdout();
  EXPECT_EQ(m.mount_dev(dev.c_str(), "/mnt/USB1"), 1);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(m.umount_dev("/mnt/USB1"), 0);
  EXPECT_EQ(Mounts().find(" /mnt/USB1 "), std::string::npos);
}

}  // namespace
