/*
 * Composes the build profiles at compile time, each one a copy of a base with some fields
 * overridden. LineA fills in the base values, and the other functions take or build a profile by
 * value, change it and return it, so no base is ever modified. Where two steps set the same field,
 * the later one wins, which makes the order of the assignments and nested calls matter. Line B is
 * itself built on line A with the ShortAudio values, so a change in LineA reaches each build that
 * does not override that field.
 */
#pragma once
// The profiles of the eighteen device-test builds: line A (devtest and its
// a1 variants, devtest-sel), line A2 (the a2 variants) and line B (devtest-b
// and its variants).

#include "devtest/DeviceTestProfile.h"

namespace devtest {
namespace profiles {

// The root of all the other profiles. The braces zero the whole structure first, so a field that
// is not assigned here starts as zero, false or null.
constexpr DeviceTestProfile LineA() {
  DeviceTestProfile p{};
  p.name = "devtest";
  p.select_dialog = false;
  p.codecs = Codecs::utf8;
  p.main_command = nullptr;
  p.hotplug_path = "/tmp/shell_node/bin/hotplug";
  p.keyprobe_path = "/tmp/shell_node/bin/keyprobe";
  p.ledlight_path = "/tmp/shell_node/bin/ledlight";
  p.start_mode = StartMode::tracked;
  p.kill_dhcp = true;
  p.dhcp_background = true;
  p.side_programs[0] = SideProgram::dhcp;
  p.side_programs[1] = SideProgram::hotplug;
  p.side_programs[2] = SideProgram::ledlight;
  p.side_programs[3] = SideProgram::keyprobe;
  // Tells how many leading entries of side_programs count. A variant that lowers it may leave old
  // entries behind it, so the two must be changed together.
  p.side_count = 4;
  p.form_first = false;
  p.startup_delay = StartupDelay::none;
  p.log_cwd = false;
  p.background = Background::black;
  p.pass_count = 10;
  p.line_b = false;

  p.net_query = NetQuery::five_values;
  p.net_panel = NetPanel::five_rows;
  p.picture = Picture::png_copied;
  p.picture_dir = "/tmp/shell_node/bin/";
  p.picture_sync = true;
  p.hdd_copy_log = false;
  p.picture_cleanup = PictureCleanup::none;
  p.button_test = ButtonTest::events;
  p.cable_delay = "500000";

  p.audio_drive = AudioDrive::poll;
  p.check_period_ms = 1500;
  p.check_initial_sleep = true;
  p.check_delay = nullptr;
  p.tips_start_delay = nullptr;
  p.audio_tool = "/tmp/shell_node/bin/soundcheck_usb";
  p.audio_detached = false;
  p.audio_seconds = 6;
  // The slider stops at rec_max, so rec_max must be greater than rec_stop_above or the count-down
  // could never end. With 9, 8 and 9, the ticks move the slider from 0 to 9 and show 8 down to 0;
  // the tenth tick finds 9 > 8 and stops, unless the tool has ended earlier.
  p.rec_max = 9;
  p.rec_stop_above = 8;
  p.rec_stop_on_tool_end = true;
  p.rec_label_base = 9;
  // Playback ends when the slider equals play_done_at, so that value must not exceed play_max.
  // With 8, 8 and 7, eight ticks show 7 down to 0 and the ninth finishes.
  p.play_max = 8;
  p.play_done_at = 8;
  p.play_label_base = 7;
  // RunText splits these texts at blanks and starts the first word as a program, so shell syntax
  // or quoting has no effect in them.
  p.rec_wait = "sleep 1";
  p.play_wait = "sleep 1";
  p.wait_before_tool = false;
  p.audio_args = AudioArgs::list;
  p.big5_done_text = false;
  p.audio_in_utf8 = false;
  p.signaltest = false;
  return p;
}

constexpr DeviceTestProfile Named(DeviceTestProfile p, const char* name) {
  p.name = name;
  return p;
}

// Line A variants.
constexpr DeviceTestProfile A1rtc() {
  auto p = Named(LineA(), "devtest-a1rtc");
  p.net_panel = NetPanel::clock_check;
  return p;
}
constexpr DeviceTestProfile A1c() {
  auto p = Named(LineA(), "devtest-a1c");
  p.net_panel = NetPanel::second;
  return p;
}
constexpr DeviceTestProfile A1s() {
  auto p = Named(LineA(), "devtest-a1s");
  // One step shorter than line A: the labels run from 7 to 0 and the ninth tick stops the
  // recording.
  p.rec_max = 8;
  p.rec_stop_above = 7;
  p.rec_label_base = 8;
  return p;
}
constexpr DeviceTestProfile A1t() {
  auto p = A1s();
  p.name = "devtest-a1t";
  p.play_label_base = 6;
  return p;
}
// The shorter line B count-down on line A.
constexpr DeviceTestProfile ShortAudio(DeviceTestProfile p) {
  p.check_period_ms = 1300;
  p.check_initial_sleep = false;
  p.audio_seconds = 5;
  // Seven steps for both directions: the labels run from 6 to 0 and the eighth tick ends the
  // recording or the playback.
  p.rec_max = 7;
  p.rec_stop_above = 6;
  p.rec_label_base = 7;
  p.play_max = 7;
  p.play_done_at = 7;
  p.play_label_base = 6;
  p.audio_args = AudioArgs::appended;
  return p;
}
constexpr DeviceTestProfile A1h() {
  auto p = ShortAudio(Named(LineA(), "devtest-a1h"));
  // The same four programs as line A in another order; side_count stays 4, so every entry has to
  // be rewritten.
  p.side_programs[0] = SideProgram::ledlight;
  p.side_programs[1] = SideProgram::dhcp;
  p.side_programs[2] = SideProgram::hotplug;
  p.side_programs[3] = SideProgram::keyprobe;
  p.startup_delay = StartupDelay::usleep_after_form;
  p.hdd_copy_log = true;
  p.rec_wait = "usleep 999999";
  p.play_wait = "usleep 999999";
  return p;
}
constexpr DeviceTestProfile Sel() {
  auto p = ShortAudio(Named(LineA(), "devtest-sel"));
  p.select_dialog = true;
  // A doubled slash inside a path names the same file as a single one.
  p.hotplug_path = "/tmp/shell_node/bin//hotplug";
  p.keyprobe_path = "/tmp/shell_node/bin//keyprobe";
  p.side_programs[0] = SideProgram::dhcp;
  p.side_programs[1] = SideProgram::hotplug;
  p.side_programs[2] = SideProgram::keyprobe;
  // Leaves ledlight out. The fourth entry still holds line A's keyprobe but lies beyond the count.
  p.side_count = 3;
  p.startup_delay = StartupDelay::usleep_after_form;
  p.pass_count = 12;
  p.picture_dir = "/tmp/shell_node/bin//";
  p.picture_sync = false;
  p.audio_tool = "/tmp/shell_node/bin//soundcheck_usb";
  p.rec_wait = "usleep 650000";
  p.play_wait = "usleep 650000";
  return p;
}

// Line A2.
constexpr DeviceTestProfile LineA2(DeviceTestProfile p) {
  p.net_query = NetQuery::address_mac;
  p.net_panel = NetPanel::date_time;
  p.picture_cleanup = PictureCleanup::all_when_passed;
  p.audio_tool = "/tmp/shell_node/bin/soundcheck";
  // One step more than line A: the labels run from 8 to 0 and the tenth tick ends the playback.
  p.play_max = 9;
  p.play_done_at = 9;
  p.play_label_base = 8;
  p.rec_stop_on_tool_end = false;
  return p;
}
// a2, a2b and a2big5: signal-driven audio, no DHCP client, no keyprobe.
constexpr DeviceTestProfile SignalDriven(DeviceTestProfile p) {
  // Sets no field that LineA2 sets, so the two can be applied in either order.
  p.kill_dhcp = false;
  p.side_programs[0] = SideProgram::hotplug;
  p.side_count = 1;
  p.form_first = true;
  p.startup_delay = StartupDelay::sleep_before_hotplug;
  p.audio_drive = AudioDrive::signal_driven;
  p.check_initial_sleep = false;
  p.check_delay = "sleep 1";
  return p;
}
constexpr DeviceTestProfile A2() {
  auto p = SignalDriven(LineA2(Named(LineA(), "devtest-a2")));
  p.codecs = Codecs::utf8_locale;
  p.big5_done_text = true;
  p.audio_in_utf8 = true;
  return p;
}
constexpr DeviceTestProfile A2b() {
  auto p = SignalDriven(LineA2(Named(LineA(), "devtest-a2b")));
  // Must follow SignalDriven, which sets this delay to "sleep 1".
  p.check_delay = "usleep 250000";
  p.tips_start_delay = "usleep 500000";
  p.rec_wait = "usleep 250000";
  p.play_wait = "usleep 250000";
  return p;
}
constexpr DeviceTestProfile A2big5() {
  auto p = SignalDriven(LineA2(Named(LineA(), "devtest-a2big5")));
  p.codecs = Codecs::big5;
  p.big5_done_text = true;
  return p;
}
constexpr DeviceTestProfile A2d() {
  auto p = LineA2(Named(LineA(), "devtest-a2d"));
  p.start_mode = StartMode::detached;
  p.kill_dhcp = false;
  // A detached tool leaves no handle, so the recording panel sees it as not running. This relies
  // on LineA2 having cleared rec_stop_on_tool_end; with that flag set, the first tick would end
  // the recording.
  p.audio_detached = true;
  p.rec_wait = "usleep 500000";
  p.play_wait = "usleep 500000";
  p.signaltest = true;
  return p;
}
constexpr DeviceTestProfile A2e() {
  auto p = LineA2(Named(LineA(), "devtest-a2e"));
  p.audio_detached = true;
  p.rec_wait = "usleep 500000";
  p.play_wait = "usleep 500000";
  return p;
}
constexpr DeviceTestProfile A2f() {
  auto p = LineA2(Named(LineA(), "devtest-a2f"));
  p.net_query = NetQuery::five_logged_address_mac;
  p.picture_cleanup = PictureCleanup::three_on_close;
  p.audio_seconds = 5;
  // Possible here because this build keeps the tool's handle. The three playback values below
  // return to those of line A.
  p.rec_stop_on_tool_end = true;
  p.play_max = 8;
  p.play_done_at = 8;
  p.play_label_base = 7;
  p.audio_args = AudioArgs::single_recording_string;
  return p;
}

// Line B.
constexpr DeviceTestProfile LineB() {
  // Starts from the short count-down, so the audio limits come from ShortAudio and only the fields
  // below differ.
  auto p = ShortAudio(Named(LineA(), "devtest-b"));
  p.codecs = Codecs::locale;
  p.hotplug_path = "./hotplug";
  p.dhcp_background = false;
  p.side_programs[0] = SideProgram::dhcp;
  p.side_programs[1] = SideProgram::hotplug;
  p.side_count = 2;
  p.startup_delay = StartupDelay::usleep_after_form;
  p.log_cwd = true;
  p.background = Background::grey_gradient;
  p.line_b = true;
  p.net_query = NetQuery::four_values;
  p.net_panel = NetPanel::four_rows;
  p.picture = Picture::gif_on_medium;
  p.button_test = ButtonTest::auto_at_5;
  p.cable_delay = "888888";
  p.check_period_ms = 1000;
  p.audio_tool = "./soundcheck_usb";
  p.rec_wait = "usleep 250000";
  p.play_wait = "usleep 250000";
  // Moves the wait out of the polled panels' own methods into RunAudioTool, so it still runs once
  // per start.
  p.wait_before_tool = true;
  return p;
}
constexpr DeviceTestProfile Bcd() {
  auto p = Named(LineB(), "devtest-b-cd");
  p.main_command = "cd bin/";
  return p;
}
constexpr DeviceTestProfile Bbin() {
  auto p = Named(LineB(), "devtest-b-bin");
  p.hotplug_path = "/bin/hotplug";
  p.audio_tool = "/bin/soundcheck_usb";
  return p;
}
constexpr DeviceTestProfile Btmp() {
  auto p = Named(LineB(), "devtest-b-tmp");
  // Absolute paths replace line B's relative ones, so the working directory no longer decides
  // which hotplug and audio tool are started.
  p.hotplug_path = "/tmp/shell_node/bin/hotplug";
  p.log_cwd = false;
  p.audio_tool = "/tmp/shell_node/bin/soundcheck_usb";
  p.rec_wait = "usleep 500000";
  p.play_wait = "usleep 500000";
  p.wait_before_tool = false;
  return p;
}
constexpr DeviceTestProfile Btmp2() {
  auto p = Named(Btmp(), "devtest-b-tmp2");
  // Passes the disk and USB port 2 without looking at their pictures; the other ports still play
  // the gif from the medium.
  p.picture = Picture::gif_partial;
  return p;
}

}  // namespace profiles

// Being inline, each constant is one object shared by all the sources that include this header.
inline constexpr DeviceTestProfile kDevtest = profiles::LineA();
inline constexpr DeviceTestProfile kDevtestA1rtc = profiles::A1rtc();
inline constexpr DeviceTestProfile kDevtestA1c = profiles::A1c();
inline constexpr DeviceTestProfile kDevtestA1s = profiles::A1s();
inline constexpr DeviceTestProfile kDevtestA1t = profiles::A1t();
inline constexpr DeviceTestProfile kDevtestA1h = profiles::A1h();
inline constexpr DeviceTestProfile kDevtestSel = profiles::Sel();
inline constexpr DeviceTestProfile kDevtestA2 = profiles::A2();
inline constexpr DeviceTestProfile kDevtestA2b = profiles::A2b();
inline constexpr DeviceTestProfile kDevtestA2big5 = profiles::A2big5();
inline constexpr DeviceTestProfile kDevtestA2d = profiles::A2d();
inline constexpr DeviceTestProfile kDevtestA2e = profiles::A2e();
inline constexpr DeviceTestProfile kDevtestA2f = profiles::A2f();
inline constexpr DeviceTestProfile kDevtestB = profiles::LineB();
inline constexpr DeviceTestProfile kDevtestBcd = profiles::Bcd();
inline constexpr DeviceTestProfile kDevtestBbin = profiles::Bbin();
inline constexpr DeviceTestProfile kDevtestBtmp = profiles::Btmp();
inline constexpr DeviceTestProfile kDevtestBtmp2 = profiles::Btmp2();

}  // namespace devtest
