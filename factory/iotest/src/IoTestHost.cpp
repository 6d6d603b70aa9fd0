/*
 * Does the dialogs' work with the system: running programs, waiting, ending the process, reading
 * addresses and the clock, printing. start() gives each launched program a waiter thread, listed
 * under the mutex; the destructor joins them all, so it blocks until those programs have ended.
 */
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

Host::Host(oxa::ProgramRunner& runner) : m_runner(runner) {}

Host::~Host() {
  std::lock_guard<std::mutex> lock(m_mutex);
  for (std::thread& t : m_waiters) t.join();
}

void Host::start(const std::vector<std::string>& argv) {
  const int pid = m_runner.start(argv);
  if (pid <= 0) return;
  std::lock_guard<std::mutex> lock(m_mutex);
  m_waiters.emplace_back([this, pid] { m_runner.wait(pid); });
}

void Host::wait(int ms, bool nested) {
  // A negative ms would become a huge value in the unsigned cast below.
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
  // _exit() does not flush stdio buffers, so pending output would be lost without these two calls.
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

time_t Host::wallTime() { return ::time(nullptr); }

void Print(const QString& line) {
  std::fprintf(stdout, "%s\n", line.toUtf8().constData());
  std::fflush(stdout);
}

void Debug(const QString& line) {
  std::fprintf(stderr, "%s\n", line.toUtf8().constData());
  std::fflush(stderr);
}

}  // namespace iotest
