// The system dialogs inside the sandbox, driven with remote keys as the IR
// receiver hands them over: the settings dialog's save with the recording
// stubs of ui/gui/tests/settings_stubs (date, hwclock, ifconfig, route, ...
// log to /tmp/stub.log), export and import through the KorConfig stand-in,
// the firmware update through the firmware tool and progress stand-ins
// (tests/peers), a folder under /mnt as the USB stick, and the login
// dialogs through exec().

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QtEndian>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "INIUtility.h"
#include "SystemConfig.h"
#include "core/MachineProperties.h"
#include "core/system_helpers.h"
#include "dialogs/ConfDialogs.h"
#include "dialogs/FwUpdateDialog.h"
#include "dialogs/LoginDialogs.h"
#include "dialogs/SysSettingDialog.h"
#include "gui_test_support.h"
#include "hidden_program.h"
#include "oxa/atomic_file.h"
#include "settings/AccountContent.h"
#include "settings/DateContent.h"
#include "settings/DisplayContent.h"
#include "settings/MsgBoxTimeControl.h"
#include "settings/NetworkContent.h"
#include "settings/SystemContent.h"

using gui_test::RemoteKey;

namespace {

// SetUp removes this log before each test, so the lines read back belong to the running test. A
// test that loops over table rows has to remove it again per row, as the export, import and
// firmware tables do.
const char kStubLog[] = "/tmp/stub.log";
const char kStick[] = "/mnt/USB1";
const char kUserIni[] = "/opt/user/conf/System.ini";
// The firmware program creates this file first and writes its line afterwards. Its existence shows
// that a flash was started, but not yet that the text in it is complete.
const char kFlashMarker[] = "/tmp/firmware.flashed";

// Narrows the stub log to the named programs and keeps the order of the lines, which the tests on
// command order rely on. Naming a program that is not expected is useful too: its line would then
// break the comparison.
std::vector<std::string> LogLines(const std::vector<std::string>& programs = {}) {
  return gui_test::StubLogLines(kStubLog, programs);
}

// The result of ReadFile is dropped, so a caller gets text and no error. Tests that expect a file
// to be there compare its content or check its existence separately.
std::string ReadText(const char* path) {
  std::string text;
  oxa::ReadFile(path, &text);
  return text;
}

// Polls a condition that another thread or process brings about. The condition is tested before
// the clock, so one that already holds returns at once; otherwise it is tried about every 20 ms
// until 30 * 1000 = 30000 ms have passed with the default.
bool WaitFor(const std::function<bool()>& done, int seconds = 30) {
  QElapsedTimer t;
  t.start();
  while (!done()) {
    if (t.elapsed() > seconds * 1000) return false;
    // qWait runs the event loop, which a plain sleep would not. Without it, timers and signals
    // queued by a worker thread would not be delivered and a condition that depends on them could
    // not come true.
    QTest::qWait(20);
  }
  return true;
}

// A press and its release, as the remote sends them.
template <class Dialog>
void Press(Dialog* d, eKeyIdentity key) {
  // Both halves matter, because the dialogs also look at releases: the release of the OK that
  // raised an error must not dismiss it. A test that needs to look between the two calls
  // recvIrPressEvent itself.
  d->recvIrPressEvent(RemoteKey(key));
  d->recvIrPressEvent(RemoteKey(key, KEY_STATE_RELEASED));
}

// The bar's first button (Save, Yes, Update) pressed with the remote.
template <class Dialog>
void PressFirstButton(Dialog* d) {
  // Expects the focus in the content and no message box open. Cancel moves the focus to the bar
  // and lands on its Cancel button, Left goes to the first button and OK presses it. With an error
  // box open, the first key would just dismiss the box.
  Press(d, KEY_CANCEL);
  Press(d, KEY_LEFT);
  Press(d, KEY_OK);
}

// A configuration file of the exporter's format.
std::string ConfFile(uint32_t version, const std::string& ini) {
  // The layout is four bytes "OXCF", the version as a little-endian u32 in bytes 4 to 7, and the
  // settings text from byte 8 on. The import page shows version 100000101 as "v1.00 2000-01-01".
  std::string data = "OXCF";
  const uint32_t le = qToLittleEndian(version);
  data.append(reinterpret_cast<const char*>(&le), 4);
  return data + ini;
}

// A firmware image whose u32 at byte 8 is the magic word.
std::string Image(uint32_t magic) {
  // Builds 64 filler bytes and overwrites bytes 8 to 11 with the word. Four bytes replace four, so
  // the length stays 64. In the tests below the checker accepts 3102 and refuses 3101.
  std::string data(64, 'x');
  const uint32_t le = qToLittleEndian(magic);
  data.replace(8, 4, reinterpret_cast<const char*>(&le), 4);
  return data;
}

using gui_test::HiddenProgram;

// The dialogs are created with `screen` as parent and without a delete in most tests, so Qt frees
// them when `screen` goes. Members are destroyed in reverse order: `ini` goes before `screen`, so
// a dialog's destructor must not use the language file.
class Dialogs : public ::testing::Test {
 protected:
  // Machine, the environment and the files outlive a test, so they are put back here rather than
  // at the end of a test: a failed ASSERT leaves a test early and skips what it would have cleaned
  // up.
  void SetUp() override {
    ::unlink(kStubLog);
    ::unlink(kFlashMarker);
    ::unlink("/tmp/fwUpdateImg");
    ::unlink("/opt/user/conf/wnd_ctrl.ini");
    // These variables steer how the external programs behave. One left over from a test that
    // stopped half-way would make the next export, import or update fail for no visible reason.
    qunsetenv("KORCONFIG_MODE");
    qunsetenv("KORCONFIG_RC");
    qunsetenv("FIRMWARE_MODE");
    // The stick is an ordinary folder. It is removed with its content and made again, because the
    // import and update pages list what lies in it and leftovers would change the lists and the
    // file chosen.
    QDir(QLatin1String(kStick)).removeRecursively();
    QDir().mkpath(QLatin1String(kStick));
    QDir().mkpath(QStringLiteral("/opt/user/conf"));
    // The order counts: a fresh object, then the defaults, then the values the tests rely on. Done
    // the other way round, the defaults would be laid over the tests' own values.
    Machine = MachineProperties();
    restore_device_info_default(&Machine);
    Machine.resolution = QStringLiteral("HD 1080P");
    Machine.screen_width = 1920;
    Machine.screen_height = 1080;
    Machine.image_path = theme_image_path(QStringLiteral("gray_blue"));
    Machine.theme_color = QStringLiteral("gray_blue");
    Machine.username = QStringLiteral("admin");
    Machine.password = QStringLiteral("Str0ng!pass");
    Machine.dhcp_enable = false;
    Machine.ip = QStringLiteral("192.168.0.100");
    Machine.mask = QStringLiteral("255.255.255.0");
    Machine.dns = QStringLiteral("192.168.0.1");
    Machine.gateway = QStringLiteral("192.168.0.1");
    Machine.loop_time = 30;
    Machine.fw_version = QStringLiteral("v1.00");
    Machine.fw_date = QStringLiteral("2000-01-01");
    // The stick is plugged after Machine has been replaced, since the port records live in Machine
    // and the assignment above would drop them again.
    gui_test::PlugStick();
    // Writes the prepared values to System.ini, so that the file and Machine agree at the start.
    // Tests that compare the whole file before and after a refused save depend on it.
    export_device_info(&Machine);
  }

  // Builds the dialog in the order it is meant to be used: geometry and texts, then initial() to
  // load the pages from Machine, then show(). Changes to Machine or to the stick that the opening
  // should see must be made before this call.
  SysSettingDialog* Settings() {
    auto* d = new SysSettingDialog(&screen);
    d->updateGeometry(0, 0, 1920, 1080);
    d->setLanguage(&ini);
    d->initial();
    d->show();
    return d;
  }

  // The main window's one-second timer clears the press guard.
  void NextSecond() { Machine.click_guard = false; }

