#include "Viewer_Process.h"

#include <fcntl.h>
#include <getopt.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <glog/logging.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "Camera_Command_Server.h"
#include "MosaicView.h"
#include "Stream_Status_Writer.h"
#include "oxa/atomic_file.h"
#include "oxa/run_program.h"

namespace {

// The colour of the console lines: green, set by main before its first line
// (bold blue before that, when no line is printed).
constexpr char kLogColour[] = "\033[32m";
// The signal handler's: the last SIGINT or SIGTERM, reported by the loops
// outside the handler.
volatile sig_atomic_t g_signal = 0;

void sigint_handler(int sig, siginfo_t*, void*) {
  if (sig == SIGILL) {
    static const char kText[] = "\n\nSIGILL !!!!!!!!!!!!!!!!!!!!\n\n";
    ssize_t ignored = ::write(STDOUT_FILENO, kText, sizeof(kText) - 1);
    (void)ignored;
    _exit(1);
  }
  g_signal = sig;
  NoteExitRequest();
}

// The parent sleeps in sigsuspend: a child's end wakes it.
void sigchld_handler(int) {}

void report_signal() {
  const int sig = g_signal;
  if (sig == 0) return;
  g_signal = 0;
  cprintf("sigint_handler!!!! %d pid %d\n", sig, static_cast<int>(getpid()));
}

void log_run(const std::string& line) { LOG(INFO) << line; }

}  // namespace

bool stale_command_socket(const char* path) {
  // Whatever still answers on it (a killed viewer whose threads are still
  // ending keeps listening for a while), the new child takes the path over
  // and holds none of the lists sent to the old one.
  struct stat st;
  return ::lstat(path, &st) == 0 && S_ISSOCK(st.st_mode);
}

std::string get_exe_name() {
  FILE* f = std::fopen("/proc/self/comm", "r");
  if (f == nullptr) return "NULL";
  char name[256] = {0};
  size_t n = std::fread(name, 1, sizeof(name) - 1, f);
  std::fclose(f);
  name[n] = '\0';
  if (n > 0 && name[n - 1] == '\n') name[n - 1] = '\0';
  return name;
}

void cprintf(const char* format, ...) {
  // Colours only for a terminal: a log file gets the plain text.
  static const bool colour = isatty(STDOUT_FILENO) == 1;
  if (colour) {
    std::printf("%s%s%s[%d]\033[0m", "\033[41m", kLogColour, get_exe_name().c_str(),
                static_cast<int>(getpid()));
    std::printf("%s ", kLogColour);
  } else {
    std::printf("%s[%d] ", get_exe_name().c_str(), static_cast<int>(getpid()));
  }
  va_list args;
  va_start(args, format);
  std::vprintf(format, args);
  va_end(args);
  if (colour) std::printf("\033[0m");
  std::fflush(stdout);
}

void touch_pid(const char* path) { oxa::WriteFileAtomic(path, std::to_string(getpid()), 0644); }

void trigger_signal() {
  struct sigaction sa;
  std::memset(&sa, 0, sizeof(sa));
  sa.sa_sigaction = sigint_handler;
  sa.sa_flags = SA_SIGINFO;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);
  sigaction(SIGILL, &sa, nullptr);
}

void daemon_init() {
  pid_t pid = fork();
  if (pid < 0) std::exit(1);
  if (pid > 0) std::exit(0);
  setsid();
  if (chdir("/") != 0) std::perror("chdir");
  // The command socket and the status files are the owner's only.
  umask(077);
  close(STDIN_FILENO);
  pid = fork();
  if (pid < 0) std::exit(1);
  if (pid > 0) std::exit(0);
}

int CameraVideoLoop(bool restart, const Viewer_Seams& seams) {
  trigger_signal();
  signal(SIGPIPE, SIG_IGN);
  oxa::SetRunLogger(log_run);

  // The viewer process as one object: everything below is handed it.
  Viewer_Context context(seams);
  context.start_ptz();
  auto* viewer = new MosaicView("LOOP", context);
  viewer->ui_state_reply(true);
  context.status().clear();
  context.status().update_screen_division(1);

  CameraProcessCommand(viewer, kCameraLoopSocket, restart, "CameraVideoLoop");
  report_signal();

  // The PTZ thread acts on a window of the viewer: it ends first.
  context.stop_ptz();
  delete viewer;
  cprintf("ByeBye %s!!\n", "CameraVideoLoop");
  return 0;
}

