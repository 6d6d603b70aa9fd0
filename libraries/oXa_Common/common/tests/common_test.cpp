#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <set>
#include <vector>
#include <thread>

#include "oxa/atomic_file.h"
#include "oxa/run_program.h"

namespace {

std::vector<std::string> g_lines;
void Capture(const std::string& line) { g_lines.push_back(line); }

TEST(RunProgram, PassesArgumentsWithoutAShell) {
  g_lines.clear();
  oxa::SetRunLogger(Capture);
  // A shell would expand these; the program must get them verbatim.
  auto r = oxa::RunProgram({"printf", "%s|", "a b", "$(id)", "x;reboot", "*"}, true);
  oxa::SetRunLogger(nullptr);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.output, "a b|$(id)|x;reboot|*|");
  ASSERT_EQ(g_lines.size(), 1u);
  EXPECT_EQ(g_lines[0], "run: printf '%s|' 'a b' '$(id)' 'x;reboot' '*'");
}

TEST(RunProgram, ReportsExitCodesSignalsAndMissingPrograms) {
  struct Case {
    std::vector<std::string> argv;
    int status;
    int signal;
  } cases[] = {
      {{"true"}, 0, 0},
      {{"false"}, 1, 0},
      {{"sh", "-c", "exit 255"}, 255, 0},
      // The same status from an exit code and from a signal: only the
      // signal tells them apart.
      {{"sh", "-c", "exit 137"}, 137, 0},
      {{"sh", "-c", "kill -9 $$"}, 128 + 9, 9},
      {{"/nonexistent/program"}, -1, 0},
  };
  for (auto& c : cases) {
    const oxa::RunResult r = oxa::RunProgram(c.argv);
    EXPECT_EQ(r.status, c.status) << oxa::CommandLine(c.argv);
    EXPECT_EQ(r.signal, c.signal) << oxa::CommandLine(c.argv);
  }
}

TEST(RunProgram, TimeoutKillsTheProgram) {
  auto r = oxa::RunProgram({"sleep", "30"}, false, 200);
  EXPECT_EQ(r.status, 128 + 9);
  EXPECT_EQ(r.signal, 9);
  // What it wrote before the kill is kept. On a loaded machine the shell may
  // not have written it within the limit: a longer limit until it has.
  oxa::RunResult r2;
  for (int ms = 200; ms <= 25600; ms *= 2) {
    r2 = oxa::RunProgram({"sh", "-c", "echo start; sleep 30"}, true, ms);
    ASSERT_EQ(r2.status, 128 + 9);
    if (!r2.output.empty()) break;
  }
  EXPECT_EQ(r2.output, "start\n");
}

TEST(RunProgram, StartAndWait) {
  int pid = oxa::StartProgram({"sh", "-c", "exit 3"});
  ASSERT_GT(pid, 0);
  EXPECT_EQ(oxa::WaitProgram(pid), 3);
}

TEST(AtomicFile, ReplacesWholeAndLeavesNoTemporaries) {
  const std::string path = "/tmp/atomic.ini";
  ASSERT_TRUE(oxa::WriteFileAtomic(path, "first\n"));
  ASSERT_TRUE(oxa::WriteFileAtomic(path, "second\n", 0600));
  std::string got;
  ASSERT_TRUE(oxa::ReadFile(path, &got));
  EXPECT_EQ(got, "second\n");
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  auto ls = oxa::RunProgram({"ls", "-A", "/tmp"}, true);
  EXPECT_EQ(ls.output.find(".tmp"), std::string::npos) << ls.output;
}

TEST(AtomicFile, FailureLeavesTheOldFile) {
  EXPECT_FALSE(oxa::WriteFileAtomic("/nonexistent-dir/x", "data"));
  std::string got;
  EXPECT_FALSE(oxa::ReadFile("/nonexistent-dir/x", &got));
  // A failed rewrite keeps the old bytes and leaves no temporary behind.
  const std::string path = "/tmp/keep.ini";
  ASSERT_TRUE(oxa::WriteFileAtomic(path, "old"));
  ASSERT_EQ(chmod("/tmp", 0555), 0);
  const bool wrote = oxa::WriteFileAtomic(path, "new");
  chmod("/tmp", 01777);
  if (geteuid() != 0) {
    EXPECT_FALSE(wrote);
  }
  ASSERT_TRUE(oxa::ReadFile(path, &got));
  EXPECT_EQ(got, wrote ? "new" : "old");
}

// Entries of a folder whose names start with prefix.
std::set<std::string> EntriesStartingWith(const std::string& dir, const std::string& prefix) {
  std::set<std::string> out;
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) return out;
  while (dirent* e = readdir(d))
    if (std::string(e->d_name).rfind(prefix, 0) == 0) out.insert(e->d_name);
  closedir(d);
  return out;
}