  QWidget screen;
  INIUtility ini{QStringLiteral("/opt/box/translator/english.ini")};
  // Expected titles are looked up by key in the same language file that the dialog was given, so a
  // changed wording does not break the tests, while a message taken from the wrong key does.
  QString text(const char* key) { return ini.getStringValueByKey(QLatin1String(key)); }
};

// ---- Settings dialog ------------------------------------------------------

TEST_F(Dialogs, PagesMoveWithTheRemoteAndTheMouse) {
  // The steps build on one another: 0, 1, 2, back to 1 and 0, and then Page Up from page 0 wraps
  // round to page 5, the last of the six.
  SysSettingDialog* d = Settings();
  EXPECT_EQ(d->pageMenu->currentIndex, 0);
  EXPECT_TRUE(d->systemPage->isVisible());
  struct Step {
    eKeyIdentity key;
    int page;
  } steps[] = {{KEY_PAGEDOWN, 1}, {KEY_PAGEDOWN, 2}, {KEY_PAGEUP, 1}, {KEY_PAGEUP, 0}, {KEY_PAGEUP, 5}};
  for (const Step& s : steps) {
    Press(d, s.key);
    EXPECT_EQ(d->pageMenu->currentIndex, s.page);
    // Looks at the whole set of pages and not just the new one, so a page that stays visible under
    // the current one is noticed.
    for (int i = 0; i < d->pages.size(); ++i) {
      EXPECT_EQ(d->pages.at(i)->isVisible(), i == s.page) << "page " << i << " after a move to " << s.page;
    }
  }
  // The mouse on the Account button: the page sits in its scroll area.
  QTest::mouseClick(d->pageMenu->buttons.at(3), Qt::LeftButton);
  EXPECT_EQ(d->pageMenu->currentIndex, 3);
  EXPECT_TRUE(d->accountArea->isVisible());
  EXPECT_FALSE(d->displayArea->isVisible());
  // Up and down walk the page's rows; Cancel then OK closes without saving.
  const int first = d->accountPage->currentRow;
  Press(d, KEY_DOWN);
  EXPECT_NE(d->accountPage->currentRow, first);
  // A spy records what is emitted after its construction, so it has to exist before the keys are
  // sent.
  QSignalSpy closing(d, SIGNAL(onDialogClosing(eDialogResultDefine)));
  Press(d, KEY_CANCEL);
  Press(d, KEY_OK);
  ASSERT_EQ(closing.count(), 1);
  // Cancel in the content moves to the bar's Cancel button and OK presses it, which gives REJECT.
  // The empty log confirms that leaving this way starts no external program.
  EXPECT_EQ(closing.at(0).at(0).value<eDialogResultDefine>(), DIALOG_RESULT_REJECT);
  EXPECT_TRUE(LogLines().empty());
}

// Edits two pages, a weak password on one and a valid address on the other. The valid edit must
// not get through either: the check has to come before the first write, not page by page during
// the save.
TEST_F(Dialogs, WeakPasswordBlocksTheSaveAndShowsTheAccountPage) {
  SysSettingDialog* d = Settings();
  const std::string before = ReadText(kUserIni);
  d->accountPage->mLineEditPassword->updateItem(QStringLiteral("abc"));
  d->networkPage->mLineEditIpAddress->updateItem(QStringLiteral("192.168.0.55"));
  QSignalSpy closing(d, SIGNAL(onDialogClosing(eDialogResultDefine)));
  PressFirstButton(d);
  EXPECT_TRUE(d->messageBox->isVisible());
  EXPECT_EQ(d->messageBox->titleLabel->text(), text("Msg_LowPwdStrong"));
  EXPECT_EQ(d->pageMenu->currentIndex, 3);
  EXPECT_TRUE(d->accountArea->isVisible());
  EXPECT_EQ(closing.count(), 0);
  // Three places are checked because a save touches them separately: the ini file, Machine and the
  // system commands. Comparing the full text also notices a changed key that the test does not
  // name.
  EXPECT_EQ(ReadText(kUserIni), before);
  EXPECT_EQ(Machine.password, QStringLiteral("Str0ng!pass"));
  EXPECT_TRUE(LogLines({"ifconfig", "date"}).empty());
}

TEST_F(Dialogs, AnAddressThatIsNoneBlocksTheSave) {
  SysSettingDialog* d = Settings();
  const std::string before = ReadText(kUserIni);
  // The text begins with a valid address and goes on with more words. A check that looked just at
  // the beginning would accept it and the extra words would end up in the arguments of the route
  // command.
  d->networkPage->mLineEditGateway->updateItem(QStringLiteral("192.168.0.1 -net 0"));
  PressFirstButton(d);
  EXPECT_EQ(d->pageMenu->currentIndex, 1);
  // The release of the OK that raised it does not dismiss it.
  EXPECT_TRUE(d->errorShown);
  EXPECT_TRUE(d->messageBox->isVisible());
  EXPECT_EQ(d->messageBox->titleLabel->text(), text("Msg_IPAddressInvalid"));
  EXPECT_EQ(ReadText(kUserIni), before);
  EXPECT_TRUE(LogLines({"ifconfig", "route"}).empty());
  // The next key only dismisses the error; its release is dropped too.
  const int row = d->networkPage->currentRow;
  d->recvIrPressEvent(RemoteKey(KEY_DOWN));
  EXPECT_FALSE(d->messageBox->isVisible());
  EXPECT_FALSE(d->errorShown);
  d->recvIrPressEvent(RemoteKey(KEY_DOWN, KEY_STATE_RELEASED));
  // An unchanged row shows that neither half of the Down key reached the page. If the release were
  // passed on after the press had closed the box, the page would receive half a key.
  EXPECT_EQ(d->networkPage->currentRow, row);
}

TEST_F(Dialogs, SaveAppliesInOrderAndClosesOnce) {
  SysSettingDialog* d = Settings();
  QSignalSpy closing(d, SIGNAL(onDialogClosing(eDialogResultDefine)));
  QSignalSpy rtc(d, SIGNAL(onRtcWrited()));
  QSignalSpy ntp(d, SIGNAL(onNtpServerEnable(QString)));
  d->networkPage->mLineEditIpAddress->updateItem(QStringLiteral("192.168.0.55"));
  d->networkPage->mLineEditGateway->updateItem(QStringLiteral("192.168.0.1"));
  // Asserted rather than expected: if the page refused the date or time, the later check of the
  // date command would fail for a misleading reason.
  ASSERT_TRUE(d->datePage->updateDateValue(2031, 3, 4));
  ASSERT_TRUE(d->datePage->updateTimeValue(5, 6, 7));
  PressFirstButton(d);
  // A second OK in the same timer second does nothing.
  Press(d, KEY_OK);
  // Tries again through the slot and not with a key. Both ways to a second save must be turned
  // down within the same timer second, or the network commands would run twice.
  d->onDialogCloseEvent(DIALOG_RESULT_ACCEPT);

  ASSERT_EQ(closing.count(), 1);
  EXPECT_EQ(closing.at(0).at(0).value<eDialogResultDefine>(), DIALOG_RESULT_ACCEPT);
  // NTP is off here, so the clock is set by the date command, the hardware clock is asked for once
  // and no time job is requested.
  EXPECT_EQ(rtc.count(), 1);
  EXPECT_EQ(ntp.count(), 0);
  // The order is needed on a real device. A running DHCP client could replace the fixed address,
  // so it is killed first; the interface needs its address before a gateway in that network can be
  // routed to; and the old default route goes before the new one is added.
  const std::vector<std::string> expected = {
      "pkill -9 -n udhcpc",
      "ifconfig eth0 192.168.0.55 netmask 255.255.255.0",
      "route del default",
      "route add default gw 192.168.0.1 eth0",
  };
  auto lines = LogLines({"pkill", "ifconfig", "route", "date", "reboot"});
  // The extra line is the date command, checked apart because its seconds vary. Its argument is
  // month, day, hour, minute, year: 2031-03-04 05:06 gives 030405062031, with the seconds after
  // the dot. The filter also names reboot, so an unwanted reboot would raise the count.
  ASSERT_EQ(lines.size(), expected.size() + 1);
  // The page clock runs on from the edited time while the save goes on.
  EXPECT_EQ(lines.back().rfind("date 030405062031.", 0), 0u) << lines.back();
  lines.pop_back();
  EXPECT_EQ(lines, expected);
  EXPECT_EQ(getConfigValue(QStringLiteral("Network.IP")), QStringLiteral("192.168.0.55"));
  EXPECT_TRUE(QFile::exists(QStringLiteral("/opt/user/conf/wnd_ctrl.ini")));
  EXPECT_TRUE(d->isNetworkChanged);
}

TEST_F(Dialogs, NtpOnStartsTheTimeJobInsteadOfDate) {
  SysSettingDialog* d = Settings();
  d->datePage->mCheckBoxNtpEnable->updateStatus(true);
  d->datePage->mLineEditNtpAddress->updateItem(QStringLiteral("pool.example"));
  // The time is edited although NTP is on. The edit must then not lead to a date command, which is
  // why the log filter at the end names date while the expected list has no such line.
  ASSERT_TRUE(d->datePage->updateTimeValue(1, 2, 3));
  NtpServer* job = nullptr;
  // As the main window answers the signal.
  QObject::connect(d, &SysSettingDialog::onNtpServerEnable, [&](const QString& server) {
    job = new NtpServer(&screen, server);
    job->start(QThread::InheritPriority);
  });
  QSignalSpy rtc(d, SIGNAL(onRtcWrited()));
  PressFirstButton(d);
  // The job is made inside the slot, so a null pointer here means that Save did not emit the
  // signal. Stopping at once keeps the next lines from dereferencing it.
  ASSERT_NE(job, nullptr);
  EXPECT_EQ(job->server, QStringLiteral("pool.example"));
  ASSERT_TRUE(job->wait(30000));
  EXPECT_EQ(rtc.count(), 1);
  // A running daemon is ended first, then a one-time query in the foreground sets the system
  // clock. The hardware clock can be written from it only after that, and the daemon starts last
  // to keep the time.
  const std::vector<std::string> expected = {"killall ntpd", "ntpd -dqn", "hwclock --systohc --utc", "ntpd"};
  // The daemon is started detached: its line comes when it runs.
  EXPECT_TRUE(WaitFor([] { return LogLines({"killall", "ntpd", "hwclock", "date"}).size() >= 4; }));
  EXPECT_EQ(LogLines({"killall", "ntpd", "hwclock", "date"}), expected);
}

// Takes the same edit through both answers. No must leave the file as it was and keep the edit on
// the page, so that a second Save asks again; Yes saves and leads to the reboot.
TEST_F(Dialogs, ResolutionChangeAsksAndRebootsOnlyOnYes) {
  SysSettingDialog* d = Settings();
  const std::string before = ReadText(kUserIni);
  QSignalSpy closing(d, SIGNAL(onDialogClosing(eDialogResultDefine)));
  QSignalSpy rebooting(d, SIGNAL(onRebooting()));
  // As the main window answers the signal.
  QObject::connect(d, &SysSettingDialog::onRebooting, [] { setup_reboot(); });
  d->systemPage->mComboBoxResolution->updateItem(SystemContent::resolutionItem(QStringLiteral("3840x2160")));
  ASSERT_TRUE(d->systemPage->isResolutionChange());

  PressFirstButton(d);
  ASSERT_TRUE(d->askDialog->isVisible());
  // No: nothing written, the dialog stays open with the edit.
  Press(d, KEY_RIGHT);
  Press(d, KEY_OK);
  EXPECT_FALSE(d->askDialog->isVisible());
  // A `busy` flag left set after No would leave the dialog open but unable to save. The second
  // round below shows that it can.
  EXPECT_FALSE(d->busy);
  EXPECT_EQ(ReadText(kUserIni), before);
  EXPECT_TRUE(d->systemPage->isResolutionChange());

  // The guard from the first Save is still set, since answering the question does not count as a
  // new second. Without this the next Save would be ignored and no question would appear.
  NextSecond();
  PressFirstButton(d);
  ASSERT_TRUE(d->askDialog->isVisible());
  Press(d, KEY_OK);  // Yes has the focus: no mouse
  EXPECT_EQ(rebooting.count(), 1);
  // On the way to a reboot the dialog hides without emitting onDialogClosing, so the main window
  // is not told of an ordinary finished save and receives just onRebooting.
  EXPECT_EQ(closing.count(), 0);
  EXPECT_FALSE(d->isVisible());
  EXPECT_EQ(getConfigValue(QStringLiteral("System.Resolution")), QStringLiteral("3840x2160"));
  EXPECT_FALSE(Machine.extend_screen_enable);
  EXPECT_EQ(Machine.extend_screen_id, -1);
  EXPECT_EQ(Machine.extend_loop_time, 10);
  EXPECT_EQ(LogLines({"reboot"}), std::vector<std::string>{"reboot"});
}

TEST_F(Dialogs, DateRowOpensTheTimeBoxAndItsYesSetsThePage) {
  SysSettingDialog* d = Settings();
  Press(d, KEY_PAGEDOWN);
  Press(d, KEY_PAGEDOWN);
  ASSERT_EQ(d->pageMenu->currentIndex, 2);
  Press(d, KEY_OK);  // the date row
  ASSERT_TRUE(d->timeControl->isVisible());
  EXPECT_EQ(d->timeControl->editType, LINE_EDIT_DATE);
  EXPECT_EQ(d->timeControl->titleLabel->text(), text("Date_DateSetting"));
  // The box must open on the page's own date and not on values of an earlier use. Spin boxes 0, 1
  // and 2 hold year, month and day, and focus item 3, after them, is the Yes button.
  EXPECT_EQ(d->timeControl->getSpinBox1(), d->datePage->year);
  d->timeControl->spinBoxes[0]->setValue(2030);
  d->timeControl->spinBoxes[1]->setValue(7);
  d->timeControl->spinBoxes[2]->setValue(9);
  d->timeControl->setFocusItem(3);  // Yes
  Press(d, KEY_OK);
  EXPECT_FALSE(d->timeControl->isVisible());
  // The cover is hidden separately from the box. Left visible, it would still lie over the
  // settings dialog after the box had gone.
  EXPECT_FALSE(d->cover->isVisible());
  EXPECT_EQ(d->datePage->year, 2030);
  EXPECT_EQ(d->datePage->month, 7);
  EXPECT_EQ(d->datePage->day, 9);
  // The page clock runs on by itself, so a changed value alone does not show that the user set it.
  // This flag tells the two apart.
  EXPECT_TRUE(d->datePage->isClockEdited());
}

TEST_F(Dialogs, LoadDefaultAsksAndPageButtonsKeepTheGuard) {
  SysSettingDialog* d = Settings();
  QSignalSpy defaults(d, SIGNAL(onDefualtButtonClicked()));
  // Starts on the first row of the system page; four steps down reach Load Default. The id of that
  // button is 4, while 5 opens the export and 6 the import.
  for (int i = 0; i < 4; ++i) Press(d, KEY_DOWN);  // to the Load Default row
  Press(d, KEY_OK);
  ASSERT_TRUE(d->messageBox->isVisible());
  EXPECT_EQ(d->messageBox->boxType, MESSAGE_BOX_ALERT);
  EXPECT_EQ(d->messageBox->titleLabel->text(), text("Msg_LoadDefault"));
  // A second page button in the same timer second is ignored.
  d->onButtonPressEvent(6);
  EXPECT_FALSE(d->importDialog->isVisible());
  // The box opens on Cancel: OK answers No.
  Press(d, KEY_OK);
  EXPECT_FALSE(d->messageBox->isVisible());
  EXPECT_EQ(defaults.count(), 0);
  // The first press of Load Default set the guard and answering the box did not clear it, so the
  // button would otherwise be ignored here too.
  NextSecond();
  d->onButtonPressEvent(4);
  Press(d, KEY_LEFT);
  Press(d, KEY_OK);  // Yes
  // The dialog restores nothing itself: Yes emits the signal and hides the dialog, and the
  // receiver does the work. A count of 1 also rules out that the earlier No emitted it.
  EXPECT_EQ(defaults.count(), 1);
  EXPECT_FALSE(d->isVisible());
}

TEST_F(Dialogs, HotplugKeepsTheChosenStorageOnlyWhileItIsThere) {
  SysSettingDialog* d = Settings();
  d->onButtonPressEvent(5);
  ExportConfContent* page = d->exportDialog->page;
  page->mComboBoxStorage->updateItem(QStringLiteral("USB1"));
  ASSERT_EQ(page->mComboBoxStorage->item(), QStringLiteral("USB1"));
  Machine.ports[4].dev_type = 1;  // an SD card arrives
  Machine.ports[4].mount_point = QStringLiteral("/mnt/SDCard");
  d->updateExtStorage();
  // The card is listed before the stick although its port number is higher, so USB1 moves from
  // place 1 to place 2. A page that remembered the place and not the name would now point at the
  // card.
  EXPECT_EQ(page->mComboBoxStorage->itemsText, QStringLiteral("NONE/SD_Card/USB1"));
  EXPECT_EQ(page->mComboBoxStorage->item(), QStringLiteral("USB1"));
  Machine.ports[0].dev_type = kHotplugEmptyPort;  // the stick is pulled
  Machine.ports[0].mount_point.clear();
  d->updateExtStorage();
  // With the chosen storage gone, the page falls back to NONE and locks the file name row, as on a
  // fresh opening. It must not move on to the SD card, or the file would go to a medium the user
  // did not pick.
  EXPECT_EQ(page->mComboBoxStorage->item(), QStringLiteral("NONE"));
  EXPECT_FALSE(page->mLineEditFileName->selectable);
  page->mComboBoxStorage->updateItem(QStringLiteral("SD_Card"));
  // The path is built from the port's mount point, not from the name in the list: the item reads
  // SD_Card, the folder is /mnt/SDCard.
  EXPECT_EQ(page->getExportPath(), QStringLiteral("/mnt/SDCard/IP_192.168.0.100_001122334455.dat"));
}

TEST_F(Dialogs, SecondScreenSwitchIsStoredBeforeThePagesOnYes) {
  SysSettingDialog* d = Settings();
  QSignalSpy rebooting(d, SIGNAL(onRebooting()));
  QSignalSpy closing(d, SIGNAL(onDialogClosing(eDialogResultDefine)));
  d->displayPage->mCheckBoxExtdScreen->updateStatus(true);
  ASSERT_TRUE(d->displayPage->isExtdScreenStatusChange());
  PressFirstButton(d);
  ASSERT_TRUE(d->askDialog->isVisible());
  // Asking the question must not touch the boot file yet. After Yes it holds the same bytes as the
  // dual-screen file, and the key in System.ini is set to match.
  EXPECT_FALSE(QFile::exists(QLatin1String(kDeviceDtbFile)));
  Press(d, KEY_OK);  // Yes
  EXPECT_EQ(rebooting.count(), 1);
  EXPECT_EQ(closing.count(), 0);
  EXPECT_EQ(ReadText(kDeviceDtbFile), ReadText(kDualScreenDtbFile));
  EXPECT_EQ(getConfigValue(QStringLiteral("Display.ExtendScreen.Enable")), QStringLiteral("1"));
}

// The boot file cannot be written (a folder stands in its place): nothing
// of the save is applied, the key and the record stay off, no reboot, and
// the page says so; the next Save applies the other rows without the switch.
TEST_F(Dialogs, FailedSecondScreenSwitchSavesNothingAndSaysSo) {
  ASSERT_EQ(::mkdir(kDeviceDtbFile, 0755), 0);
  // The folder gets a content of its own, so it cannot simply be removed or replaced by a file.
  // That makes the write of the boot file fail whatever way it is done.
  ASSERT_EQ(::mkdir((std::string(kDeviceDtbFile) + "/x").c_str(), 0755), 0);
  SysSettingDialog* d = Settings();
  QSignalSpy rebooting(d, SIGNAL(onRebooting()));
  QSignalSpy closing(d, SIGNAL(onDialogClosing(eDialogResultDefine)));
  // This edit has nothing to do with the screen switch. It shows whether the rest of the save was
  // held back: not stored after the failed switch, stored after the second Save.
  d->systemPage->mLineEditDevName->updateItem(QStringLiteral("Hall"));
  d->displayPage->mCheckBoxExtdScreen->updateStatus(true);
  PressFirstButton(d);
  ASSERT_TRUE(d->askDialog->isVisible());
  Press(d, KEY_OK);  // Yes
  EXPECT_EQ(rebooting.count(), 0);
  EXPECT_EQ(closing.count(), 0);
  EXPECT_EQ(getConfigValue(QStringLiteral("Display.ExtendScreen.Enable")), QStringLiteral("0"));
  EXPECT_FALSE(Machine.extend_screen_enable);
  // The page's check box has to go back to off with the failure. If it stayed on, the next Save
  // would see the switch as changed, ask again and fail in the same way, and the other edits could
  // not be saved.
  EXPECT_FALSE(d->displayPage->mCheckBoxExtdScreen->checkStatus);
  EXPECT_NE(getConfigValue(QStringLiteral("System.DeviceName")), QStringLiteral("Hall"));
  ASSERT_TRUE(d->messageBox->isVisible());
  EXPECT_EQ(d->messageBox->boxType, MESSAGE_BOX_ERROR);
  EXPECT_EQ(d->messageBox->titleLabel->text(), text("Msg_ExtendScreenError"));
  // The comparison above would also hold if the language file had no text for the key and both
  // sides were empty, so the text itself is checked as well.
  EXPECT_FALSE(d->messageBox->titleLabel->text().isEmpty());
  Press(d, KEY_OK);
  EXPECT_FALSE(d->messageBox->isVisible());

  NextSecond();
  PressFirstButton(d);
  EXPECT_FALSE(d->askDialog->isVisible());
  EXPECT_EQ(closing.count(), 1);
  EXPECT_EQ(rebooting.count(), 0);
  EXPECT_EQ(getConfigValue(QStringLiteral("System.DeviceName")), QStringLiteral("Hall"));
  EXPECT_EQ(getConfigValue(QStringLiteral("Display.ExtendScreen.Enable")), QStringLiteral("0"));
  ::rmdir((std::string(kDeviceDtbFile) + "/x").c_str());
  ::rmdir(kDeviceDtbFile);
}

// ---- Export ---------------------------------------------------------------

TEST_F(Dialogs, ExportTable) {
  // An export file of an earlier run, an hour old.
  const std::string earlier = std::string(kStick) + "/IP_192.168.0.100_001122334455.dat";
  // A row gives the user's choices, the behaviour of the tool and the outcome. `ran` keeps apart
  // two cases with the same message: the tool ran and failed, or the name was refused before the
  // tool was started.
  struct Case {
    const char* name;       // null: the proposed name
    const char* storage;
    const char* mode;       // KORCONFIG_MODE
    const char* rc;         // KORCONFIG_RC
    bool hide;              // the tool cannot start
    const char* message;
    bool ran;
  } cases[] = {
      {nullptr, "USB1", nullptr, nullptr, false, "Msg_ExportFinish", true},
      {nullptr, "NONE", nullptr, nullptr, false, "Msg_SelectExportSource", false},
      {nullptr, "USB1", nullptr, "1", false, "Msg_ExportError", true},
      {nullptr, "USB1", "silent", nullptr, false, "Msg_ExportError", true},
      {nullptr, "USB1", "crash", nullptr, false, "Msg_ExportError", true},
      {nullptr, "USB1", nullptr, nullptr, true, "Msg_ExportError", false},
      {"x\" -i \"y", "USB1", nullptr, nullptr, false, "Msg_ExportError", false},
      {"../../opt/user/conf/evil", "USB1", nullptr, nullptr, false, "Msg_ExportError", false},
      {".hidden", "USB1", nullptr, nullptr, false, "Msg_ExportError", false},
      {"a b", "USB1", nullptr, nullptr, false, "Msg_ExportError", false},
  };
  // One dialog serves the whole table, so a row also checks that the one before it left nothing
  // behind: no busy flag, no chosen storage and no edited file name.
  SysSettingDialog* d = Settings();
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name ? c.name : "proposed") + " " + c.storage + " " + (c.mode ? c.mode : "") +
                 (c.rc ? c.rc : "") + (c.hide ? " hidden" : ""));
    ::unlink(kStubLog);
    // An old file already lies at the target. In the "silent" row the file is not renewed, and the
    // export must be reported as failed: that a file exists at the path is no proof of success, it
    // must be a new one.
    oxa::WriteFileAtomic(earlier, "old");
    const utimbuf old{::time(nullptr) - 3600, ::time(nullptr) - 3600};
    ::utime(earlier.c_str(), &old);
    if (c.mode) qputenv("KORCONFIG_MODE", c.mode);
    if (c.rc) qputenv("KORCONFIG_RC", c.rc);
    // The pointer belongs to one pass of the loop, so the object that hides the program is
    // destroyed when the row ends and does not reach into the next one.
    std::unique_ptr<HiddenProgram> hidden;
    if (c.hide) {
      hidden.reset(new HiddenProgram("/opt/box/bin/KorConfig"));
      ASSERT_TRUE(hidden->ok()) << strerror(errno);
    }

    NextSecond();
    d->onLockScreenCloseEvent();
    d->onButtonPressEvent(5);
    ASSERT_TRUE(d->exportDialog->isVisible());
    ExportConfContent* page = d->exportDialog->page;
    // The proposed name must be back even when the row before had put in another one, such as
    // ".hidden". The name row is locked as well, because the storage starts at NONE on this
    // opening.
    EXPECT_EQ(page->fileName(), QStringLiteral("IP_192.168.0.100_001122334455"));
    EXPECT_EQ(page->mLineEditFirmware->item(), QStringLiteral("v1.00 2000-01-01"));
    EXPECT_FALSE(page->mLineEditFileName->selectable);
    if (QLatin1String(c.storage) != QLatin1String("NONE")) {
      // The storage row (the first one the remote reaches): its pop-up,
      // next item, choose.
      Press(d, KEY_OK);
      ASSERT_TRUE(d->exportDialog->contextMenu->isVisible());
      Press(d, KEY_DOWN);
      Press(d, KEY_OK);
      EXPECT_EQ(page->mComboBoxStorage->item(), QLatin1String(c.storage));
      EXPECT_TRUE(page->mLineEditFileName->selectable);
    }
    // Sets the text directly, past the on-screen input. The refusal must therefore come from the
    // export itself and cannot rest on what the user is able to type.
    if (c.name) page->mLineEditFileName->updateItem(QString::fromUtf8(c.name));
    PressFirstButton(d);
    EXPECT_FALSE(d->exportDialog->isVisible());
    EXPECT_TRUE(d->messageBox->isVisible());
    EXPECT_EQ(d->messageBox->titleLabel->text(), text(c.message));
    // Expected for success and failure alike. An error path that kept the flag set would block the
    // next row's export.
    EXPECT_FALSE(d->busy);
    const auto ran = LogLines({"KorConfig"});
    if (c.ran) {
      ASSERT_EQ(ran.size(), 1u);
      EXPECT_EQ(ran[0], "KorConfig -e /mnt/USB1/IP_192.168.0.100_001122334455.dat");
    } else {
      EXPECT_TRUE(ran.empty());
    }
    // Any key dismisses the result; the settings dialog stays.
    Press(d, KEY_OK);
    EXPECT_FALSE(d->messageBox->isVisible());
    EXPECT_TRUE(d->isVisible());
    qunsetenv("KORCONFIG_MODE");
    qunsetenv("KORCONFIG_RC");
  }
  EXPECT_FALSE(QFile::exists(QStringLiteral("/opt/user/conf/evil.dat")));
  // The stick holds the one file from the accepted name. Together with the check above this shows
  // that the refused names created nothing, neither on the stick nor through "../" outside it.
  EXPECT_EQ(QDir(QLatin1String(kStick)).entryList(QDir::Files), QStringList{QStringLiteral("IP_192.168.0.100_001122334455.dat")});
}

