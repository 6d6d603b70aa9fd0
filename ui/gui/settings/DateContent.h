#pragma once
// Date page of the settings dialog (the page clock, the time zone and NTP)
// and the NTP worker thread.

#include <QDateTime>
#include <QGroupBox>
#include <QThread>

#include "widgets/BaseFrame.h"
#include "widgets/BaseWidget.h"

extern const char kTimezoneDataFile[];  // /opt/box/timezone/Timezone.data

class DateContent : public BaseWidget {
  Q_OBJECT
 public:
  explicit DateContent(QWidget* parent);

  void setLanguage(INIUtility* ini) override;
  void setLayout() override;
  void LoadData() override;
  void updateData() override;

  // One tick. The page clock is the system time plus the user's offset, so
  // it keeps the date rolling and never lags behind the system clock.
  void updateClockTime();
  // The time box's values; false (nothing changed) for a day the month does
  // not have or a time out of range.
  bool updateDateValue(int year, int month, int day);
  bool updateTimeValue(int hour, int minute, int second);
  bool isNtpEnable() const { return mCheckBoxNtpEnable->checkStatus; }
  QString getNtpServer() const { return mLineEditNtpAddress->item(); }
  void initialClockTime();
  void initialComboBoxTimeZone();
  void updeteNtpStatus(bool ntp);

  // Whether the user edited the date or the time since the last load.
  bool isClockEdited() const { return clockEdited; }
  // "MMDDhhmmCCYY.ss" of the page clock, the argument of "date".
  QString dateCommandArgument() const;
  // With NTP off and the clock edited: runs "date" with the page clock;
  // otherwise runs nothing. False when "date" failed.
  bool setSystemClock();

  // The clock the page reads (the system's local time by default).
  using ClockSource = QDateTime (*)();
  static void setClockSource(ClockSource source);

  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;

  LineEditCollection* mLineEditDate;
  LineEditCollection* mLineEditTime;
  ComboBoxCollection* mComboBoxTimeZone;
  QGroupBox* grpNtpServer;
  CheckBoxCollection* mCheckBoxNtpEnable;
  LineEditCollection* mLineEditNtpAddress;

 public slots:
  void onNtpStatusChangeEvent(bool isNtpEnable);

 private:
  void showClock(const QDateTime& t);
  QDateTime pageClock() const;
  bool setPageClock(const QDateTime& target);

  qint64 offsetSeconds = 0;
  bool clockEdited = false;
};

// Queries the network time once ("ntpd -dqn", at most 30 s), writes the
// hardware clock on success, and restarts the time daemon. Touches no
// widget and no field of Machine.
class NtpServer : public QThread {
  Q_OBJECT
 public:
  NtpServer(QObject* parent, const QString& server);

  // The limit of the time query (30000 ms; tests shorten it).
  static void setQueryTimeout(int ms);

  const QString server;
  // The thread run() ran on (0 before it ran).
  Qt::HANDLE runThread = nullptr;

 protected:
  void run() override;
};
