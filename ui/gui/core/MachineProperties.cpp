/*
 * Keeps the machine's settings in memory and mirrors them to the system configuration, whose
 * values are all texts. The kFields table ties each key to one member of MachineProperties; load()
 * and saveIfChanged() use it to convert, and import_device_info() and export_device_info() run
 * them over ordered key lists. The write_ functions store small groups directly without comparing
 * first. Two side files add to this: the country setup file can force camera buffering on, and
 * extra.ini holds the mount flag.
 */
#include "core/MachineProperties.h"

#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QTextStream>
#include <string>

#include "SystemConfig.h"
#include "core/gui_settings.h"
#include "core/system_helpers.h"

// The one shared instance; update_extra_setting() works on it directly rather than on a passed
// pointer.
MachineProperties Machine;

const char kExtraSettingFile[] = "/opt/user/conf/extra.ini";
const char kCountrySetupFile[] = "/opt/box/etc/extSetup";
const char kThemeImageRoot[] = "/opt/box/images/";

namespace {

const char kDefaultNtpServer[] = "pool.ntp.org";

// How a field mirrors its key.
struct FieldKey {
  // Exactly one of the three member pointers is set, and it also tells the type: load() and
  // saveIfChanged() test text, then number, and take what is left as a flag.
  const char* key;
  QString MachineProperties::*text;
  int MachineProperties::*number;
  bool MachineProperties::*flag;
};

// Each macro fills one pointer and nulls the other two, so an entry cannot claim two types; they
// are undefined again after the table.
#define TEXT(k, f) {k, &MachineProperties::f, nullptr, nullptr}
#define NUMBER(k, f) {k, nullptr, &MachineProperties::f, nullptr}
#define FLAG(k, f) {k, nullptr, nullptr, &MachineProperties::f}
// A new setting needs an entry here as well as a place in one import list and in kExportOrder; a
// key listed there without an entry ends the program in field().
const FieldKey kFields[] = {
    FLAG("System.First.Enable", first_login),
    TEXT("System.DeviceName", device_name),
    TEXT("System.Language", language),
    NUMBER("System.Volume", volume),
    TEXT("System.Storage", storage),
    TEXT("System.Resolution", resolution),
    FLAG("Display.ExtendScreen.Enable", extend_screen_enable),
    FLAG("Network.DHCP.Enable", dhcp_enable),
    TEXT("Network.NetInterface", net_interface),
    TEXT("Network.IP", ip),
    TEXT("Network.Mask", mask),
    TEXT("Network.DNS", dns),
    TEXT("Network.Gateway", gateway),
    TEXT("Network.IP.Default", default_ip),
    TEXT("Network.Mask.Default", default_mask),
    TEXT("Network.DNS.Default", default_dns),
    TEXT("Network.Gateway.Default", default_gateway),
    TEXT("Account.Username", username),
    TEXT("Account.Password", password),
    FLAG("Account.AutoLogin.Enable", lock_enable),
    NUMBER("ScreenLock.WaitTime", lock_wait_time),
    FLAG("ScreenLock.Audio.Enable", lock_audio),
    FLAG("ScreenLock.Dewarp.Enable", lock_dewarp),
    FLAG("ScreenLock.LoopPlay.Enable", lock_loop_play),
    FLAG("ScreenLock.Ptz.Enable", lock_ptz),
    FLAG("ScreenLock.Screenshot.Enable", lock_screenshot),
    FLAG("ScreenLock.FullScreen.Enable", lock_full_screen),
    FLAG("ScreenLock.ImageRotate.Enable", lock_image_rotate),
    FLAG("ScreenLock.ImageFlip.Enable", lock_image_flip),
    FLAG("Time.NTP.Enable", ntp_enable),
    NUMBER("Time.Timezone", timezone),
    TEXT("Time.NTPServer", ntp_server),
    FLAG("Display.DeviceName.Enable", show_device_name),
    FLAG("Display.IP.Enable", show_ip),
    FLAG("Display.Count.Enable", show_count),
    FLAG("Display.PTZ.Enable", show_ptz),
    TEXT("Display.FontColor", font_color),
    TEXT("Display.BackColor", back_color),
    TEXT("Display.ThemeColor", theme_color),
    NUMBER("Camera.Buffering", buffering),
    FLAG("Camera.Buffering.Enable", buffering_enable),
    NUMBER("Camera.LoopTime", loop_time),
    NUMBER("Camera.StreamMode", stream_mode),
    TEXT("Camera.Username", camera_username),
    TEXT("Camera.Password", camera_password),
    FLAG("Display.KeepAspectRatio.Enable", keep_aspect_ratio),
};
#undef TEXT
#undef NUMBER
#undef FLAG

// The import is split in three because import_device_info() reads the MAC after this part and
// builds the image path after the next.
const char* const kImportFirst[] = {
    "System.First.Enable", "System.DeviceName", "System.Language", "System.Volume",
    "System.Storage", "Display.ExtendScreen.Enable", "Network.DHCP.Enable",
    "Network.NetInterface", "Network.IP", "Network.Mask", "Network.DNS", "Network.Gateway",
};
// Must contain Display.ThemeColor, since the image path is derived from it as soon as this part is
// loaded.
const char* const kImportSecond[] = {
    "Network.IP.Default", "Network.Mask.Default", "Network.DNS.Default",
    "Network.Gateway.Default", "Account.Username", "Account.Password",
    "Account.AutoLogin.Enable", "ScreenLock.WaitTime", "ScreenLock.Audio.Enable",
    "ScreenLock.Dewarp.Enable", "ScreenLock.LoopPlay.Enable", "ScreenLock.Ptz.Enable",
    "ScreenLock.Screenshot.Enable", "ScreenLock.FullScreen.Enable",
    "ScreenLock.ImageRotate.Enable", "ScreenLock.ImageFlip.Enable", "System.Resolution",
    "Time.NTP.Enable", "Time.Timezone", "Time.NTPServer", "Display.DeviceName.Enable",
    "Display.IP.Enable", "Display.Count.Enable", "Display.PTZ.Enable", "Display.FontColor",
    "Display.BackColor", "Display.ThemeColor",
};
// Must contain Camera.Buffering.Enable, which is tested right after this part to decide on the
// country setup.
const char* const kImportThird[] = {
    "Camera.Buffering", "Camera.Buffering.Enable", "Camera.LoopTime", "Camera.StreamMode",
    "Camera.Username", "Camera.Password", "Display.KeepAspectRatio.Enable",
};
// The order in which changed values are written. It covers the same 46 keys as the three import
// lists together (12, 27 and 7).
const char* const kExportOrder[] = {
    "System.First.Enable", "System.DeviceName", "System.Language", "System.Resolution",
    "System.Storage", "System.Volume", "Network.NetInterface", "Network.DHCP.Enable",
    "Network.IP", "Network.Mask", "Network.DNS", "Network.Gateway", "Network.IP.Default",
    "Network.Mask.Default", "Network.DNS.Default", "Network.Gateway.Default",
    "Time.NTP.Enable", "Time.Timezone", "Time.NTPServer", "Account.Username",
    "Account.Password", "Account.AutoLogin.Enable", "ScreenLock.WaitTime",
    "ScreenLock.Audio.Enable", "ScreenLock.Dewarp.Enable", "ScreenLock.LoopPlay.Enable",
    "ScreenLock.Ptz.Enable", "ScreenLock.Screenshot.Enable", "ScreenLock.FullScreen.Enable",
    "ScreenLock.ImageRotate.Enable", "ScreenLock.ImageFlip.Enable",
    "Display.ExtendScreen.Enable", "Display.DeviceName.Enable", "Display.IP.Enable",
    "Display.Count.Enable", "Display.PTZ.Enable", "Display.ThemeColor", "Display.FontColor",
    "Display.BackColor", "Display.KeepAspectRatio.Enable", "Camera.Buffering",
    "Camera.Buffering.Enable", "Camera.LoopTime", "Camera.StreamMode", "Camera.Username",
    "Camera.Password",
};
// Catches a key added or lost by accident; the number has to be raised together with the list.
static_assert(sizeof(kExportOrder) / sizeof(kExportOrder[0]) == 46, "46 saved keys");

// A linear search by key text. An unknown key is a programming error, and qFatal() does not
// return, so callers always get a valid reference.
const FieldKey& field(const char* key) {
  for (const FieldKey& f : kFields) {
    if (qstrcmp(f.key, key) == 0) return f;
  }
  qFatal("no configuration field for %s", key);
}

QString flagText(bool on) { return on ? QStringLiteral("1") : QStringLiteral("0"); }

// Stored texts: a flag is set by exactly "1"; a number is decimal, else 0.
bool storedFlag(const QString& text) { return text == QLatin1String("1"); }
// The whole text must be a decimal number within int range: "300" gives 300, while "", "12ab" and
// "0x10" all give 0.
int storedNumber(const QString& text) {
  bool ok = false;
  int n = text.toInt(&ok, 10);
  return ok ? n : 0;
}

// Keys and values go out as UTF-8, matching the decoding in getConfigValue(), so names outside
// ASCII survive the round trip.
void setConfigValue(const QString& key, const QString& value) {
  SystemConfigSetValue(key.toUtf8().toStdString(), value.toUtf8().toStdString());
}

// Overwrites the member in every case: an empty stored text clears a string, zeroes a number and
// turns a flag off, so defaults set earlier do not survive a load.
void load(MachineProperties* m, const char* key) {
  const FieldKey& f = field(key);
  const QString stored = getConfigValue(QLatin1String(key));
  if (f.text) {
    m->*f.text = stored;
  } else if (f.number) {
    m->*f.number = storedNumber(stored);
  } else {
    m->*f.flag = storedFlag(stored);
  }
}

// Writes only on a difference, which spares the configuration needless updates when little has
// changed.
void saveIfChanged(MachineProperties* m, const char* key) {
  const FieldKey& f = field(key);
  const QString stored = getConfigValue(QLatin1String(key));
  QString value;
  bool same;
  if (f.text) {
    value = m->*f.text;
    same = stored == value;
  } else if (f.number) {
    value = QString::number(m->*f.number);
    // Compared as numbers, so a stored "007" counts as equal to 7 and an empty text as equal to 0;
    // neither is rewritten.
    same = storedNumber(stored) == m->*f.number;
  } else {
    value = flagText(m->*f.flag);
    // Compared as text, so a flag gets normalised: a stored "yes" loads as off, and the next
    // export replaces it with "0".
    same = stored == value;
  }
  if (!same) setConfigValue(QLatin1String(key), value);
}

}  // namespace