TEST_F(Dialogs, ExportWritesTheVersionAndTheSettings) {
  SysSettingDialog* d = Settings();
  d->onButtonPressEvent(5);
  ExportConfContent* page = d->exportDialog->page;
  page->mComboBoxStorage->updateItem(QStringLiteral("USB1"));
  // Dots, dashes and underscores inside a name are accepted, unlike a leading dot or a space. The
  // ending is added even though the name seems to have one: "lobby-2031_03.cfg" becomes
  // "lobby-2031_03.cfg.dat".
  page->mLineEditFileName->updateItem(QStringLiteral("lobby-2031_03.cfg"));
  PressFirstButton(d);
  EXPECT_EQ(d->messageBox->titleLabel->text(), text("Msg_ExportFinish"));
  const std::string data = ReadText("/mnt/USB1/lobby-2031_03.cfg.dat");
  // Guards the reads below: the mark takes bytes 0 to 3 and the version bytes 4 to 7, so a shorter
  // file would be read past its end.
  ASSERT_GE(data.size(), 8u);
  EXPECT_EQ(data.substr(0, 4), "OXCF");
  uint32_t version;
  std::memcpy(&version, data.data() + 4, 4);
  // 100000101 stands for the firmware "v1.00" of "2000-01-01" that SetUp put into Machine, so the
  // header carries the device's own version.
  EXPECT_EQ(qFromLittleEndian(version), 100000101u);
  EXPECT_NE(data.find("Network.IP = 192.168.0.100"), std::string::npos);
}

