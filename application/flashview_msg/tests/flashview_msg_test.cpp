// The hand-off over real UNIX sockets: the progress program's end is a
// socket of the test's own.
#include "flashview_msg/flashview_msg.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>

namespace {

bool Exists(const char* path) {
  struct stat st;
  return stat(path, &st) == 0;
}

bool Open(int fd) { return fcntl(fd, F_GETFD) != -1; }

size_t Count(const std::string& text, const std::string& word) {
  size_t n = 0;
  for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) ++n;
  return n;
}

class Handoff : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(0, socketpair(AF_UNIX, SOCK_STREAM, 0, pc_));  // pc_[0] is the box's end of the PC's socket
    SetUtilityFdRetryWaitMs(0);
  }
  void TearDown() override {
    SetUtilityFdRetryWaitMs(500);
    for (int fd : pc_)
      if (Open(fd)) close(fd);
    unlink(PROGRESS_UTILITY_SERVER_SOCK_PATH);
  }
  int pc_[2] = {-1, -1};
};

TEST_F(Handoff, RecordThenDescriptorReachTheProgressProgram) {
  std::ofstream(UTILITY_CLIENT_SOCK_PATH) << "left over";
  int progress = CreateSockSocket(PROGRESS_UTILITY_SERVER_SOCK_PATH);
  ASSERT_GE(progress, 0);
  ASSERT_EQ(0, SendUtilityFD(pc_[0], 5));
  EXPECT_FALSE(Open(pc_[0])) << "closed in the sender";
  EXPECT_FALSE(Exists(UTILITY_CLIENT_SOCK_PATH));

  // The record is a message of its own: a larger buffer still gets 12 bytes.
  uint8_t record[64];
  ASSERT_EQ(12, recv(progress, record, sizeof(record), 0));
  uint32_t words[3];
  std::memcpy(words, record, 12);
  EXPECT_EQ(7u, words[0]);
  EXPECT_EQ(0u, words[1]);
  EXPECT_EQ(0u, words[2]);

  int fd = RecvFileDescriptor(progress);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(5, write(fd, "flash", 5));
  char got[8] = {};
  ASSERT_EQ(5, read(pc_[1], got, sizeof(got)));
  EXPECT_STREQ("flash", got);
  close(fd);
  close(progress);
}

TEST_F(Handoff, NoListenerFailsAfterSixTriesAndKeepsTheSocket) {
  testing::internal::CaptureStdout();
  EXPECT_EQ(-1, SendUtilityFD(pc_[0], 5));
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(6u, Count(out, "waitting for reconnect")) << out;
  EXPECT_TRUE(Open(pc_[0]));
  EXPECT_FALSE(Exists(UTILITY_CLIENT_SOCK_PATH));
}

TEST(FdMessages, WhatIsNotADescriptorIsNotReadAsOne) {
  EXPECT_EQ(-1, CreateSockSocket(nullptr));
  int a = CreateSockSocket("/tmp/fd_a.sock");
  int b = CreateSockSocket("/tmp/fd_b.sock");
  ASSERT_GE(a, 0);
  ASSERT_GE(b, 0);
  sockaddr_un to = {};
  to.sun_family = AF_UNIX;
  std::strcpy(to.sun_path, "/tmp/fd_b.sock");
  ASSERT_EQ(0, connect(a, reinterpret_cast<sockaddr*>(&to), sizeof(to)));
  ASSERT_EQ(1, send(a, "x", 1, 0));
  EXPECT_EQ(-1, RecvFileDescriptor(b));
  // A bind over a path that is taken by a socket file works: the old one goes.
  int again = CreateSockSocket("/tmp/fd_b.sock");
  EXPECT_GE(again, 0);
  close(again);
  close(a);
  close(b);
}

}  // namespace