// "gray_blue" gives "/opt/box/images/gray_blue/"; the closing slash lets callers append a file
// name. Both parts are filled in one pass, so a percent sign in the theme name is not taken as a
// placeholder.
QString theme_image_path(const QString& theme) {
  return QStringLiteral("%1%2/").arg(QLatin1String(kThemeImageRoot), theme);
}

QString getConfigValue(const QString& key) {
  return QString::fromStdString(SystemConfigGetValue(key.toUtf8().toStdString()));
}

// Changes memory only; nothing reaches the configuration until export_device_info() or a write_
// function is called. Loop time, stream mode, MAC and image path are left as they were.
void restore_device_info_default(MachineProperties* m) {
  m->first_login = true;
  // The device name is the one setting that outlives a reset: it is read back from the
  // configuration, and the fixed text is used only when none is stored.
  m->device_name = getConfigValue(QStringLiteral("System.DeviceName"));
  if (m->device_name.isEmpty()) m->device_name = QStringLiteral("Unknow");
  m->language = QStringLiteral("English");
  m->resolution = QStringLiteral("HD 1080P");
  m->theme_color = QStringLiteral("gray_blue");
  m->font_color = QStringLiteral("Gold");
  m->back_color = QStringLiteral("Red");
  m->show_device_name = true;
  m->show_ip = true;
  m->show_count = true;
  m->show_ptz = true;
  m->ntp_enable = false;
  m->timezone = 45;
  m->ntp_server = QLatin1String(kDefaultNtpServer);
  m->username = QString::fromUtf8(GuiDefaultAccountName());
  m->password = QString::fromUtf8(GuiDefaultAccountPassword());
  m->lock_enable = false;
  m->lock_wait_time = 30;
  m->buffering_enable = false;
  m->buffering = 0;
  m->camera_username = QString::fromUtf8(GuiDefaultCameraUser());
  m->camera_password = QString::fromUtf8(GuiDefaultCameraPassword());
  m->keep_aspect_ratio = false;
  // The two window fields have no configuration key; they are run-time state and are simply
  // emptied.
  m->ptz_window.clear();
  m->audio_window.clear();
  m->volume = 3;
  m->lock_loop_play = true;
  m->lock_screenshot = true;
  m->lock_audio = true;
  m->lock_ptz = true;
  m->lock_dewarp = true;
  m->lock_full_screen = true;
  m->lock_image_rotate = true;
  m->lock_image_flip = true;
  m->storage = QStringLiteral("NULL");
  m->net_interface = QStringLiteral("eth0");
  m->dhcp_enable = true;
  // The current addresses are emptied along with DHCP being switched on, while the fixed set below
  // goes into the separate default_ fields.
  m->ip.clear();
  m->mask.clear();
  m->dns.clear();
  m->gateway.clear();
  m->broadcast.clear();
  m->default_ip = QStringLiteral("192.168.0.100");
  m->default_mask = QStringLiteral("255.255.255.0");
  m->default_dns = QStringLiteral("192.168.0.1");
  m->default_gateway = QStringLiteral("192.168.0.1");
  m->extend_screen_enable = false;
}