// ---- Import ---------------------------------------------------------------

class Imports : public Dialogs {
 protected:
  void SetUp() override {
    // The base part has to run first, because it empties the stick. Files written before it would
    // be gone.
    Dialogs::SetUp();
    // As the store keeps it: the credential enciphered.
    const std::string ini = "Account.Username = " + EncryptedField("imported") +
                            "\nNetwork.IP = 10.9.9.9\nSystem.Language = Italian\n";
    // The ending is in capitals on purpose. The list shows just "a", so the page has to keep the
    // real file name to find it again; "/mnt/USB1/a.dat" does not exist on a case-sensitive file
    // system.
    oxa::WriteFileAtomic("/mnt/USB1/a.DAT", ConfFile(100000101, ini));
    oxa::WriteFileAtomic("/mnt/USB1/b.dat", ConfFile(100000101, ini));
    oxa::WriteFileAtomic("/mnt/USB1/c.dat", ConfFile(200000101, ini));
    oxa::WriteFileAtomic("/mnt/USB1/short.dat", "OXC");
    // A name that would add options to a command text.
    oxa::WriteFileAtomic("/mnt/USB1/x\" -a -n \".dat", ConfFile(100000101, ini));
    oxa::WriteFileAtomic("/mnt/USB1/notes.txt", "x");
    ::symlink("/mnt/USB1/b.dat", "/mnt/USB1/link.dat");
  }

