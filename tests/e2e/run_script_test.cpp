// scripts/run on a stand-in PC: the run's namespaces, forwarding and NAT
// reach a camera network behind the PC; a closed camera port is reported
// lost with its reason, and so is a camera that refuses its password; a
// second run is refused; SIGTERM to the run's pid
// stops the box and leaves nothing behind. The README's test cameras, run
// as written, stream in the box. A box program that ends while the box starts
// is named at once, and the run stops what started and fails. Cameras at one
// address are saved so the box tells them apart; a camera file corrected in
// place corrects its cameras, and new cameras take the lowest free window; a
// camera file edited between runs as a user edits it; a mistyped line takes
// no camera's place.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <map>
#include <sstream>
#include <string>

#include "scenario_support.h"
#include "testproc/ChildProcess.h"

namespace {

using e2etest::Values;

// The camera scenarios' test cameras started (camera_runs.start_cameras),
// and each of their runs ran and stopped cleanly.
void ExpectCamerasAndRuns(std::map<std::string, std::string>& v, std::initializer_list<const char*> runs,
                          const std::string& why) {
  for (const char* camera : {"RTSP", "RTSP8600", "ONVIF"}) EXPECT_EQ(v[std::string(camera) + "_READY"], "1") << why;
  for (const char* r : runs) {
    EXPECT_EQ(v[std::string(r) + "_RUNNING"], "1") << r << why;
    EXPECT_EQ(v[std::string(r) + "_RC"], "0") << r << why;
  }
}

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
  EXPECT_NE(terminal.find("window 2: rtsp://10.99.0.2:8555/none, lost: "),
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

TEST(RunScript, EachStepIsSaidFirstAndAProgramThatEndsWhileTheBoxStartsIsNamed) {
  if (geteuid() != 0) GTEST_SKIP() << "the run needs root";
  e2etest::ScenarioRun run;
  ASSERT_NO_FATAL_FAILURE(
      e2etest::RunScenario("/bin/bash", "run_start_failure_scenario.sh", "oxa-run-failure", 480, &run));
  auto v = Values(run.output);
  const std::string why = "scenario:\n" + run.output + e2etest::Terminals(run.work);
  // Each step said before it is taken: the package check, the configure
  // step, the build, the start; the packages asked for in one call.
  EXPECT_EQ(v["STEPS_GATED"], "3") << why;
  EXPECT_EQ(v["STEP_LINES"], "5") << why;
  EXPECT_EQ(v["DPKG_QUERY_CALLS"], "1") << why;
  EXPECT_EQ(v["APT_GET_CALLS"], "0") << why;
  EXPECT_EQ(v["DPKG_QUERY_NAMES"], v["SETUP_PACKAGES"]) << why;
  EXPECT_NE(v["SETUP_PACKAGES"], "0") << why;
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

TEST(RunScript, CamerasAtOneAddressStayApartAndACorrectedCameraFileCorrectsItsCameras) {
  if (geteuid() != 0) GTEST_SKIP() << "the run needs root";
  e2etest::ScenarioRun run;
  ASSERT_NO_FATAL_FAILURE(
      e2etest::RunScenario("/usr/bin/python3", "camera_file_scenario.py", "oxa-camera-file", 540, &run));
  auto v = Values(run.output);
  const std::string why = "scenario:\n" + run.output + e2etest::Terminals(run.work);
  for (int n = 1; n <= 6; ++n) {
    EXPECT_EQ(v["RUNNING_" + std::to_string(n)], "1") << "run " << n << why;
    EXPECT_EQ(v["RUN_RC_" + std::to_string(n)], "0") << "run " << n << why;
  }

  // Five cameras at 10.77.0.1: five identities; the maker's camera keeps
  // camera index 0, its channel, and a second one there is left out.
  EXPECT_EQ(v["FIVE_WINDOWS"],
            "1 rtsp://10.77.0.1:8554/main, 2 rtsp://10.77.0.1:8554/sub, 3 10.77.0.1:10000, "
            "4 onvif://10.77.0.1:8080, 5 rtsp://10.77.0.1:8554/h265/main")
      << why;
  // Each camera added says so, on a line of its own.
  EXPECT_EQ(v["FIVE_ADDED_LINES"], "5") << why;
  EXPECT_EQ(v["FIVE_KEYS"], "5") << why;
  EXPECT_EQ(v["FIVE_MAKER_INDEX"], "0") << why;
  EXPECT_EQ(v["FIVE_SECOND_MAKER_REFUSED"], "1") << why;

  // Nine windows full, two lines wrong, corrected in place: each corrected
  // camera in the wrong one's window, the wrong ones gone, the others as
  // they were to the byte; run again, nothing changes.
  const std::string right = "1 rtsp://10.77.0.1:8554/cam1, 2 rtsp://10.77.0.1:8554/cam2, "
                            "3 rtsp://10.77.0.1:8554/cam3, 4 rtsp://10.77.0.1:8554/cam4, "
                            "5 rtsp://10.77.0.1:8554/cam5, 6 rtsp://10.77.0.1:8554/cam6, "
                            "7 rtsp://10.77.0.1:8554/cam7, 8 rtsp://10.77.0.1:8554/cam8, 9 10.77.0.1:10000";
  std::string wrong = right;
  wrong.replace(wrong.find("cam5"), 4, "wrong5");
  wrong.replace(wrong.find("9 10.77.0.1:10000"), 17, "9 10.77.0.99:10000");
  EXPECT_EQ(v["NINE_FIRST"], wrong) << why;
  EXPECT_EQ(v["NINE_CORRECTED"], right) << why;
  EXPECT_EQ(v["NINE_REPLACED_5"], "1") << why;
  EXPECT_EQ(v["NINE_REPLACED_9"], "1") << why;
  EXPECT_EQ(v["NINE_FULL_SAID"], "0") << why;
  EXPECT_EQ(v["NINE_OTHERS_KEPT"], "1") << why;
  EXPECT_EQ(v["NINE_AGAIN"], right) << why;
  EXPECT_EQ(v["NINE_AGAIN_SAVED_ALREADY"], "9") << why;

  // Window 2 emptied: the file's corrected line keeps its camera's window 4,
  // its new line takes window 2, the camera typed on the command line window
  // 5; the web tool's camera in window 6 stays. Every camera its own keys.
  EXPECT_EQ(v["GAP_FIRST"], "1 rtsp://10.77.0.1:8554/cam1, 2 rtsp://10.77.0.1:8554/cam2, "
                            "3 rtsp://10.77.0.1:8554/cam3, 4 rtsp://10.77.0.1:8554/cam4")
      << why;
  EXPECT_EQ(v["GAP_EMPTIED"], "1 rtsp://10.77.0.1:8554/cam1, 3 rtsp://10.77.0.1:8554/cam3, "
                              "4 rtsp://10.77.0.1:8554/cam4, 6 rtsp://10.77.0.1:8554/web")
      << why;
  EXPECT_EQ(v["GAP_AFTER"], "1 rtsp://10.77.0.1:8554/cam1, 2 rtsp://10.77.0.1:8554/new, "
                            "3 rtsp://10.77.0.1:8554/cam3, 4 rtsp://10.77.0.1:8554/cam4/fixed, "
                            "5 rtsp://10.77.0.1:8554/typed, 6 rtsp://10.77.0.1:8554/web")
      << why;
  EXPECT_EQ(v["GAP_REPLACED_4"], "1") << why;
  EXPECT_EQ(v["GAP_ADDED_2"], "1") << why;
  EXPECT_EQ(v["GAP_KEYS"], "6 of 6") << why;
  if (!HasFailure()) std::filesystem::remove_all(run.work);
}

// A camera file edited as a user edits it, with test cameras on the PC: a
// removed line says what becomes of its camera, a camera deleted in the GUI
// does not come back from the unchanged file and takes no other's window or
// name (recipe (a)); a removal and a correction in one edit put the
// correction in the broken camera's window, run after run (recipe (b));
// mistyped lines are refused with their file and line and saved as nothing,
// an RTSP account stands in no address, and a file others can read is named.
TEST(RunScript, ACameraFileEditedBetweenRunsAsAUserEditsIt) {
  if (geteuid() != 0) GTEST_SKIP() << "the run needs root";
  e2etest::ScenarioRun run;
  ASSERT_NO_FATAL_FAILURE(
      e2etest::RunScenario("/usr/bin/python3", "camera_file_edits_scenario.py", "oxa-camera-edits", 540, &run));
  auto v = Values(run.output);
  const std::string why = "scenario:\n" + run.output + e2etest::Terminals(run.work);
  ExpectCamerasAndRuns(v, {"A1", "A2", "A3", "B1", "B2", "B3", "M"}, why);
  const std::string web = "1 rtsp://10.77.0.1:8554/h265/sub, ";
  EXPECT_EQ(v["A_FIRST"], web + "2 rtsp://10.77.0.1:8554/main, 3 onvif://10.77.0.1:8080, 4 10.77.0.1:10000, "
                              "5 rtsp://10.77.0.1:8600/main, 6 rtsp://10.77.0.1:8554/h265/main")
      << why;
  EXPECT_EQ(v["A_ADDED"],
            "box: rtsp://10.77.0.1:8554/main added in window 2 (cameras.txt line 1) | "
            "box: onvif://10.77.0.1:8080 added in window 3 (cameras.txt line 2) | "
            "box: 10.77.0.1:10000 added in window 4 (cameras.txt line 3) | "
            "box: rtsp://10.77.0.1:8600/main added in window 5 (cameras.txt line 4) | "
            "box: rtsp://10.77.0.1:8554/h265/main added in window 6 (cameras.txt line 5)")
      << why;
  EXPECT_EQ(v["A_REMOVED"], "box: rtsp://10.77.0.1:8600/main removed from window 5: cameras.txt no longer names it")
      << why;
  EXPECT_EQ(v["A_SECOND"], web + "2 rtsp://10.77.0.1:8554/main, 3 onvif://10.77.0.1:8080, 4 10.77.0.1:10000, "
                               "6 rtsp://10.77.0.1:8554/h265/main")
      << why;
  EXPECT_EQ(v["A_GUI_DELETED"], web + "2 rtsp://10.77.0.1:8554/main, 4 10.77.0.1:10000, "
                                    "6 rtsp://10.77.0.1:8554/h265/main")
      << why;
  EXPECT_EQ(v["A_THIRD"], v["A_GUI_DELETED"]) << why;
  EXPECT_EQ(v["A_THIRD_NAMES"], "1 web1, 2 cam2, 4 cam4, 6 cam6") << why;
  EXPECT_EQ(v["A_THIRD_ONVIF"], "box: onvif://10.77.0.1:8080 (cameras.txt line 2) was deleted in the GUI: "
                                "not added again while that line stays")
      << why;

  EXPECT_EQ(v["B1_SUB_STREAMING"], "1") << why;
  EXPECT_EQ(v["B1_NOSUCH_LOST"], "1") << why;
  const std::string web_b = "1 rtsp://10.77.0.1:8554/h265/main, 2 rtsp://10.77.0.1:8554/main, ";
  EXPECT_EQ(v["B_FIRST"], web_b + "3 rtsp://10.77.0.1:8554/sub, 4 rtsp://10.77.0.1:8554/nosuch, "
                                  "5 onvif://10.77.0.1:8080")
      << why;
  EXPECT_EQ(v["B_SAID"], "box: rtsp://10.77.0.1:8554/sub removed from window 3: b.txt no longer names it | "
                         "box: rtsp://10.77.0.1:8554/h265/sub in window 4, in place of "
                         "rtsp://10.77.0.1:8554/nosuch (b.txt line 1 corrected)")
      << why;
  EXPECT_EQ(v["B_SECOND"], web_b + "4 rtsp://10.77.0.1:8554/h265/sub, 5 onvif://10.77.0.1:8080") << why;
  EXPECT_EQ(v["B2_CORRECTED_STREAMING"], "1") << why;
  EXPECT_EQ(v["B_THIRD"], v["B_SECOND"]) << why;

  EXPECT_EQ(v["M_REFUSED"],
            "box: m.txt line 1: rtsp//10.77.0.1:8554/main is not a camera (an address with a path that does not "
            "begin with rtsp://: a camera is rtsp://[user:password@]host[:port]/path, "
            "onvif://[user:password@]address[:port] or [user:password@]address[:port] (the maker's protocol)); "
            "not saved | "
            "box: m.txt line 2: http://10.77.0.1:8080 is not a camera (http:// is no camera the box takes: a camera "
            "is rtsp://[user:password@]host[:port]/path, onvif://[user:password@]address[:port] or "
            "[user:password@]address[:port] (the maker's protocol)); not saved")
      << why;
  EXPECT_NE(v["M_MODE"], "") << why;
  EXPECT_EQ(v["M_SAVED"], "1 rtsp://10.77.0.1:8554/main") << why;
  EXPECT_EQ(v["M_SECRET_IN_LIST"], "0") << why;
  EXPECT_EQ(v["M_ACCOUNT_IN_ADDRESS"], "0") << why;
  if (!HasFailure()) std::filesystem::remove_all(run.work);
}

// After a first plain run, a camera file with two mistyped lines around a
// camera the camera answers 404, that line then corrected in place: the
// corrected camera takes the 404 camera's window and name, the mistyped
// lines stand in place of no camera.
TEST(RunScript, AMistypedLineStandsInPlaceOfNoCamera) {
  if (geteuid() != 0) GTEST_SKIP() << "the run needs root";
  e2etest::ScenarioRun run;
  ASSERT_NO_FATAL_FAILURE(
      e2etest::RunScenario("/usr/bin/python3", "camera_recipe_scenario.py", "oxa-camera-recipe", 540, &run));
  auto v = Values(run.output);
  const std::string why = "scenario:\n" + run.output + e2etest::Terminals(run.work);
  ExpectCamerasAndRuns(v, {"PLAIN", "FILE", "CORRECTED"}, why);
  EXPECT_EQ(v["PLAIN_WINDOWS"], "1 rtsp://127.0.0.1:8554/main") << why;
  const std::string five = "1 rtsp://127.0.0.1:8554/main, 2 rtsp://10.77.0.1:8554/main, 3 onvif://10.77.0.1:8080, "
                           "4 10.77.0.1:10000, 5 rtsp://10.77.0.1:8600/main, ";
  EXPECT_EQ(v["FILE_WINDOWS"], five + "6 rtsp://10.77.0.1:8554/nosuch") << why;
  for (const char* said : {"box: cameras.txt line 5: rtsp//10.77.0.1:8554/sub is not a camera (",
                           "box: cameras.txt line 7: http://10.77.0.1:8080 is not a camera (",
                           "box: rtsp://10.77.0.1:8554/nosuch added in window 6 (cameras.txt line 6)"})
    EXPECT_NE(v["FILE_SAID"].find(said), std::string::npos) << said << why;

  EXPECT_EQ(v["CORRECTED_WINDOWS"], five + "6 rtsp://10.77.0.1:8554/sub") << why;
  EXPECT_EQ(v["CORRECTED_NAMES"], "1 cam1, 2 cam2, 3 cam3, 4 cam4, 5 cam5, 6 cam6") << why;
  EXPECT_NE(v["CORRECTED_SAID"].find("box: rtsp://10.77.0.1:8554/sub in window 6, in place of "
                                     "rtsp://10.77.0.1:8554/nosuch (cameras.txt line 6 corrected)"),
            std::string::npos)
      << why;
  EXPECT_EQ(v["CORRECTED_STREAMING"], "1") << why;
  for (const char* unsaid : {"stays in window", "added in window", "removed from window"})
    EXPECT_EQ(v["CORRECTED_SAID"].find(unsaid), std::string::npos) << unsaid << why;
  if (!HasFailure()) std::filesystem::remove_all(run.work);
}
