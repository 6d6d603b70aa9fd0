// scripts/run as a person uses it, on a stand-in PC (gui_run_scenario.py in
// network, mount and PID namespaces of its own): the gui on the X/VNC server,
// reached only from the PC and only with the run's password, with viewers
// that come and go and one that asks for another desktop size, another user
// of the PC who can read nothing of the run and cannot shut its owner out of
// the VNC, a new viewer whose first reach brings the tool bar; the terminal
// as the remote (the menu, the settings, the key map again); a camera that
// stops and starts, one whose password changed; passwords on no command
// line; the state kept between runs and forgotten with --fresh; a clean
// Ctrl-C.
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

TEST(GuiRun, ViewersComeAndGoTheTerminalDrivesTheMenusAndTheStateIsKept) {
  if (geteuid() != 0) GTEST_SKIP() << "the run needs root";
  e2etest::ScenarioRun run;
  ASSERT_NO_FATAL_FAILURE(
      e2etest::RunScenario("/usr/bin/python3", "gui_run_scenario.py", "oxa-gui-run-test", 960, &run));
  const std::string& build = run.build;
  const std::string& work = run.work;
  auto v = Values(run.output);
  const std::string why = "scenario:\n" + run.output + "first run's terminal:\n" +
                          testproc::ReadAll(work + "/terminal-1.txt");

  EXPECT_EQ(v["CAMERA_READY"], "1") << why;
  EXPECT_EQ(v["KORCAM_LISTENING"], "1") << why;
  // First run: the gui up with the run's VNC password shown, the key map
  // printed, both cameras streaming, the password on no command line.
  EXPECT_EQ(v["GUI_UP"], "1") << why;
  EXPECT_EQ(v["VNC_PASSWORD_SHOWN"], "1") << why;
  EXPECT_EQ(v["KEY_MAP"], "1") << why;
  EXPECT_EQ(v["STREAMING_1"], "1") << why;
  EXPECT_EQ(v["STREAMING_2"], "1") << why;
  EXPECT_EQ(v["PASSWORD_PROCESSES"], "0") << why;
  EXPECT_EQ(v["FIRST_LOGIN_1"], "1") << why;
  EXPECT_EQ(v["SHOT_1"], "1") << why;
  // Only the PC reaches the box: a neighbour routed through it is refused at
  // the VNC and the PC utility's port, which the PC itself reaches; a VNC
  // session needs the run's password.
  EXPECT_EQ(v["HOST_10000"], "open") << why;
  EXPECT_EQ(v["OUTSIDE_5900"], "refused") << why;
  EXPECT_EQ(v["OUTSIDE_10000"], "refused") << why;
  EXPECT_EQ(v["RFB_NO_PASSWORD"], "refused") << why;
  EXPECT_EQ(v["RFB_WRONG_PASSWORD"], "refused") << why;
  // The account made through a VNC viewer and the remote.
  EXPECT_EQ(v["RFB_SIZE"], "1920x1080") << why;
  EXPECT_EQ(v["RFB_UPDATE"], std::to_string(64 * 64 * 4)) << why;
  EXPECT_EQ(v["ACCOUNT_TYPED"], "1") << why;
  EXPECT_EQ(v["ACCOUNT_MADE"], "1") << why;
  EXPECT_EQ(v["FIRST_LOGIN_GONE"], "1") << why;
  // Another user of the PC reads nothing of the run, finds none of its
  // secrets in a file or a command line, and its wrong tries at the VNC do
  // not shut the owner out.
  EXPECT_EQ(v["ACCOUNT_CIPHER_KEPT"], "1") << why;
  EXPECT_EQ(v["NOBODY_READS_README"], "1") << why;
  EXPECT_EQ(v["NOBODY_READABLE"], "0") << why;
  EXPECT_EQ(v["NOBODY_SECRET_FILES"], "0") << why;
  EXPECT_EQ(v["SECRET_PROCESSES"], "0") << why;
  EXPECT_EQ(v["NOBODY_WRONG_TRIES_REFUSED"], "12") << why;
  EXPECT_EQ(v["OWNER_AFTER_WRONG_TRIES"], "open") << why;
  // Another user's flood of 64 connections: the owner gets in meanwhile;
  // the flood's tries stay within the run's limit for one user.
  EXPECT_EQ(v["OWNER_DURING_FLOOD"], "open") << why;
  EXPECT_EQ(v["FLOOD_WITHIN_LIMIT"], "1") << why;
  // The labels drawn at the top of window 1's tile; with the player that
  // draws video, the test camera's colour bars fill it, and move.
  EXPECT_GE(std::atoi(v["LABEL_COLOURS"].c_str()), 2) << why;
  if (std::filesystem::exists(build + "/run/vidplayer/vidplayer")) {
    EXPECT_GT(std::atoi(v["PICTURE_STRONG"].c_str()), 960 * 420 / 2) << why;
    EXPECT_EQ(v["PICTURE_MOVES"], "1") << why;
  }
  // A second viewer asked for 1366x768 and was refused; the screen stays
  // 1920x1080 for every viewer.
  EXPECT_EQ(v["SECOND_VIEWER"], "1") << why;
  EXPECT_NE(v["RESIZE_ANSWER"].substr(0, 2), "0 ") << why;
  EXPECT_EQ(v["SCREEN_AFTER_RESIZE"], "1920x1080") << why;
  EXPECT_EQ(v["RFB_SIZE_AFTER_RESIZE"], "1920x1080") << why;
  // The camera behind the PC stopped: lost with a reason; started: streaming
  // again.
  EXPECT_EQ(v["CAMERA_LOST"], "1") << why;
  EXPECT_FALSE(v["CAMERA_LOST_REASON"].empty()) << why;
  EXPECT_EQ(v["CAMERA_BACK"], "1") << why;
  // A minute later (idle close, cursor hide) the gui is the same process and
  // serves the first viewer.
  EXPECT_EQ(v["GUI_ALIVE"], "1") << why;
  EXPECT_EQ(v["FIRST_VIEWER_SERVED"], "1") << why;
  // A new viewer's first reach for the bottom edge brings the tool bar; a
  // click on its settings button opens them, no tile full screen.
  EXPECT_EQ(v["TOOLBAR_FIRST_REACH"], "1") << why;
  EXPECT_EQ(v["CLICK_SETTINGS"], "1") << why;
  EXPECT_EQ(v["FULL_SCREEN_AFTER_CLICK"], "none") << why;
  EXPECT_EQ(v["SETTINGS_CLOSED"], "1") << why;
  EXPECT_EQ(v["TOOLBAR_LEFT"], "1") << why;
  // The terminal's m, right and Enter: the tool bar, then its settings page;
  // ? shows the key map again.
  EXPECT_EQ(v["MENU_KEY"], "1") << why;
  EXPECT_EQ(v["TOOLBAR_SHOWN"], "1") << why;
  EXPECT_EQ(v["SETTINGS_PAGE"], "1") << why;
  EXPECT_EQ(v["KEY_MAP_AGAIN"], "1") << why;
  // Ctrl-C: the run ends by itself, every program stopping on its own.
  EXPECT_EQ(v["STOP_STATUS_1"], "0") << why;
  EXPECT_EQ(v["KILLED_LINES_1"], "0") << why;
  EXPECT_EQ(v["STRAY_LINES_1"], "0") << why;
  EXPECT_EQ(v["ERROR_LOGS_1"], "0") << why;

  EXPECT_EQ(v["LAYOUT_1"], "GRID_TYPE_4") << why;

  // Second run: the kept cameras and account; no first start again; a
  // camera given joins them in the next window and streams its test video,
  // one saved already does not, and one given again with a new password
  // takes it and streams.
  EXPECT_EQ(v["CAMERA_READY_2"], "1") << why;
  EXPECT_EQ(v["GUI_UP_2"], "1") << why;
  EXPECT_EQ(v["SAVED_ALREADY"], "1") << why;
  EXPECT_EQ(v["PASSWORD_UPDATED"], "1") << why;
  EXPECT_EQ(v["ADDED_WINDOW_3"], "1") << why;
  EXPECT_EQ(v["STREAMING_NEW_PASSWORD"], "1") << why;
  EXPECT_EQ(v["STREAMING_3"], "1") << why;
  // That first start after the new password did not try the old one: the
  // gui's first live view is the new list's.
  EXPECT_EQ(v["OLD_PASSWORD_TRIED"], "0") << why;
  EXPECT_EQ(v["FIRST_LIVE_VIEW_CAMERAS_2"], "3") << why;
  EXPECT_EQ(v["PASSWORD_PROCESSES_2"], "0") << why;
  EXPECT_EQ(v["FIRST_LOGIN_2"], "0") << why;
  EXPECT_EQ(v["ACCOUNT_KEPT"], "1") << why;
  // Window 1's camera deleted in the GUI's camera setup: the status lines
  // name every window's camera anew.
  EXPECT_EQ(v["STREAMING_1_2"], "1") << why;
  EXPECT_EQ(v["CAMERA_SETUP_OPEN"], "1") << why;
  EXPECT_EQ(v["NO_CAMERA_LINE"], "1") << why;
  EXPECT_EQ(v["WINDOWS_AFTER"], "2 3") << why;
  EXPECT_EQ(v["LINES_NAME_THE_LISTS"], "1") << why;
  EXPECT_EQ(v["OLD_NAME_AFTER_CHANGE"], "0") << why;
  EXPECT_EQ(v["STOP_STATUS_2"], "0") << why;
  EXPECT_EQ(v["KILLED_LINES_2"], "0") << why;
  EXPECT_EQ(v["STRAY_LINES_2"], "0") << why;
  EXPECT_EQ(v["ERROR_LOGS_2"], "0") << why;

  // Third run, --fresh: the account is asked for again; the built-in camera
  // stops after the viewer, which then logs no warning.
  EXPECT_EQ(v["GUI_UP_3"], "1") << why;
  EXPECT_EQ(v["FIRST_LOGIN_3"], "1") << why;
  EXPECT_EQ(v["STREAMING_4"], "1") << why;
  EXPECT_EQ(v["STOP_STATUS_3"], "0") << why;
  EXPECT_EQ(v["KILLED_LINES_3"], "0") << why;
  EXPECT_EQ(v["STRAY_LINES_3"], "0") << why;
  EXPECT_EQ(v["ERROR_LOGS_3"], "0") << why;
  EXPECT_EQ(v["VIEWER_WARNINGS_3"], "0") << why;
  EXPECT_EQ(v["PROCESSES"], "0") << why;
  EXPECT_TRUE(std::filesystem::exists(v["LOGS"] + "/live-view.png")) << why;
  if (!HasFailure()) std::filesystem::remove_all(work);
}
