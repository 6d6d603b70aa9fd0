// CPU per stream of the utility server's road against a socat relay of the
// same bytes. The project: frames written to the stream center (distributor
// "LOOP" here), the center's host relays them to ssvrhost's receiver, ssvrhost
// serves them to one PC client per window. The anchor: the same frame bytes
// (header and payload as the PC receives them) written to a UNIX socket that
// one socat per window relays to a TCP reader. ssvrhost alone is one relay
// hop and is set against one socat; with the center's host the road makes
// two hops, set against two socats per window in a chain (the first relays
// to the second over a UNIX socket). CPU is the on-CPU time of the
// server processes (every thread's schedstat) over the measured seconds.
// Rounds interleave both sides; one line per row:
//   row  project-min project-median  anchor-min anchor-median  ratio [round ratio]
// ratio: median over median; in brackets the median of each round's own
// ratio, which pairs each side with the anchor run beside it (steadier
// while the machine's load comes and goes).
// The "ssvr-idle" rows have no anchor: the same frames reach the center
// while no PC client is connected, and the host's wake-ups per frame and
// CPU are what it spends for nobody (goal 0).
// Run inside tests/sandbox with the box image (see ssvr_vs_socat.sh).
#include <ipc_message/IPC_Header.h>
#include <pcutil/pcutil.h>
#include <vessant.h>
#include <vessant_test/frame_with_payload.h>

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

struct Settings {
  int rounds = 5;
  double seconds = 4;
  int fps = 30;               // frames per second per window
  unsigned size = 32 * 1024;  // payload bytes
  std::vector<int> windows = {1, 9};
  std::string socat = "socat";
  std::string ssvrhost = SSVRHOST_PATH;  // another build's for a comparison (its library found through LD_LIBRARY_PATH)
  int socat_buffer = 65536;
};

const uint16_t kPort = 10000;

int64_t NowNs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

