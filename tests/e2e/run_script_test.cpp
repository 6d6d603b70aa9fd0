// scripts/run on a stand-in PC: the run's namespaces, forwarding and NAT
// reach a camera network behind the PC; a closed camera port is reported
// lost with its reason, and so is a camera that refuses its password; a
// second run is refused; SIGTERM to the run's pid
// stops the box and leaves nothing behind. The README's test cameras, run
// as written, stream in the box. A box program that ends while the box starts
// is named at once, and the run stops what started and fails.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>

#include "scenario_support.h"
#include "testproc/ChildProcess.h"

namespace {

using e2etest::Values;

}  // namespace

TEST(RunScript, StreamsThroughThePcReportsALostCameraAndStopsClean) {
  if (geteuid() != 0) GTEST_SKIP() << "the run needs root";
  e2etest::ScenarioRun run;
  ASSERT_NO_FATAL_FAILURE(e2etest::RunScenario("/bin/bash", "run_scenario.sh", "oxa-run-test", 480, &run));
  const std::string& work = run.work;
  const std::string terminal = testproc::ReadAll(work + "/terminal.txt");
  auto v = Values(run.output);
  const std::string why = "scenario:\n" + run.output + "terminal:\n" + terminal;

  EXPECT_EQ(v["CAMERA_READY"], "1") << why;
  EXPECT_EQ(v["SECOND_RC"], "1") << why;
  EXPECT_NE(testproc::ReadAll(work + "/second.txt").find("already running"), std::string::npos);
  EXPECT_EQ(v["STREAMING"], "1") << why;
  EXPECT_EQ(v["ONVIF_READY"], "1") << why;
  EXPECT_EQ(v["ONVIF_STREAMING"], "1") << why;
  EXPECT_EQ(v["LOST"], "1") << why;
  // The closed port's reason, and never the password of its URL.
  EXPECT_NE(terminal.find("window 2: rtsp://viewer:***@10.99.0.2:8555/none, lost: "),
            std::string::npos) << why;
  EXPECT_NE(terminal.find("Connection refused"), std::string::npos) << why;
  // The maker's camera refused the wrong password: the line says so.
  EXPECT_EQ(v["KORCAM_READY"], "1") << why;
  EXPECT_EQ(v["KOR_LOST"], "1") << why;
  EXPECT_NE(terminal.find("window 4: 10.99.0.2:9000, lost: login refused (user name or password)"),
            std::string::npos) << why;
  EXPECT_EQ(terminal.find("wr0ng"), std::string::npos) << why;
  EXPECT_EQ(terminal.find("secret"), std::string::npos) << why;
  EXPECT_EQ(v["RUN_STOPPED"], "1") << why;
  EXPECT_EQ(v["RUN_RC"], "0") << why;
  EXPECT_EQ(v["PROCESSES"], "0") << why;
  EXPECT_EQ(v["VETH"], "0") << why;
  EXPECT_EQ(v["NFT_TABLES"], "0") << why;
  EXPECT_EQ(v["FORWARD_RESTORED"], "1") << why;
  EXPECT_EQ(v["MOUNTS"], "0") << why;
  // A clean start and stop: no error-level line on the terminal or in the logs.
  EXPECT_EQ(v["ERROR_LOGS"], "0") << why;
  EXPECT_EQ(terminal.find("\nE20"), std::string::npos) << why;
  EXPECT_EQ(terminal.find("\033["), std::string::npos) << why;
  if (!HasFailure()) std::filesystem::remove_all(work);
}

TEST(RunScript, TheReadmesTestCamerasStreamAsWritten) {
  if (geteuid() != 0) GTEST_SKIP() << "the run needs root";
  e2etest::ScenarioRun run;
  ASSERT_NO_FATAL_FAILURE(
      e2etest::RunScenario("/usr/bin/python3", "readme_cameras_scenario.py", "oxa-readme-cameras", 480, &run));
  auto v = Values(run.output);
  const std::string why = "scenario:\n" + run.output + "terminal:\n" + testproc::ReadAll(run.work + "/terminal.txt") +
                          "cameras:\n" + testproc::ReadAll(run.work + "/camera-0.log") +
                          testproc::ReadAll(run.work + "/camera-1.log");
  EXPECT_GE(std::atoi(v["CAMERA_LINES"].c_str()), 2) << why;
  ASSERT_EQ(v["RUN_LINES"], "1") << why;
  const int windows = std::atoi(v["WINDOWS"].c_str());
  EXPECT_GE(windows, 2) << why;
  for (int w = 1; w <= windows; ++w) EXPECT_EQ(v["STREAMING_" + std::to_string(w)], "1") << "window " << w << why;
  EXPECT_EQ(v["RUN_RC"], "0") << why;
  if (!HasFailure()) std::filesystem::remove_all(run.work);
}

TEST(RunScript, AProgramThatEndsWhileTheBoxStartsIsNamedAndTheRunFails) {
  if (geteuid() != 0) GTEST_SKIP() << "the run needs root";
  e2etest::ScenarioRun run;
  ASSERT_NO_FATAL_FAILURE(
      e2etest::RunScenario("/bin/bash", "run_start_failure_scenario.sh", "oxa-run-failure", 480, &run));
  auto v = Values(run.output);
  const std::string why = "scenario:\n" + run.output + e2etest::Terminals(run.work);
  EXPECT_EQ(v["NAMED"], "1") << why;
  EXPECT_EQ(v["LOG_KEPT"], "1") << why;
  EXPECT_EQ(v["STOPPED"], "1") << why;
  EXPECT_NE(v["RUN_RC"], "0") << why;
  EXPECT_NE(v["RUN_RC"], "") << why;
  EXPECT_EQ(v["PROCESSES"], "0") << why;
  EXPECT_EQ(v["VETH"], "0") << why;
  EXPECT_EQ(v["MOUNTS"], "0") << why;
  if (!HasFailure()) std::filesystem::remove_all(run.work);
}
