/*
 * Gathers the GUI's system work: running programs, network and time-zone setup, storage lookup,
 * firmware files, login comparison and small conversions. Programs go through one shared runner,
 * and the helpers differ in how they wait: run_process() returns at once, execute_process() blocks
 * and then syncs, and run_serving_events() waits while Qt events are handled. Storage and network
 * functions read the global Machine, so its ports and addresses must be filled in first. Address
 * and zone texts are checked before they are used in a command or a path.
 */
#include "core/system_helpers.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QByteArray>
#include <QCoreApplication>
#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTextStream>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>
#include <thread>

#include "device_info.h"
#include "oxa/atomic_file.h"
#include "oxa/run_program.h"

const char kResolvConfFile[] = "/tmp/ppp/resolv.conf";
const char kTimezoneMapFile[] = "/opt/box/timezone/Timezone.map";
const char kZoneInfoDir[] = "/usr/share/zoneinfo";
const char kLocaltimeFile[] = "/opt/user/timezone/localtime";
const char kTmpUpdateFile[] = "/tmp/tmpUpdateFile";

namespace {

const char kCyan[] = "\33[36m";
const char kYellow[] = "\33[33m";
const char kRed[] = "\33[31m";
const char kReset[] = "\33[0m";
const char kKorConfig[] = "/opt/box/bin/KorConfig";
const char kJoyrelay[] = "/opt/box/bin/joyrelay";

// Arguments become local 8-bit bytes, one string each, so a space inside an argument does not
// split it.
std::vector<std::string> ToArgv(const QStringList& argv) {
  std::vector<std::string> out;
  out.reserve(static_cast<size_t>(argv.size()));
  for (const QString& a : argv) out.push_back(a.toLocal8Bit().toStdString());
  return out;
}

QStringList Split(const QString& command) { return QProcess::splitCommand(command); }

// Every program the GUI starts goes through the one runner.
oxa::ProgramRunner& Runner() { return oxa::SystemRunner(); }

}  // namespace

// ---- Processes ------------------------------------------------------------

int run_process(const QStringList& argv) {
  if (argv.isEmpty()) return -1;
  const int pid = Runner().start(ToArgv(argv));
  if (pid < 0) {
    qWarning().noquote() << "cannot start" << argv.first();
    return -1;
  }
  // Nobody waits for it: a thread of its own reaps it when it ends.
  std::thread([pid] { Runner().wait(pid); }).detach();
  // The pid is returned while the program may still be running; its exit status goes to the
  // detached thread and is not kept.
  return pid;
}

int run_process(const QString& command) { return run_process(Split(command)); }

int run_program(const QStringList& argv, int timeout_ms) {
  if (argv.isEmpty()) return -1;
  return Runner().run(ToArgv(argv), false, timeout_ms).status;
}

int execute_process(const QStringList& argv) {
  // The program's own status is not passed on: the result is that of sync. Use run_program() where
  // the outcome matters, as export_conf() does.
  run_program(argv);
  return run_program({QStringLiteral("sync")});
}

int execute_process(const QString& command) { return execute_process(Split(command)); }

// Runs a program on a worker thread and returns its status, with its output if asked for. The
// calling thread handles Qt events meanwhile, so a slot may run, or even call this again, before
// it returns.
int run_serving_events(const QStringList& argv, QString* output) {
  if (argv.isEmpty()) return -1;
  struct Shared {
    std::atomic<bool> done{false};
    oxa::RunResult result;
  };
  // Owned by both threads. The result is written before the atomic flag is set, so once the loop
  // below sees the flag, the result can be read without a lock.
  auto shared = std::make_shared<Shared>();
  std::thread worker([shared, args = ToArgv(argv)] {
    shared->result = Runner().run(args, true);
    shared->done = true;
  });
  // The event loop keeps running while the program does.
  while (!shared->done) system_sleep(20);
  // The worker is as good as finished, but destroying a thread that was not joined would end the
  // whole program.
  worker.join();
  if (output) *output = QString::fromLocal8Bit(shared->result.output.data(),
                                               static_cast<int>(shared->result.output.size()));
  return shared->result.status;
}

void execute_sync() { ::sync(); }

void setup_reboot() { execute_process(QStringList{QStringLiteral("reboot")}); }

// Waits in a nested event loop, so timers, sockets and user input are still handled; callers must
// expect state to change during the wait. A negative time counts as 0.
void system_sleep(int ms) {
  QEventLoop loop;
  QTimer::singleShot(std::max(ms, 0), &loop, &QEventLoop::quit);
  loop.exec();
}

