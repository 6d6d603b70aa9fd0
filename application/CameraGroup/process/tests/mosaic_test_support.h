// Real processes of the camera side for the viewer program's tests: the
// stream center host, MosaicView, the receiver peer, and the event service
// played by a framed peer. The tests run in the sandbox (fresh /tmp,
// /dev/shm and IPC), with the staged box image at /opt/box.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Cam_Conn_Status.h"
#include "framedpeer/FramedPeer.h"
#include "ipc_message/DisplayStatusTag.h"
#include "ipc_message/IPC_Header.h"
#include "oxa/records/camera_records.h"
#include "testproc/ChildProcess.h"
#include "vessant/STREAM_FRAME_FORMAT.h"

namespace mosaictest {

using framedpeer::Bytes;
using framedpeer::DatagramPeer;
using framedpeer::FramedPeer;
using framedpeer::MakeFrame;
using framedpeer::WaitUntil;
using testproc::CountOf;
using testproc::ReadAll;
using testproc::WaitExit;

constexpr char kCameraLoop[] = "/tmp/sd_event2cameraloop";
constexpr char kEventCommand[] = "/tmp/event_command";
constexpr char kPidFile[] = "/tmp/run/mosaic_view.pid";
constexpr char kMosaicView[] = "/opt/box/bin/MosaicView";
constexpr char kShmHost[] = "/opt/box/bin/shmhost";
constexpr char kShmHostConfig[] = "/opt/box/config/shmhost.json";
// The viewer's clock offset (MosaicView of a test build reads OXA_VIEWER_CLOCK).
constexpr char kViewerClock[] = "/tmp/viewer_clock";

inline bool Exists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

inline void WriteAll(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

// key=value lines of a status file.
inline std::map<std::string, std::string> ReadKeys(const std::string& path) {
  std::map<std::string, std::string> keys;
  std::istringstream in(ReadAll(path));
  std::string line;
  while (std::getline(in, line)) {
    size_t eq = line.find('=');
    if (eq != std::string::npos) keys[line.substr(0, eq)] = line.substr(eq + 1);
  }
  return keys;
}

// A process running and not a zombie.
inline bool Alive(pid_t pid) {
  if (pid <= 0 || ::kill(pid, 0) != 0) return false;
  std::string stat = ReadAll("/proc/" + std::to_string(pid) + "/stat");
  size_t close = stat.rfind(')');
  return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] != 'Z';
}

inline std::string ProcessName(pid_t pid) {
  std::string name = ReadAll("/proc/" + std::to_string(pid) + "/comm");
  while (!name.empty() && name.back() == '\n') name.pop_back();
  return name;
}

inline pid_t PidFromFile() {
  std::string text = ReadAll(kPidFile);
  return text.empty() ? -1 : static_cast<pid_t>(std::atol(text.c_str()));
}

// Deadline of a wait for a program's start or its reply: it only ends a hung
// test; a sanitized build beside CPU hogs may take tens of seconds.
constexpr int kStartWaitMs = 60000;

// A program started by the test, its output in a file.
class Process {
 public:
  Process() = default;
  ~Process() { Kill(); }
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;