std::string ReadAll(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

bool WaitFor(const std::function<bool()>& cond, int seconds = 20) {
  for (int i = 0; i < seconds * 100; ++i) {
    if (cond()) return true;
    usleep(10000);
  }
  return cond();
}

pid_t Start(const std::vector<std::string>& argv, const std::string& log) {
  std::fflush(stdout);
  pid_t pid = fork();
  if (pid == 0) {
    if (!std::freopen(log.c_str(), "w", stdout) || !std::freopen(log.c_str(), "a", stderr)) _exit(126);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
  }
  return pid;
}

void Stop(pid_t pid) {
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  int status;
  waitpid(pid, &status, 0);
}

// Calls f with the /proc folder of every live thread of a process.
template <typename F>
void ForEachTask(pid_t pid, F f) {
  std::string dir = "/proc/" + std::to_string(pid) + "/task";
  DIR* d = opendir(dir.c_str());
  if (!d) return;
  while (dirent* e = readdir(d))
    if (e->d_name[0] != '.') f(dir + "/" + e->d_name);
  closedir(d);
}

// On-CPU nanoseconds of every live thread of a process.
int64_t CpuNs(pid_t pid) {
  int64_t sum = 0;
  ForEachTask(pid, [&](const std::string& task) {
    std::ifstream in(task + "/schedstat");
    long long ns = 0;
    if (in >> ns) sum += ns;
  });
  return sum;
}

// Context switches (voluntary and not) of every live thread of a process.
long Switches(pid_t pid) {
  long sum = 0;
  ForEachTask(pid, [&](const std::string& task) {
    std::ifstream in(task + "/status");
    std::string key;
    long value;
    while (in >> key)
      if ((key == "voluntary_ctxt_switches:" || key == "nonvoluntary_ctxt_switches:") && in >> value) sum += value;
  });
  return sum;
}

// The event service: approves every login.
class EventService {
 public:
  explicit EventService(int fd) : fd_(fd), thread_([this] { Loop(); }) {}
  ~EventService() {
    shutdown(fd_, SHUT_RDWR);
    thread_.join();
    close(fd_);
  }

 private:
  void Loop() {
    for (;;) {
      IPC_Header h;
      if (!pcutil::RecvExactly(fd_, &h, sizeof(h), 3600 * 1000)) return;
      std::vector<char> payload(h.payload_length);
      if (!payload.empty() && !pcutil::RecvExactly(fd_, payload.data(), payload.size(), 20000)) return;
      if (h.code != 0xF0903) continue;
      IPC_Header a = IpcHeaderMake(0xF0903, h.value, 4);
      char answer[28];
      uint32_t ok = 1;
      std::memcpy(answer, &a, sizeof(a));
      std::memcpy(answer + 24, &ok, 4);
      send(fd_, answer, sizeof(answer), MSG_NOSIGNAL);
    }
  }
  int fd_;
  std::thread thread_;
};

int ConnectUnix(const char* path) {
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un a = {};
  a.sun_family = AF_UNIX;
  std::strncpy(a.sun_path, path, sizeof(a.sun_path) - 1);
  if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// Calls frame(window, serial) at fps per window, windows in turn, for seconds.
template <typename F>
void Pace(const Settings& s, int windows, double seconds, uint32_t& serial, F frame) {
  const int64_t step = 1000000000LL / s.fps;
  int64_t next = NowNs();
  const int64_t end = next + int64_t(seconds * 1e9);
  while (next < end) {
    for (int w = 0; w < windows; ++w) frame(w, ++serial);
    next += step;
    int64_t now = NowNs();
    if (next > now) {
      timespec ts = {time_t((next - now) / 1000000000), long((next - now) % 1000000000)};
      nanosleep(&ts, nullptr);
    }
  }
}

// Frame header as the server writes it (68 bytes, video).
void FrameHeader(uint8_t* p, unsigned len, int channel, uint32_t serial) {
  std::memset(p, 0, 68);
  auto put32 = [p](size_t at, uint32_t v) { std::memcpy(p + at, &v, 4); };
  put32(0, KORX_FRAME_SYNC);
  put32(4, len + 68);
  put32(8, KORX_FRAME_STREAM_DATA);
  uint16_t ch = uint16_t(channel);
  std::memcpy(p + 12, &ch, 2);
  p[14] = 25;
  put32(16, serial);
  p[32] = 0xFF;
  p[34] = 1;
  put32(36, 320);
  put32(40, 240);
}

struct Sample {
  double ssvr_ms_per_s = 0;    // ssvrhost, per stream
  double center_ms_per_s = 0;  // ssvrhost and the center's host, per stream
  double anchor_ms_per_s = 0;  // one socat, per stream
  double chain_ms_per_s = 0;   // two socats in a chain, per stream
  bool ok = true;
};

// The host while frames reach the center and no PC client is connected.
struct IdleSample {
  double wakeups_per_frame = 0;
  double wakeups_per_s = 0;
  double ms_per_s = 0;
};

class ProjectRig {
 public:
  bool Up(const Settings& s) {
    ssvrhost_ = s.ssvrhost;
    std::ofstream("/tmp/bench_center.json") << R"({
      "System" : { "ROOT_PATH" : "/dev/shm", "SHM_PATH" : "shm", "SEM_PATH" : "sem", "kick_idle" : false },
      "Stream" : [ { "index" : 0, "page_size" : 1048576 }, { "index" : 1, "page_size" : 1048576 } ],
      "Distributor" : [ { "name" : "LOOP", "channel" : 9, "stream" : [ 0, 1 ] } ],
      "Receiver" : [ { "name" : "SSVR", "channel" : 9, "stream" : [ 0, 1 ] } ]
    })";
    center_ = Start({SHMHOST_PATH, "/tmp/bench_center.json"}, "/tmp/bench_center.log");
    if (!WaitFor([] { return ReadAll("/tmp/bench_center.log").find("serving") != std::string::npos; })) {
      std::fprintf(stderr, "the center's host did not start:\n%s\n", ReadAll("/tmp/bench_center.log").c_str());
      return false;
    }
    host_ = Start({ssvrhost_, "--receiver", "SSVR", "--pair", "LOOP", "--port", std::to_string(kPort)},
                  "/tmp/bench_ssvrhost.log");
    // "receiving": an earlier host (--ssvrhost) that reads from its start.
    if (!WaitFor([] {
          const std::string log = ReadAll("/tmp/bench_ssvrhost.log");
          return log.find("frames for SSVR") != std::string::npos || log.find("receiving SSVR") != std::string::npos;
        })) {
      std::fprintf(stderr, "ssvrhost did not start:\n%s\n", ReadAll("/tmp/bench_ssvrhost.log").c_str());
      return false;
    }
    int fd = -1;
    if (!WaitFor([&] { return (fd = ConnectUnix("/tmp/sd_event2streamserver")) >= 0; })) return false;
    events_.reset(new EventService(fd));
    OXA_SHM_CLIENT_BASE::set_reply_timeout(500, 30);
    int saved = dup(1);  // the client library talks on standard output
    if (!std::freopen("/dev/null", "w", stdout)) return false;
    loop_ = new OXA_SHM_CLEINT_SINGLE_DISTRIBUTOR("LOOP", true);
    std::fflush(stdout);
    dup2(saved, 1);
    close(saved);
    writer_ = dynamic_cast<OXA_SHM_Stream_Queue_Distributor*>(loop_->get_distributor());
    payload_.assign(s.size, 0x42);
    return writer_ != nullptr;
  }

  void Down() {
    delete loop_;
    loop_ = nullptr;
    events_.reset();
    Stop(host_);
    Stop(center_);
  }

  // Frames of one window at the configured rate, no PC client connected.
  void Idle(const Settings& s, uint32_t& serial, IdleSample& out) {
    auto feed = [&](int w, uint32_t n) { Write(w, n); };
    Pace(s, 1, 0.5, serial, feed);
    const long w0 = Switches(host_);
    const int64_t c0 = CpuNs(host_), t0 = NowNs();
    const uint32_t first = serial;
    Pace(s, 1, s.seconds, serial, feed);
    const long w1 = Switches(host_);
    const int64_t c1 = CpuNs(host_), t1 = NowNs();
    out.wakeups_per_frame = double(w1 - w0) / double(serial - first);
    out.wakeups_per_s = double(w1 - w0) / (double(t1 - t0) / 1e9);
    out.ms_per_s = double(c1 - c0) / 1e6 / (double(t1 - t0) / 1e9);
  }

  bool Run(const Settings& s, int windows, uint32_t& serial, Sample& out) {
    std::vector<std::unique_ptr<pcutil::Client>> clients;
    for (int w = 0; w < windows; ++w) {
      auto c = std::make_unique<pcutil::Client>();
      pcutil::Options o;
      o.keep_payloads = false;
      if (c->Login("127.0.0.1", kPort, "admin", "bench", o) != ERR_OK) {
        std::fprintf(stderr, "login failed\n");
        return false;
      }
      std::vector<uint8_t> body(12, 0), reply;
      body[size_t(w / 8)] = uint8_t(1 << (w % 8));  // window w, main stream
      if (!c->Command(100, body.data(), body.size(), &reply)) return false;
      clients.push_back(std::move(c));
    }
    auto feed = [&](int w, uint32_t n) { Write(w, n); };
    // Until every client has frames (the data socket attaches after the login answer).
    bool flowing = false;
    for (int i = 0; i < 20 && !flowing; ++i) {
      Pace(s, windows, 0.5, serial, feed);
      flowing = std::all_of(clients.begin(), clients.end(), [](auto& c) { return c->FrameCount() > 0; });
    }
    if (!flowing) {
      std::fprintf(stderr, "frames do not reach every client\n");
      return false;
    }
    std::vector<size_t> before;
    for (auto& c : clients) before.push_back(c->FrameCount());
    int64_t h0 = CpuNs(host_), c0 = CpuNs(center_), t0 = NowNs();
    Pace(s, windows, s.seconds, serial, feed);
    int64_t h1 = CpuNs(host_), c1 = CpuNs(center_), t1 = NowNs();
    double secs = double(t1 - t0) / 1e9;
    out.ssvr_ms_per_s = double(h1 - h0) / 1e6 / secs / windows;
    out.center_ms_per_s = double(h1 - h0 + c1 - c0) / 1e6 / secs / windows;
    // Everything sent must arrive (frames are never dropped below the bound).
    size_t expected = size_t(s.fps * s.seconds * 0.9);
    for (size_t i = 0; i < clients.size(); ++i) {
      clients[i]->WaitFrames(before[i] + expected, 5000);
      if (clients[i]->FrameCount() - before[i] < expected) {
        std::fprintf(stderr, "window %zu: %zu frames of %zu\n", i, clients[i]->FrameCount() - before[i], expected);
        out.ok = false;
      }
    }
    for (auto& c : clients) c->Close();
    return true;
  }

 private:
  void Write(int w, uint32_t serial) {
    vessant_test::TestFrame f = vessant_test::FrameWithPayload(w, 0, uint32_t(payload_.size()));
    f.frame.width = 320;
    f.frame.height = 240;
    f.frame.serial = serial;
    f.frame.codec_id = OXA_CODEC_H264;
    std::memcpy(f.bytes(), payload_.data(), payload_.size());
    f.hand_to(*writer_);
  }

  std::string ssvrhost_;
  pid_t center_ = -1, host_ = -1;
  std::unique_ptr<EventService> events_;
  OXA_SHM_CLEINT_SINGLE_DISTRIBUTOR* loop_ = nullptr;
  OXA_SHM_Stream_Queue_Distributor* writer_ = nullptr;
  std::vector<uint8_t> payload_;
};

