#include "IoTestHost.h"

#include <unistd.h>

#include <QEventLoop>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <thread>

#include "device_info.h"

namespace iotest {

namespace {

Host g_real;
Host* g_host = &g_real;
Program g_program = Program::IoTest;

}  // namespace

Host::~Host() = default;

oxa::RunResult Host::run(const std::vector<std::string>& argv, bool capture, int timeout_ms) {
  return oxa::RunProgram(argv, capture, timeout_ms);
}

void Host::start(const std::vector<std::string>& argv) {
  int pid = oxa::StartProgram(argv);
  if (pid > 0) std::thread([pid] { oxa::WaitProgram(pid); }).detach();
}

void Host::wait(int ms, bool nested) {
  ms = std::max(ms, 0);
  if (!nested) {
    QThread::msleep(static_cast<unsigned long>(ms));
    return;
  }
  QEventLoop loop;
  QTimer::singleShot(ms, &loop, SLOT(quit()));
  loop.exec();
}

int Host::period(int ms) { return std::max(ms, 0); }

void Host::startThread(QThread* thread) { thread->start(QThread::InheritPriority); }

void Host::exitProcess(int status) {
  std::fflush(stdout);
  std::fflush(stderr);
  // The hotplug and IR threads block in their reads: nothing is torn down.
  ::_exit(status);
}

QString Host::mac() {
  char text[18];
  get_nic_hwaddr_text("eth0", text);
  return QString::fromLatin1(text);
}

QString Host::ipAddress(const char* ifname) {
  char text[16] = {0};
  if (get_nic_ipaddr(ifname, text) != 0) text[0] = 0;
  text[sizeof text - 1] = 0;
  return QString::fromLatin1(text);
}

Host& GetHost() { return *g_host; }
void SetHost(Host* host) { g_host = host ? host : &g_real; }

const IoTestVariant& CurrentVariant() { return Variant(g_program); }
void SetCurrentVariant(Program program) { g_program = program; }

void VariantWait(int ms) { GetHost().wait(ms, !CurrentVariant().blockingWaits); }

void Print(const QString& line) {
  std::fprintf(stdout, "%s\n", line.toUtf8().constData());
  std::fflush(stdout);
}

void Debug(const QString& line) {
  std::fprintf(stderr, "%s\n", line.toUtf8().constData());
  std::fflush(stderr);
}

}  // namespace iotest
