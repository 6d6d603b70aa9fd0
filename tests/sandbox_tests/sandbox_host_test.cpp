#include <gtest/gtest.h>

#include <signal.h>

#include <cmath>
#include <cstdio>
#include <ctime>
#include <cstdlib>
#include <fstream>
#include <string>
#include <sys/ipc.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/msg.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

struct Result {
  int status = -1;
  std::string out;
};

// Runs argv, returns its exit status and standard output.
Result run(const std::vector<std::string>& args) {
  int pipefd[2];
  if (pipe(pipefd) != 0) return {};
  pid_t pid = fork();
  if (pid == 0) {
    dup2(pipefd[1], 1);
    close(pipefd[0]);
    close(pipefd[1]);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  close(pipefd[1]);
  Result r;
  char buf[4096];
  ssize_t n;
  while ((n = read(pipefd[0], buf, sizeof buf)) > 0) r.out.append(buf, n);
  close(pipefd[0]);
  int st = 0;
  waitpid(pid, &st, 0);
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
  return r;
}

// The script, and its compiled form the test cases run in: each case holds
// for both.
struct Form {
  const char* name;
  std::vector<std::string> argv;
};

void PrintTo(const Form& f, std::ostream* os) { *os << f.name; }

class Sandbox : public ::testing::TestWithParam<Form> {
 protected:
  std::vector<std::string> sandbox(std::vector<std::string> args) const {
    std::vector<std::string> v = GetParam().argv;
    v.insert(v.end(), args.begin(), args.end());
    return v;
  }
};

bool exists(const std::string& p) {
  struct stat st;
  return lstat(p.c_str(), &st) == 0;
}

TEST_P(Sandbox, TwoSandboxesClaimTheSameNamesSideBySide) {
  const bool had_x = exists("/tmp/x"), had_y = exists("/dev/shm/y");
  key_t key = ftok("/tmp", 1999);
  const bool had_q = key != -1 && msgget(key, 0) >= 0;

  std::vector<pid_t> pids;
  std::vector<std::string> outs(2);
  int fds[2][2];
  for (int i = 0; i < 2; ++i) {
    ASSERT_EQ(pipe(fds[i]), 0);
    pid_t pid = fork();
    if (pid == 0) {
      dup2(fds[i][1], 1);
      const std::vector<std::string> args =
          sandbox({"--bind", OXA_PROBE, "--", OXA_PROBE, i == 0 ? "first" : "second", "1500"});
      std::vector<char*> argv;
      for (auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      execv(argv[0], argv.data());
      _exit(127);
    }
    close(fds[i][1]);
    pids.push_back(pid);
  }
  for (int i = 0; i < 2; ++i) {
    char buf[256];
    ssize_t n;
    while ((n = read(fds[i][0], buf, sizeof buf)) > 0) outs[i].append(buf, n);
    close(fds[i][0]);
    int st = 0;
    waitpid(pids[i], &st, 0);
    EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << "sandbox " << i;
  }
  EXPECT_EQ(outs[0], "first ok\n");
  EXPECT_EQ(outs[1], "second ok\n");
  // Nothing is left on the host.
  EXPECT_EQ(exists("/tmp/x"), had_x);
  EXPECT_EQ(exists("/dev/shm/y"), had_y);
  EXPECT_EQ(key != -1 && msgget(key, 0) >= 0, had_q);
}

TEST_P(Sandbox, ExitStatusPassesThrough) {
  const struct {
    std::vector<std::string> command;
    int status;
  } cases[] = {
      {{"/bin/sh", "-c", "exit 7"}, 7},
      {{"/bin/true"}, 0},
      {{"/bin/sh", "-c", "kill -KILL $$"}, 128 + SIGKILL},  // as a shell reports it
      {{"/no/such/program"}, 127},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args{"--"};
    args.insert(args.end(), c.command.begin(), c.command.end());
    EXPECT_EQ(run(sandbox(args)).status, c.status) << c.command.back();
  }
}

TEST_P(Sandbox, NetworkIsLoopbackAndTheAskedForVethPair) {
  auto bare = run(sandbox({"--", "/bin/sh", "-c", "ls /sys/class/net; cat /sys/class/net/lo/operstate"}));
  EXPECT_EQ(bare.status, 0);
  EXPECT_EQ(bare.out, "lo\nunknown\n");
  auto veth = run(sandbox({"--eth0", "10.79.0.2/24", "--mac", "02:00:00:00:00:07", "--peer", "10.79.0.1/24",
                           "--hostname", "other-box", "--", "/bin/sh", "-c",
                           "ls /sys/class/net; cat /sys/class/net/eth0/address /sys/class/net/eth0/operstate "
                           "/sys/class/net/peer0/operstate; hostname; for i in eth0 peer0; do ip -4 -o addr show dev $i | "
                           "(read -r _ n _ a _; echo $n $a); done"}));
  EXPECT_EQ(veth.status, 0);
  EXPECT_EQ(veth.out,
            "eth0\nlo\npeer0\n02:00:00:00:00:07\nup\nup\nother-box\neth0 10.79.0.2/24\npeer0 10.79.0.1/24\n");
}

TEST_P(Sandbox, TestListingRunsWithoutNamespaces) {
  // CTest lists a program's cases through the sandbox before each run: that
  // alone stays in the host's namespaces.
  char dir[] = "/var/tmp/oxa-sandbox-list-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string probe = std::string(dir) + "/probe";
  { std::ofstream(probe) << "#!/bin/sh\nreadlink /proc/self/ns/mnt\n"; }
  chmod(probe.c_str(), 0755);
  const std::string host = run({"/bin/readlink", "/proc/self/ns/mnt"}).out;
  EXPECT_EQ(run(sandbox({"--bind", dir, "--", probe, "--gtest_list_tests"})).out, host);
  auto inside = run(sandbox({"--bind", dir, "--", probe, "--gtest_filter=x"}));
  EXPECT_EQ(inside.status, 0);
  EXPECT_NE(inside.out, host);
  std::remove(probe.c_str());
  rmdir(dir);
}

TEST_P(Sandbox, NoProcessOutlivesTheSandbox) {
  // A daemon left running inside dies with the namespace. Its name is unique
  // to this run, so other programs on the host never match it.
  const std::string name = "oxa-orphan-" + std::to_string(getpid());
  auto r = run(sandbox({"--", "/bin/bash", "-c", "(exec -a " + name + " sleep 300) & echo $!"}));
  EXPECT_EQ(r.status, 0);
  auto ps = run({"/bin/sh", "-c", "pgrep -f '^" + name + "' || true"});
  EXPECT_EQ(ps.out, "");
}

TEST_P(Sandbox, TreeUnderTmpStaysVisible) {
  // CI may clone under /tmp, which the sandbox replaces.
  char dir[] = "/tmp/oxa-sandbox-bind-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string file = std::string(dir) + "/tree.txt";
  { std::ofstream(file) << "source tree\n"; }
  auto r = run(sandbox({"--bind", dir, "--", "/bin/cat", file}));
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "source tree\n");
  // The fresh /tmp still hides the host's other files.
  char marker[] = "/tmp/oxa-sandbox-marker-XXXXXX";
  int fd = mkstemp(marker);
  ASSERT_GE(fd, 0);
  close(fd);
  auto r2 = run(sandbox({"--bind", dir, "--", "/bin/ls", "/tmp"}));
  EXPECT_NE(r2.out.find(std::string(dir).substr(5)), std::string::npos) << r2.out;
  EXPECT_EQ(r2.out.find("oxa-sandbox-marker"), std::string::npos) << r2.out;
  std::remove(marker);
  std::remove(file.c_str());
  rmdir(dir);
}

TEST_P(Sandbox, WritesReachTheHostOnlyThroughKeptPaths) {
  // Kept trees are the host's own; the rest of the root file system is a
  // copy that vanishes with the sandbox.
  char dir[] = "/var/tmp/oxa-sandbox-kept-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string kept = std::string(dir) + "/out.txt";
  const std::string stray = "/var/oxa-sandbox-stray-" + std::to_string(getpid());
  auto r = run(sandbox({"--bind", dir, "--", "/bin/sh", "-c",
                        "echo kept > " + kept + " && echo stray > " + stray + " && cat " + stray}));
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "stray\n");
  std::ifstream in(kept);
  std::string line;
  EXPECT_TRUE(std::getline(in, line));
  EXPECT_EQ(line, "kept");
  EXPECT_FALSE(exists(stray));
  std::remove(kept.c_str());
  std::remove(stray.c_str());
  rmdir(dir);
}