// hops socats per window in a chain: UNIX socket in, each socat relays to
// the next one's UNIX socket, the last one to a TCP reader thread here. The
// CPU of all of them, per stream, goes to *cpu_ms_per_s.
bool RunSocat(const Settings& s, int windows, int hops, uint32_t& serial, Sample& out, double* cpu_ms_per_s) {
  struct Relay {
    std::vector<pid_t> pids;
    int in = -1;
    int listener = -1;
    int reader = -1;
    std::thread thread;
    std::atomic<uint64_t> bytes{0};
  };
  std::vector<std::unique_ptr<Relay>> relays;
  bool ok = true;
  for (int w = 0; w < windows && ok; ++w) {
    auto r = std::make_unique<Relay>();
    r->listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof(a);
    bind(r->listener, reinterpret_cast<sockaddr*>(&a), sizeof(a));
    listen(r->listener, 1);
    getsockname(r->listener, reinterpret_cast<sockaddr*>(&a), &len);
    // The last hop first: each socat connects to the next one's socket.
    std::string to = "TCP:127.0.0.1:" + std::to_string(ntohs(a.sin_port)) + ",nodelay";
    std::string path;
    for (int h = hops - 1; h >= 0 && ok; --h) {
      path = "/tmp/bench_relay" + std::to_string(w) + "_" + std::to_string(h);
      unlink(path.c_str());
      r->pids.push_back(Start({s.socat, "-u", "-b", std::to_string(s.socat_buffer), "UNIX-LISTEN:" + path, to},
                              "/tmp/bench_socat" + std::to_string(w) + "_" + std::to_string(h) + ".log"));
      if (h > 0) ok = WaitFor([&] { return access(path.c_str(), F_OK) == 0; });
      to = "UNIX-CONNECT:" + path;
    }
    ok = ok && WaitFor([&] { return (r->in = ConnectUnix(path.c_str())) >= 0; });
    if (ok) {
      r->reader = accept(r->listener, nullptr, nullptr);
      Relay* rp = r.get();
      rp->thread = std::thread([rp] {
        std::vector<char> buf(256 * 1024);
        for (;;) {
          ssize_t n = recv(rp->reader, buf.data(), buf.size(), 0);
          if (n <= 0) return;
          rp->bytes += uint64_t(n);
        }
      });
    } else {
      std::fprintf(stderr, "socat did not start:\n%s\n", ReadAll("/tmp/bench_socat" + std::to_string(w) + "_0.log").c_str());
    }
    relays.push_back(std::move(r));
  }
  std::vector<uint8_t> frame(68 + s.size, 0x42);
  auto feed = [&](int w, uint32_t n) {
    FrameHeader(frame.data(), s.size, w, n);
    const char* p = reinterpret_cast<const char*>(frame.data());
    size_t left = frame.size();
    while (left) {
      ssize_t k = send(relays[size_t(w)]->in, p, left, MSG_NOSIGNAL);
      if (k <= 0) return;
      p += k;
      left -= size_t(k);
    }
  };
  if (ok) {
    Pace(s, windows, 0.5, serial, feed);
    std::vector<uint64_t> before;
    for (auto& r : relays) before.push_back(r->bytes);
    int64_t cpu0 = 0, cpu1 = 0;
    for (auto& r : relays)
      for (pid_t pid : r->pids) cpu0 += CpuNs(pid);
    int64_t t0 = NowNs();
    Pace(s, windows, s.seconds, serial, feed);
    for (auto& r : relays)
      for (pid_t pid : r->pids) cpu1 += CpuNs(pid);
    int64_t t1 = NowNs();
    *cpu_ms_per_s = double(cpu1 - cpu0) / 1e6 / (double(t1 - t0) / 1e9) / windows;
    uint64_t expected = uint64_t(s.fps * s.seconds * 0.9) * frame.size();
    for (size_t i = 0; i < relays.size(); ++i) {
      WaitFor([&] { return relays[i]->bytes - before[i] >= expected; }, 5);
      if (relays[i]->bytes - before[i] < expected) out.ok = false;
    }
  }
  for (auto& r : relays) {
    if (r->in >= 0) close(r->in);  // each socat ends at the end of its input
    for (pid_t pid : r->pids) {
      int status;
      if (pid > 0) waitpid(pid, &status, 0);
    }
    if (r->thread.joinable()) r->thread.join();
    if (r->reader >= 0) close(r->reader);
    close(r->listener);
  }
  return ok;
}

