#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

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
  } cases[] = {
      {{"true"}, 0},
      {{"false"}, 1},
      {{"sh", "-c", "exit 255"}, 255},
      {{"sh", "-c", "kill -9 $$"}, 128 + 9},
      {{"/nonexistent/program"}, -1},
  };
  for (auto& c : cases) {
    EXPECT_EQ(oxa::RunProgram(c.argv).status, c.status) << oxa::CommandLine(c.argv);
  }
}

TEST(RunProgram, TimeoutKillsTheProgram) {
  auto r = oxa::RunProgram({"sleep", "30"}, false, 200);
  EXPECT_EQ(r.status, 128 + 9);
  auto r2 = oxa::RunProgram({"sh", "-c", "echo start; sleep 30"}, true, 200);
  EXPECT_EQ(r2.status, 128 + 9);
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

}  // namespace
