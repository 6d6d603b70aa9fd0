// A real Ambrel process with test peers on the box's socket paths; the
// tests run in the sandbox (fresh /tmp).
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "framedpeer/FramedPeer.h"
#include "ipc_message/DisplayStatusTag.h"
#include "testproc/ChildProcess.h"

namespace ambrel_test {

using framedpeer::Bytes;
using framedpeer::DatagramPeer;
using framedpeer::FramedPeer;
using framedpeer::MakeFrame;
using framedpeer::WaitUntil;
using testproc::CountOf;
using testproc::ReadAll;
using testproc::WaitExit;

constexpr char kOutPath[] = "/tmp/ambrel.out";
constexpr char kCameraLoop[] = "/tmp/sd_event2cameraloop";
constexpr char kCameraRecord[] = "/tmp/sd_event2camerarecord";
constexpr char kPlayer[] = "/tmp/IPC_STREAM_MEDIA_PLAYER";
constexpr char kServerUi[] = "/tmp/server_ui";
constexpr char kStreamServer[] = "/tmp/sd_event2streamserver";
constexpr char kServerVideo[] = "/tmp/server_video";
constexpr char kEventCommand[] = "/tmp/event_command";

inline bool Exists(const char* path) {
  struct stat st;
  return ::stat(path, &st) == 0;
}

// Deadline of a wait for the service's start, output or exit: it only ends a
// hung test; a sanitized build beside CPU hogs may take tens of seconds.
constexpr int kStartWaitMs = 60000;

class AmbrelProcess {
 public:
  ~AmbrelProcess() { Kill(); }

  // Starts Ambrel with args, standard input from /dev/null and its output in
  // kOutPath; waits until both of its sockets exist.
  bool Start(const std::vector<std::string>& args = {"-t", "-v", "3"}) {
    ::unlink(kServerVideo);
    ::unlink(kEventCommand);
    std::vector<std::string> argv{AMBREL_PATH};
    argv.insert(argv.end(), args.begin(), args.end());
    pid_ = testproc::StartAppending(argv, kOutPath);
    if (pid_ < 0) return false;
    return WaitReady();
  }

  static bool WaitReady(int timeout_ms = kStartWaitMs) {
    return WaitUntil([] { return Exists(kServerVideo) && Exists(kEventCommand); }, timeout_ms);
  }

  bool Running() const {
    if (pid_ <= 0) return false;
    int status;
    return ::waitpid(pid_, &status, WNOHANG) == 0;
  }

  // SIGTERM and the exit status; -1 when it did not end in time. The limit
  // is generous: under a sanitizer the leak check at exit symbolizes stacks,
  // which takes seconds on a loaded machine.
  int Terminate(int timeout_ms = 60000) {
    if (pid_ <= 0) return -1;
    ::kill(pid_, SIGTERM);
    int rc = WaitExit(pid_, timeout_ms);
    if (rc != -1) pid_ = -1;
    return rc;
  }

  // Waits for the exit without a signal.
  int Wait(int timeout_ms = kStartWaitMs) {
    if (pid_ <= 0) return -1;
    int rc = WaitExit(pid_, timeout_ms);
    if (rc != -1) pid_ = -1;
    return rc;
  }

  void Kill() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
      pid_ = -1;
    }
  }

  pid_t Pid() const { return pid_; }
  static std::string Output() { return ReadAll(kOutPath); }
  static bool WaitOutput(const std::string& text, size_t count = 1, int timeout_ms = kStartWaitMs) {
    return WaitUntil([&] { return CountOf(Output(), text) >= count; }, timeout_ms);
  }

 private:
  pid_t pid_ = -1;
};

// Every peer of the service, each optional.
struct Box {
  FramedPeer gui_ui;    // the GUI's "server_ui"
  FramedPeer gui;       // the GUI's connection to "server_video"
  FramedPeer viewer;    // camera viewer
  FramedPeer recorder;  // camera recorder
  FramedPeer host;      // utility stream server's host
  DatagramPeer player;  // media player
  AmbrelProcess ambrel;

  // Peers listen and Ambrel starts and connects to the viewer, recorder and
  // host; the GUI's connections are left to the caller (a GUI under test).
  bool StartPeers(const std::vector<std::string>& args = {"-t", "-v", "3"}) {
    if (!gui_ui.Listen(kServerUi) || !viewer.Listen(kCameraLoop) ||
        !recorder.Listen(kCameraRecord) || !host.Listen(kStreamServer) || !player.Bind(kPlayer)) {
      return false;
    }
    if (!ambrel.Start(args)) return false;
    return viewer.WaitConnections(1) && recorder.WaitConnections(1) && host.WaitConnections(1);
  }

  // The peers as above, and the GUI's two connections.
  bool StartAll(const std::vector<std::string>& args = {"-t", "-v", "3"}) {
    return StartPeers(args) && gui_ui.WaitConnections(1) && gui.Connect(kServerVideo, 5000);
  }
};

inline Bytes Words(std::initializer_list<uint32_t> words) {
  Bytes out(words.size() * 4);
  size_t i = 0;
  for (uint32_t w : words) {
    memcpy(out.data() + i, &w, 4);
    i += 4;
  }
  return out;
}

inline Bytes Filled(size_t n, unsigned char seed) {
  Bytes out(n);
  for (size_t i = 0; i < n; ++i) out[i] = static_cast<unsigned char>(seed + i * 7);
  return out;
}

inline Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// The frames' bytes up to (not including) the first frame with this code
// and value; false when it has not arrived.
inline bool BeforeFence(const std::vector<framedpeer::Frame>& frames, uint32_t code,
                        uint32_t value, std::vector<Bytes>* out) {
  out->clear();
  for (const auto& f : frames) {
    if (f.header.code == code && f.header.value == value) return true;
    out->push_back(f.bytes);
  }
  return false;
}

inline std::string Hex(const Bytes& b) {
  static const char* hex = "0123456789abcdef";
  std::string s;
  for (unsigned char c : b) {
    s += hex[c >> 4];
    s += hex[c & 15];
  }
  return s;
}

inline std::vector<std::string> HexAll(const std::vector<Bytes>& frames) {
  std::vector<std::string> out;
  for (const Bytes& b : frames) out.push_back(Hex(b));
  return out;
}

}  // namespace ambrel_test
