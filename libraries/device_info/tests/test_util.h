#pragma once
// Helpers of the library's tests. They change /opt/box, /opt/user and /etc
// inside the test sandbox only.

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace calvorn_test {

// True inside the test sandbox (its own mount namespace and /opt/user).
bool InSandbox();

void WriteText(const std::string& path, const std::string& text);
std::string ReadText(const std::string& path);
bool Exists(const std::string& path);
void MakeDirs(const std::string& path);
void RemoveTree(const std::string& path);

// A fresh, empty /opt/box (config/ and etc/ made) over the staged image, and
// an empty /opt/user/conf/; Leave() puts the image back.
class ScratchBox {
 public:
  ScratchBox();
  ~ScratchBox();
  ScratchBox(const ScratchBox&) = delete;
  ScratchBox& operator=(const ScratchBox&) = delete;

 private:
  bool mounted_ = false;
};

// Base of the tests that use the box's folders: they stop before touching
// anything when not inside the sandbox.
class BoxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(InSandbox()) << "runs only inside the test sandbox";
    box_.emplace();
  }
  void TearDown() override { box_.reset(); }

 private:
  std::optional<ScratchBox> box_;
};

// Shows text at path (an existing file) through a bind mount until destroyed.
class FileOverlay {
 public:
  FileOverlay(const std::string& path, const std::string& text);
  ~FileOverlay();
  FileOverlay(const FileOverlay&) = delete;
  FileOverlay& operator=(const FileOverlay&) = delete;

 private:
  std::string path_, source_;
  bool mounted_ = false;
};

}  // namespace calvorn_test
