/*
 * Implements the recording host and the bench that the device-test tests share. The host writes
 * programs, mounts and unmounts to its log as lines of text and answers from fields the test sets;
 * the bench builds a window on such a host and hands it event records directly. The free functions
 * build a record, write bytes to a local socket, run the event loop until a condition holds, and
 * read widget styles.
 */
#include "devtest_test_support.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <cstring>

#include "devtest/NetworkInfo.h"
#include "oxa/run_program.h"

namespace devtest_test {

namespace {
// Quotes as the runner's command line does, so an argument with a blank shows in quotes in the
// log.
QString Line(const QStringList& argv) {
  return QString::fromLocal8Bit(oxa::CommandLine(devtest::ProgramArgv(argv)).c_str());
}
}  // namespace

void RecordingHost::Run(const QStringList& argv) {
  log << QStringLiteral("run ") + Line(argv);
  // Running the clock tool moves the fake time on, so a test can give it a duration without
  // waiting.
  if (!argv.isEmpty() && argv.first().endsWith(QStringLiteral("clockget"))) now = now.addSecs(clockget_seconds);
}

QString RecordingHost::Output(const QStringList& argv) {
  log << QStringLiteral("run ") + Line(argv);
  // The answer is the same whatever program was asked for.
  return route_output;
}

std::shared_ptr<devtest::ToolProcess> RecordingHost::Start(const QStringList& argv) {
  log << QStringLiteral("start ") + Line(argv);
  auto tool = std::make_shared<FakeTool>();
  tool->running = tools_start_running;
  // The test keeps the handle too and can end the tool by clearing running.
  tools.push_back(tool);
  return tool;
}

void RecordingHost::StartDetached(const QStringList& argv) { log << QStringLiteral("detach ") + Line(argv); }

bool RecordingHost::Mount(const QString& dev_node, const QString& mount_point, const char* fs_type) {
  log << QStringLiteral("mount %1 %2 %3").arg(dev_node, mount_point, QLatin1String(fs_type));
  if (mount_succeeds) mounted.insert(mount_point);
  return mount_succeeds;
}

bool RecordingHost::Umount(const QString& mount_point) {
  log << QStringLiteral("umount ") + mount_point;
  // remove tells whether the path was in the set, so unmounting something not mounted fails.
  return mounted.remove(mount_point);
}

QString RecordingHost::NicAddress(const char* request) {
  if (real_network) return real_network->NicAddress(request);
  auto it = nic.find(QLatin1String(request));
  return it == nic.end() ? QString() : it->second;
}

std::array<uint8_t, 6> RecordingHost::NicHardwareAddress() {
  return real_network ? real_network->NicHardwareAddress() : mac;
}

QString RecordingHost::ResolvConf() { return resolv_conf; }

// The options are set before the window is built, so its constructor already sees them. The window
// is the last member and goes first, while the context and host it uses still exist.
Bench::Bench(const devtest::DeviceTestProfile& profile, int box_mode) : ctx(profile, host) {
  ctx.run_timers = false;
  ctx.Device.box_mode = static_cast<uint8_t>(box_mode);
  ctx.text_codec = devtest::ApplyCodecs(profile.codecs);
  window = std::make_unique<devtest::Device_Test>(ctx);
}

Bench::~Bench() = default;

void Bench::Relayout(int w, int h) {
  window->setGeometry(0, 0, w, h);
  if (!ctx.profile.line_b) window->PARAMETER_SETTINGS();
  window->GENERAL_SETTINGS();
}

QByteArray EventBytes(int event_class, int port, int action, int type, const char* dev_node) {
  devtest::HotplugIpcEvent e;
  // Clears padding and unused fields too, so equal arguments give equal bytes.
  std::memset(&e, 0, sizeof e);
  e.event_class = event_class;
  e.port = port;
  e.action = action;
  e.type = type;
  // The last byte stays zero, so a long node name is cut but still ends.
  std::strncpy(e.dev_node, dev_node, sizeof e.dev_node - 1);
  return QByteArray(reinterpret_cast<const char*>(&e), sizeof e);
}

void Bench::Send(int event_class, int port, int action, int type, const char* dev_node) {
  QByteArray bytes = EventBytes(event_class, port, action, type, dev_node);
  window->mReceived_Hotplug(bytes.data());
}

// The caller closes the returned socket. It is returned even when the peer stopped reading before
// all the bytes were sent.
int ConnectAndWrite(const char* path, const QByteArray& bytes) {
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return -1;
  }
  const char* p = bytes.constData();
  qsizetype left = bytes.size();
  while (left > 0) {
    // MSG_NOSIGNAL turns a closed peer into an error; SIGPIPE would end the test program.
    ssize_t n = ::send(fd, p, static_cast<size_t>(left), MSG_NOSIGNAL);
    if (n <= 0) break;
    p += n;
    left -= n;
  }
  return fd;
}

bool SpinUntil(const std::function<bool()>& pred, int ms) {
  QElapsedTimer clock;
  clock.start();
  // pred is tried before the clock, so a condition that already holds succeeds even with ms at 0.
  while (!pred()) {
    if (clock.elapsed() > ms) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QThread::msleep(2);
  }
  return true;
}

QString StyleOf(QWidget* w) { return w->styleSheet(); }
// The text must match the glow strings in the style sheets character for character.
bool IsCyan(QWidget* w) { return w->styleSheet().contains(QStringLiteral("rgba(0, 210, 255, 255)")); }
bool IsRed(QWidget* w) { return w->styleSheet().contains(QStringLiteral("rgba(255, 0, 0, 255)")); }

}  // namespace devtest_test
