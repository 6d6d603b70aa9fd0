// The command wait of the server core with no limit of its caller's: it
// ends on a command, a new connection, or a kick from another thread.
#include "stream_server/libssvr.h"

#include <gtest/gtest.h>
#include <pcutil/pcutil.h>

#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <memory>
#include <thread>
#include <vector>

namespace {

const uint16_t kPort = 10000;

struct WaitResult {
  int result = 0;
  int sock = -1;
  unsigned len = 0;
};

class UntimedWaitTest : public ::testing::Test {
 protected:
  // The transport of these tests; it outlives a wait that never ended.
  static Ssvr_Transport* Transport() {
    static Ssvr_Transport* const t = libssvr_create();
    return t;
  }

  void SetUp() override {
    ASSERT_EQ(SSVR_OK, libssvr_init(Transport()));
    ASSERT_EQ(SSVR_OK, libssvr_start(Transport(), kPort));
  }
  void TearDown() override { libssvr_stop(Transport()); }

  // One wait on a thread of its own (left behind, not joined, should it never end).
  static std::future<WaitResult> Wait() {
    auto done = std::make_shared<std::promise<WaitResult>>();
    std::future<WaitResult> f = done->get_future();
    std::thread([done] {
      std::vector<uint8_t> buf(SSVR_CMD_BUFFER_SIZE);
      WaitResult r;
      r.result = libssvr_wait_cmd(Transport(), buf.data(), &r.len, -1, &r.sock);
      done->set_value(r);
    }).detach();
    return f;
  }

  // Waits until one returns a command; false when a wait does not end.
  static bool NextCommand(WaitResult* out) {
    for (int pass = 0; pass < 20; ++pass) {
      std::future<WaitResult> w = Wait();
      if (w.wait_for(std::chrono::seconds(20)) != std::future_status::ready) return false;
      *out = w.get();
      if (out->result == SSVR_OK) return true;
    }
    return false;
  }
};

TEST_F(UntimedWaitTest, ANewConnectionAndItsCommandEndTheWait) {
  std::future<WaitResult> first = Wait();
  int s = pcutil::ConnectTcp("127.0.0.1", kPort);
  ASSERT_GE(s, 0);
  uint8_t greeting[16];
  ASSERT_TRUE(pcutil::RecvExactly(s, greeting, sizeof(greeting), 20000));
  ASSERT_EQ(std::future_status::ready, first.wait_for(std::chrono::seconds(20))) << "the wait missed the new socket";
  EXPECT_EQ(SSVR_ERR_NO_COMMAND, first.get().result);

  uint32_t command[4] = {0, 16, 193, 0};
  ASSERT_EQ(ssize_t(sizeof(command)), send(s, command, sizeof(command), MSG_NOSIGNAL));
  WaitResult r;
  ASSERT_TRUE(NextCommand(&r));
  EXPECT_EQ(16u, r.len);
  close(s);
}

TEST_F(UntimedWaitTest, AKickedClientEndsTheWaitAndLosesItsSocket) {
  int s = pcutil::ConnectTcp("127.0.0.1", kPort);
  ASSERT_GE(s, 0);
  uint32_t command[4] = {0, 16, 193, 0};
  ASSERT_EQ(ssize_t(sizeof(command)), send(s, command, sizeof(command), MSG_NOSIGNAL));
  WaitResult r;
  ASSERT_TRUE(NextCommand(&r));
  // A client's connection: no login time-out, an idle limit of a minute.
  ASSERT_EQ(SSVR_OK, libssvr_new_client(Transport(), 1, r.sock, 0));

  std::future<WaitResult> waiting = Wait();
  EXPECT_EQ(std::future_status::timeout, waiting.wait_for(std::chrono::milliseconds(50)));
  EXPECT_EQ(SSVR_OK, libssvr_kick_socket(Transport(), r.sock));
  ASSERT_EQ(std::future_status::ready, waiting.wait_for(std::chrono::seconds(20))) << "the kick did not end the wait";
  // The next pass closes the kicked socket.
  std::future<WaitResult> purge = Wait();
  EXPECT_TRUE(pcutil::WaitClosed(s, 20000));
  close(s);
  libssvr_wake(Transport());
  purge.wait_for(std::chrono::seconds(20));
}

}  // namespace