void run_joystick_process(const char* device) {
  execute_process(QStringList{QStringLiteral("pkill"), QStringLiteral("-9"), QStringLiteral("-n"),
                              QString::fromLatin1(kJoyrelay)});
  // With a null or empty device the call ends after the kill command, and nothing new is started.
  if (!device || !*device) return;
  // No shell: the device node is the one argument (no "&").
  run_process(QStringList{QString::fromLatin1(kJoyrelay),
                          QString::fromLocal8Bit(device, static_cast<int>(strnlen(device, 255)))});
}

bool export_conf(const QString& path) {
  // Success is the tool's exit code 0 and a file written by this run: an
  // export file left by an earlier run must not pass for a new one.
  const QDateTime start = QDateTime::currentDateTimeUtc();
  const int rc = run_program({QString::fromLatin1(kKorConfig), QStringLiteral("-e"), path});
  // Pushes the export out to the medium before its time stamp is looked at below.
  execute_sync();
  system_sleep(500);
  if (rc != 0) {
    qWarning().noquote() << "export: KorConfig ended with" << rc;
    return false;
  }
  // With a start at 12:00:01 the limit is 11:59:59, so a new file stamped 12:00:00 still passes.
  const QFileInfo info(path);
  // FAT media keep modification times in steps of two seconds.
  if (!info.isFile() || info.lastModified().toUTC() < start.addSecs(-2)) {
    qWarning().noquote() << "export: no new file at" << path;
    return false;
  }
  return true;
}

namespace {

// Both format strings must take exactly three %s: colour, text and colour reset. A negative status
// means there was no normal run and is replaced by not_started; any other status is returned as it
// is, after the output is printed.
int RunWithReport(const QStringList& argv, const char* start_error, const char* output_line,
                  int not_started) {
  QString output;
  const int rc = run_serving_events(argv, &output);
  if (rc < 0) {
    fprintf(stdout, start_error, kYellow, qPrintable(argv.join(QLatin1Char(' '))), kReset);
    fflush(stdout);
    return not_started;
  }
  fprintf(stdout, output_line, kYellow, qPrintable(output), kReset);
  fflush(stdout);
  return rc;
}

}  // namespace

int import_conf(const QString& path, bool all, bool n) {
  QStringList argv{QString::fromLatin1(kKorConfig), QStringLiteral("-i"), path};
  if (all) argv << QStringLiteral("-a");
  if (n) argv << QStringLiteral("-n");
  // A tool that never ran imported nothing: a failure, never 0.
  return RunWithReport(argv, "%s ### [CallProcess] %s error!! %s\n",
                       "%s ### [import config] %s  %s\n", -1);
}

// The command is split into words and run without a shell, so pipes, redirections and wildcards
// have no effect unless it names a shell itself. A negative status comes back as 0 here, unlike in
// import_conf().
int run_script(const QString& command) {
  return RunWithReport(Split(command), "%s ### [CallProcess] %s copy error !! %s\n",
                       "%s ### [sh /mnt/FW/postflash.sh] %s  %s\n", 0);
}

// ---- Network --------------------------------------------------------------

bool is_ipv4_address(const QString& text) {
  const QByteArray bytes = text.toLatin1();
  if (bytes.isEmpty() || bytes.size() > 15 || text.size() != bytes.size()) return false;
  in_addr addr;
  return ::inet_pton(AF_INET, bytes.constData(), &addr) == 1;
}

namespace {

// Always returns false, so that callers can log and leave in one statement. Line breaks in the
// value are escaped to keep the message on one log line.
bool Refuse(const char* what, const QString& value) {
  qWarning().noquote() << "network:" << what << "refused, not an IPv4 address:"
                       << QString(value).replace(QLatin1Char('\n'), QLatin1String("\\n"));
  return false;
}

}  // namespace

// Both texts are checked before ifconfig runs, so a bad mask does not let a new address through.
// True means that the values were accepted and the command was issued; its exit status is not
// looked at.
bool setup_ipaddress(const QString& ip, const QString& mask) {
  if (!is_ipv4_address(ip)) return Refuse("address", ip);
  if (!is_ipv4_address(mask)) return Refuse("mask", mask);
  execute_process(QStringList{QStringLiteral("ifconfig"), QStringLiteral("eth0"), ip,
                              QStringLiteral("netmask"), mask});
  return true;
}