  // Opens the import dialog and chooses the file shown as `name`.
  ImportConfContent* Open(SysSettingDialog* d, const char* name) {
    NextSecond();
    d->onButtonPressEvent(6);
    ImportConfContent* page = d->importDialog->page;
    // The storage must be chosen before the file: choosing it fills the file list, and until then
    // there is nothing that `name` could match.
    page->mComboBoxStorage->updateItem(QStringLiteral("USB1"));
    page->mComboBoxFile->updateItem(QLatin1String(name));
    return page;
  }
};

TEST_F(Imports, ListsRealNamesAndSkipsHostileOnes) {
  SysSettingDialog* d = Settings();
  d->onButtonPressEvent(6);
  ImportConfContent* page = d->importDialog->page;
  EXPECT_EQ(page->mComboBoxStorage->item(), QStringLiteral("NONE"));
  EXPECT_FALSE(page->mComboBoxFile->selectable);
  page->mComboBoxStorage->updateItem(QStringLiteral("USB1"));
  // Four of the eight entries on the stick are missing or listed by rule: notes.txt has the wrong
  // ending, one name contains quotes and spaces, and link.dat is a symbolic link, so these three
  // stay out, while short.dat is listed and fails later on its version.
  EXPECT_EQ(page->mComboBoxFile->itemsText, QStringLiteral("a/b/c/short"));
  // The last one is chosen: too short for a version.
  EXPECT_EQ(page->mComboBoxFile->item(), QStringLiteral("short"));
  EXPECT_TRUE(page->mLineEditFirmware->item().isEmpty());
  EXPECT_FALSE(page->isVersionMatch());
  page->mComboBoxFile->updateItem(QStringLiteral("a"));
  EXPECT_EQ(page->getConfPath(), QStringLiteral("/mnt/USB1/a.DAT"));
  EXPECT_EQ(page->mLineEditFirmware->item(), QStringLiteral("v1.00 2000-01-01"));
  EXPECT_TRUE(page->isVersionMatch());
  page->mComboBoxFile->updateItem(QStringLiteral("c"));
  // A version that can be read is shown even when it does not fit, so the user sees why the import
  // is refused. Being readable and matching the device are separate tests.
  EXPECT_EQ(page->mLineEditFirmware->item(), QStringLiteral("v2.00 2000-01-01"));
  EXPECT_FALSE(page->isVersionMatch());
}

