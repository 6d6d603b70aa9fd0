// Claims the box's fixed names inside a sandbox and checks nobody else has
// them: /tmp/x, the SysV queue ftok("/tmp", 1999) and /dev/shm/y.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/ipc.h>
#include <sys/mman.h>
#include <sys/msg.h>
#include <unistd.h>

// Call it straight after the failing call, before anything else can change errno.
static int fail(const char* what) {
  std::fprintf(stderr, "probe: %s: %s\n", what, std::strerror(errno));
  return 1;
}

// The names are not removed on exit, so a second run in the same namespaces stops at the first
// exclusive create.
int main(int argc, char** argv) {
  const std::string me = argc > 1 ? argv[1] : "probe";
  const int hold_ms = argc > 2 ? std::atoi(argv[2]) : 500;
  int fd = open("/tmp/x", O_CREAT | O_EXCL | O_WRONLY, 0644);
  if (fd < 0) return fail("/tmp/x exists");
  if (write(fd, me.data(), me.size()) != static_cast<ssize_t>(me.size())) return fail("write");
  close(fd);
  key_t key = ftok("/tmp", 1999);
  if (key == -1) return fail("ftok");
  int q = msgget(key, IPC_CREAT | IPC_EXCL | 0600);
  if (q < 0) return fail("queue exists");
  int shm = shm_open("/y", O_CREAT | O_EXCL | O_RDWR, 0600);
  if (shm < 0) return fail("/dev/shm/y exists");
  if (write(shm, me.data(), me.size()) != static_cast<ssize_t>(me.size())) return fail("shm write");
  // Holds the names so that overlapping runs would collide: an argument of 1500 sleeps 1,500,000
  // microseconds.
  usleep(hold_ms * 1000);
  char buf[64] = {};
  fd = open("/tmp/x", O_RDONLY);
  if (fd < 0 || read(fd, buf, sizeof buf - 1) < 0) return fail("reread");
  close(fd);
  // At most 63 bytes are read back, so a longer name would compare unequal even if the file were
  // intact.
  if (me != buf) {
    std::fprintf(stderr, "probe: /tmp/x holds %s\n", buf);
    return 1;
  }
  std::printf("%s ok\n", me.c_str());
  return 0;
}