// A process that holds a lock on a file it made, as a writer does, until killed.
pid_t HoldLocked(const std::string& path, int ready_fd) {
  pid_t pid = fork();
  if (pid == 0) {
    int fd = open(path.c_str(), O_CREAT | O_WRONLY, 0600);
    flock(fd, LOCK_EX);
    char c = 1;
    if (write(ready_fd, &c, 1) != 1) _exit(1);
    pause();
    _exit(0);
  }
  return pid;
}

TEST(AtomicFile, NextSaveRemovesWhatKilledWritersLeft) {
  const std::string dir = "/tmp/killed-saves";
  const std::string path = dir + "/System.ini";
  ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
  const std::string big(2 << 20, 'x');
  // Writers killed at spread-out moments of their saves.
  for (int round = 0; round < 12; ++round) {
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      for (char c = 'a';; c = c == 'z' ? 'a' : c + 1) oxa::WriteFileAtomic(path, std::string(big.size(), c));
    }
    std::this_thread::sleep_for(std::chrono::microseconds(500 + round * 900));
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
  // And what a writer killed mid-save in a folder without unnamed files
  // leaves: a named temporary that no one holds.
  int stale_ready[2];
  ASSERT_EQ(pipe(stale_ready), 0);
  pid_t stale = HoldLocked(path + ".tmpAbC123", stale_ready[1]);
  char c;
  ASSERT_EQ(read(stale_ready[0], &c, 1), 1);
  kill(stale, SIGKILL);
  waitpid(stale, nullptr, 0);
  // Names that are not temporaries of this file stay.
  ASSERT_TRUE(oxa::WriteFileAtomic(dir + "/System.ini.tmp", "short"));
  ASSERT_TRUE(oxa::WriteFileAtomic(dir + "/Other.ini.tmpQwErTy", "other"));

  ASSERT_TRUE(oxa::WriteFileAtomic(path, "after\n"));
  std::string got;
  ASSERT_TRUE(oxa::ReadFile(path, &got));
  EXPECT_EQ(got, "after\n");
  EXPECT_EQ(EntriesStartingWith(dir, "System.ini"), (std::set<std::string>{"System.ini", "System.ini.tmp"}));
  EXPECT_EQ(EntriesStartingWith(dir, "Other.ini"), (std::set<std::string>{"Other.ini.tmpQwErTy"}));
  close(stale_ready[0]);
  close(stale_ready[1]);
}

// At a program's start: every file's leftover temporary in a folder goes,
// a live writer's stays, and names that are no temporaries stay.
TEST(AtomicFile, StartRemovesEveryFilesLeftoverTemporaries) {
  const std::string dir = "/tmp/start-clean";
  ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  std::vector<pid_t> writers;
  for (const char* name : {"System.ini.tmpAbC123", "CamInfoList.tmpZZ0099", "OXACamInfoList.tmpq1w2e3"}) {
    writers.push_back(HoldLocked(dir + "/" + name, ready[1]));
    char c;
    ASSERT_EQ(read(ready[0], &c, 1), 1);
  }
  // The first two writers were killed; the third still writes.
  for (size_t i = 0; i < 2; ++i) {
    kill(writers[i], SIGKILL);
    waitpid(writers[i], nullptr, 0);
  }
  for (const char* kept : {"System.ini", "System.ini.tmp", "notes.tmp12345", "odd.tmpAB-123", ".tmpABCDEF"}) {
    const int fd = open((dir + "/" + kept).c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0) << kept;
    close(fd);
  }
  EXPECT_EQ(oxa::RemoveStaleTemporariesIn(dir), 2);
  EXPECT_EQ(EntriesStartingWith(dir, ""),
            (std::set<std::string>{".", "..", "System.ini", "System.ini.tmp", "notes.tmp12345", "odd.tmpAB-123",
                                   ".tmpABCDEF", "OXACamInfoList.tmpq1w2e3"}));
  kill(writers[2], SIGKILL);
  waitpid(writers[2], nullptr, 0);
  EXPECT_EQ(oxa::RemoveStaleTemporariesIn(dir), 1);
  EXPECT_EQ(oxa::RemoveStaleTemporariesIn("/tmp/no-such-folder"), 0);
  close(ready[0]);
  close(ready[1]);
}

TEST(AtomicFile, SaveLeavesALiveWritersTemporary) {
  // A temporary some writer still holds is that writer's, not a leftover.
  const std::string path = "/tmp/live.ini";
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  pid_t writer = HoldLocked(path + ".tmpLiVe01", ready[1]);
  char c;
  ASSERT_EQ(read(ready[0], &c, 1), 1);
  EXPECT_TRUE(oxa::WriteFileAtomic(path, "mine"));
  EXPECT_EQ(access((path + ".tmpLiVe01").c_str(), F_OK), 0);
  kill(writer, SIGKILL);
  waitpid(writer, nullptr, 0);
  EXPECT_TRUE(oxa::WriteFileAtomic(path, "again"));
  EXPECT_NE(access((path + ".tmpLiVe01").c_str(), F_OK), 0);
  close(ready[0]);
  close(ready[1]);
}

}  // namespace