TEST_F(Imports, ImportTable) {
  struct Case {
    const char* file;
    bool account, network;
    const char* mode;  // KORCONFIG_MODE
    const char* rc;    // KORCONFIG_RC
    bool hide;         // the tool cannot start
    const char* message;
    const char* argv;  // null: the tool is not run
    bool reboot;
  } cases[] = {
      {"a", false, false, nullptr, nullptr, false, "Msg_ImportFinish", "KorConfig -i /mnt/USB1/a.DAT", true},
      {"b", true, true, nullptr, nullptr, false, "Msg_ImportFinish", "KorConfig -i /mnt/USB1/b.dat -a -n", true},
      {"c", false, false, nullptr, nullptr, false, "Msg_ImportVerErr", nullptr, false},
      {"short", false, false, nullptr, nullptr, false, "Msg_ImportVerErr", nullptr, false},
      {"a", false, false, nullptr, "1", false, "Msg_ImportError", "KorConfig -i /mnt/USB1/a.DAT", false},
      {"a", false, true, "crash", nullptr, false, "Msg_ImportError", "KorConfig -i /mnt/USB1/a.DAT -n", false},
      {"a", false, false, nullptr, nullptr, true, "Msg_ImportError", nullptr, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.file) + (c.account ? " -a" : "") + (c.network ? " -n" : "") +
                 (c.mode ? c.mode : "") + (c.rc ? c.rc : "") + (c.hide ? " hidden" : ""));
    ::unlink(kStubLog);
    Machine.username = QStringLiteral("admin");
    Machine.ip = QStringLiteral("192.168.0.100");
    Machine.language = QStringLiteral("English");
    // A row that ran the tool has changed System.ini, so the starting values are written again.
    // Otherwise "Italian" from the first row would make later rows look as if they had restored
    // something.
    export_device_info(&Machine);
    if (c.mode) qputenv("KORCONFIG_MODE", c.mode);
    if (c.rc) qputenv("KORCONFIG_RC", c.rc);
    std::unique_ptr<HiddenProgram> hidden;
    if (c.hide) {
      hidden.reset(new HiddenProgram("/opt/box/bin/KorConfig"));
      ASSERT_TRUE(hidden->ok()) << strerror(errno);
    }

    SysSettingDialog* d = Settings();
    QSignalSpy rebooting(d, SIGNAL(onRebooting()));
    ImportConfContent* page = Open(d, c.file);
    page->mCheckBoxAccount->updateStatus(c.account);
    page->mCheckBoxNetwork->updateStatus(c.network);
    PressFirstButton(d);
    // A version that does not match ends in an error without a question, so the question is
    // answered only if it came. While it is open, importPending marks that Yes means the import
    // and not a reboot after Save.
    if (d->askDialog->isVisible()) {
      EXPECT_TRUE(d->importPending);
      Press(d, KEY_OK);  // Yes
    }
    EXPECT_EQ(d->messageBox->titleLabel->text(), text(c.message));
    EXPECT_EQ(rebooting.count(), c.reboot ? 1 : 0);
    EXPECT_FALSE(d->busy);
    EXPECT_FALSE(d->importPending);
    const auto ran = LogLines({"KorConfig"});
    if (c.argv) {
      // The whole command line is compared: -a appears with the account box, -n with the network
      // box, and neither is added on its own. A row without `argv` expects that the tool was not
      // started.
      EXPECT_EQ(ran, std::vector<std::string>{c.argv});
    } else {
      EXPECT_TRUE(ran.empty());
    }
    const std::string ini = ReadText(kUserIni);
    // The tool ran to its end (its exit code aside).
    const bool restored = c.argv && !c.mode;
    // In the row with exit code 1 the tool has done its work before it reports failure. The file
    // then holds the imported language although the user sees the import error and no reboot
    // follows; after "crash" the file is untouched.
    EXPECT_EQ(ini.find("System.Language = Italian") != std::string::npos, restored) << ini;
    EXPECT_EQ(ini.find("Account.Username = " + EncryptedField("imported")) != std::string::npos,
              restored && c.account);
    EXPECT_EQ(ini.find("Network.IP = 10.9.9.9") != std::string::npos, restored && c.network);
    qunsetenv("KORCONFIG_MODE");
    qunsetenv("KORCONFIG_RC");
    delete d;
  }
}

TEST_F(Imports, NoToTheQuestionImportsNothing) {
  SysSettingDialog* d = Settings();
  QSignalSpy rebooting(d, SIGNAL(onRebooting()));
  Open(d, "a");
  PressFirstButton(d);
  ASSERT_TRUE(d->askDialog->isVisible());
  // The question opens on Yes, so Right moves to No. Both flags must be cleared afterwards, or a
  // later question or button press would be taken for the abandoned import.
  Press(d, KEY_RIGHT);
  Press(d, KEY_OK);
  EXPECT_FALSE(d->importPending);
  EXPECT_FALSE(d->busy);
  EXPECT_EQ(rebooting.count(), 0);
  EXPECT_TRUE(LogLines({"KorConfig"}).empty());
}

// ---- Firmware update ------------------------------------------------------

TEST(FirmwareNames, ListingRule) {
  // The prefix is matched at the start of the name and without regard to case, and the ending must
  // be .img in either case. Between them 0 to 13 characters may stand: "1234567890123" has 13 and
  // is listed, one digit more is not.
  struct Case {
    const char* name;
    bool listed;
  } cases[] = {
      {"UpdateFile-KV-TREVIK-V1.02.img", true},
      {"updatefile-kv-trevik-V1.03.IMG", true},
      {"UpdateFile-KV-TREVIK-.img", true},
      {"UpdateFile-KV-TREVIK-1234567890123.img", true},
      {"UpdateFile-KV-TREVIK-12345678901234.img", false},
      {"UpdateFile-KV-TREVIK-V1.02.bin", false},
      {"UpdateFile-KV-TREVIK-V1.02", false},
      {"UpdateFile-KV-TREVI.img", false},
      {"Other-UpdateFile-KV-TREVIK-1.img", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FwUpdateMenu::isUpdateFileName(QLatin1String(c.name)), c.listed) << c.name;
  }
}

class Firmware : public Dialogs {
 protected:
  // initial() builds the list of images, so a test has to write its files to the stick before it
  // calls this.
  FwUpdateDialog* Open() {
    auto* d = new FwUpdateDialog(&screen);
    d->updateGeometry(0, 0, 1920, 1080);
    d->setLanguage(&ini);
    d->initial();
    d->show();
    return d;
  }
};

TEST_F(Firmware, ListsTheSticksImagesByTheirRealNames) {
  oxa::WriteFileAtomic("/mnt/USB1/UpdateFile-KV-TREVIK-V1.02.img", Image(3102));
  oxa::WriteFileAtomic("/mnt/USB1/updatefile-kv-trevik-V1.03.IMG", Image(3102));
  oxa::WriteFileAtomic("/mnt/USB1/UpdateFile-KV-TREVIK-V1.02-with-a-long-tail.img", Image(3102));
  oxa::WriteFileAtomic("/mnt/USB1/UpdateFile-KV-TREVIK-V1.04.bin", Image(3102));
  FwUpdateDialog* d = Open();
  EXPECT_EQ(d->page->mComboBoxStorage->item(), QStringLiteral("USB1"));
  // Two of the four files are listed: one has a tail of 22 characters, above the limit of 13, and
  // one ends in .bin. The last listed name is the one chosen, and its path keeps the capitals of
  // the real ending.
  EXPECT_EQ(d->page->mComboBoxFirmware->itemsText,
            QStringLiteral("UpdateFile-KV-TREVIK-V1.02/updatefile-kv-trevik-V1.03"));
  EXPECT_EQ(d->page->getImagePath(), QStringLiteral("/mnt/USB1/updatefile-kv-trevik-V1.03.IMG"));
  EXPECT_EQ(d->page->mLineEditVersion->item(), QStringLiteral("v1.00 2000-01-01"));
}

// Opening the page focuses its first selectable row, the storage row, as
// the export and import dialogs do: the remote's first OK opens its list.
TEST_F(Firmware, OpensWithTheStorageRowFocused) {
  oxa::WriteFileAtomic("/mnt/USB1/UpdateFile-KV-TREVIK-V1.02.img", Image(3102));
  for (bool reopen : {false, true}) {
    SCOPED_TRACE(reopen ? "opened again" : "first opening");
    // Static so that the dialog made in the first pass is still known in the second, which opens
    // the same object again. The first pass assigns it before it is used.
    static FwUpdateDialog* d = nullptr;
    if (!reopen) {
      d = Open();
    } else {
      // Leaves the focus on the bar before hiding. The second opening thus shows that initial()
      // brings the focus back to the content and does not just keep what was there.
      Press(d, KEY_CANCEL);  // to the bar
      d->hide();
      d->initial();
      d->show();
    }
    EXPECT_EQ(d->focusArea, DIALOG_LAYOUT_CONTENT);
    EXPECT_EQ(d->page->currentRow, 1);
    EXPECT_EQ(d->page->rows.value(1), d->page->mComboBoxStorage);
    Press(d, KEY_OK);
    EXPECT_TRUE(d->contextMenu->isVisible());
    Press(d, KEY_CANCEL);
    EXPECT_FALSE(d->contextMenu->isVisible());
  }
}

TEST_F(Firmware, NoStorageLeavesOnlyCancel) {
  Machine.ports[0].dev_type = kHotplugEmptyPort;
  Machine.ports[0].mount_point.clear();
  FwUpdateDialog* d = Open();
  EXPECT_TRUE(d->page->noStorage);
  // With nothing to install, the focus goes straight to the bar's second button, Cancel, so a
  // remote user can leave at once and does not land on rows that cannot be chosen.
  EXPECT_EQ(d->focusArea, DIALOG_LAYOUT_BUTTONS);
  EXPECT_EQ(d->buttonBar->status, DIALOG_STATUS_SECOND_BUTTON);
  // Update with no file does nothing.
  d->onDialogCloseEvent(DIALOG_RESULT_ACCEPT);
  EXPECT_EQ(d->process, nullptr);
  // The stick arrives: the list is rebuilt.
  Machine.ports[0].dev_type = 0;
  Machine.ports[0].mount_point = QLatin1String(kStick);
  d->updateExtStorage();
  EXPECT_FALSE(d->page->noStorage);
}

