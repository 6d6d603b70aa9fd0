/*
 * Shows a running clock the user can edit, a time zone list and the NTP settings, and holds the
 * thread that synchronises with network time. An edit is stored as an offset in seconds from the
 * system clock, so each tick only reads the clock and adds the offset. setSystemClock turns the
 * offset into a real change through the "date" program and then clears it. Loading the page
 * discards a pending edit. The NTP thread works through external programs and shares only the
 * query timeout with the rest.
 */
#include "settings/DateContent.h"

#include <QDebug>
#include <QFile>
#include <QTextStream>
#include <atomic>

#include "INIUtility.h"
#include "core/MachineProperties.h"
#include "core/system_helpers.h"
#include "settings/SettingsPage.h"
#include "widgets/LanguageText.h"

using settings_page::smallScreen;

// The extern declaration in the header gives this constant external linkage; without it a
// namespace-scope const would be private to this source.
const char kTimezoneDataFile[] = "/opt/box/timezone/Timezone.data";

namespace {
// List index preselected by setLayout when the zone list is long enough, that is, has at least 46
// items.
constexpr int kDefaultTimezone = 45;
QDateTime systemClock() { return QDateTime::currentDateTime(); }
DateContent::ClockSource g_clock = systemClock;
// Atomic because the worker thread reads it in run() while another thread may be calling
// setQueryTimeout.
std::atomic<int> g_ntpTimeoutMs{30000};
}  // namespace

// A null source restores the system clock, so pageClock and setPageClock can call g_clock without
// a check. The setting is shared by all pages.
void DateContent::setClockSource(ClockSource source) { g_clock = source ? source : systemClock; }

DateContent::DateContent(QWidget* parent)
    : BaseWidget(parent, true),
      mLineEditDate(new LineEditCollection(this)),
      mLineEditTime(new LineEditCollection(this)),
      mComboBoxTimeZone(new ComboBoxCollection(this)),
      grpNtpServer(settings_page::createGroup(this, "grpNtpServer", QStringLiteral("NTP Server"))),
      mCheckBoxNtpEnable(new CheckBoxCollection(grpNtpServer)),
      mLineEditNtpAddress(new LineEditCollection(grpNtpServer)) {
  connect(mCheckBoxNtpEnable, SIGNAL(onCurrentIndexChanged(bool)), this, SLOT(onNtpStatusChangeEvent(bool)));
}

void DateContent::setLanguage(INIUtility* ini) {
  setTitleText(QStringLiteral("%1%2%3").arg(languageText(ini, languageKey("Date")), QStringLiteral(" & "),
                                            languageText(ini, languageKey("Time"))));
  mLineEditDate->label->setText(languageText(ini, languageKey("Date_DateSetting")));
  mLineEditTime->label->setText(languageText(ini, languageKey("Date_TimeSetting")));
  mComboBoxTimeZone->label->setText(languageText(ini, languageKey("Date_TimeZone")));
  mCheckBoxNtpEnable->label->setText(languageText(ini, languageKey("lbl_Enable")));
  mCheckBoxNtpEnable->toolTipText = languageText(ini, languageKey("Date_EnableNTP"));
  mLineEditNtpAddress->label->setText(languageText(ini, languageKey("Net_IP")));
  mLineEditNtpAddress->toolTipText = languageText(ini, languageKey("Date_NTPServerIP"));
  grpNtpServer->setTitle(languageText(ini, languageKey("Date_NTPServer")));
}

