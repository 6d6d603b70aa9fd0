#pragma once
// The GUI's configuration record: every System.ini key the GUI uses, plus its
// run-time state. One global, `Machine`, used on the GUI thread only.

#include <QString>

// One hotplug port: the device type the daemon reports (0 USB storage, 1 SD
// card, 3/4 joystick, 5 mouse; 10 marks an empty port) and its mount path.
struct HOTPLUG_MSG {
  int dev_type = 0;
  QString mount_point;
};

constexpr int kHotplugEmptyPort = 10;
constexpr int kHotplugPorts = 6;

struct UTILITY_STATE {
  int util_DW_P = 0;  // upload percentage reported to the PC utility
};

class MachineProperties {
 public:
  QString device_name;
  QString language;
  int screen_width = 0;
  int screen_height = 0;
  QString resolution;
  QString image_path;
  QString theme_color;
  QString font_color;
  QString back_color;
  bool show_device_name = false;
  bool show_ip = false;
  bool show_count = false;
  bool show_ptz = false;
  bool ntp_enable = false;
  int timezone = 0;
  QString ntp_server;
  bool dewarp_drag_sent = false;
  bool click_guard = false;
  QString username;
  QString password;
  bool lock_enable = false;
  bool locked = false;
  int lock_wait_time = 0;
  bool buffering_enable = false;
  int buffering = 0;
  int loop_time = 0;
  QString camera_username;
  QString camera_password;
  int stream_mode = 0;
  bool keep_aspect_ratio = false;
  int split_type = 0;
  QString ptz_window;
  QString audio_window;
  bool live_view_ready = false;
  bool screen_idle = false;
  int volume = 0;
  bool lock_loop_play = false;
  bool lock_screenshot = false;
  bool lock_audio = false;
  bool lock_ptz = false;
  bool lock_dewarp = false;
  bool lock_full_screen = false;
  bool lock_image_rotate = false;
  bool lock_image_flip = false;
  QString storage;
  bool mouse_present = false;
  HOTPLUG_MSG ports[kHotplugPorts];
  bool mount_enable = false;
  QString net_interface;
  bool dhcp_enable = false;
  QString current_ip;
  QString mac;
  QString ip;
  QString mask;
  QString dns;
  QString gateway;
  QString broadcast;
  QString default_ip;
  QString default_mask;
  QString default_dns;
  QString default_gateway;
  UTILITY_STATE utility;
  bool extend_screen_enable = false;
  int extend_screen_id = 0;
  int extend_loop_time = 0;
  bool fw_updating = false;
  bool first_login = false;
  bool panel_on = false;
  bool panel_query_pending = false;
  QString fw_version;
  QString fw_date;
  bool full_screen_click_ready = false;
};

extern MachineProperties Machine;

// The small geometry set ("HD 720P") and the orange theme.
inline bool smallScreen() { return Machine.resolution == QLatin1String("HD 720P"); }
inline bool orangeTheme() { return Machine.theme_color == QLatin1String("light_orange"); }

// Files of the record.
extern const char kExtraSettingFile[];    // /opt/user/conf/extra.ini
extern const char kCountrySetupFile[];    // /opt/box/etc/extSetup
extern const char kThemeImageRoot[];      // /opt/box/images/

// The theme's image folder: "/opt/box/images/" + theme + "/".
QString theme_image_path(const QString& theme);

// A System.ini value as text (empty when missing).
QString getConfigValue(const QString& key);

void restore_device_info_default(MachineProperties* machine);
int import_device_info(MachineProperties* machine);
// Writes only the keys whose stored value differs.
void export_device_info(MachineProperties* machine);

void write_devicename_to_ini(const QString& name);
void write_volumn_to_ini(int volume);
void write_resolution_to_ini(const QString& resolution);
void write_account_to_ini(MachineProperties* machine);
void write_network_to_ini(MachineProperties* machine);

// The country rule; 1 when the country file names France.
int update_extra_setting();
// Whether extra.ini exists; loads mount_enable from it when it does.
int import_extra_info(MachineProperties* machine);
// Writes mount_enable=1 to extra.ini and sets the field; returns 0.
int export_extra_info(MachineProperties* machine);