// Follows an update through its stages: the image is copied to /tmp, checked there with -c and
// flashed from there with -f after a good check. A bad word, a crashed checker and one that cannot
// start must all end in the same message with no flash.
TEST_F(Firmware, CheckThenFlashOrRefuse) {
  struct Case {
    uint32_t magic;
    const char* mode;  // FIRMWARE_MODE
    bool hide;         // the checker cannot start
    bool flashed;
  } cases[] = {
      {3102, nullptr, false, true},
      {3101, nullptr, false, false},
      {3102, "crash", false, false},
      {3102, nullptr, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.magic) + (c.mode ? c.mode : "") + (c.hide ? " hidden" : ""));
    ::unlink(kStubLog);
    ::unlink(kFlashMarker);
    Machine.fw_updating = false;
    oxa::WriteFileAtomic("/mnt/USB1/UpdateFile-KV-TREVIK-V2.00.img", Image(c.magic));
    if (c.mode) qputenv("FIRMWARE_MODE", c.mode);
    std::unique_ptr<HiddenProgram> hidden;
    if (c.hide) {
      hidden.reset(new HiddenProgram("/usr/bin/firmware"));
      ASSERT_TRUE(hidden->ok()) << strerror(errno);
    }

    FwUpdateDialog* d = Open();
    PressFirstButton(d);
    // The check runs in the background, so `process` is set even if the checker cannot start; that
    // failure comes back later like a refused image. Meanwhile the cover keeps the dialog from
    // being used.
    ASSERT_NE(d->process, nullptr);
    EXPECT_TRUE(d->cover->isVisible());
    ASSERT_TRUE(WaitFor([&] { return c.flashed ? d->progressDialog->isVisible() : d->messageBox->isVisible(); }));
    if (c.flashed) {
      // The stand-in creates the file before it writes its line.
      ASSERT_TRUE(WaitFor([] { return ReadText(kFlashMarker).find('\n') != std::string::npos; }));
      EXPECT_EQ(ReadText(kFlashMarker).rfind("flashed /tmp/fwUpdateImg ", 0), 0u) << ReadText(kFlashMarker);
      ASSERT_TRUE(WaitFor([] { return LogLines({"flashview"}).size() == 1; }));
      // Both calls name the same private copy, with the check first. This ties the flash to the
      // bytes that were checked.
      EXPECT_EQ(LogLines({"firmware"}),
                (std::vector<std::string>{"firmware -c /tmp/fwUpdateImg", "firmware -f /tmp/fwUpdateImg"}));
      EXPECT_TRUE(Machine.fw_updating);
      EXPECT_EQ(d->cursor().shape(), Qt::BlankCursor);
      // Ends the progress display before the dialog is deleted and takes back the updating state,
      // so the next row starts from an idle device.
      d->progressDialog->stop();
    } else {
      EXPECT_EQ(d->messageBox->titleLabel->text(), text("Msg_FirmwareCheckFail"));
      EXPECT_FALSE(QFile::exists(QLatin1String(kFlashMarker)));
      EXPECT_TRUE(LogLines({"flashview"}).empty());
      // A refused or crashed check leaves one line, the -c call. A second line would mean that the
      // flash was started all the same; a hidden checker leaves none.
      EXPECT_EQ(LogLines({"firmware"}).size(), c.hide ? 0u : 1u);
      // The reason is dismissed with the remote and the dialog is back.
      Press(d, KEY_OK);
      EXPECT_FALSE(d->messageBox->isVisible());
      EXPECT_FALSE(d->cover->isVisible());
      Press(d, KEY_CANCEL);
      QSignalSpy closing(d, SIGNAL(onDialogClosing(eDialogResultDefine)));
      Press(d, KEY_OK);
      EXPECT_EQ(closing.count(), 1);
    }
    qunsetenv("FIRMWARE_MODE");
    delete d;
  }
}

TEST_F(Firmware, ImageChangedOnTheStickAfterTheCheckIsNotFlashed) {
  // The flash takes the checked private copy, not the stick's file.
  oxa::WriteFileAtomic("/mnt/USB1/UpdateFile-KV-TREVIK-V2.00.img", Image(3102));
  FwUpdateDialog* d = Open();
  PressFirstButton(d);
  ASSERT_NE(d->process, nullptr);
  // wait() blocks without running the event loop, so the check is over but its result has not yet
  // been delivered to the dialog. The image on the stick is exchanged in exactly this gap, before
  // WaitFor lets the flash begin.
  ASSERT_TRUE(d->process->wait(30000));
  oxa::WriteFileAtomic("/mnt/USB1/UpdateFile-KV-TREVIK-V2.00.img", Image(666));
  ASSERT_TRUE(WaitFor([] { return QFile::exists(QLatin1String(kFlashMarker)); }));
  EXPECT_EQ(ReadText("/tmp/fwUpdateImg"), Image(3102));
  d->progressDialog->stop();
}

// Calls the tick by hand, so no real time has to pass. An ordinary tick adds 1; once `accepted` is
// set, the next tick jumps from 1 to 99 and the one after it reaches 100, emits finish() and hides
// the dialog. At 99 finish() must not have been sent yet.
TEST_F(Firmware, ProgressRunsOutTwoTicksAfterAcceptance) {
  UpdateProgressDialog progress(&screen);
  progress.setLanguage(&ini);
  QSignalSpy finish(&progress, SIGNAL(finish()));
  progress.start();
  EXPECT_TRUE(Machine.fw_updating);
  EXPECT_TRUE(progress.isVisible());
  progress.onTimeOut();
  EXPECT_EQ(progress.progressBar->value(), 1);
  progress.accepted = true;
  progress.onTimeOut();
  EXPECT_EQ(progress.progressBar->value(), 99);
  EXPECT_EQ(finish.count(), 0);
  progress.onTimeOut();
  EXPECT_EQ(progress.progressBar->value(), 100);
  EXPECT_EQ(finish.count(), 1);
  EXPECT_FALSE(progress.isVisible());
  progress.stop();
  EXPECT_FALSE(Machine.fw_updating);
}

// ---- Login ----------------------------------------------------------------

class Logins : public Dialogs {
 protected:
  template <class D>
  D* Make() {
    auto* d = new D(&screen);
    d->updateGeometry(560, 380, 800, 320);
    return d;
  }
  // Runs exec() while `drive` plays the user; its result.
  template <class D>
  int Run(D* d, const std::function<void()>& drive) {
    d->initial();
    d->setLanguage(&ini);
    // exec() blocks until the dialog is closed, so the user's part is queued first and runs inside
    // exec's own event loop. `drive` has to close the dialog in the end, or exec() would not
    // return.
    QTimer::singleShot(0, drive);
    return d->exec();
  }
};

// Name and password are compared separately and with regard to case: "Admin" with the right
// password marks the name alone, a wrong first letter in the password marks that row alone.
TEST_F(Logins, LoginTable) {
  struct Case {
    const char* user;
    const char* password;
    bool userMark, passwordMark;
  } wrong[] = {
      {"Admin", "Str0ng!pass", true, false},
      {"admin", "str0ng!pass", false, true},
      {"root", "x", true, true},
  };
  LoginDialog* d = Make<LoginDialog>();
  for (const Case& c : wrong) {
    SCOPED_TRACE(std::string(c.user) + "/" + c.password);
    // The marks are copied while the dialog is open. After it has closed, isVisible() is false for
    // its children too and would tell nothing.
    bool marks[2] = {};
    const int result = Run(d, [&] {
      // One dialog is used for the whole table, so these two checks also show that initial()
      // brings back the account name and clears the password typed in the row before.
      EXPECT_EQ(d->page->getUserName(), QStringLiteral("admin"));
      EXPECT_TRUE(d->page->getPassword().isEmpty());
      d->page->mLineEditUserName->updateItem(QLatin1String(c.user));
      d->page->mLineEditPassword->updateItem(QLatin1String(c.password));
      PressFirstButton(d);
      EXPECT_TRUE(d->isVisible());
      marks[0] = d->page->mLblUserNameError->isVisible();
      marks[1] = d->page->mLblPasswordError->isVisible();
      // Cancel, then OK on the bar.
      Press(d, KEY_CANCEL);
      Press(d, KEY_OK);
    });
    EXPECT_EQ(result, 1);
    EXPECT_EQ(marks[0], c.userMark);
    EXPECT_EQ(marks[1], c.passwordMark);
    EXPECT_FALSE(d->isVisible());
  }
  // Just the password is entered, as the name is already filled in from Machine. exec() returns 0
  // for an accepted login and 1 when it is cancelled or closed.
  const int result = Run(d, [&] {
    d->page->mLineEditPassword->updateItem(QStringLiteral("Str0ng!pass"));
    PressFirstButton(d);
  });
  EXPECT_EQ(result, 0);
  // Closed from outside while waiting.
  EXPECT_EQ(Run(d, [&] { d->closeDialog(); }), 1);
}

