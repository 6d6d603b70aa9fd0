// Shared pieces of the group and frame writer tests: a distributor that
// keeps what it is handed, camera clients the pool makes through a factory
// of the test's own, and process helpers.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "CameraConnectData.h"
#include "UserStreamDistributor.h"
#include "Viewer_Context.h"
#include "fake_camera_client.h"
#include "oxa/atomic_file.h"
#include "testproc/ChildProcess.h"
#include "testproc/FakeClock.h"
#include "vessant/SHM_Stream_Distributor.h"

namespace grouptest {

using testproc::Reap;
using testproc::StartLogged;
using testproc::WaitFor;

inline int CountEntries(const char* dir) {
  int n = 0;
  if (DIR* d = opendir(dir)) {
    while (dirent* e = readdir(d)) n += e->d_name[0] != '.' ? 1 : 0;
    closedir(d);
  }
  return n;
}
inline int Threads() { return CountEntries("/proc/self/task"); }
inline int Descriptors() { return CountEntries("/proc/self/fd"); }

inline bool FileExists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

inline std::string ReadText(const std::string& path) {
  std::string text;
  oxa::ReadFile(path, &text);
  return text;
}

// One record the distributor was handed: the 128 header bytes and a copy of the payload.
struct Handed {
  std::string header;
  std::string payload;
  const unsigned char* payload_at = nullptr;

  const STREAM_FRAME_FORMAT& frame() const { return *reinterpret_cast<const STREAM_FRAME_FORMAT*>(header.data()); }
};

// A plain distributor (no page) that keeps every record.
class Capture_Distributor : public OXA_SHM_Stream_Distributor {
 public:
  static constexpr bool kStandIn = true;
  Capture_Distributor() : SHM_Payload_Owner_Seal(this) {}
  using OXA_SHM_Stream_Distributor::distribute_frame;
  int distribute_frame(STREAM_FRAME_FORMAT* frame) override {
    std::lock_guard<std::mutex> hold(m_lock);
    Handed h;
    h.header.assign(reinterpret_cast<const char*>(frame), SHM_FRAME_HEADER_SIZE);
    h.header.resize(sizeof(STREAM_FRAME_FORMAT));
    h.payload_at = frame->payload;
    if (frame->payload) h.payload.assign(reinterpret_cast<const char*>(frame->payload), frame->length);
    m_frames.push_back(h);
    return 1;
  }
  std::vector<Handed> frames() {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_frames;
  }
  void clear() {
    std::lock_guard<std::mutex> hold(m_lock);
    m_frames.clear();
  }

 private:
  std::mutex m_lock;
  std::vector<Handed> m_frames;
};

inline UserStreamDistributor Context(OXA_SHM_Stream_Distributor* d, int channel, int stream, int page,
                                     Stream_Status_Writer* status = nullptr) {
  UserStreamDistributor ctx;
  ctx.status = status;
  ctx.distributor = d;
  ctx.channel = channel;
  ctx.stream = stream;
  ctx.page_size = page;
  return ctx;
}

// Camera clients the pool makes in the tests; each remembers its record and,
// once deleted, what it was asked to do.
class Tracked_Camera : public Fake_Camera_Client {
 public:
  Tracked_Camera(const CameraConnectDataST& data, Camera_Env& env);
  ~Tracked_Camera() override;

  bool SupportPTZ() override { return true; }
  // Records the action; holds it while hold_ptz is set.
  void ActionPTZ(PTZ_CONTROL_TYPE action, int speed) override {
    std::unique_lock<std::mutex> hold(m_ptz_lock);
    ptz.emplace_back(action, speed);
    m_in_ptz = true;
    m_ptz_changed.notify_all();
    m_ptz_changed.wait(hold, [this] { return !m_hold_ptz; });
    m_in_ptz = false;
  }
  void hold_ptz(bool on) {
    std::lock_guard<std::mutex> hold(m_ptz_lock);
    m_hold_ptz = on;
    m_ptz_changed.notify_all();
  }
  bool in_ptz() {
    std::lock_guard<std::mutex> hold(m_ptz_lock);
    return m_in_ptz;
  }
  std::vector<std::pair<int, int>> ptz_actions() {
    std::lock_guard<std::mutex> hold(m_ptz_lock);
    return ptz;
  }

  std::string ip;

 private:
  std::mutex m_ptz_lock;
  std::condition_variable m_ptz_changed;
  std::vector<std::pair<int, int>> ptz;
  bool m_hold_ptz = false;
  bool m_in_ptz = false;
};

struct Camera_Registry {
  std::mutex lock;
  std::set<Tracked_Camera*> live;
  std::map<std::string, std::vector<std::string>> deleted_calls;  // by IP, last deletion
  int created = 0;
  int deleted = 0;

  static Camera_Registry& get() {
    static Camera_Registry r;
    return r;
  }
  int live_count() {
    std::lock_guard<std::mutex> hold(lock);
    return static_cast<int>(live.size());
  }
  Tracked_Camera* find(const std::string& ip) {
    std::lock_guard<std::mutex> hold(lock);
    for (Tracked_Camera* c : live)
      if (c->ip == ip) return c;
    return nullptr;
  }
};

inline Tracked_Camera::Tracked_Camera(const CameraConnectDataST& data, Camera_Env& env)
    : Fake_Camera_Client(env), ip(ConnectDataText(data.ip)) {
  Camera_Registry& r = Camera_Registry::get();
  std::lock_guard<std::mutex> hold(r.lock);
  r.live.insert(this);
  ++r.created;
}

inline Tracked_Camera::~Tracked_Camera() {
  Camera_Registry& r = Camera_Registry::get();
  std::lock_guard<std::mutex> hold(r.lock);
  r.live.erase(this);
  r.deleted_calls[ip] = calls();
  ++r.deleted;
}

// The clock of the groups and clients under test; their time rules are not
// what these tests look at.
inline oxa::Clock& TestClock() {
  static testproc::ManualClock clock;
  return clock;
}

inline oxa_AbstractClient* MakeTrackedCamera(const CameraConnectDataST& data, Camera_Env& env) {
  auto* c = new Tracked_Camera(data, env);
  c->SetConnectData(data);
  return c;
}

// A viewer context of the test's own: TestClock, tracked cameras; no
// outside program is run.
inline std::unique_ptr<Viewer_Context> TestContext() {
  return std::make_unique<Viewer_Context>(Viewer_Seams{TestClock(), oxa::SystemRunner(), MakeTrackedCamera});
}

// A connect record of the maker's protocol.
inline CameraConnectDataST Record(const char* ip, int window = 0, uint32_t mode = 0) {
  CameraConnectDataST r;
  std::memset(&r, 0, sizeof(r));
  r.protocol = 0;
  std::strcpy(r.name, "lobby");
  std::strcpy(r.ip, ip);
  std::strcpy(r.user, "admin");
  std::strcpy(r.password, "secret");
  const uint8_t mac[6] = {0x02, 0x11, 0x22, 0x33, 0x44, 0x55};
  std::memcpy(r.mac, mac, sizeof(mac));
  r.port = 9000;
  r.camera_index = 0;
  r.window = window;
  r.loop_time = 20;
  std::strcpy(r.alias, "front");
  r.stream_mode = mode;
  return r;
}

inline CameraExtraConnectDataST Extra(const char* url = "") {
  CameraExtraConnectDataST e;
  std::memset(&e, 0, sizeof(e));
  std::strncpy(e.sub_rtsp_url, url, sizeof(e.sub_rtsp_url) - 1);
  return e;
}

}  // namespace grouptest
