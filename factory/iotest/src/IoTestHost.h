#pragma once
// What the IO tests reach outside the GUI, behind one interface whose default
// is the real thing: outside programs, the fixed waits and timer periods, the
// end of the process, the network interface and the wall clock. Handed to
// the dialogs and tiles with the program's variant; tests hand in their own.

#include <QString>
#include <QThread>
#include <ctime>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "IoTestVariant.h"
#include "iodaemon/board_seams.h"
#include "oxa/run_program.h"

namespace iotest {

// A text in double quotes, as the tools print names.
inline QString Quoted(const QString& s) { return QLatin1Char('"') + s + QLatin1Char('"'); }

class Host {
 public:
  // Outside programs go through runner (no shell).
  explicit Host(oxa::ProgramRunner& runner = oxa::SystemRunner());
  // Waits for the programs start() left running.
  virtual ~Host();
  Host(const Host&) = delete;
  Host& operator=(const Host&) = delete;

  oxa::ProgramRunner& runner() const { return m_runner; }
  // Starts argv and returns at once; a thread of the host waits for its end.
  void start(const std::vector<std::string>& argv);
  // A fixed wait of ms. nested: the event loop keeps running meanwhile
  // (system_sleep); otherwise the thread blocks.
  virtual void wait(int ms, bool nested);
  // The period to give a repeating timer of ms.
  virtual int period(int ms);
  // Starts the hotplug reader thread.
  virtual void startThread(QThread* thread);
  // Ends the process with the status.
  virtual void exitProcess(int status);
  virtual QString mac();                        // eth0, "XX:XX:XX:XX:XX:XX"
  virtual QString ipAddress(const char* ifname);  // empty without one
  // The wall clock (seconds since 1970, UTC) the panel clock is set from.
  virtual time_t wallTime();

 private:
  oxa::ProgramRunner& m_runner;
  std::mutex m_mutex;
  std::vector<std::thread> m_waiters;
};

// What the dialogs and tiles are handed: the host, the board their GPIO and
// I2C objects are built on, and the program's variant (iotest, iotest_mac or
// iotest_single, fixed by main).
struct IoTestContext {
  Host& host;
  iodaemon::Board& board;
  const IoTestVariant& variant;
  // The variant's wait: nested in iotest and iotest_mac, blocking in iotest_single.
  void wait(int ms) const { host.wait(ms, !variant.blockingWaits); }
};

// Printing to standard output at once (the console lines of the IO tests).
void Print(const QString& line);
// Debug lines on standard error.
void Debug(const QString& line);

}  // namespace iotest