// Replaces every field that has a key, then derives the rest. The result is always 0, so it tells
// the caller nothing about missing values.
int import_device_info(MachineProperties* m) {
  for (const char* key : kImportFirst) load(m, key);
  // The MAC has no configuration key, so it is asked for anew on each import.
  m->mac = get_mac();
  for (const char* key : kImportSecond) load(m, key);
  m->image_path = theme_image_path(m->theme_color);
  for (const char* key : kImportThird) load(m, key);
  // A stored buffering choice that is on wins; only when it is off may the country setup decide.
  // That call changes the global Machine, whatever m points to.
  if (!m->buffering_enable) update_extra_setting();
  return 0;
}

// Fields without a key, such as mac, image_path and mount_enable, are not saved here.
void export_device_info(MachineProperties* m) {
  for (const char* key : kExportOrder) saveIfChanged(m, key);
}

// Stores the name only; Machine.device_name is not touched, so a caller that wants both has to set
// it too.
void write_devicename_to_ini(const QString& name) {
  setConfigValue(QStringLiteral("System.DeviceName"), name);
}

// Like the device name, this leaves the volume held in memory unchanged.
void write_volumn_to_ini(int volume) {
  setConfigValue(QStringLiteral("System.Volume"), QString::number(volume));
}

void write_resolution_to_ini(const QString& resolution) {
  setConfigValue(QStringLiteral("System.Resolution"), resolution);
}