  bool Start(const std::vector<std::string>& args, const std::string& out_path,
             const std::vector<std::pair<std::string, std::string>>& env = {}) {
    out_ = out_path;
    pid_ = testproc::StartAppending(args, out_path, env);
    if (pid_ < 0) return false;
    return true;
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
  // Waits for the program to end by itself; its exit status, -1 on time-out.
  int Wait(int timeout_ms) {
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
  std::string Output() const { return ReadAll(out_); }
  bool WaitOutput(const std::string& text, int timeout_ms = kStartWaitMs, size_t count = 1) const {
    return WaitUntil([&] { return CountOf(Output(), text) >= count; }, timeout_ms);
  }

 private:
  pid_t pid_ = -1;
  std::string out_;
};

// A GUI of the test's own behind the event service: its UI socket
// listening, the service started, the GUI's video connection made and the
// service's connection to the UI socket taken.
struct GuiBehindEventService {
  FramedPeer gui_ui, gui;
  Process ambrel;

  ::testing::AssertionResult Start(int wait_ms = kStartWaitMs) {
    if (!gui_ui.Listen("/tmp/server_ui")) return ::testing::AssertionFailure() << "/tmp/server_ui does not listen";
    if (!ambrel.Start({"/opt/box/bin/Ambrel"}, "/tmp/ambrel.out"))
      return ::testing::AssertionFailure() << "the event service did not start";
    if (!gui.Connect("/tmp/server_video", wait_ms)) return ::testing::AssertionFailure() << ambrel.Output();
    if (!gui_ui.WaitConnections(1, wait_ms))
      return ::testing::AssertionFailure() << "the event service did not connect to the GUI\n" << ambrel.Output();
    return ::testing::AssertionSuccess();
  }
};

// What the sanitizers of an instrumented build report, or "".
inline std::string SanitizerReport(const std::string& output) {
  for (const char* mark : {"ERROR: AddressSanitizer", "ERROR: LeakSanitizer", "runtime error:"}) {
    size_t at = output.find(mark);
    if (at != std::string::npos) return output.substr(at, 2000);
  }
  return "";
}

// The stream center host with the box's configuration ("LOOP", "PLAYER").
inline bool StartShmHost(Process& host, const std::string& config = kShmHostConfig) {
  return host.Start({kShmHost, config}, "/tmp/shmhost.out") && host.WaitOutput("shmhost: serving");
}

// The clock of the viewer's time rules: CLOCK_MONOTONIC plus an offset in
// kViewerClock that the test moves on instead of waiting real seconds.
class ViewerClock {
 public:
  // Makes the offset file (0) when there is none.
  static void Create() {
    const int fd = ::open(kViewerClock, O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return;
    struct stat st;
    if (::fstat(fd, &st) == 0 && st.st_size < off_t(sizeof(int64_t))) {
      const int64_t zero = 0;
      (void)!::pwrite(fd, &zero, sizeof(zero), 0);
    }
    ::close(fd);
  }
  ViewerClock() {
    Create();
    const int fd = ::open(kViewerClock, O_RDWR | O_CLOEXEC);
    void* map = fd < 0 ? MAP_FAILED : ::mmap(nullptr, sizeof(int64_t), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (fd >= 0) ::close(fd);
    offset_ = map == MAP_FAILED ? nullptr : static_cast<std::atomic<int64_t>*>(map);
  }
  ~ViewerClock() {
    if (offset_ != nullptr) ::munmap(offset_, sizeof(int64_t));
  }
  ViewerClock(const ViewerClock&) = delete;
  ViewerClock& operator=(const ViewerClock&) = delete;

  bool ok() const { return offset_ != nullptr; }
  void Advance(std::chrono::milliseconds by) { offset_->fetch_add(int64_t(by.count()) * 1000000); }
  // What the viewer's clock reads now, in seconds.
  double Now() const {
    const double real = std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
    return real + double(offset_->load()) / 1e9;
  }

 private:
  std::atomic<int64_t>* offset_ = nullptr;
};

// MosaicView with its output in /tmp/mosaic.out; waits for the command socket.
// keep_rtsp: keep the RTSP library loaded in instrumented builds (the outside
// programs the viewer runs would inherit that too).
inline bool StartMosaicView(Process& viewer, std::vector<std::string> args = {"-t", "-v", "1"},
                            bool keep_rtsp = true) {
  ::mkdir("/tmp/run", 0755);
  ::mkdir("/tmp/log", 0755);
  ::mkdir("/opt/user/conf", 0755);
  args.insert(args.begin(), kMosaicView);
  ViewerClock::Create();
  std::vector<std::pair<std::string, std::string>> env = {{"OXA_VIEWER_CLOCK", kViewerClock}};
#ifdef OXA_SANITIZED
  if (keep_rtsp)
    // The RTSP library is unloaded with its last camera; its global state
  // would then look leaked. Kept loaded, the leak check sees it.
    env.emplace_back("LD_PRELOAD", "/opt/box/lib/librtspgate.so");
#else
  (void)keep_rtsp;
#endif
  return viewer.Start(args, "/tmp/mosaic.out", env) &&
         WaitUntil([] { return Exists(kCameraLoop) && PidFromFile() > 0; }, kStartWaitMs);
}

// The camera record the GUI sends for an RTSP camera.
inline CameraConnectDataST RtspRecord(const std::string& name, const std::string& ip,
                                      const std::string& url, const std::string& alias,
                                      uint32_t loop_time = 25) {
  CameraConnectDataST r;
  std::memset(&r, 0, sizeof(r));
  r.protocol = 1;
  std::strncpy(r.name, name.c_str(), sizeof(r.name) - 1);
  std::strncpy(r.ip, ip.c_str(), sizeof(r.ip) - 1);
  std::strncpy(r.rtsp_url, url.c_str(), sizeof(r.rtsp_url) - 1);
  std::strncpy(r.alias, alias.c_str(), sizeof(r.alias) - 1);
  r.device_type = 187;
  r.rtsp_transport = 2;  // TCP
  r.loop_time = loop_time;
  return r;
}

inline Bytes RecordFrame(int window, const CameraConnectDataST& record) {
  return MakeFrame(VIDEO_CMD_CAMERA_RECORD, static_cast<uint32_t>(window), &record, sizeof(record));
}

inline Bytes LayoutFrame(uint32_t windows) {
  uint32_t words[2] = {windows == 1 ? 0u : 6u, windows};
  return MakeFrame(VIDEO_CMD_LAYOUT, IPC_ALL_WINDOWS, words, sizeof(words));
}

// The GUI's start sequence: stop, prepare with the count, the records, start.
inline bool SendCameraList(FramedPeer& peer, const std::vector<std::pair<int, CameraConnectDataST>>& list,
                           uint32_t windows = 1) {
  bool ok = peer.Send(MakeFrame(VIDEO_CMD_STOP, IPC_ALL_WINDOWS));
  ok = ok && peer.Send(LayoutFrame(windows));
  ok = ok && peer.Send(MakeFrame(VIDEO_CMD_PREPARE_START, static_cast<uint32_t>(list.size())));
  for (const auto& entry : list) ok = ok && peer.Send(RecordFrame(entry.first, entry.second));
  return ok && peer.Send(MakeFrame(VIDEO_CMD_START, 0));
}

inline _DisplayStatusTag TagOf(const framedpeer::Frame& f) {
  _DisplayStatusTag tag;
  std::memset(&tag, 0, sizeof(tag));
  if (f.bytes.size() == sizeof(IPC_Header) + sizeof(tag))
    std::memcpy(&tag, f.bytes.data() + sizeof(IPC_Header), sizeof(tag));
  return tag;
}

// Index of the first frame with the code at or after `from`; -1 when none.
inline int FindCode(const std::vector<framedpeer::Frame>& frames, uint32_t code, size_t from = 0) {
  for (size_t i = from; i < frames.size(); ++i)
    if (frames[i].header.code == code) return static_cast<int>(i);
  return -1;
}

// Waits for the start reply and the records of all nine windows after it
// (the status files are written as the records go out).
inline bool WaitStarted(const FramedPeer& peer, size_t from = 0, int timeout_ms = kStartWaitMs) {
  return WaitUntil(
      [&] {
        auto frames = peer.Frames();
        int done = FindCode(frames, VIDEO_CMD_START_DONE, from);
        if (done < 0) return false;
        for (size_t i = static_cast<size_t>(done) + 1; i < frames.size(); ++i)
          if (frames[i].header.code == IPC_NOTICE_DISPLAY_STATUS && frames[i].header.value == 8) return true;
        return false;
      },
      timeout_ms);
}

// Waits for a status record of the window satisfying pred; true when seen.
template <class Pred>
bool WaitStatus(const FramedPeer& peer, int window, Pred pred, int timeout_ms) {
  return WaitUntil(
      [&] {
        for (const auto& f : peer.Frames()) {
          if (f.header.code != IPC_NOTICE_DISPLAY_STATUS) continue;
          _DisplayStatusTag tag = TagOf(f);
          if (tag.channel == window && pred(tag)) return true;
        }
        return false;
      },
      timeout_ms);
}

// One frame of the receiver peer's dump: the 128-byte header and its payload.
struct Dumped {
  STREAM_FRAME_FORMAT header;
  std::string payload;
};

inline std::vector<Dumped> ReadDump(const std::string& path) {
  std::vector<Dumped> out;
  std::string data = ReadAll(path);
  size_t at = 0;
  while (at + SHM_FRAME_HEADER_SIZE <= data.size()) {
    Dumped d;
    std::memset(&d.header, 0, sizeof(d.header));
    std::memcpy(&d.header, data.data() + at, SHM_FRAME_HEADER_SIZE);
    at += SHM_FRAME_HEADER_SIZE;
    // Events carry no payload of their own, but the page's bytes of the
    // length given come along.
    const size_t len = d.header.length;
    if (at + len > data.size()) break;
    d.payload = data.substr(at, len);
    at += len;
    out.push_back(d);
  }
  return out;
}

// NAL unit types of an Annex B access unit.
inline std::vector<int> NalTypes(const std::string& au) {
  std::vector<int> types;
  for (size_t i = 0; i + 3 < au.size(); ++i) {
    if (au[i] == 0 && au[i + 1] == 0 && au[i + 2] == 1) {
      types.push_back(static_cast<unsigned char>(au[i + 3]) & 0x1F);
      i += 2;
    }
  }
  return types;
}

// A stream center host and a viewer started for each case, with the event
// channel to the viewer open; the receiver peer is the case's own.
class ViewerStack : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(StartShmHost(host_));
    ASSERT_TRUE(StartMosaicView(viewer_)) << viewer_.Output();
    ASSERT_TRUE(events_.Connect(kCameraLoop, 60000));
  }
  void TearDown() override {
    player_.Terminate();
    EXPECT_EQ(viewer_.Terminate(), 0) << viewer_.Output();
    EXPECT_EQ(SanitizerReport(viewer_.Output()), "");
    host_.Terminate();
  }

#ifdef SHMPLAYER_PROGRAM
  // The receiver peer, dumping every frame (decoding them too when asked);
  // waits until it is paired.
  void StartPlayer(bool decode = true) {
    ::unlink("/tmp/player.ready");
    ::unlink("/tmp/frames.bin");
    std::vector<std::string> args = {SHMPLAYER_PROGRAM, "--dump", "/tmp/frames.bin", "--summary",
                                     "/tmp/summary.txt", "--ready", "/tmp/player.ready"};
    if (decode) args.insert(args.begin() + 1, "--decode");
    ASSERT_TRUE(player_.Start(args, "/tmp/player.out"));
    ASSERT_TRUE(WaitUntil([] { return Exists("/tmp/player.ready"); }, kStartWaitMs)) << player_.Output();
  }
  // Ends the receiver; its summary as key=value words of the line for
  // channel 0, stream 0.
  std::map<std::string, std::string> StopPlayer() {
    EXPECT_EQ(player_.Terminate(), 0) << player_.Output();
    std::map<std::string, std::string> words;
    std::istringstream in(ReadAll("/tmp/summary.txt"));
    std::string line;
    while (std::getline(in, line)) {
      if (line.rfind("decode_errors ", 0) == 0) words["decode_errors"] = line.substr(14);
      if (line.rfind("stream 0 0 ", 0) != 0) continue;
      std::istringstream w(line.substr(11));
      std::string k, v;
      while (w >> k >> v) words[k] = v;
    }
    return words;
  }
  static bool Streaming(const _DisplayStatusTag& t) { return t.status == CAM_STATUS_STREAMING; }
  // Waits until the receiver's dump holds count video frames (of the given
  // width, when not 0); the dump is written in blocks, so it lags a little.
  static bool WaitDumped(size_t count, int width = 0, int timeout_ms = 40000) {
    return WaitUntil(
        [&] {
          size_t n = 0;
          for (const Dumped& f : ReadDump("/tmp/frames.bin"))
            if (f.header.frame_type == OXA_FRAME_TYPE_VIDEO && (width == 0 || f.header.width == width)) ++n;
          return n >= count;
        },
        timeout_ms);
  }
#endif

  Process host_, viewer_, player_;
  FramedPeer events_;
};

}  // namespace mosaictest