TEST_P(Sandbox, StubsStandOverAbsolutePathsAndOnPath) {
  const std::string stub = OXA_RECORD_STUB;
  auto r = run(sandbox({"--stub", "/usr/bin/firmware=" + stub, "--stub", "/sbin/reboot=" + stub,
                        "--stub", "/opt/box/bin/clockset=" + stub, "--", "/bin/sh", "-c",
                        "/usr/bin/firmware -c '/tmp/a b' && reboot && /opt/box/bin/clockset -s 1 "
                        "&& cat /tmp/stub.log"}));
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "firmware -c /tmp/a\\ b\nreboot\nclockset -s 1\n");
  EXPECT_FALSE(exists("/usr/bin/firmware"));
  EXPECT_FALSE(exists("/opt/box/bin/clockset"));
  auto rc = run(sandbox({"--stub", "/usr/bin/firmware=" + stub, "--", "/bin/sh", "-c",
                         "OXA_STUB_RC=255 firmware -c x; echo $?"}));
  EXPECT_EQ(rc.out, "255\n");
}

// Wall clock minus the monotonic clock: moves only when the clock is set.
double ClockOffset() {
  timespec wall{}, mono{};
  clock_gettime(CLOCK_REALTIME, &wall);
  clock_gettime(CLOCK_MONOTONIC, &mono);
  return static_cast<double>(wall.tv_sec - mono.tv_sec) + (wall.tv_nsec - mono.tv_nsec) / 1e9;
}

