// The PC utility's login through the real event service: our host, Ambrel,
// and a framed peer standing in for the GUI that approves admin/secret.
#include <KorXProtocol.h>
#include <framedpeer/FramedPeer.h>
#include <gtest/gtest.h>
#include <pcutil/pcutil.h>
#include <testproc/ChildProcess.h>

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>

namespace {

// Tries one login with a wrong password and one with the right one, then counts the requests that
// reached the GUI's side.
TEST(AmbrelLoginTest, TheGuiBehindAmbrelAdmitsOrRefusesThePc) {
  pid_t host = testproc::StartLogged({SSVRHOST_PATH}, "/tmp/ssvrhost.log");
  ASSERT_TRUE(testproc::WaitFor(
      [] { return testproc::ReadAll("/tmp/ssvrhost.log").find("serving port") != std::string::npos; }, 30));

  framedpeer::FramedPeer gui_ui, gui, viewer;
  framedpeer::DatagramPeer player;
  ASSERT_TRUE(gui_ui.Listen("/tmp/server_ui"));
  ASSERT_TRUE(viewer.Listen("/tmp/sd_event2cameraloop"));
  ASSERT_TRUE(player.Bind("/tmp/IPC_STREAM_MEDIA_PLAYER"));
  pid_t ambrel = testproc::StartAppending({AMBREL_PATH, "-t", "-v", "3"}, "/tmp/ambrel.out");
  ASSERT_TRUE(gui_ui.WaitConnections(1, 20000)) << testproc::ReadAll("/tmp/ambrel.out");
  ASSERT_TRUE(gui.Connect("/tmp/server_video", 20000));
  ASSERT_TRUE(testproc::WaitFor(
      [] { return testproc::ReadAll("/tmp/ssvrhost.log").find("event service connected") != std::string::npos; }, 30))
      << testproc::ReadAll("/tmp/ssvrhost.log");

  // The GUI answers every login request that reaches it.
  std::atomic<bool> stop{false};
  // Frames() hands back the whole list so far, so answered remembers how many were dealt with.
  // Until the join below only expectations are used: an early return would destroy a running
  // thread and end the process.
  std::thread answering([&] {
    size_t answered = 0;
    while (!stop) {
      auto frames = gui_ui.Frames();
      for (; answered < frames.size(); ++answered) {
        const framedpeer::Frame& f = frames[answered];
        // A login request is a 24-byte header and 64 bytes of payload, with the name at offset 0
        // and the password at 32. Other frames are passed over without an answer.
        if (f.header.code != 0xF0903 || f.bytes.size() != 24 + 64) continue;
        const char* p = reinterpret_cast<const char*>(f.bytes.data()) + 24;
        uint32_t ok = std::string(p) == "admin" && std::string(p + 32) == "secret";
        framedpeer::Bytes answer(4);
        std::memcpy(answer.data(), &ok, 4);
        gui_ui.SendFrame(0xF0903, 0, answer);
      }
      usleep(2000);
    }
  });

  pcutil::Client refused;
  EXPECT_EQ(ERR_FAILURE, refused.Login("127.0.0.1", 10000, "admin", "guess"));
  pcutil::Client c;
  EXPECT_EQ(ERR_OK, c.Login("127.0.0.1", 10000, "admin", "secret"));
  EXPECT_NE(0u, c.ClientId());
  size_t logins = 0;
  for (const auto& f : gui_ui.Frames()) logins += f.header.code == 0xF0903 ? 1 : 0;
  EXPECT_EQ(4u, logins) << "one refused, three admitted";

  // The loop ends only on this flag, so it is set before the join.
  stop = true;
  answering.join();
  kill(ambrel, SIGTERM);
  testproc::Reap(ambrel, 20);
  kill(host, SIGTERM);
  // The host must end with status 0 on SIGTERM; Ambrel's own status is not checked.
  EXPECT_EQ(0, testproc::Reap(host, 20)) << testproc::ReadAll("/tmp/ssvrhost.log");
}

}  // namespace
