/*
 * Gives tests throwaway folders and files by mounting over fixed paths, and takes them away again
 * in destructors. InSandbox() gates both constructors and ScratchBox's removal of /opt/user/conf,
 * because they work on real system paths. A mounted_ flag carries the outcome from constructor to
 * destructor, so a mount that failed is not undone.
 */
#include "test_util.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include "oxa/atomic_file.h"
#include "oxa/run_program.h"

namespace calvorn_test {

bool InSandbox() {
  // The sandbox puts a tmpfs of its own on /opt/user.
  std::string mounts;
  return oxa::ReadFile("/proc/self/mounts", &mounts) &&
         mounts.find("oxa-user /opt/user tmpfs") != std::string::npos;
}

void WriteText(const std::string& path, const std::string& text) {
  // A fatal assertion ends only this helper: the test is marked failed, but the calling code goes
  // on to its next line.
  ASSERT_TRUE(oxa::WriteFileAtomic(path, text, 0644)) << path << ": " << std::strerror(errno);
}

std::string ReadText(const std::string& path) {
  std::string text;
  EXPECT_TRUE(oxa::ReadFile(path, &text)) << path;
  return text;
}

bool Exists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

void MakeDirs(const std::string& path) {
  ASSERT_EQ(oxa::RunProgram({"mkdir", "-p", path}).status, 0) << path;
}

void RemoveTree(const std::string& path) {
  ASSERT_EQ(oxa::RunProgram({"rm", "-rf", path}).status, 0) << path;
}

ScratchBox::ScratchBox() {
  if (!InSandbox()) {
    ADD_FAILURE() << "runs only inside the test sandbox";
    return;
  }
  if (::mount("oxa-test-box", "/opt/box", "tmpfs", 0, "mode=755") != 0) {
    ADD_FAILURE() << "mount /opt/box: " << std::strerror(errno);
    return;
  }
  mounted_ = true;
  MakeDirs("/opt/box/config");
  MakeDirs("/opt/box/etc");
  RemoveTree("/opt/user/conf");
  MakeDirs("/opt/user/conf");
}

ScratchBox::~ScratchBox() {
  // MNT_DETACH takes the mount out of the tree at once, even while a file in it is still open.
  if (mounted_) ::umount2("/opt/box", MNT_DETACH);
  if (InSandbox()) RemoveTree("/opt/user/conf");
}

FileOverlay::FileOverlay(const std::string& path, const std::string& text) : path_(path) {
  if (!InSandbox()) {
    ADD_FAILURE() << "runs only inside the test sandbox";
    return;
  }
  char tmpl[] = "/tmp/overlayXXXXXX";
  int fd = ::mkstemp(tmpl);
  if (fd < 0) {
    ADD_FAILURE() << "mkstemp: " << std::strerror(errno);
    return;
  }
  ::close(fd);
  // Recorded before the write and the bind, so the destructor unlinks the temporary file even when
  // either of them fails.
  source_ = tmpl;
  WriteText(source_, text);
  if (::mount(source_.c_str(), path_.c_str(), nullptr, MS_BIND, nullptr) != 0) {
    ADD_FAILURE() << "bind " << path_ << ": " << std::strerror(errno);
    return;
  }
  mounted_ = true;
}

FileOverlay::~FileOverlay() {
  if (mounted_) ::umount2(path_.c_str(), MNT_DETACH);
  if (!source_.empty()) ::unlink(source_.c_str());
}

}  // namespace calvorn_test
