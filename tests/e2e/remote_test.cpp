// The terminal remote (run/irremote): keys typed on its terminal
// become the IR service's key records on /tmp/ir_server's stand-in socket,
// pressed then released; the key map is printed once, and again on "?"
// (which sends no key); the terminal gets its settings back when the remote
// ends.
#include <gtest/gtest.h>
#include <pty.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

struct Remote {
  pid_t pid = -1;
  int master = -1;
  int client = -1;
  std::string output;

  bool Start(const std::string& socket_path) {
    pid = forkpty(&master, nullptr, nullptr, nullptr);
    if (pid == 0) {
      const std::string script = Env("OXA_SOURCE_DIR") + "/run/irremote/irremote.py";
      execl("/usr/bin/python3", "python3", script.c_str(), "--socket", socket_path.c_str(), nullptr);
      _exit(127);
    }
    if (pid < 0) return false;
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, socket_path.c_str(), sizeof addr.sun_path - 1);
    for (int i = 0; i < 300; ++i) {
      client = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
      if (connect(client, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) break;
      close(client);
      client = -1;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // The key map comes before the keys are taken.
    for (int i = 0; i < 300 && output.find("menu") == std::string::npos; ++i) Drain(50);
    return client >= 0;
  }
  void Drain(int ms) {
    timeval tv{0, ms * 1000};
    fd_set fds;
    FD_ZERO(&fds);
    FD_SET(master, &fds);
    if (select(master + 1, &fds, nullptr, nullptr, &tv) > 0) {
      char buf[4096];
      ssize_t n = read(master, buf, sizeof buf);
      if (n > 0) output.append(buf, static_cast<size_t>(n));
    }
  }
  // The key codes of n records, with their states checked in pairs.
  std::vector<uint32_t> Keys(size_t n) {
    std::vector<uint32_t> out;
    timeval tv{20, 0};
    setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    for (size_t i = 0; i < n; ++i) {
      uint32_t rec[2];
      size_t have = 0;
      while (have < sizeof rec) {
        ssize_t r = read(client, reinterpret_cast<char*>(rec) + have, sizeof rec - have);
        if (r <= 0) return out;
        have += static_cast<size_t>(r);
      }
      EXPECT_EQ(rec[1], i % 2) << "record " << i;  // pressed, then released
      if (i % 2 == 0) out.push_back(rec[0]);
    }
    return out;
  }
  ~Remote() {
    if (client >= 0) close(client);
    if (pid > 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
    if (master >= 0) close(master);
  }
};

constexpr uint32_t kUp = 0xB24DFB04, kDown = 0xB748FB04, kLeft = 0xF30CFB04, kRight = 0xF10EFB04,
                   kOk = 0xB34CFB04, kBack = 0xB14EFB04, kMenu = 0xF00FFB04, kFive = 0xA55AFB04,
                   kZero = 0xAA55FB04, kVolUp = 0xE41BFB04, kVolDown = 0xE51AFB04, kCh1 = 0xB44BFB04,
                   kPageDown = 0xF20DFB04;

}  // namespace

TEST(TerminalRemote, KeysBecomeKeyRecordsAndTheTerminalComesBack) {
  char dir[] = "/tmp/oxa-remote-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string path = std::string(dir) + "/ir_server";
  Remote remote;
  ASSERT_TRUE(remote.Start(path)) << remote.output;
  EXPECT_NE(remote.output.find("Enter OK"), std::string::npos) << remote.output;
  termios t{};
  ASSERT_EQ(tcgetattr(remote.master, &t), 0);
  EXPECT_EQ(t.c_lflag & (ICANON | ECHO), 0u);  // keys one at a time, no echo
  EXPECT_NE(t.c_lflag & ISIG, 0u);             // Ctrl-C still stops the run

  struct Case {
    const char* typed;
    std::vector<uint32_t> keys;
  } cases[] = {
      {"\x1b[A\x1b[B\x1b[D\x1b[C", {kUp, kDown, kLeft, kRight}},
      {"\rm", {kOk, kMenu}},
      {"50", {kFive, kZero}},
      {"+-", {kVolUp, kVolDown}},
      {"\x7f", {kBack}},
      {"\x1bOP\x1b[6~", {kCh1, kPageDown}},
      {"\x1b[9~q\x1b", {kBack}},  // an unknown sequence and key: nothing; a lone Esc: back
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    ASSERT_EQ(write(remote.master, c.typed, std::strlen(c.typed)), static_cast<ssize_t>(std::strlen(c.typed)));
    EXPECT_EQ(remote.Keys(c.keys.size() * 2), c.keys);
  }

  // "?" prints the map again and sends nothing: the next record is the menu's.
  auto maps = [&remote] {
    size_t n = 0;
    for (size_t at = remote.output.find("this map"); at != std::string::npos;
         at = remote.output.find("this map", at + 1))
      ++n;
    return n;
  };
  EXPECT_EQ(maps(), 1u) << remote.output;
  ASSERT_EQ(write(remote.master, "?", 1), 1);
  for (int i = 0; i < 300 && maps() < 2; ++i) remote.Drain(50);
  EXPECT_EQ(maps(), 2u) << remote.output;
  ASSERT_EQ(write(remote.master, "m", 1), 1);
  EXPECT_EQ(remote.Keys(2), std::vector<uint32_t>{kMenu});

  kill(remote.pid, SIGTERM);
  int status = 0;
  ASSERT_EQ(waitpid(remote.pid, &status, 0), remote.pid);
  remote.pid = -1;
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  ASSERT_EQ(tcgetattr(remote.master, &t), 0);
  EXPECT_NE(t.c_lflag & ICANON, 0u);
  EXPECT_NE(t.c_lflag & ECHO, 0u);
  EXPECT_NE(access(path.c_str(), F_OK), 0);  // the socket is gone
  rmdir(dir);
}
