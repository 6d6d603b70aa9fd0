/*
 * Stands in for the programs webctl talks to and runs webctl as a child process. The two peers
 * bind their sockets in the constructor, so they must exist before the run; what webctl sends
 * waits in the kernel until a Take method collects it. RunWebctl returns after the child has
 * ended, so its messages can be collected straight afterwards.
 */
#include "webctl_peers.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "oxa/atomic_file.h"

namespace {

// A socket file left by an earlier run would make bind fail, so the path is removed first.
// Failures throw, and a failed bind closes the descriptor before that.
int BoundSocket(int type, const char* path) {
  int fd = ::socket(AF_UNIX, type | SOCK_CLOEXEC, 0);
  if (fd < 0) throw std::runtime_error("socket");
  ::unlink(path);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // The address was zeroed and one byte is held back, so the path keeps its ending zero even when
  // it is cut.
  std::strncpy(addr.sun_path, path, sizeof(addr.sun_path) - 1);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) {
    ::close(fd);
    throw std::runtime_error(std::string("bind ") + path);
  }
  return fd;
}

}  // namespace

WebctlRun RunWebctl(const std::vector<std::string>& args,
                    const std::vector<std::string>& extra_env) {
  return RunWebctlAt(WEBCTL_BIN, args, extra_env);
}

WebctlRun RunWebctlAt(const std::string& program, const std::vector<std::string>& args,
                      const std::vector<std::string>& extra_env) {
  // Gives each run in this process its own output files.
  static int serial = 0;
  const std::string base = "/tmp/webctl_run" + std::to_string(serial++);
  const std::string out_path = base + ".out", err_path = base + ".err";
  pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork");
  // The child leaves through _exit when something fails, so it does not run the test program's
  // exit handlers or flush its copied output buffers. 126 means that the output files could not be
  // opened, 127 that the program could not be started.
  if (pid == 0) {
    int out = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int err = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (out < 0 || err < 0) _exit(126);
    ::dup2(out, 1);
    ::dup2(err, 2);
    // putenv keeps the pointer and not a copy; the strings in extra_env last until execv replaces
    // the process.
    for (const auto& e : extra_env) ::putenv(const_cast<char*>(e.c_str()));
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(program.c_str(), argv.data());
    _exit(127);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  WebctlRun run;
  // A signal is reported as 128 plus its number, so a child ended by signal 9 gives 137.
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  run.out = ReadWholeFile(out_path);
  run.err = ReadWholeFile(err_path);
  ::unlink(out_path.c_str());
  ::unlink(err_path.c_str());
  return run;
}

PlusWebListener::PlusWebListener() {
  // The listener does not block, so accept4 in TakeConnections fails once no connection is
  // waiting, which ends its loop.
  fd_ = BoundSocket(SOCK_STREAM | SOCK_NONBLOCK, "/tmp/plus_web");
  if (::listen(fd_, 16) != 0) throw std::runtime_error("listen");
}

PlusWebListener::~PlusWebListener() {
  ::close(fd_);
  ::unlink("/tmp/plus_web");
}

std::vector<std::string> PlusWebListener::TakeConnections() {
  std::vector<std::string> all;
  for (;;) {
    int c = ::accept4(fd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (c < 0) break;
    std::string data;
    char buf[4096];
    for (;;) {
      ssize_t n = ::recv(c, buf, sizeof(buf), 0);
      if (n <= 0) break;  // the client has exited: all its bytes are here
      data.append(buf, static_cast<size_t>(n));
    }
    ::close(c);
    // A connection that sent nothing is kept as an empty string, so the size of the result counts
    // connections.
    all.push_back(data);
  }
  return all;
}

MediaPlayerPeer::MediaPlayerPeer() { fd_ = BoundSocket(SOCK_DGRAM, "/tmp/IPC_STREAM_MEDIA_PLAYER"); }

MediaPlayerPeer::~MediaPlayerPeer() {
  ::close(fd_);
  ::unlink("/tmp/IPC_STREAM_MEDIA_PLAYER");
}

std::vector<std::string> MediaPlayerPeer::TakeDatagrams() {
  std::vector<std::string> all;
  char buf[65536];
  for (;;) {
    ssize_t n = ::recv(fd_, buf, sizeof(buf), MSG_DONTWAIT);
    // Only a negative result ends the loop: 0 is an empty datagram and is kept as an empty string.
    if (n < 0) break;
    all.emplace_back(buf, static_cast<size_t>(n));
  }
  return all;
}

std::string ReadWholeFile(const std::string& path) {
  std::string data;
  oxa::ReadFile(path, &data);
  return data;
}

bool FileExists(const std::string& path) {
  struct stat st;
  // stat follows symbolic links, so a link to a missing target counts as not existing.
  return ::stat(path.c_str(), &st) == 0;
}