pid_t fork_viewer(bool restart, const Viewer_Seams& seams, const sigset_t* parent_mask) {
  std::fflush(stdout);
  std::fflush(stderr);
  pid_t pid = fork();
  if (pid != 0) return pid;
  // The viewer starts with the parent's own signal state.
  signal(SIGCHLD, SIG_DFL);
  if (parent_mask != nullptr) sigprocmask(SIG_SETMASK, parent_mask, nullptr);

  touch_pid(kMosaicViewPidFile);
  ::mkdir(kMosaicViewLogDir, 0755);
  google::InitGoogleLogging("MosaicView");
  LOG(INFO) << "MosaicView PID:" << getpid();
  LOG(INFO) << "Build Date Time:" << __DATE__ << __TIME__;
  prctl(PR_SET_NAME, kViewerProcessName, 0, 0, 0);
  cprintf("(INFO) Process CameraServer fork id %d\n", static_cast<int>(getpid()));

  CameraVideoLoop(restart, seams);

  LOG(INFO) << "MosaicView Shutdown.";
  google::ShutdownGoogleLogging();
  std::fflush(stdout);
  std::exit(0);
}

int viewer_main(int argc, char** argv, const Viewer_Seams& seams) {
  // Lines of the libraries' printf reach a console or log file as they are
  // printed, in step with the log on standard error.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  FLAGS_log_dir = kMosaicViewLogDir;
  FLAGS_logbufsecs = 0;
  FLAGS_max_log_size = 10;

  bool restart = false;
  bool as_daemon = false;
  opterr = 0;
  int opt;
  while ((opt = getopt(argc, argv, "qdtv:")) != -1) {
    switch (opt) {
      case 'q':
        restart = true;
        break;
      case 'd':
        as_daemon = true;
        break;
      case 't':
        FLAGS_alsologtostderr = true;
        break;
      case 'v':
        FLAGS_v = static_cast<int>(std::strtol(optarg, nullptr, 10));
        break;
      default:
        break;
    }
  }
  if (as_daemon) {
    daemon_init();
    FLAGS_alsologtostderr = false;
  }
  trigger_signal();

  // The last viewer ended without closing down: its lists are gone, so the
  // first child asks for them as after -q.
  if (stale_command_socket(kCameraLoopSocket)) {
    cprintf("Stale %s of an unclean end removed; asking for the camera lists\n", kCameraLoopSocket);
    ::unlink(kCameraLoopSocket);
    restart = true;
  }

  // The loop waits in sigsuspend for a child's end or a stop signal; they
  // are blocked outside it, so none slips in between the test and the wait.
  struct sigaction chld;
  std::memset(&chld, 0, sizeof(chld));
  chld.sa_handler = sigchld_handler;
  sigemptyset(&chld.sa_mask);
  sigaction(SIGCHLD, &chld, nullptr);
  sigset_t watched, old_mask;
  sigemptyset(&watched);
  sigaddset(&watched, SIGCHLD);
  sigaddset(&watched, SIGINT);
  sigaddset(&watched, SIGTERM);
  sigprocmask(SIG_BLOCK, &watched, &old_mask);

  pid_t child = 0;
  while (!bExitFlag) {
    while (waitpid(-1, nullptr, WNOHANG) > 0) {
    }
    if (child == 0 || kill(child, 0) != 0) {
      pid_t pid = fork_viewer(restart, seams, &old_mask);
      if (pid > 0) {
        child = pid;
      } else {
        // No child: try again after a pause, never in a spin.
        child = 0;
        sigprocmask(SIG_SETMASK, &old_mask, nullptr);
        usleep(100 * 1000);
        sigprocmask(SIG_BLOCK, &watched, nullptr);
      }
    }
    report_signal();
    restart = true;
    if (child > 0 && !bExitFlag) sigsuspend(&old_mask);
  }
  sigprocmask(SIG_SETMASK, &old_mask, nullptr);
  report_signal();

  cprintf("Parent Process Exit\n");
  if (child > 0) {
    kill(child, SIGTERM);
    cprintf("Wait Child Process Terminate\n");
    while (waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
    }
  }
  cprintf("Bye Bye CameraManage!!\n");
  return 0;
}