void DateContent::setLayout() {
  updateLayoutInformation();
  const bool small = smallScreen();
  const QPoint at = getLocationPoint();
  int y = at.y() + topMargin;
  mLineEditDate->setLayout(leftMargin, y, rowWidth, rowHeight, CONTEXT_SHOWN, ALIGNMENT_SIDE_BY_SIDE, 0);
  mLineEditDate->setInputFormat(LINE_EDIT_DATE, QString(), 15);
  mLineEditDate->setAllowInput(true);
  y += rowPitch;
  mLineEditTime->setLayout(leftMargin, y, rowWidth, rowHeight, CONTEXT_SHOWN, ALIGNMENT_SIDE_BY_SIDE, 1);
  mLineEditTime->setInputFormat(LINE_EDIT_TIME, QString(), 15);
  mLineEditTime->setAllowInput(true);
  y += rowPitch;
  mComboBoxTimeZone->setLayout(leftMargin, y, rowWidth, rowHeight, CONTEXT_SHOWN, ALIGNMENT_SIDE_BY_SIDE, 2);
  // The items have to be read before the default index can be compared with their number.
  initialComboBoxTimeZone();
  if (kDefaultTimezone < mComboBoxTimeZone->comboBox->items.size()) {
    mComboBoxTimeZone->setCurrentIndex(kDefaultTimezone);
  } else {
    mComboBoxTimeZone->setCurrentIndex(0);
  }
  grpNtpServer->setGeometry(leftMargin, y + rowPitch, rowWidth, small ? 160 : 210);
  const int gx = small ? 30 : 50;
  const int gy = small ? 40 : 60;
  const int gw = grpNtpServer->width() - (small ? 60 : 120);
  mCheckBoxNtpEnable->setLayout(gx, gy, gw, rowHeight, CONTEXT_SHOWN_ALSO, ALIGNMENT_SIDE_BY_SIDE, 3);
  mCheckBoxNtpEnable->setAllowInput(true);
  mLineEditNtpAddress->setLayout(gx, gy + rowPitch, gw, rowHeight, CONTEXT_SHOWN_ALSO, ALIGNMENT_SIDE_BY_SIDE, 4);
  mLineEditNtpAddress->setInputFormat(LINE_EDIT_TEXT, QString(), 128);
  mLineEditNtpAddress->setAllowInput(true);
  createEventFilter();
  updateObjectList();
}

// Each non-empty line becomes one item. The item's index is what Machine.timezone stores and what
// setup_time_zone receives, so reordering the data file changes the meaning of saved settings. If
// the file cannot be opened, no items are added.
void DateContent::initialComboBoxTimeZone() {
  QFile file(QString::fromLatin1(kTimezoneDataFile));
  if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
    qDebug().noquote() << "\033[31mCannot open file for reading:" << file.errorString() << "\033[0m";
    return;
  }
  QTextStream in(&file);
  in.setCodec("UTF-8");
  while (!in.atEnd()) {
    const QString line = in.readLine();
    if (!line.isEmpty()) mComboBoxTimeZone->insertItem(line);
  }
}

QDateTime DateContent::pageClock() const { return g_clock().addSecs(offsetSeconds); }

// Date and time are taken from the same value, so a tick around midnight cannot combine the old
// date with the new time.
void DateContent::showClock(const QDateTime& t) {
  const QDate d = t.date();
  const QTime tm = t.time();
  year = d.year();
  month = d.month();
  day = d.day();
  hour = tm.hour();
  minute = tm.minute();
  second = tm.second();
  mLineEditDate->updateItem(d.toString(QStringLiteral("yyyy-MM-dd")));
  mLineEditTime->updateItem(tm.toString(QStringLiteral("hh:mm:ss")));
}

void DateContent::initialClockTime() {
  offsetSeconds = 0;
  clockEdited = false;
  showClock(pageClock());
}

void DateContent::LoadData() {
  initialClockTime();
  mLineEditNtpAddress->updateItem(Machine.ntp_server);
  // Sets the rows directly from the record, so their state does not depend on the check box
  // emitting a change.
  updeteNtpStatus(Machine.ntp_enable);
  mCheckBoxNtpEnable->updateStatus(Machine.ntp_enable);
  // A stored index without an item is ignored (the selection stays).
  if (Machine.timezone >= 0 && Machine.timezone < mComboBoxTimeZone->comboBox->items.size()) {
    mComboBoxTimeZone->setCurrentIndex(Machine.timezone);
  }
  updateObjectList();
}