// Saves the first-login flag together with the account, so both are stored by the same call; the
// auto-login setting is not part of it.
void write_account_to_ini(MachineProperties* m) {
  setConfigValue(QStringLiteral("System.First.Enable"), flagText(m->first_login));
  setConfigValue(QStringLiteral("Account.Username"), m->username);
  setConfigValue(QStringLiteral("Account.Password"), m->password);
}

// Stores the interface, the DHCP flag and the current addresses, empty ones included; the default_
// addresses are left alone.
void write_network_to_ini(MachineProperties* m) {
  setConfigValue(QStringLiteral("Network.NetInterface"), m->net_interface);
  setConfigValue(QStringLiteral("Network.DHCP.Enable"), flagText(m->dhcp_enable));
  setConfigValue(QStringLiteral("Network.IP"), m->ip);
  setConfigValue(QStringLiteral("Network.Mask"), m->mask);
  setConfigValue(QStringLiteral("Network.DNS"), m->dns);
  setConfigValue(QStringLiteral("Network.Gateway"), m->gateway);
}

// Returns 1 when the setup file turned buffering on, otherwise 0 after saving the buffering
// values. A setup file that exists without a matching line, or cannot be opened, leaves Machine's
// values as they are, and those are what gets saved.
int update_extra_setting() {
  const QString path = QLatin1String(kCountrySetupFile);
  if (!QFileInfo::exists(path)) {
    Machine.buffering_enable = false;
    Machine.buffering = 0;
  } else {
    QFile file(path);
    if (file.open(QIODevice::ReadOnly | QIODevice::Text)) {
      QTextStream in(&file);
      while (!in.atEnd()) {
        // The whole line has to match, including case: "France" counts, "france" or "France " does
        // not.
        if (in.readLine() == QLatin1String("France")) {
          Machine.buffering = 300;
          Machine.buffering_enable = true;
          // Leaves before the two saves below, so the forced values live in memory only until
          // something exports them.
          return 1;
        }
      }
    }
  }
  setConfigValue(QStringLiteral("Camera.Buffering"), QString::number(Machine.buffering));
  setConfigValue(QStringLiteral("Camera.Buffering.Enable"), flagText(Machine.buffering_enable));
  return 0;
}

// Returns 0 and leaves mount_enable alone when the file is missing, 1 once the file has been
// consulted.
int import_extra_info(MachineProperties* m) {
  const QString path = QLatin1String(kExtraSettingFile);
  if (!QFileInfo::exists(path)) return 0;
  QSettings extra(path, QSettings::IniFormat);
  // Looser than the "1" rule for flags: any non-zero number turns it on, so "2" is on, while a
  // missing entry or the word "true" reads as 0 and is off.
  m->mount_enable = storedNumber(extra.value(QStringLiteral("mount_enable")).toString()) != 0;
  return 1;
}

// Only ever switches the flag on: the value in m is not consulted but set to match what was
// written.
int export_extra_info(MachineProperties* m) {
  QSettings extra(QLatin1String(kExtraSettingFile), QSettings::IniFormat);
  extra.setIniCodec("UTF-8");
  extra.setValue(QStringLiteral("mount_enable"), 1);
  // Pushes the value to the file now instead of leaving it to the destructor.
  extra.sync();
  m->mount_enable = true;
  return 0;
}