bool setup_route_table(const QString& gateway) {
  // Checked first: a bad value leaves the working route in place.
  if (!is_ipv4_address(gateway)) return Refuse("gateway", gateway);
  // The old default route is removed first, so that the new gateway does not end up beside it.
  execute_process(QStringList{QStringLiteral("route"), QStringLiteral("del"), QStringLiteral("default")});
  execute_process(QStringList{QStringLiteral("route"), QStringLiteral("add"), QStringLiteral("default"),
                              QStringLiteral("gw"), gateway, QStringLiteral("eth0")});
  return true;
}

bool setup_dns_server(const QString& dns) {
  // An empty text is allowed and leaves a file without a name server; anything else must be an
  // IPv4 address.
  if (!dns.isEmpty() && !is_ipv4_address(dns)) return Refuse("DNS server", dns);
  QDir().mkpath(QStringLiteral("/tmp/ppp"));
  const std::string text = dns.isEmpty() ? std::string() : "nameserver " + dns.toStdString();
  if (!oxa::WriteFileAtomic(kResolvConfFile, text)) {
    qWarning().noquote() << "network: cannot write" << kResolvConfFile << strerror(errno);
    return false;
  }
  return true;
}

QString get_mac() {
  // Six pairs of digits and five colons make 17 characters, plus the final zero.
  char text[18];
  get_nic_hwaddr_text("eth0", text);
  return QString::fromLatin1(text);
}

void restore_network_default() {
  setup_ipaddress(Machine.default_ip, Machine.default_mask);
  setup_dns_server(Machine.default_dns);
  setup_route_table(Machine.default_gateway);
}

void setup_network_mode(bool dhcp) {
  // The DHCP client is stopped in both modes: left running it could replace a fixed address, and a
  // second one would compete with it.
  execute_process(QStringList{QStringLiteral("pkill"), QStringLiteral("-9"), QStringLiteral("-n"),
                              QStringLiteral("udhcpc")});
  if (dhcp) {
    // Gives the box a known address to work with until the DHCP client obtains one.
    restore_network_default();
    system_sleep(100);
    // Started without waiting, so this function returns before a lease may have arrived.
    run_process(QStringList{QStringLiteral("udhcpc")});
  } else {
    setup_ipaddress(Machine.ip, Machine.mask);
    setup_dns_server(Machine.dns);
    setup_route_table(Machine.gateway);
  }
}

// Reads the live state of eth0 into the record. Without an address the record stays as it was,
// unless DHCP is on: then the defaults are applied to the system and current_ip shows the default
// address.
void get_network_information(MachineProperties* record) {
  if (!record) return;
  char text[16] = {0};
  if (get_nic_ipaddr("eth0", text) != 0 || text[0] == 0) {
    if (!record->dhcp_enable) return;
    restore_network_default();
    record->current_ip = record->default_ip;
    return;
  }
  // Runs one query into a zeroed buffer. A failed query gives an empty text, and strnlen() keeps
  // the read inside the 16 bytes.
  auto take = [](int (*query)(const char*, char*)) {
    char buf[16] = {0};
    if (query("eth0", buf) != 0) buf[0] = 0;
    return QString::fromLatin1(buf, static_cast<int>(strnlen(buf, sizeof buf)));
  };
  // Only current_ip takes the live address and the ip field is left alone, whereas mask, dns,
  // gateway and broadcast are overwritten.
  record->current_ip = QString::fromLatin1(text, static_cast<int>(strnlen(text, sizeof text)));
  record->mask = take(get_nic_netmask);
  char dns[16] = {0};
  get_system_dns(dns);
  record->dns = QString::fromLatin1(dns, static_cast<int>(strnlen(dns, sizeof dns)));
  char gateway[16] = {0};
  get_system_gateway(gateway);
  record->gateway = QString::fromLatin1(gateway, static_cast<int>(strnlen(gateway, sizeof gateway)));
  record->broadcast = take(get_nic_broadcast);
}

// ---- Time zone ------------------------------------------------------------

QString getTimezoneItem(int index) {
  QFile file(QString::fromLatin1(kTimezoneMapFile));
  if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
    qDebug().noquote() << kRed << "Cannot open file for reading:" << file.errorString() << kReset;
    return QString();
  }
  if (index < 0) return QString();
  QTextStream in(&file);
  for (int line = 0; !in.atEnd(); ++line) {
    const QString text = in.readLine();
    // Lines count from 0. The text before the first "=" is returned, or the whole line when it has
    // none; an index past the end gives an empty text.
    if (line == index) return text.section(QLatin1Char('='), 0, 0);
  }
  return QString();
}