// Manual rows and the server address are opposites: with NTP on, date and time are closed and the
// address is open.
void DateContent::updeteNtpStatus(bool ntp) {
  for (LineEditCollection* row : {mLineEditDate, mLineEditTime}) {
    row->setAllowInput(!ntp);
    row->selectable = !ntp;
  }
  mLineEditNtpAddress->setAllowInput(ntp);
  mLineEditNtpAddress->selectable = ntp;
  updateObjectList();
}

void DateContent::onNtpStatusChangeEvent(bool isNtpEnable) { updeteNtpStatus(isNtpEnable); }

void DateContent::updateClockTime() { showClock(pageClock()); }

// With the clock at 10:00:00 and a target of 09:30:00 the offset becomes -1800, and ten seconds
// later the page shows 09:30:10. Validity is checked by the callers, so this step always returns
// true.
bool DateContent::setPageClock(const QDateTime& target) {
  offsetSeconds = g_clock().secsTo(target);
  clockEdited = true;
  showClock(pageClock());
  return true;
}

// Keeps the page's time of day and replaces only the date. February 30 is refused before the
// offset is touched.
bool DateContent::updateDateValue(int y, int m, int d) {
  const QDate date(y, m, d);
  if (!date.isValid()) {
    qWarning() << "date refused:" << y << m << d;
    return false;
  }
  return setPageClock(QDateTime(date, pageClock().time()));
}

// Keeps the page's date and replaces only the time. Hours run from 0 to 23, so 24:00:00 is
// refused.
bool DateContent::updateTimeValue(int h, int m, int s) {
  const QTime time(h, m, s);
  if (!time.isValid()) {
    qWarning() << "time refused:" << h << m << s;
    return false;
  }
  return setPageClock(QDateTime(pageClock().date(), time));
}

// March 5, 2024 at 14:07:09 gives "030514072024.09". Upper-case MM is the month and lower-case mm
// the minutes.
QString DateContent::dateCommandArgument() const {
  return pageClock().toString(QStringLiteral("MMddhhmmyyyy.ss"));
}

// Having nothing to set counts as success. After a failure the offset and the edited flag remain,
// so a later call tries again.
bool DateContent::setSystemClock() {
  if (isNtpEnable() || !clockEdited) return true;
  const int rc = run_program(QStringList{QStringLiteral("date"), dateCommandArgument()});
  if (rc != 0) {
    qWarning() << "date failed:" << rc;
    return false;
  }
  // The system clock now holds the user's time.
  offsetSeconds = 0;
  // Had the offset stayed, the edit would count twice: one hour ahead would become two once the
  // system clock itself had moved.
  clockEdited = false;
  return true;
}

// Without a valid selection the stored zone is kept and the system zone is not set. The server
// address is saved only with NTP on, so text left in the closed row does not replace the stored
// one.
void DateContent::updateData() {
  const int index = mComboBoxTimeZone->currentIndex;
  const bool valid = index >= 0 && index < mComboBoxTimeZone->comboBox->items.size();
  if (valid) Machine.timezone = index;
  Machine.ntp_enable = mCheckBoxNtpEnable->checkStatus;
  if (valid) setup_time_zone(index);
  if (Machine.ntp_enable) Machine.ntp_server = mLineEditNtpAddress->item();
}

// ---- NTP ----

NtpServer::NtpServer(QObject* parent, const QString& server_) : QThread(parent), server(server_) {}

void NtpServer::setQueryTimeout(int ms) { g_ntpTimeoutMs = ms; }

// The daemon is stopped first so that it does not run beside the one-time query. The result of
// killall is ignored, since there may be no daemon to stop. The hardware clock is written only
// after a query that returned 0, and the daemon is started again in either case.
void NtpServer::run() {
  runThread = QThread::currentThreadId();
  // The daemon's own configuration names the server: the name is not passed.
  run_program(QStringList{QStringLiteral("killall"), QStringLiteral("ntpd")});
  if (run_program(QStringList{QStringLiteral("ntpd"), QStringLiteral("-dqn")}, g_ntpTimeoutMs.load()) == 0) {
    run_program(QStringList{QStringLiteral("hwclock"), QStringLiteral("--systohc"), QStringLiteral("--utc")});
  }
  run_process(QStringList{QStringLiteral("ntpd")});
}
