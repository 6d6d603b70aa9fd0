#pragma once
// The GUI's helpers over the box's system: outside programs (one process
// layer, no shell), eth0, time zone, storage, firmware files, small
// conversions. All run on the GUI thread.

#include <QList>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <cstring>

#include "core/MachineProperties.h"
#include "oxa/records/utility_records.h"  // _USERPASS_INFO_

// ---- Processes ------------------------------------------------------------
// Every outside program the GUI starts goes through these. The program is
// found on PATH when it has no '/'; the command line is logged; no shell ever
// sees it. A command given as one text is split the way the process class
// splits it (blanks, double quotes); callers with outside text use the list
// forms.

// Starts the program and does not wait (the child is reaped when it ends).
// Returns its pid, or -1 when it could not start.
int run_process(const QStringList& argv);
int run_process(const QString& command);

// Runs the program and waits for its end; its exit code, 128 + signal when it
// was killed, -1 when it could not start. timeout_ms > 0 kills it (SIGKILL)
// when it runs longer.
int run_program(const QStringList& argv, int timeout_ms = 0);

// Runs the program and waits, then runs "sync" the same way; returns sync's
// result.
int execute_process(const QStringList& argv);
int execute_process(const QString& command);

// Runs the program while the event loop keeps serving (waits of up to
// slice_ms with 200 ms event-loop pauses); output collects its standard
// output. Returns its exit code, -1 when it did not start.
int run_serving_events(const QStringList& argv, QString* output = nullptr);

void execute_sync();
void setup_reboot();

// Waits ms milliseconds inside a nested event loop: timers, sockets and input
// are served meanwhile, so callers must allow being re-entered.
void system_sleep(int ms);

// Restarts the joystick service on the device node.
void run_joystick_process(const char* device);

// The configuration exporter: "-e <path>"; true when the tool ended with 0
// and the file was written by this run.
bool export_conf(const QString& path);
// "-i <path> [-a] [-n]"; the tool's exit code, 128 + signal when it crashed,
// -1 when it did not start.
int import_conf(const QString& path, bool all, bool n);
// Runs a command (split as above) with the waits of import_conf.
int run_script(const QString& command);

// ---- Network (eth0) -------------------------------------------------------
// A dotted IPv4 address (inet_pton); anything else is refused.
bool is_ipv4_address(const QString& text);

// Each refuses (logs, changes nothing) a value that is no IPv4 address.
bool setup_ipaddress(const QString& ip, const QString& mask);
bool setup_route_table(const QString& gateway);
// Rewrites /tmp/ppp/resolv.conf: "nameserver <dns>" without a line end, or
// empty for an empty text.
bool setup_dns_server(const QString& dns);

extern const char kResolvConfFile[];  // /tmp/ppp/resolv.conf

// eth0's hardware address as "XX:XX:XX:XX:XX:XX" in upper case; six zero
// pairs when it cannot be read.
QString get_mac();

void restore_network_default();
// Kills the running DHCP client, then applies DHCP (defaults at once, the
// client 100 ms later) or the record's static values.
void setup_network_mode(bool dhcp);
// The live values of eth0 into the record.
void get_network_information(MachineProperties* record);

// ---- Time zone ------------------------------------------------------------
extern const char kTimezoneMapFile[];   // /opt/box/timezone/Timezone.map
extern const char kLocaltimeFile[];     // /opt/user/timezone/localtime
extern const char kZoneInfoDir[];       // /usr/share/zoneinfo

QString getTimezoneItem(int index);
// Installs the zone file the map's line names (a path relative to
// /usr/share/zoneinfo) as the active zone, whole (temporary file and rename);
// false, the active zone unchanged, when the line or the file is missing.
bool setup_time_zone(int index);

// ---- Storage --------------------------------------------------------------
QString get_storage_path(const QString& name);
int get_storage_index(const QString& name);
QString get_storage_list();
QList<HOTPLUG_MSG> get_device_item();

// The cursor state of the window system (kept by the GUI; Qt 5 has no QWS
// cursor to ask).
void set_cursor_visible(bool visible);
bool is_mouse_visible();

// ---- Firmware files -------------------------------------------------------
extern const char kTmpUpdateFile[];  // /tmp/tmpUpdateFile

int get_firmware_version();
// 100000101 -> "v1.00 2000-01-01"; empty for a text shorter than seven.
QString conversion_fw_verion(const QString& version);
int get_firmware_version(const QString& path);
bool check_firmware_type(const char* path);
bool spilt_firmware_file(const char* source, const char* destination);
void create_firmware_image(const QString& path);

// ---- Login ----------------------------------------------------------------
// Names and passwords equal (within their 32 bytes), and the first 8 bytes of
// the codes when both are given.
bool verify_login_password(const _USERPASS_INFO_* given, const _USERPASS_INFO_* stored,
                           const char* code = nullptr, const char* stored_code = nullptr);

// ---- Small conversions and file tests -------------------------------------
struct IR_MOVE_STATUS {
  int32_t index;
  int32_t right;
  int32_t left;
  int32_t up;
  int32_t down;
};

QString get_bool_to_string(bool value);
bool get_string_to_bool(const QString& text);
QString get_mac_to_string(const unsigned char* mac);
// A text field of a record: up to its first NUL, Latin-1.
template <size_t N>
QString fieldText(const char (&field)[N]) {
  return QString::fromLatin1(field, static_cast<int>(strnlen(field, N)));
}
QString get_int_to_string(int n);
IR_MOVE_STATUS create_screen_move_status(int index, int left, int right, int up, int down);
QString get_current_time();
bool is_folder_exists(const QString& path);
void create_folder(const QString& path);
bool is_file_exists(const QString& path);
bool is_file_fail(const QString& path);
void remove_file(const QString& path);

// ---- Firmware tool --------------------------------------------------------
// /usr/bin/firmware -c on the image: true only when the checker ran and ended
// normally with a code other than 255 (a checker that cannot start or that
// crashes fails the check).
bool check_firmware_image(const QString& image);
// Starts the flashing progress program and /usr/bin/firmware -f on the image,
// without waiting; false when the flasher could not start.
bool start_firmware_flash(const QString& image);
