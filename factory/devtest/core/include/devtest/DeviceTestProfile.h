#pragma once
// The build profile of a device-test program: everything in which the
// eighteen builds differ. Each program compiles one profile in; nothing of it
// is read at run time.

namespace devtest {

enum class Codecs { utf8, utf8_locale, big5, locale };
enum class StartMode { tracked, detached };
enum class SideProgram { dhcp, hotplug, ledlight, keyprobe };
enum class StartupDelay { none, sleep_before_hotplug, usleep_after_form };
enum class NetQuery { five_values, address_mac, five_logged_address_mac, four_values };
enum class NetPanel { five_rows, clock_check, second, date_time, four_rows };
enum class Picture { png_copied, gif_on_medium, gif_partial };
enum class PictureCleanup { none, all_when_passed, three_on_close };
enum class ButtonTest { events, auto_at_5 };
enum class Background { black, grey_gradient };
enum class AudioDrive { poll, signal_driven };  // "signals" is a Qt keyword
enum class AudioArgs { list, appended, single_recording_string };

struct DeviceTestProfile {
  const char* name;

  // Start-up.
  bool select_dialog;
  Codecs codecs;
  const char* main_command;  // run in main before the window, or nullptr
  const char* hotplug_path;
  const char* keyprobe_path;
  const char* ledlight_path;
  StartMode start_mode;
  bool kill_dhcp;
  bool dhcp_background;  // the line A form "udhcpc &"
  SideProgram side_programs[4];
  int side_count;
  bool form_first;
  StartupDelay startup_delay;
  bool log_cwd;
  Background background;
  int pass_count;  // size of the Pass array
  bool line_b;     // PARAMETER_SETTINGS inside GENERAL_SETTINGS, audio timer started by the window

  // Devices.
  NetQuery net_query;
  NetPanel net_panel;
  Picture picture;
  const char* picture_dir;  // folder of test.PNG, with its trailing slash
  bool picture_sync;        // "sync" after each copy
  bool hdd_copy_log;        // the "$$$$" lines around the disk copy
  PictureCleanup picture_cleanup;
  ButtonTest button_test;
  const char* cable_delay;

  // Audio.
  AudioDrive audio_drive;
  int check_period_ms;       // polled builds
  bool check_initial_sleep;  // "sleep 1" before the polling timer starts
  const char* check_delay;   // signal-driven builds: wait at the start of each check
  const char* tips_start_delay;  // signal-driven builds: wait before the start signal
  const char* audio_tool;
  bool audio_detached;
  int audio_seconds;
  int rec_max;
  int rec_stop_above;
  bool rec_stop_on_tool_end;
  int rec_label_base;
  int play_max;
  int play_done_at;
  int play_label_base;
  const char* rec_wait;
  const char* play_wait;
  bool wait_before_tool;  // the wait runs right before the tool starts
  AudioArgs audio_args;
  bool big5_done_text;    // completion text ends in the Big5 bytes for "completed"
  bool audio_in_utf8;     // the recording panel sets the UTF-8 codecs
  bool signaltest;        // the recording panel emits signaltest()
};

}  // namespace devtest