// An empty row is turned down without a message. After that the strength is checked, then the
// confirmation: "Ab1!x" mixes four kinds of characters but is too short, while "Gate2031xy" passes
// without a symbol, as its message is about the confirmation.
TEST_F(Logins, FirstLoginTable) {
  struct Case {
    const char* user;
    const char* password;
    const char* confirm;
    const char* message;  // null: nothing shown, "" accepted
  } cases[] = {
      {"", "Gate#2031x", "Gate#2031x", nullptr},
      {"keeper", "Gate#2031x", "", nullptr},
      {"keeper", "Ab1!x", "Ab1!x", "Msg_LowPwdStrong"},
      {"keeper", "alllowercase", "alllowercase", "Msg_LowPwdStrong"},
      {"keeper", "Gate#2031x", "Gate#2031y", "Msg_ConfirmPwdError"},
      {"keeper", "Gate2031xy", "Gate2031xz", "Msg_ConfirmPwdError"},
      {"keeper", "Gate#2031x", "Gate#2031x", ""},
  };
  FirstLoginDialog* d = Make<FirstLoginDialog>();
  d->setFirstLogin();
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.user) + "/" + c.password + "/" + c.confirm);
    QString shown;
    bool open = false;
    const int result = Run(d, [&] {
      d->page->mLineEditUserName->updateItem(QLatin1String(c.user));
      d->page->mLineEditPassword->updateItem(QLatin1String(c.password));
      d->page->mLineEditConfirm->updateItem(QLatin1String(c.confirm));
      d->onDialogCloseEvent(DIALOG_RESULT_ACCEPT);
      shown = d->buttonBar->messageLabel->text();
      open = d->isVisible();
      // A refused attempt leaves the dialog open, so it is closed here to let exec() return with
      // 1. `open` and `shown` are taken before that, because closing would change the first.
      if (open) d->closeDialog();
    });
    if (c.message && !*c.message) {
      EXPECT_EQ(result, 0);
      EXPECT_FALSE(open);
    } else {
      EXPECT_EQ(result, 1);
      EXPECT_TRUE(open);
      EXPECT_EQ(shown, c.message ? text(c.message) : QString());
    }
  }
}

// The bar's password message goes as soon as the rows no longer earn it
// and stays while they do.
TEST_F(Logins, FirstLoginPasswordMessageGoesWhenMended) {
  FirstLoginDialog* d = Make<FirstLoginDialog>();
  d->setFirstLogin();
  Run(d, [&] {
    d->page->mLineEditUserName->updateItem(QStringLiteral("keeper"));
    d->page->mLineEditPassword->updateItem(QStringLiteral("weak"));
    d->page->mLineEditConfirm->updateItem(QStringLiteral("weak"));
    d->onDialogCloseEvent(DIALOG_RESULT_ACCEPT);
    EXPECT_EQ(d->buttonBar->messageLabel->text(), text("Msg_LowPwdStrong"));
    d->page->mLineEditPassword->updateItem(QStringLiteral("weaker"));  // still weak
    EXPECT_EQ(d->buttonBar->messageLabel->text(), text("Msg_LowPwdStrong"));
    // The password is strong now but the confirmation still reads "weak". The message about
    // strength goes all the same; the difference is reported at the next attempt to save, not
    // while the user is still typing.
    d->page->mLineEditPassword->updateItem(QStringLiteral("Gate#2031x"));
    EXPECT_EQ(d->buttonBar->messageLabel->text(), QString());
    d->onDialogCloseEvent(DIALOG_RESULT_ACCEPT);  // the confirmation differs now
    EXPECT_EQ(d->buttonBar->messageLabel->text(), text("Msg_ConfirmPwdError"));
    // "Gate#2031" still lacks the final x, so an edit alone does not clear the message. It goes
    // when the two rows agree.
    d->page->mLineEditConfirm->updateItem(QStringLiteral("Gate#2031"));
    EXPECT_EQ(d->buttonBar->messageLabel->text(), text("Msg_ConfirmPwdError"));
    d->page->mLineEditConfirm->updateItem(QStringLiteral("Gate#2031x"));
    EXPECT_EQ(d->buttonBar->messageLabel->text(), QString());
    d->closeDialog();
  });
}

TEST_F(Logins, FirstLoginSetsTheAccountForTheNextLogin) {
  Machine.first_login = true;
  write_account_to_ini(&Machine);
  ASSERT_EQ(getConfigValue(QStringLiteral("System.First.Enable")), QStringLiteral("1"));
  FirstLoginDialog* first = Make<FirstLoginDialog>();
  first->setFirstLogin();
  const int result = Run(first, [&] {
    first->page->mLineEditUserName->updateItem(QStringLiteral("keeper"));
    first->page->mLineEditPassword->updateItem(QStringLiteral("Gate#2031x"));
    first->page->mLineEditConfirm->updateItem(QStringLiteral("Gate#2031x"));
    // This bar has one button, so Cancel already lands on it and no Left is needed, unlike in
    // PressFirstButton.
    Press(first, KEY_CANCEL);  // the one "save" button
    Press(first, KEY_OK);
  });
  ASSERT_EQ(result, 0);
  // What the main window does with result 0.
  Machine.username = first->getUserName();
  Machine.password = first->getPassword();
  Machine.first_login = false;
  write_account_to_ini(&Machine);
  EXPECT_EQ(getConfigValue(QStringLiteral("System.First.Enable")), QStringLiteral("0"));
  EXPECT_EQ(getConfigValue(QStringLiteral("Account.Username")), QStringLiteral("keeper"));
  // Throws away the account held in memory and reads it back from the file. The logins below
  // therefore depend on what was stored, as they would after a restart.
  Machine = MachineProperties();
  import_device_info(&Machine);
  EXPECT_FALSE(Machine.first_login);

  LoginDialog* login = Make<LoginDialog>();
  struct Try {
    const char* user;
    const char* password;
    int result;
  } tries[] = {{"admin", "Str0ng!pass", 1}, {"keeper", "Gate#2031x", 0}};
  for (const Try& t : tries) {
    const int r = Run(login, [&] {
      login->page->mLineEditUserName->updateItem(QLatin1String(t.user));
      login->page->mLineEditPassword->updateItem(QLatin1String(t.password));
      PressFirstButton(login);
      // A refused login stays open and would keep exec() waiting. Closing it gives 1, which is how
      // the old account "admin" shows as refused, while "keeper" has already returned 0.
      if (login->isVisible()) login->closeDialog();
    });
    EXPECT_EQ(r, t.result) << t.user;
  }
}

// An account whose password could not be read (empty) opens nothing, not
// even with an empty password.
TEST_F(Logins, AnUnreadablePasswordOpensNothing) {
  Machine.first_login = false;
  Machine.username = QStringLiteral("keeper");
  Machine.password.clear();
  LoginDialog* login = Make<LoginDialog>();
  for (const char* user : {"keeper", ""}) {
    const int r = Run(login, [&] {
      login->page->mLineEditUserName->updateItem(QLatin1String(user));
      // An empty entry equals the empty stored password, so a plain comparison would let the user
      // in. The login must refuse an empty stored password before it compares.
      login->page->mLineEditPassword->updateItem(QString());
      PressFirstButton(login);
      if (login->isVisible()) login->closeDialog();
    });
    EXPECT_EQ(r, 1) << user;  // closed from outside: refused
  }
}

TEST_F(Logins, RebootQuestionFocusFollowsTheMouse) {
  for (bool mouse : {false, true}) {
    SCOPED_TRACE(mouse ? "mouse" : "no mouse");
    // Set before initial(), which chooses the focus from it: without a mouse the bar goes into its
    // yes-no mode with Yes focused, so that the remote can answer at once.
    Machine.mouse_present = mouse;
    RebootDialog d(&screen);
    d.updateGeometry(460, 430, 1000, 220);
    d.setLanguage(&ini);
    d.initial();
    d.show();
    QSignalSpy rebooting(&d, SIGNAL(onRebooting()));
    QSignalSpy closing(&d, SIGNAL(onDialogClosing(eDialogResultDefine)));
    EXPECT_EQ(d.buttonBar->yesNoMode, !mouse);
    // What follows is driven with the remote from the yes-no mode, which is off when a mouse is
    // present.
    if (mouse) continue;
    EXPECT_EQ(d.buttonBar->status, DIALOG_STATUS_FIRST_BUTTON);
    Press(&d, KEY_RIGHT);
    Press(&d, KEY_OK);
    EXPECT_EQ(closing.count(), 1);
    // The dialog is still there after No, because that answer emits onDialogClosing and this test
    // has nobody acting on it. Left goes back to Yes, whose OK asks for the reboot and hides the
    // dialog.
    Press(&d, KEY_LEFT);
    Press(&d, KEY_OK);
    EXPECT_EQ(rebooting.count(), 1);
    EXPECT_FALSE(d.isVisible());
  }
}

}  // namespace
