// The system host: outside programs go through the runner it is handed; what
// it starts is watched and reaped by pid.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <memory>
#include <string>
#include <vector>

#include "devtest/DeviceTestHost.h"
#include "devtest_test_support.h"
#include "testproc/RecordingRunner.h"

namespace {

// Records every command line and answers from its table; each start is a
// real, short child ("true") so the host has a pid to watch.
class StartingRunner : public testproc::RecordingRunner {
 public:
  std::vector<int> pids;
  int start(const std::vector<std::string>& argv) override {
    RecordingRunner::start(argv);
    const int pid = oxa::StartProgram({"true"});
    pids.push_back(pid);
    return pid;
  }
};

// True once the child has ended; it is left for its waiter.
bool Ended(int pid) {
  siginfo_t info{};
  return ::waitid(P_PID, id_t(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid;
}

TEST(SystemHost, ProgramsGoThroughItsRunnerAndStartedOnesAreReaped) {
  StartingRunner runner;
  runner.Answer("route", 0, "0.0.0.0 10.0.0.1 0.0.0.0 UG 0 0 0 eth0\n");
  std::unique_ptr<devtest::DeviceTestHost> host = devtest::MakeSystemHost(runner);
  host->Run({"pkill", "-9", "-n", "hotplug"});
  EXPECT_EQ(host->Output({"route", "-n"}), QStringLiteral("0.0.0.0 10.0.0.1 0.0.0.0 UG 0 0 0 eth0\n"));
  std::shared_ptr<devtest::ToolProcess> tool = host->Start({"soundcheck", "-rec /tmp/rec.pcm"});
  host->StartDetached({"/opt/box/bin/ledlight"});
  EXPECT_EQ(runner.Lines(), (std::vector<std::string>{"pkill -9 -n hotplug", "route -n",
                                                      "soundcheck '-rec /tmp/rec.pcm'", "/opt/box/bin/ledlight"}));
  ASSERT_EQ(runner.pids.size(), 2u);
  ASSERT_GT(runner.pids[0], 0);
  ASSERT_GT(runner.pids[1], 0);

  // The watched one is seen to end.
  EXPECT_TRUE(devtest_test::SpinUntil([&] { return !tool->Running(); }));
  // The detached one, once ended, is reaped by the host's next call.
  const int detached = runner.pids[1];
  ASSERT_TRUE(devtest_test::SpinUntil([&] { return Ended(detached); }));
  host->Run({"sync"});
  int status = 0;
  EXPECT_EQ(::waitpid(detached, &status, WNOHANG), -1) << "left a zombie";
}

}  // namespace
