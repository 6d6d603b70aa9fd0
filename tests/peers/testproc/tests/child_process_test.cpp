// Starting and reaping a child: what it inherits, its exit code, or, for a
// child that would not stop, -1 and what each of its threads was doing when
// it was killed.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <string>

#include "testproc/ChildProcess.h"

namespace {

TEST(Reap, AChildThatStopsGivesItsExitCodeAndNoReport) {
  pid_t pid = testproc::StartLogged({"/bin/sh", "-c", "exit 3"}, "/dev/null");
  ASSERT_GT(pid, 0);
  testing::internal::CaptureStderr();
  EXPECT_EQ(testproc::Reap(pid, 60), 3);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST(Reap, AChildThatWillNotStopIsKilledAndItsThreadsAreReported) {
  pid_t pid = testproc::StartLogged({"/bin/sleep", "1000"}, "/dev/null");
  ASSERT_GT(pid, 0);
  // Past its exec, so the report names the program.
  ASSERT_TRUE(testproc::WaitFor(
      [&] { return testproc::ReadAll("/proc/" + std::to_string(pid) + "/comm") == "sleep\n"; }, 60));
  testing::internal::CaptureStderr();
  EXPECT_EQ(testproc::Reap(pid, 0.1), -1);
  const std::string report = testing::internal::GetCapturedStderr();
  EXPECT_NE(report.find("process " + std::to_string(pid) + " still runs after 0.1 s; killed:\n"), std::string::npos)
      << report;
  EXPECT_NE(report.find("  thread " + std::to_string(pid) + " (sleep) "), std::string::npos) << report;
  EXPECT_NE(report.find(", system call "), std::string::npos) << report;
  // Reaped: no such process is left.
  EXPECT_NE(kill(pid, 0), 0);
}

// What the test runner leaves open (descriptor 50 here, as a CI runner's
// pipes) is not passed on: a child under a descriptor limit gets all of it.
TEST(Start, TheChildHasNoDescriptorOfTheTestBesidesItsStandardOnes) {
  const int held = ::open("/dev/null", O_RDONLY);  // without close-on-exec
  ASSERT_GE(held, 0);
  ASSERT_EQ(50, ::dup2(held, 50));
  const std::string check = "test -e /proc/$$/fd/50 && exit 1; test -e /proc/$$/fd/" + std::to_string(held) +
                            " && exit 2; test -e /proc/$$/fd/2 || exit 3; exit 0";
  EXPECT_EQ(0, testproc::Reap(testproc::StartLogged({"/bin/sh", "-c", check}, "/dev/null"), 60));
  EXPECT_EQ(0, testproc::Reap(testproc::StartAppending({"/bin/sh", "-c", check}, "/dev/null"), 60));
  ::close(50);
  ::close(held);
}

}  // namespace