double Min(std::vector<double> v) { return v.empty() ? 0 : *std::min_element(v.begin(), v.end()); }
double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
  Settings s;
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string a = argv[i], v = argv[i + 1];
    if (a == "--rounds") s.rounds = std::max(1, std::atoi(v.c_str()));
    else if (a == "--seconds") s.seconds = std::max(0.5, std::atof(v.c_str()));
    else if (a == "--fps") s.fps = std::max(1, std::atoi(v.c_str()));
    else if (a == "--size") s.size = unsigned(std::max(64, std::atoi(v.c_str())));
    else if (a == "--socat") s.socat = v;
    else if (a == "--ssvrhost") s.ssvrhost = v;
    else if (a == "--socat-buffer") s.socat_buffer = std::max(1024, std::atoi(v.c_str()));
    else if (a == "--windows") {
      s.windows.clear();
      std::stringstream in(v);
      std::string w;
      while (std::getline(in, w, ',')) s.windows.push_back(std::min(9, std::max(1, std::atoi(w.c_str()))));
    } else {
      std::fprintf(stderr,
                   "usage: %s [--rounds N] [--seconds S] [--fps F] [--size BYTES] [--windows 1,9] [--socat PATH] "
                   "[--socat-buffer BYTES] [--ssvrhost PATH]\n",
                   argv[0]);
      return 2;
    }
  }
  signal(SIGPIPE, SIG_IGN);
  ProjectRig rig;
  if (!rig.Up(s)) {
    rig.Down();
    return 1;
  }
  std::printf("# %d rounds of %.1f s, %d frames/s per window of %u bytes; socat -b %d; CPU ms per s per stream\n",
              s.rounds, s.seconds, s.fps, s.size, s.socat_buffer);
  std::fflush(stdout);
  struct Row {
    std::vector<double> ssvr, center, anchor, chain;
  };
  std::vector<Row> rows(s.windows.size());
  std::vector<double> idle_wakeups, idle_wakeups_s, idle_ms;
  uint32_t serial = 0;
  bool all_ok = true;
  for (int round = 0; round < s.rounds; ++round) {
    IdleSample idle;
    rig.Idle(s, serial, idle);
    idle_wakeups.push_back(idle.wakeups_per_frame);
    idle_wakeups_s.push_back(idle.wakeups_per_s);
    idle_ms.push_back(idle.ms_per_s);
    for (size_t k = 0; k < s.windows.size(); ++k) {
      Sample p, a, c;
      // project, one socat, two socats; the order turned each round.
      for (int i = 0; i < 3; ++i) {
        const int side = round % 2 == 0 ? i : 2 - i;
        bool ok = side == 0   ? rig.Run(s, s.windows[k], serial, p)
                  : side == 1 ? RunSocat(s, s.windows[k], 1, serial, a, &a.anchor_ms_per_s)
                              : RunSocat(s, s.windows[k], 2, serial, c, &c.chain_ms_per_s);
        if (!ok) {
          rig.Down();
          return 1;
        }
      }
      all_ok = all_ok && p.ok && a.ok && c.ok;
      rows[k].ssvr.push_back(p.ssvr_ms_per_s);
      rows[k].center.push_back(p.center_ms_per_s);
      rows[k].anchor.push_back(a.anchor_ms_per_s);
      rows[k].chain.push_back(c.chain_ms_per_s);
    }
  }
  rig.Down();
  std::printf("%-28s %12s %14s %12s %14s %7s\n", "row", "project-min", "project-median", "anchor-min",
              "anchor-median", "ratio");
  for (size_t k = 0; k < s.windows.size(); ++k) {
    const Row& r = rows[k];
    std::string w = std::to_string(s.windows[k]) + (s.windows[k] == 1 ? "-window" : "-windows");
    auto line = [&](const std::string& name, const char* label, const std::vector<double>& v,
                    const std::vector<double>& anchor) {
      double am = Median(anchor);
      std::vector<double> ratios;
      for (size_t i = 0; i < v.size() && i < anchor.size(); ++i)
        if (anchor[i] > 0) ratios.push_back(v[i] / anchor[i]);
      std::printf("%-28s (%s) %12.3f %14.3f %12.3f %14.3f %7.2f [%.2fx]\n", name.c_str(), label, Min(v), Median(v),
                  Min(anchor), am, am > 0 ? Median(v) / am : 0.0, Median(ratios));
    };
    line("ssvr-" + w, "against one socat, goal <= 1.2x", r.ssvr, r.anchor);
    line("ssvr+center-" + w, "against two socats in a chain, goal <= 1.2x", r.center, r.chain);
  }
  auto idle = [&](const char* name, const std::vector<double>& v) {
    std::printf("%-28s (no PC client, goal 0) %12.3f %14.3f %12s %14s %7s\n", name, Min(v), Median(v), "-", "-", "-");
  };
  idle("ssvr-idle-wakeups-per-frame", idle_wakeups);
  idle("ssvr-idle-wakeups-per-s", idle_wakeups_s);
  idle("ssvr-idle-cpu-ms-per-s", idle_ms);
  if (!all_ok) std::printf("# some frames did not arrive within the run (see above)\n");
  return all_ok ? 0 : 3;
}