// Nothing inside may set the PC's clock: CAP_SYS_TIME is gone from every set
// of the command and of what it starts, so `date -s` fails. date runs only
// once the shell has seen the capability gone, and sets the time it reads.
TEST_P(Sandbox, TheCommandCannotSetTheClock) {
  const double before = ClockOffset();
  auto r = run(sandbox({"--", "/bin/bash", "-c",
                        "for set in CapBnd CapEff CapPrm CapInh CapAmb; do "
                        "  v=$(sed -n \"s/^$set:[[:space:]]*//p\" /proc/self/status); "
                        "  if (( (0x$v >> 25) & 1 )); then echo \"$set has it\"; exit 3; fi; "
                        "done; "
                        "date -s \"$(date)\" >/dev/null 2>&1 && echo set || echo refused"}));
  const double after = ClockOffset();
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.out, "refused\n");
  EXPECT_LT(std::abs(after - before), 0.5);
}

// A host where `ip netns add` was ever used keeps /run/netns a mount of its
// own; where a tmpfs is laid over /run (as a test's stand-in PC does), that
// mount is hidden and shows nothing: the sandbox passes over it and starts.
// Here the same shape: a mount under a folder of the root file system, and a
// tmpfs over that folder.
TEST_P(Sandbox, AHostMountHiddenUnderAnotherIsPassedOver) {
  if (geteuid() != 0) GTEST_SKIP() << "making mounts needs root";
  const std::string top = "/oxa-sandbox-hidden-" + std::to_string(getpid());
  ASSERT_EQ(mkdir(top.c_str(), 0755), 0);
  ASSERT_EQ(mkdir((top + "/netns").c_str(), 0755), 0);
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  const std::vector<std::string> args = sandbox({"--", "/bin/echo", "started"});
  pid_t pid = fork();
  if (pid == 0) {
    dup2(fds[1], 1);
    close(fds[0]);
    close(fds[1]);
    if (unshare(CLONE_NEWNS) != 0 || mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount("oxa-hidden", (top + "/netns").c_str(), "tmpfs", 0, nullptr) != 0 ||
        mount("oxa-over", top.c_str(), "tmpfs", 0, nullptr) != 0)
      _exit(126);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  close(fds[1]);
  std::string out;
  char buf[256];
  ssize_t n;
  while ((n = read(fds[0], buf, sizeof buf)) > 0) out.append(buf, n);
  close(fds[0]);
  int st = 0;
  waitpid(pid, &st, 0);
  EXPECT_TRUE(WIFEXITED(st)) << st;
  EXPECT_EQ(WEXITSTATUS(st), 0);
  EXPECT_EQ(out, "started\n");
  rmdir((top + "/netns").c_str());
  rmdir(top.c_str());
}

INSTANTIATE_TEST_SUITE_P(Forms, Sandbox,
                         ::testing::Values(Form{"Script", {"/bin/bash", OXA_SANDBOX_SCRIPT}},
                                           Form{"Compiled", {OXA_SANDBOX_EXEC}}),
                         [](const ::testing::TestParamInfo<Form>& info) { return std::string(info.param.name); });

}  // namespace
