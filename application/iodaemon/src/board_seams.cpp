// Default seams: the real device tree, driver calls, clock and programs.
#include "iodaemon/board_seams.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cerrno>
#include <cstdlib>
#include <thread>

#include "oxa/run_program.h"

namespace iodaemon {
namespace {

std::mutex g_root_mutex;
bool g_root_set = false;
std::string g_root;

BoardIo g_real_io;
std::atomic<BoardIo*> g_io{&g_real_io};
Clock g_real_clock;
std::atomic<Clock*> g_clock{&g_real_clock};
ProgramRunner g_real_runner;
std::atomic<ProgramRunner*> g_runner{&g_real_runner};

Mounter g_real_mounter;
std::atomic<Mounter*> g_mounter{&g_real_mounter};

}  // namespace

Mounter::~Mounter() = default;

int Mounter::mount(const std::string& node, const std::string& target, const std::string& fstype) {
  if (::mount(DevicePath(node).c_str(), DevicePath(target).c_str(), fstype.c_str(), 0, nullptr) == 0)
    return 0;
  return errno;
}

int Mounter::umount(const std::string& target) {
  return ::umount(DevicePath(target).c_str()) == 0 ? 0 : errno;
}

Mounter& GetMounter() { return *g_mounter; }

void SetMounter(Mounter* mounter) { g_mounter = mounter != nullptr ? mounter : &g_real_mounter; }

std::string DevicePath(const std::string& path) {
  std::lock_guard<std::mutex> lock(g_root_mutex);
  if (!g_root_set) {
    const char* env = std::getenv("IODAEMON_ROOT");
    g_root = env != nullptr ? env : "";
    g_root_set = true;
  }
  return g_root + path;
}

void SetDeviceRoot(const std::string& root) {
  std::lock_guard<std::mutex> lock(g_root_mutex);
  g_root = root;
  g_root_set = true;
}

BoardIo::~BoardIo() = default;
int BoardIo::open(const char* path, int flags) { return ::open(path, flags | O_CLOEXEC); }
int BoardIo::ioctl(int fd, unsigned long request, uintptr_t arg) { return ::ioctl(fd, request, arg); }
int BoardIo::close(int fd) { return ::close(fd); }
BoardIo& Io() { return *g_io; }
void SetIo(BoardIo* io) { g_io = io != nullptr ? io : &g_real_io; }

void StopFlag::set() {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_set = true;
  }
  m_cv.notify_all();
}

bool StopFlag::is_set() {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_set;
}

bool StopFlag::wait_ms(int ms) {
  std::unique_lock<std::mutex> lock(m_mutex);
  m_cv.wait_for(lock, std::chrono::milliseconds(ms), [&] { return m_set || m_poked; });
  m_poked = false;
  return !m_set;
}

void StopFlag::poke() {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_poked = true;
  }
  m_cv.notify_all();
}

Clock::~Clock() = default;

int64_t Clock::now_ms() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

bool Clock::sleep_ms(int ms, StopFlag* stop) {
  if (stop != nullptr) return stop->wait_ms(ms);
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
  return true;
}

Clock& GetClock() { return *g_clock; }
void SetClock(Clock* clock) { g_clock = clock != nullptr ? clock : &g_real_clock; }

ProgramRunner::~ProgramRunner() = default;

int ProgramRunner::run(const std::vector<std::string>& argv) {
  // A clock tool that hangs must not hold the command server for good.
  return oxa::RunProgram(argv, false, 30000).status;
}

ProgramRunner& Runner() { return *g_runner; }
void SetRunner(ProgramRunner* runner) { g_runner = runner != nullptr ? runner : &g_real_runner; }

}  // namespace iodaemon