// Looks up the zone name, checks it, reads the zone file and writes its bytes to kLocaltimeFile.
// Each failure returns before that write, so the present zone file is not replaced by a bad
// choice.
bool setup_time_zone(int index) {
  // The map names the zone file relative to /usr/share/zoneinfo: no search
  // (which can pick the leap-second right/ tree) and no copy in place.
  const QString name = getTimezoneItem(index).trimmed();
  if (name.isEmpty()) {
    qWarning() << "time zone" << index << "is not in the map";
    return false;
  }
  const bool plain = std::all_of(name.begin(), name.end(), [](QChar c) {
    return (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) ||
           (c >= QLatin1Char('a') && c <= QLatin1Char('z')) ||
           (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('_') ||
           c == QLatin1Char('-') || c == QLatin1Char('+') || c == QLatin1Char('/');
  });
  // Keeps the path below the zone folder: "/etc/x", "../x" and "a//b" are refused, while
  // "Europe/Paris" passes.
  if (!plain || name.startsWith(QLatin1Char('/')) ||
      name.split(QLatin1Char('/')).contains(QStringLiteral("..")) ||
      name.split(QLatin1Char('/')).contains(QString())) {
    qWarning().noquote() << "time zone" << name << "is no zone path";
    return false;
  }
  const std::string source = (QStringLiteral("%1/%2").arg(QLatin1String(kZoneInfoDir), name)).toStdString();
  struct stat st;
  std::string data;
  // A name such as "Europe" passes the text checks but is a folder, so the regular-file test is
  // needed as well.
  if (::stat(source.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || !oxa::ReadFile(source, &data)) {
    qWarning().noquote() << "time zone file" << QString::fromStdString(source) << "not found";
    return false;
  }
  ::mkdir("/opt/user/timezone", 0755);
  if (!oxa::WriteFileAtomic(kLocaltimeFile, data)) {
    qWarning() << "time zone: cannot write" << kLocaltimeFile << std::strerror(errno);
    return false;
  }
  return true;
}

// ---- Storage --------------------------------------------------------------

QString get_storage_path(const QString& name) {
  // The card's display name differs from its folder; any other name is used as it is, so "usb1"
  // gives "/mnt/usb1".
  if (name == QLatin1String("SD_Card")) return QStringLiteral("/mnt/SDCard");
  return QStringLiteral("/mnt/%1").arg(name);
}

// The card always maps to port 4, whether or not one is mounted. Other names are compared with the
// mount paths of ports 0 to 3; the last match wins, and -1 means none.
int get_storage_index(const QString& name) {
  if (name == QLatin1String("SD_Card")) return 4;
  int found = -1;
  for (int i = 0; i < 4; ++i)
    if (Machine.ports[i].mount_point == QStringLiteral("/mnt/") + name) found = i;
  return found;
}

// Builds one text joined by slashes, starting with "NONE": with a card and a disk at "/mnt/usb1"
// it is "NONE/SD_Card/usb1".
QString get_storage_list() {
  QString list = QStringLiteral("NONE");
  if (Machine.ports[4].dev_type == 1 && !Machine.ports[4].mount_point.isEmpty())
    list += QStringLiteral("/SD_Card");
  for (int i = 0; i < 4; ++i) {
    const HOTPLUG_MSG& p = Machine.ports[i];
    // Type 0 is also the default of an unused record, so the mount path must be tested too. Field
    // 2 of "/mnt/usb1" is "usb1", because the text before the first slash is field 0.
    if (p.dev_type == 0 && !p.mount_point.isEmpty())
      list += QLatin1Char('/') + p.mount_point.section(QLatin1Char('/'), 2, 2);
  }
  return list;
}

QList<HOTPLUG_MSG> get_device_item() {
  QList<HOTPLUG_MSG> items;
  if (Machine.ports[4].dev_type == 1 && !Machine.ports[4].mount_point.isEmpty())
    items << Machine.ports[4];
  for (int i = 0; i < 4; ++i) {
    const HOTPLUG_MSG& p = Machine.ports[i];
    // Joysticks have no mount path to test, so their type alone is enough.
    if ((p.dev_type == 0 && !p.mount_point.isEmpty()) || p.dev_type == 3 || p.dev_type == 4)
      items << p;
  }
  return items;
}

namespace {
bool g_cursor_visible = true;
}

void set_cursor_visible(bool visible) { g_cursor_visible = visible; }

// The pointer needs both a mouse and the visible setting; set_cursor_visible(true) alone does not
// show it.
bool is_mouse_visible() { return Machine.mouse_present && g_cursor_visible; }

// ---- Firmware files -------------------------------------------------------

int get_firmware_version() { return getFirmwareVersion(); }

QString conversion_fw_verion(const QString& version) {
  // Qt 5's left(-n) gives the whole text: a head needs at least one character.
  if (version.size() < 7) return QString();
  const QString head = version.left(version.size() - 6);
  const QString date = version.right(6);
  return QStringLiteral("v%1.%2 20%3-%4-%5")
      .arg(head.left(1), head.mid(1), date.mid(0, 2), date.mid(2, 2), date.mid(4, 2));
}

// Takes the version from the first three characters of the file's first line. An unreadable file
// or a text that is not a number gives 0, so 0 cannot be told apart from a stored zero.
int get_firmware_version(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return 0;
  const QString first = QString::fromLatin1(file.readLine()).left(3);
  qDebug().noquote() << " ### new firware Version: " << ('"' + first + '"');
  bool ok = false;
  const int n = first.toInt(&ok);
  return ok ? n : 0;
}

bool check_firmware_type(const char* path) {
  if (!path) return false;
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  unsigned char head[32];
  size_t got = 0;
  // One read() may return fewer bytes than asked for, so it is repeated until the head is full,
  // the file ends or an error occurs.
  while (got < sizeof head) {
    const ssize_t n = ::read(fd, head + got, sizeof head - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  ::close(fd);
  // All 32 bytes must be there although only bytes 8 to 11 are compared; a shorter file is
  // refused.
  if (got < sizeof head) return false;
  uint32_t type;
  // Copied out because the byte buffer need not be aligned for a 32-bit read; the bytes are taken
  // in the machine's own order.
  std::memcpy(&type, head + 8, 4);
  if (type != 3102) {
    printf("Not Vantrel Firmware\n");
    return false;
  }
  return true;
}

// Copies the source without its first 1048576 bytes. The destination is emptied as soon as it is
// opened, so after a failure it may be left empty or incomplete, and only a true result means that
// it can be used.
bool spilt_firmware_file(const char* source, const char* destination) {
  const int in = ::open(source, O_RDONLY | O_CLOEXEC);
  if (in < 0) {
    printf("Open source file %s Fail\n", source);
    return false;
  }
  const int out = ::open(destination, O_WRONLY | O_CREAT | O_TRUNC | O_SYNC | O_CLOEXEC, 0644);
  if (out < 0) {
    printf("Open dest file %s Fail\n", destination);
    ::close(in);
    return false;
  }
  constexpr size_t kChunk = 1048576;
  std::unique_ptr<char[]> buf(new char[kChunk]);
  // Fills the buffer completely unless the file ends, and returns the byte count or -1 on an
  // error. Full chunks matter for the first call, whose length decides how much is skipped.
  auto read_chunk = [&]() -> ssize_t {
    size_t got = 0;
    while (got < kChunk) {
      const ssize_t n = ::read(in, buf.get() + got, kChunk - got);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return -1;
      if (n == 0) break;
      got += static_cast<size_t>(n);
    }
    return static_cast<ssize_t>(got);
  };
  bool copied = false, complete = true;
  // The first chunk is read and thrown away. A source of 3.5 MiB gives 2.5 MiB of output; one of
  // exactly 1 MiB or less copies nothing and ends in false.
  if (read_chunk() == static_cast<ssize_t>(kChunk)) {
    for (;;) {
      const ssize_t n = read_chunk();
      if (n <= 0) {
        if (n < 0) complete = false;
        break;
      }
      size_t put = 0;
      // write() may take only part of the data, so the rest is offered again. An error or a zero
      // result leaves put short, which marks the copy as incomplete.
      while (put < static_cast<size_t>(n)) {
        const ssize_t w = ::write(out, buf.get() + put, static_cast<size_t>(n) - put);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) break;
        put += static_cast<size_t>(w);
      }
      copied = true;
      complete = put == static_cast<size_t>(n);
      if (!complete) break;
    }
  }
  ::close(in);
  ::close(out);
  return copied && complete;
}

void create_firmware_image(const QString& path) {
  // At most 127 bytes of the path are used, for the check, the copy and the messages alike.
  const QByteArray local = path.toLocal8Bit().left(127);
  printf("%s ### EVENT_CREAT_IMG  source path: %s ----------%s\n", kCyan, local.constData(), kReset);
  // Checked before the copy, because opening the temporary file would already have emptied an
  // earlier one.
  if (!check_firmware_type(local.constData())) {
    printf("Invalid Update File %s\n", local.constData());
    return;
  }
  if (spilt_firmware_file(local.constData(), kTmpUpdateFile))
    printf("Create %s Success\n", kTmpUpdateFile);
  else
    printf("Create %s Fail\n", kTmpUpdateFile);
}

// ---- Login ----------------------------------------------------------------

bool verify_login_password(const _USERPASS_INFO_* given, const _USERPASS_INFO_* stored,
                           const char* code, const char* stored_code) {
  if (!given || !stored) return false;
  // An account always has a password: an empty one is an unreadable account.
  if (stored->password[0] == '\0') return false;
  // The comparison is bounded by the field size, so a name that fills its field without a final
  // zero is still handled.
  if (strncmp(given->username, stored->username, sizeof given->username) != 0) return false;
  if (strncmp(given->password, stored->password, sizeof given->password) != 0) return false;
  // The code counts only when both pointers are given; each must then point to at least 8 readable
  // bytes, which are compared in full, zeros included.
  if (code && stored_code && std::memcmp(code, stored_code, 8) != 0) return false;
  return true;
}

// ---- Small conversions and file tests -------------------------------------

QString get_bool_to_string(bool value) {
  return value ? QStringLiteral("true") : QStringLiteral("false");
}

// Only the exact text "false" is false; an empty text, "0" and "False" all give true.
bool get_string_to_bool(const QString& text) { return text != QLatin1String("false"); }

QString get_mac_to_string(const unsigned char* mac) {
  QString text;
  // Two upper-case digits per byte without separators, such as "001A2B3C4D5E"; a null pointer
  // gives twelve zeros.
  for (int i = 0; i < 6; ++i)
    text += QStringLiteral("%1").arg(mac ? mac[i] : 0, 2, 16, QLatin1Char('0')).toUpper();
  return text;
}

QString get_int_to_string(int n) {
  // Pads to two digits: 7 gives "07" and 12 gives "12".
  return n <= 9 ? QStringLiteral("0%1").arg(n) : QString::number(n);
}

IR_MOVE_STATUS create_screen_move_status(int index, int left, int right, int up, int down) {
  return IR_MOVE_STATUS{index, right, left, up, down};
}

QString get_current_time() {
  // Local time on a 24-hour clock, such as "20240115_093005"; the names sort by time and contain
  // no characters that FAT refuses.
  return QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd_hhmmss"));
}

bool is_folder_exists(const QString& path) { return QFileInfo(path).isDir(); }

void create_folder(const QString& path) {
  QDir dir;
  // rmdir() removes only an empty folder. One with contents stays, and the mkdir() below then
  // changes nothing. The parent folder must exist already.
  if (dir.exists(path)) dir.rmdir(path);
  dir.mkdir(path);
}

bool is_file_exists(const QString& path) { return QFileInfo::exists(path); }

bool is_file_fail(const QString& path) {
  QFile file(path);
  return file.error() != QFileDevice::NoError;
}

void remove_file(const QString& path) {
  if (QFileInfo::exists(path)) QFile::remove(path);
}

// ---- Firmware tool --------------------------------------------------------

bool check_firmware_image(const QString& image) {
  // Blocks the calling thread until the checker ends; no events are handled meanwhile.
  const oxa::RunResult r =
      Runner().run(ToArgv({QStringLiteral("/usr/bin/firmware"), QStringLiteral("-c"), image}));
  if (r.status < 0) {
    qWarning() << "firmware check: /usr/bin/firmware did not start";
    return false;
  }
  // Only a normal end other than 255 accepts; a crash or a kill refuses.
  if (r.signal != 0) {
    qWarning() << "firmware check: the checker was killed by signal" << r.signal;
    return false;
  }
  return r.status != 255;
}

// Starts the viewer program first, then the flash tool, and waits for neither. True means only
// that the flash tool was started, not that the image was written; a viewer that fails to start
// does not stop the flash.
bool start_firmware_flash(const QString& image) {
  run_process(QStringList{QStringLiteral("/usr/bin/flashview")});
  return run_process(QStringList{QStringLiteral("/usr/bin/firmware"), QStringLiteral("-f"), image}) > 0;
}
