#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <sys/ipc.h>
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

std::vector<std::string> sandbox(std::vector<std::string> args) {
  std::vector<std::string> v{"/bin/bash", OXA_SANDBOX_SCRIPT};
  v.insert(v.end(), args.begin(), args.end());
  return v;
}

bool exists(const std::string& p) {
  struct stat st;
  return lstat(p.c_str(), &st) == 0;
}

TEST(Sandbox, TwoSandboxesClaimTheSameNamesSideBySide) {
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
      execl("/bin/bash", "bash", OXA_SANDBOX_SCRIPT, "--bind", OXA_PROBE, "--", OXA_PROBE,
            i == 0 ? "first" : "second", "1500", static_cast<char*>(nullptr));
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

TEST(Sandbox, ExitStatusPassesThrough) {
  EXPECT_EQ(run(sandbox({"--", "/bin/sh", "-c", "exit 7"})).status, 7);
  EXPECT_EQ(run(sandbox({"--", "/bin/true"})).status, 0);
}

TEST(Sandbox, NoProcessOutlivesTheSandbox) {
  // A daemon left running inside dies with the namespace. Its name is unique
  // to this run, so other programs on the host never match it.
  const std::string name = "oxa-orphan-" + std::to_string(getpid());
  auto r = run(sandbox({"--", "/bin/bash", "-c", "(exec -a " + name + " sleep 300) & echo $!"}));
  EXPECT_EQ(r.status, 0);
  auto ps = run({"/bin/sh", "-c", "pgrep -f '^" + name + "' || true"});
  EXPECT_EQ(ps.out, "");
}

TEST(Sandbox, TreeUnderTmpStaysVisible) {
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

TEST(Sandbox, WritesReachTheHostOnlyThroughKeptPaths) {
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

TEST(Sandbox, StubsStandOverAbsolutePathsAndOnPath) {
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

}  // namespace
