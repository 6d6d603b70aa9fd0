// A media player that stops reading: what it cannot take waits in Ambrel's
// queue while the loop goes on serving the other sockets, and arrives whole
// and in order once the player reads again.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "ambrel_harness.h"

namespace ambrel_test {
namespace {

// The player's socket, read only when the test says so.
class StalledPlayer {
 public:
  ~StalledPlayer() {
    if (fd_ >= 0) ::close(fd_);
    ::unlink(kPlayer);
  }
  bool Bind() {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strcpy(addr.sun_path, kPlayer);
    ::unlink(kPlayer);
    fd_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    return fd_ >= 0 && ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  }
  // Texts until `last` has arrived (or nothing came for timeout_ms).
  std::vector<std::string> ReadUntil(const std::string& last, int timeout_ms = 20000) {
    std::vector<std::string> texts;
    timeval tv{timeout_ms / 1000, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    char buf[2048];
    for (;;) {
      ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
      if (n <= 0) break;
      texts.emplace_back(buf, static_cast<size_t>(n));
      if (texts.back() == last) break;
    }
    return texts;
  }

 private:
  int fd_ = -1;
};

std::string ZoomText(uint32_t channel) { return "action=mouse&channel=" + std::to_string(channel) + "&zoom=in"; }

constexpr char kDropLine[] = "its oldest queued messages are dropped";

TEST(AmbrelPlayerQueue, AStalledPlayerGetsEveryMessageInOrderAndTheLoopGoesOn) {
  // Within the queue's bound every message arrives; past it the oldest
  // queued ones go, logged once, and the rest keep their order.
  constexpr size_t kBound = 512;
  struct Case {
    const char* name;
    uint32_t count;
  } cases[] = {{"more than a datagram queue holds", 300}, {"more than the bound", 900}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StalledPlayer player;
    ASSERT_TRUE(player.Bind());
    Box box;
    ASSERT_TRUE(box.gui_ui.Listen(kServerUi) && box.viewer.Listen(kCameraLoop) &&
                box.recorder.Listen(kCameraRecord) && box.host.Listen(kStreamServer));
    ::unlink(kOutPath);
    ASSERT_TRUE(box.ambrel.Start());
    ASSERT_TRUE(box.gui_ui.WaitConnections(1) && box.viewer.WaitConnections(1) && box.gui.Connect(kServerVideo, 5000));

    // Each goes to the player only.
    std::vector<std::string> sent;
    for (uint32_t i = 1; i <= c.count; ++i) {
      ASSERT_TRUE(box.gui.SendFrame(0xF0702, i));
      sent.push_back(ZoomText(i));
    }
    // Meanwhile the viewer's status still reaches the GUI, and the GUI's
    // commands the viewer.
    _DisplayStatusTag tag{};
    tag.channel = 3;
    const auto* raw = reinterpret_cast<const unsigned char*>(&tag);
    ASSERT_TRUE(box.viewer.SendFrame(0xC0001, 3, Bytes(raw, raw + sizeof tag)));
    EXPECT_TRUE(box.gui_ui.WaitCode(0xC0001, 10000));
    ASSERT_TRUE(box.gui.SendFrame(0xF0012, 0x77));
    EXPECT_TRUE(box.viewer.WaitCode(0xF0012, 10000));

    // The player reads again: what the kernel held, then the queue, in order.
    const std::vector<std::string> got = player.ReadUntil(sent.back());
    size_t taken = 0;  // went straight into the player's socket
    while (taken < got.size() && taken < sent.size() && got[taken] == sent[taken]) ++taken;
    std::vector<std::string> want(sent.begin(), sent.begin() + static_cast<long>(taken));
    const size_t rest = sent.size() - taken;
    want.insert(want.end(), sent.end() - static_cast<long>(std::min(rest, kBound)), sent.end());
    EXPECT_EQ(got, want);
    EXPECT_EQ(CountOf(AmbrelProcess::Output(), kDropLine), rest > kBound ? 1u : 0u);
    EXPECT_TRUE(box.ambrel.Running());
    EXPECT_EQ(box.ambrel.Terminate(), 0);
  }
}

}  // namespace
}  // namespace ambrel_test
