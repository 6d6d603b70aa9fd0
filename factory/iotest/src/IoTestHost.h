#pragma once
// What the IO tests reach outside the GUI, behind one interface whose default
// is the real thing: outside programs, the fixed waits and timer periods, the
// end of the process and the network interface. Tests install their own.

#include <QString>
#include <QThread>
#include <string>
#include <vector>

#include "IoTestVariant.h"
#include "oxa/run_program.h"

namespace iotest {

// A text in double quotes, as the tools print names.
inline QString Quoted(const QString& s) { return QLatin1Char('"') + s + QLatin1Char('"'); }

class Host {
 public:
  virtual ~Host();
  // Runs argv (no shell) to its end; capture collects its standard output
  // (its standard error joins ours); timeout_ms > 0 kills it when it runs longer.
  virtual oxa::RunResult run(const std::vector<std::string>& argv, bool capture = false,
                             int timeout_ms = 0);
  // Starts argv and returns at once (the child is reaped in the background).
  virtual void start(const std::vector<std::string>& argv);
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
};

Host& GetHost();
void SetHost(Host* host);  // null restores the real host

// The program being run (set once by main, per case by tests).
const IoTestVariant& CurrentVariant();
void SetCurrentVariant(Program program);

// The variant's wait: nested in iotest and iotest_mac, blocking in iotest_single.
void VariantWait(int ms);

// Printing to standard output at once (the console lines of the IO tests).
void Print(const QString& line);
// Debug lines on standard error.
void Debug(const QString& line);

}  // namespace iotest
