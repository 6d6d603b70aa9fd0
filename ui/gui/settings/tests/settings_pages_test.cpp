// The settings pages inside the sandbox: configuration record -> page ->
// record, driven with remote keys; the outside programs (date, hwclock, ntpd,
// killall, ifconfig, route, udhcpc, sync) are recording stubs
// (ui/gui/tests/settings_stubs) that log to /tmp/stub.log; the time-zone list
// and map are the product's; /opt/dod/dual.dtb is a fixture.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QSignalSpy>
#include <QThread>
#include <string>
#include <vector>

#include "INIUtility.h"
#include "SystemConfig.h"
#include "core/MachineProperties.h"
#include "core/gui_settings.h"
#include "core/system_helpers.h"
#include "gui_test_support.h"
#include "oxa/atomic_file.h"
#include "settings/AccountContent.h"
#include "settings/CameraContent.h"
#include "settings/DateContent.h"
#include "settings/DisplayContent.h"
#include "settings/MsgBoxTimeControl.h"
#include "settings/NetworkContent.h"
#include "settings/SystemContent.h"

namespace {

// SetUp removes this log before each test, and the NTP test removes it again for each case, so the
// lines counted belong to the current run alone.
const char kStubLog[] = "/tmp/stub.log";

// The stub log's lines of `program`, or every line for "".
std::vector<std::string> LogLines(const std::string& program) {
  // Without a filter the lines of all programs come back together, in the form the NTP test needs
  // to compare the order in which different programs ran.
  if (program.empty()) return gui_test::StubLogLines(kStubLog);
  return gui_test::StubLogLines(kStubLog, {program});
}

// Visits the focusable rows from the first one down: their order indexes.
template <class Page>
std::vector<int> ReachableRows(Page* page) {
  // The walk sends real key presses, so it moves the page's focus and leaves it on the last row
  // reached. A test that presses keys afterwards has to call findFirstObject again first. What is
  // recorded is currentRow after the key, not the row that findNextObject predicted, so the result
  // shows what the remote can really reach.
  std::vector<int> seen;
  int row = page->findFirstObject();
  // The limit of 50 ends the loop if the focus ever wraps round or stays on one row. The test then
  // fails on a wrong list instead of hanging.
  while (row != BaseWidget::kNoRow && seen.size() < 50) {
    seen.push_back(row);
    const int next = page->findNextObject(row);
    // Asked before the key is pressed, so KEY_DOWN is never sent from the last row and its
    // behaviour there cannot add a row.
    if (next == BaseWidget::kNoRow) break;
    page->recvKeyPress(KEY_DOWN);
    row = page->currentRow;
  }
  return seen;
}

bool Contains(const std::vector<int>& v, int x) { return std::find(v.begin(), v.end(), x) != v.end(); }

// Each test gets a fresh parent widget and a reset global Machine record, which the pages load
// from and save to. Pages are children of the parent and go with it through Qt's ownership. Tests
// that build one page per table row delete it themselves before the next row.
class SettingsPages : public ::testing::Test {
 protected:
  // Puts the shared state into a known form: no stub output, no leftover ntpd control files, a
  // default record and no storage device. A test then sets just the Machine fields it is about,
  // after this has run and before LoadData.
  void SetUp() override {
    ::unlink(kStubLog);
    ::unlink("/tmp/ntpd.rc");
    ::unlink("/tmp/ntpd.hang");
    ::mkdir("/opt/user/conf", 0755);
    // The blank record comes first and the defaults second. In the other order the assignment
    // would wipe the defaults, and without it a field that the defaults do not touch could carry
    // over from an earlier test.
    Machine = MachineProperties();
    restore_device_info_default(&Machine);
    Machine.resolution = QStringLiteral("HD 1080P");
    Machine.mount_enable = true;
    Machine.loop_time = 30;
    // The loop covers ports 0 to 3 and the next statement port 4. With these marked empty, the
    // storage list of the System page starts with NONE alone.
    for (int i = 0; i < 4; ++i) Machine.ports[i].dev_type = kHotplugEmptyPort;
    Machine.ports[4].dev_type = kHotplugEmptyPort;
    parent.resize(1400, 1000);
  }
  // The clock source is set on the class and so outlives the page. Without this reset, a later
  // test would go on reading the fake time of an earlier one.
  void TearDown() override { DateContent::setClockSource(nullptr); }

  // Brings a page to the point just before its data is loaded: geometry, layout, language, shown.
  // LoadData is left to the caller, so a test can look at the form's own defaults or change
  // Machine first.
  template <class Page>
  Page* Build() {
    auto* page = new Page(&parent);
    page->updateGeometry(0, 0, 1200, 1000);
    page->setLayout();
    page->setLanguage(&ini);
    // Qt reports a child as visible only when its ancestors are shown too, so the isVisible checks
    // on notes and marks depend on the parent being shown here.
    parent.show();
    page->show();
    return page;
  }

  QWidget parent;
  // The same object supplies the page texts and, in the 4K refusal test, the expected message, so
  // that test follows the translation file and holds no copy of the wording.
  INIUtility ini{QStringLiteral("/opt/box/translator/english.ini")};
};

// ---- Camera page ----------------------------------------------------------

TEST_F(SettingsPages, CameraFormDefaultsAreTheFactoryAccount) {
  // LoadData is not called here, so the texts checked are those the form holds before it has read
  // any record.
  auto* page = Build<CameraContent>();
  EXPECT_EQ(page->mLineEditUserName->item(), QString::fromUtf8(GuiDefaultCameraUser()));
  EXPECT_EQ(page->mLineEditPassword->item(), QString::fromUtf8(GuiDefaultCameraPassword()));
  EXPECT_EQ(page->mLineEditPassword->defaultText, QString::fromUtf8(GuiDefaultCameraPassword()));
}

TEST_F(SettingsPages, CameraRoundTrip) {
  struct Case {
    bool buffering;
    int storedMode;
    // The stored mode is brought into 0 to 2 on load and saved in that form: 7 is shown and saved
    // as 2, -3 as 0, while 1 and 2 stay as they are.
    int shownMode;
    int stored_buffer;
    int savedBuffer;
    // With buffering enabled the buffering row joins the focus walk, which makes five rows instead
    // of four.
    int reachable;  // focusable rows
  } const cases[] = {
      {false, 2, 2, 450, 450, 4},  // hidden row keeps its loaded value
      {true, 1, 1, 1200, 1200, 5},
      {false, 7, 2, 0, 0, 4},      // out of range: clamped, no crash
      {false, -3, 0, 0, 0, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.storedMode);
    Machine.buffering_enable = c.buffering;
    Machine.stream_mode = c.storedMode;
    Machine.buffering = c.stored_buffer;
    Machine.camera_username = QStringLiteral("viewer");
    Machine.camera_password = QStringLiteral("S3cret!x");
    // Differs from the 30 that SetUp stores, so a save that wrote back the fixture's value instead
    // of the loaded one would be noticed.
    Machine.loop_time = 45;
    auto* page = Build<CameraContent>();
    // Called once buffering_enable holds the value of this case, and before LoadData fills the
    // rows.
    page->setupBufferingTime();
    page->LoadData();
    EXPECT_EQ(page->mComboBoxStreamMode->currentIndex, c.shownMode);
    EXPECT_EQ(int(ReachableRows(page).size()), c.reachable);
    page->updateData();
    EXPECT_EQ(Machine.camera_username, QStringLiteral("viewer"));
    EXPECT_EQ(Machine.camera_password, QStringLiteral("S3cret!x"));
    EXPECT_EQ(Machine.stream_mode, c.shownMode);
    EXPECT_EQ(Machine.loop_time, 45);
    EXPECT_EQ(Machine.buffering, c.savedBuffer);
    delete page;
  }
}

TEST_F(SettingsPages, CameraDualStreamChosenWithTheRemoteSavesTwo) {
  Machine.stream_mode = 0;
  auto* page = Build<CameraContent>();
  page->LoadData();
  page->findFirstObject();
  page->recvKeyPress(KEY_DOWN);
  page->recvKeyPress(KEY_DOWN);
  // Stops the test if the stream mode row is not focused, because KEY_LEFT would then act on some
  // other control and the checks below would mean nothing.
  ASSERT_EQ(page->currentRow, 2);
  page->recvKeyPress(KEY_LEFT);  // wraps to the last item
  EXPECT_EQ(page->mComboBoxStreamMode->item(), QStringLiteral("Dual Stream"));
  page->updateData();
  EXPECT_EQ(Machine.stream_mode, 2);
}

// ---- Network page ---------------------------------------------------------

TEST_F(SettingsPages, NetworkLoadShowsTheInterfaceAndTheDefaults) {
  Machine.dhcp_enable = false;
  Machine.net_interface = QStringLiteral("eth0");
  Machine.mac = QStringLiteral("00:1A:2B:3C:4D:5E");
  Machine.ip = QStringLiteral("10.77.0.2");
  Machine.default_ip = QStringLiteral("192.168.5.5");
  auto* page = Build<NetworkContent>();
  page->LoadData();
  EXPECT_EQ(page->mLineEditMacAddress->item(), QStringLiteral("00:1A:2B:3C:4D:5E"));
  EXPECT_EQ(page->mLineEditCurIpAddress->item(), QStringLiteral("10.77.0.2"));
  EXPECT_EQ(page->mLineEditMask->item(), QStringLiteral("255.255.255.0"));  // the live mask
  EXPECT_EQ(page->mLineEditIpAddress_Def->item(), QStringLiteral("192.168.5.5"));
  // Rows that were just loaded must not count as an edit, even though the page also shows values
  // that do not come from the record, such as the mask.
  EXPECT_FALSE(page->isNetworkChange());
  const std::vector<int> rows = ReachableRows(page);
  // Rows 0 and 1 take no focus. With DHCP off the walk starts at row 2 and takes in the address
  // rows from 3 on.
  EXPECT_EQ(rows, (std::vector<int>{2, 3, 4, 5, 6, 7, 8, 9, 10}));
}

TEST_F(SettingsPages, NetworkOtherInterfaceLeavesMacAndDhcpRows) {
  Machine.net_interface = QStringLiteral("eth1");
  Machine.dhcp_enable = true;
  Machine.mac = QStringLiteral("00:1A:2B:3C:4D:5E");
  auto* page = Build<NetworkContent>();
  page->LoadData();
  // With eth1 stored, the page shows neither the recorded MAC nor the recorded DHCP state: the row
  // keeps its placeholder and the switch reads off although the record says on.
  EXPECT_EQ(page->mLineEditMacAddress->item(), QStringLiteral("00000000"));
  EXPECT_FALSE(page->isDhcpEnable());
}

TEST_F(SettingsPages, NetworkDhcpOffWithEmptyAddressShowsTheDefault) {
  Machine.dhcp_enable = true;
  Machine.ip.clear();
  auto* page = Build<NetworkContent>();
  page->LoadData();
  // Row 3 is closed to the focus while DHCP is on and opens when it goes off. At that moment the
  // empty address is also replaced, so the user does not start from a blank row.
  EXPECT_FALSE(Contains(ReachableRows(page), 3));
  page->mCheckBoxDHCP->changeStatus();
  EXPECT_EQ(page->mLineEditIpAddress->item(), QStringLiteral("192.168.0.100"));
  EXPECT_TRUE(Contains(ReachableRows(page), 3));
}

TEST_F(SettingsPages, NetworkChangeTable) {
  struct Case {
    const char* name;
    bool storedDhcp;
    bool shownDhcp;
    const char* ipRow;
    const char* defaultIpRow;
    bool change;
  } const cases[] = {
      {"dhcp both sides, rows differ", true, true, "10.0.0.9", "192.168.0.100", false},
      {"static both sides, address changed", false, false, "10.77.0.9", "192.168.0.100", true},
      {"static both sides, only a default row", false, false, "10.77.0.2", "192.168.9.9", false},
      {"dhcp switched off", true, false, "10.77.0.2", "192.168.0.100", true},
      {"dhcp switched on", false, true, "10.77.0.2", "192.168.0.100", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Machine.net_interface = QStringLiteral("eth0");
    Machine.dhcp_enable = c.storedDhcp;
    Machine.ip = QStringLiteral("10.77.0.2");
    auto* page = Build<NetworkContent>();
    page->LoadData();
    // changeStatus flips the box, so it is called only when the loaded state is not yet the wanted
    // one.
    if (c.shownDhcp != page->isDhcpEnable()) page->mCheckBoxDHCP->changeStatus();
    // The rows are filled after the switch, because turning DHCP off can itself write the address
    // row, as the test above shows.
    page->mLineEditIpAddress->updateItem(QLatin1String(c.ipRow));
    page->mLineEditIpAddress_Def->updateItem(QLatin1String(c.defaultIpRow));
    // Asked before updateData, which makes the record equal to the rows and so removes the
    // difference being tested.
    EXPECT_EQ(page->isNetworkChange(), c.change);
    ASSERT_TRUE(page->checkData());
    page->updateData();
    // The rows are stored also with DHCP on; the default row is saved too.
    EXPECT_EQ(Machine.ip, QLatin1String(c.ipRow));
    EXPECT_EQ(Machine.default_ip, QLatin1String(c.defaultIpRow));
    EXPECT_EQ(Machine.dhcp_enable, c.shownDhcp);
    delete page;
  }
}

TEST_F(SettingsPages, NetworkRefusesValuesThatAreNoAddress) {
  // Each text fails in its own way: a word after the address, a second line, an option-like word,
  // an octet above 255, an IPv6 form, and nothing at all. Checking that the text merely starts
  // with an address would let the first two through.
  const char* const hostile[] = {"1.2.3.4 down", "8.8.8.8\nnameserver 6.6.6.6", "-a", "10.0.0.256", "::1",
                                 ""};
  for (const char* value : hostile) {
    SCOPED_TRACE(value);
    Machine.net_interface = QStringLiteral("eth0");
    Machine.dhcp_enable = false;
    Machine.ip = QStringLiteral("10.77.0.2");
    Machine.dns = QStringLiteral("10.77.0.1");
    auto* page = Build<NetworkContent>();
    page->LoadData();
    const QString dnsBefore = Machine.dns;
    page->mLineEditDNS->updateItem(QLatin1String(value));
    // The spy is attached after loading, so the single error expected below can come only from
    // checkData.
    QSignalSpy errors(page, SIGNAL(error(QString)));
    EXPECT_FALSE(page->checkData());
    ASSERT_EQ(errors.count(), 1);
    EXPECT_EQ(errors.at(0).at(0).toString(), QStringLiteral("The IP address is not valid."));
    // A refused check also moves the focus to the offending row, so the user lands where the
    // correction is needed.
    EXPECT_EQ(page->currentRow, page->mLineEditDNS->orderIndex);
    // Saved on purpose despite the failed check: updateData has to leave out the bad value by
    // itself and not rely on the caller having asked checkData first.
    page->updateData();
    EXPECT_EQ(Machine.dns, dnsBefore) << "a bad value is never stored";
    delete page;
  }
  // A bad default row is refused even with DHCP on.
  Machine.dhcp_enable = true;
  auto* page = Build<NetworkContent>();
  page->LoadData();
  page->mLineEditGateway_Def->updateItem(QStringLiteral("192.168.0.1 eth1"));
  EXPECT_FALSE(page->checkData());
}

// ---- Account page ---------------------------------------------------------

TEST_F(SettingsPages, AccountRoundTrip) {
  struct Case {
    // Wait times below 30 are raised to 30 on load and saved that way, so 0 and 29 both come back
    // as 30. From 30 up the value is kept.
    int storedWait;
    const char* shown;
  } const cases[] = {{0, "30"}, {29, "30"}, {30, "30"}, {300, "300"}, {600, "600"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.storedWait);
    Machine.username = QStringLiteral("keeper");
    Machine.password = QStringLiteral("Str0ng!pass");
    Machine.lock_enable = true;
    Machine.lock_wait_time = c.storedWait;
    // The flags alternate from loop play to screenshot, so two neighbouring rows that were swapped
    // on load or save would show up as a wrong value.
    Machine.lock_loop_play = true;
    Machine.lock_ptz = false;
    Machine.lock_audio = true;
    Machine.lock_full_screen = false;
    Machine.lock_screenshot = true;
    Machine.lock_image_rotate = false;
    Machine.lock_image_flip = false;
    Machine.lock_dewarp = false;
    auto* page = Build<AccountContent>();
    page->LoadData();
    EXPECT_EQ(page->mLineEditWaitTime->item(), QLatin1String(c.shown));
    EXPECT_FALSE(page->mLblPwdError->isVisible());
    // The flip row, on when saved, would overwrite the flag: it is never used.
    page->mCheckBoxVideoFlip->updateStatus(true);
    page->updateData();
    EXPECT_EQ(Machine.username, QStringLiteral("keeper"));
    EXPECT_EQ(Machine.password, QStringLiteral("Str0ng!pass"));
    EXPECT_EQ(Machine.lock_wait_time, QString::fromLatin1(c.shown).toInt());
    EXPECT_TRUE(Machine.lock_loop_play);
    EXPECT_FALSE(Machine.lock_ptz);
    EXPECT_TRUE(Machine.lock_audio);
    EXPECT_FALSE(Machine.lock_full_screen);
    EXPECT_TRUE(Machine.lock_screenshot);
    EXPECT_FALSE(Machine.lock_image_rotate);
    EXPECT_FALSE(Machine.lock_image_flip);
    EXPECT_FALSE(Machine.lock_dewarp);
    delete page;
  }
}

TEST_F(SettingsPages, AccountLockRowsFollowTheSwitchAndWeakPasswordShowsTheMark) {
  Machine.lock_enable = false;
  Machine.password = QStringLiteral("Str0ng!pass");
  auto* page = Build<AccountContent>();
  EXPECT_EQ(page->mLineEditUserName->item(), QString::fromUtf8(GuiDefaultAccountName()));
  page->LoadData();
  // With the lock off, only rows 0 to 2 can be focused. Turning it on opens rows 3 to 9 as well.
  EXPECT_EQ(ReachableRows(page), (std::vector<int>{0, 1, 2}));
  // The walk above left the focus on its last row, so it is put back on the first before two steps
  // down to the lock switch.
  page->findFirstObject();
  page->recvKeyPress(KEY_DOWN);
  page->recvKeyPress(KEY_DOWN);
  page->recvKeyPress(KEY_RIGHT);  // lock on
  EXPECT_TRUE(page->mCheckBoxLoginScreen->checkStatus);
  EXPECT_EQ(ReachableRows(page), (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
  // Setting the text is enough to refresh the mark, with no save or reload. "abc" rates 0 and
  // shows it, while "Abcdef12" is strong enough to hide it again.
  page->mLineEditPassword->updateItem(QStringLiteral("abc"));
  EXPECT_EQ(page->getPwdStrongLevel(), 0);
  EXPECT_TRUE(page->mLblPwdError->isVisible());
  page->mLineEditPassword->updateItem(QStringLiteral("Abcdef12"));
  EXPECT_FALSE(page->mLblPwdError->isVisible());
}

// ---- System page ----------------------------------------------------------

TEST_F(SettingsPages, SystemLanguageTable) {
  // The record keeps one fixed word per language while the box shows the language's own name, so
  // both directions of the mapping are tested: "French" is shown as "Français" and saved as
  // "French" again.
  struct Case {
    const char* stored;
    const char* shown;
  } const cases[] = {{"English", "English"},     {"French", "Français"},  {"Portuguese", "Português"},
                     {"Chinese", "繁體中文"},    {"Russian", "русский язык"}, {"Spanish", "Español"},
                     {"Japanese", "日本語"},     {"Deutsch", "Deutsch"},  {"Italian", "Italiano"},
                     {"Polskie", "Polskie"},     {"Czechia", "Czechia"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    Machine.language = QString::fromUtf8(c.stored);
    auto* page = Build<SystemContent>();
    page->LoadData();
    EXPECT_EQ(page->mComboBoxLanguage->item(), QString::fromUtf8(c.shown));
    // Emptied before saving, so the word found afterwards must have been written by updateData and
    // cannot be left over from the setup.
    Machine.language.clear();
    page->updateData();
    EXPECT_EQ(Machine.language, QString::fromUtf8(c.stored));
    delete page;
  }
  // An unknown stored word leaves the selection ("English").
  Machine.language = QStringLiteral("Klingon");
  auto* page = Build<SystemContent>();
  page->LoadData();
  EXPECT_EQ(page->mComboBoxLanguage->item(), QStringLiteral("English"));
}

TEST_F(SettingsPages, SystemResolutionMapping) {
  // Several stored values share the 1080p item, so the shown item alone cannot tell what was
  // stored. An untouched row must therefore keep the record: "HD 720P" is shown as HD_1080P, no
  // key is pressed, and "HD 720P" is still there after the save. Only a real change writes the
  // value of the chosen item.
  struct Case {
    const char* stored;
    const char* shown;
    // One press of KEY_RIGHT leads from either item to the other: from 1080p it saves "3840x2160",
    // from 4K it saves "HD 1080P".
    int rightPresses;  // on the resolution row
    bool change;
    const char* saved;
  } const cases[] = {
      {"HD 1080P", "HD_1080P", 0, false, "HD 1080P"},
      {"HD 720P", "HD_1080P", 0, false, "HD 720P"},
      {"", "HD_1080P", 0, false, ""},
      {"3840x2160", "4K", 0, false, "3840x2160"},
      {"HD 1080P", "HD_1080P", 1, true, "3840x2160"},
      {"3840x2160", "4K", 1, true, "HD 1080P"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.stored) + " +" + std::to_string(c.rightPresses));
    Machine.resolution = QLatin1String(c.stored);
    auto* page = Build<SystemContent>();
    page->LoadData();
    EXPECT_EQ(page->mComboBoxResolution->item(), QLatin1String(c.shown));
    page->findFirstObject();
    page->recvKeyPress(KEY_DOWN);
    page->recvKeyPress(KEY_DOWN);
    for (int i = 0; i < c.rightPresses; ++i) page->recvKeyPress(KEY_RIGHT);
    EXPECT_EQ(page->isResolutionChange(), c.change);
    // The reboot note follows the same condition as isResolutionChange, so it stays hidden for a
    // stored "HD 720P" although the shown item has a different name.
    EXPECT_EQ(page->mLblRebootNote->isVisible(), c.change);
    page->updateData();
    EXPECT_EQ(Machine.resolution, QLatin1String(c.saved));
    delete page;
  }
}

TEST_F(SettingsPages, System4KRefusedWhileTheSecondScreenIsOn) {
  auto* page = Build<SystemContent>();
  page->LoadData();
  // Normally the dialog passes this in from the display page. It is set after loading and before
  // the selection moves, because the refusal happens at the moment of the change.
  page->extdScreenEnable = true;
  QSignalSpy errors(page, SIGNAL(error(QString)));
  page->mComboBoxResolution->findNextItem();
  EXPECT_EQ(page->mComboBoxResolution->item(), QStringLiteral("HD_1080P"));
  // Exactly one error, so putting the selection back to 1080p must not raise a second one.
  ASSERT_EQ(errors.count(), 1);
  EXPECT_EQ(errors.at(0).at(0).toString(), ini.getStringValueByKey(QStringLiteral("Msg_UnSupportExtdScreen")));
  EXPECT_FALSE(page->mLblRebootNote->isVisible());
}

TEST_F(SettingsPages, SystemStorageRowFollowsThePortsAndTheMountSetting) {
  Machine.storage = QStringLiteral("USB1");
  auto* page = Build<SystemContent>();
  page->LoadData();
  EXPECT_EQ(page->mComboBoxStorage->itemsText, QStringLiteral("NONE"));
  // The record names USB1 but no port holds a device, so the selection falls back to NONE, and the
  // save below writes NONE over the stored name.
  EXPECT_EQ(page->mComboBoxStorage->item(), QStringLiteral("NONE"));
  page->updateData();
  EXPECT_EQ(Machine.storage, QStringLiteral("NONE"));

  // A stick mounted at /mnt/USB2 is offered after the plug.
  Machine.ports[1].dev_type = 0;
  Machine.ports[1].mount_point = QStringLiteral("/mnt/USB2");
  page->updateCmbStorageItem();
  // The item is named after the last part of the mount point, so /mnt/USB2 gives "USB2". The list
  // is rebuilt by updateCmbStorageItem alone, without loading the page again.
  EXPECT_EQ(page->mComboBoxStorage->comboBox->items, (QStringList{"NONE", "USB2"}));
  EXPECT_TRUE(Contains(ReachableRows(page), 3));
  EXPECT_TRUE(Contains(ReachableRows(page), 5));

  // Mount setting off: storage and export unreachable, import reachable.
  Machine.mount_enable = false;
  // The mount setting is read on load, so the page has to be loaded again before rows 3 and 5
  // close.
  page->LoadData();
  const std::vector<int> rows = ReachableRows(page);
  EXPECT_FALSE(Contains(rows, 3));
  EXPECT_FALSE(Contains(rows, 5));
  EXPECT_TRUE(Contains(rows, 4));
  EXPECT_TRUE(Contains(rows, 6));
  QSignalSpy buttons(page, SIGNAL(onButtonClicked(int)));
  page->updateSelectItem(6);
  page->recvKeyPress(KEY_OK);
  ASSERT_EQ(buttons.count(), 1);
  // The signal carries the order index of the focused row, which is how the receiver tells the
  // buttons of the page apart.
  EXPECT_EQ(buttons.at(0).at(0).toInt(), 6);
}

// ---- Display page ---------------------------------------------------------

TEST_F(SettingsPages, DisplayRoundTripAndTheme) {
  Machine.theme_color = QStringLiteral("light_orange");
  Machine.font_color = QStringLiteral("Teal");
  Machine.show_device_name = false;
  Machine.show_ip = true;
  Machine.show_count = false;
  Machine.show_ptz = true;
  Machine.keep_aspect_ratio = false;
  // The loop time shown comes from this configuration key, so the key is set before LoadData.
  // Saving writes both the key and Machine.extend_loop_time.
  SystemConfigSetValue("Display.ExtendScreen.LoopTime", "25");
  auto* page = Build<DisplayContent>();
  page->LoadData();
  EXPECT_EQ(page->mComboBoxFontColor->item(), QStringLiteral("Teal"));
  EXPECT_EQ(page->mComboBoxDevName->currentIndex, 0);
  EXPECT_EQ(page->mLineEditLoopTime->item(), QStringLiteral("25"));
  EXPECT_FALSE(Contains(ReachableRows(page), 11)) << "loop time closed while the second screen is off";
  page->mCheckBoxKeepAspectRatio->changeStatus();
  // The row cannot be focused while the second screen is off, yet its value is still saved, as the
  // two checks for 600 below show.
  page->mLineEditLoopTime->updateItem(QStringLiteral("600"));
  page->updateData();
  // The stored "light_orange" is replaced by "gray_blue" without any theme row being touched, and
  // this replacement is what raises themeChanged.
  EXPECT_EQ(Machine.theme_color, QStringLiteral("gray_blue"));
  EXPECT_TRUE(page->themeChanged);
  EXPECT_TRUE(page->wndCtrlChanged);
  EXPECT_EQ(Machine.font_color, QStringLiteral("Teal"));
  EXPECT_FALSE(Machine.show_device_name);
  EXPECT_TRUE(Machine.show_ip);
  EXPECT_FALSE(Machine.show_count);
  EXPECT_TRUE(Machine.show_ptz);
  EXPECT_TRUE(Machine.keep_aspect_ratio);
  EXPECT_EQ(Machine.extend_loop_time, 600);
  EXPECT_EQ(SystemConfigGetValue("Display.ExtendScreen.LoopTime"), "600");
  // The second pass loads what the first one saved. Nothing differs any more, so both flags have
  // to drop back to false and cannot simply stay set.
  page->LoadData();
  page->updateData();
  EXPECT_FALSE(page->themeChanged) << "set once";
  EXPECT_FALSE(page->wndCtrlChanged);
}

TEST_F(SettingsPages, DisplayWarningAndTheRefusalUnder4K) {
  Machine.extend_screen_enable = false;
  auto* page = Build<DisplayContent>();
  page->LoadData();
  page->mCheckBoxExtdScreen->changeStatus();
  EXPECT_TRUE(page->mLblWarning->isVisible());
  EXPECT_TRUE(page->isExtdScreenStatusChange());
  EXPECT_TRUE(Contains(ReachableRows(page), 11));
  page->mCheckBoxExtdScreen->changeStatus();
  EXPECT_FALSE(page->mLblWarning->isVisible());

  // Counterpart of the refusal on the System page: 4K and the second screen exclude each other,
  // whichever is chosen second. The box returns to off, the warning stays hidden and one error is
  // raised.
  page->is4KSelected = true;
  QSignalSpy errors(page, SIGNAL(error(QString)));
  page->mCheckBoxExtdScreen->changeStatus();
  EXPECT_FALSE(page->isExtdScreenEnable());
  EXPECT_FALSE(page->mLblWarning->isVisible());
  EXPECT_EQ(errors.count(), 1);
}

// Goes through copyExtendScreen both ways. Switched on, it puts the dual-screen tree in place and
// sets the key to 1; switched off, it removes the file and sets the key to 0. The key moves only
// when the file step succeeded, so the two never disagree about the second screen.
TEST_F(SettingsPages, DisplaySecondScreenSwitchesTheDeviceTreeBeforeTheKey) {
  std::string dual;
  ASSERT_TRUE(oxa::ReadFile(kDualScreenDtbFile, &dual));
  SystemConfigSetValue("Display.ExtendScreen.Enable", "0");
  Machine.extend_screen_enable = false;
  auto* page = Build<DisplayContent>();
  page->LoadData();
  page->mCheckBoxExtdScreen->changeStatus();
  ASSERT_TRUE(page->copyExtendScreen());
  std::string copied;
  ASSERT_TRUE(oxa::ReadFile(kDeviceDtbFile, &copied));
  EXPECT_EQ(copied, dual);
  EXPECT_EQ(SystemConfigGetValue("Display.ExtendScreen.Enable"), "1");
  // The second pattern and the Hidden filter also find names with a leading dot, so a temporary
  // file left by the copy would appear in the list.
  EXPECT_EQ(QDir(QStringLiteral("/opt/user/conf")).entryList(QStringList{"*.dtb*", ".*dtb*"}, QDir::Files | QDir::Hidden),
            QStringList{"device.dtb"})
      << "no temporary left";

  page->mCheckBoxExtdScreen->changeStatus();
  ASSERT_TRUE(page->copyExtendScreen());
  // A nonzero result means that the file is gone. The next disableExtdScreen therefore meets a
  // missing file and must still report success.
  EXPECT_NE(::access(kDeviceDtbFile, F_OK), 0);
  EXPECT_EQ(SystemConfigGetValue("Display.ExtendScreen.Enable"), "0");
  EXPECT_TRUE(page->disableExtdScreen()) << "nothing to remove is fine";

  // A copy that cannot land is reported and the key stays as it was.
  ASSERT_EQ(::mkdir(kDeviceDtbFile, 0755), 0);
  // A directory now stands where the file should go, and this entry makes it non-empty, so it can
  // be neither replaced by a rename nor removed by a plain rmdir. The copy has to fail, and the
  // key must still read 0 from the step before.
  ASSERT_EQ(::mkdir("/opt/user/conf/device.dtb/x", 0755), 0);
  page->mCheckBoxExtdScreen->changeStatus();
  EXPECT_FALSE(page->copyExtendScreen());
  EXPECT_EQ(SystemConfigGetValue("Display.ExtendScreen.Enable"), "0");
  ::rmdir("/opt/user/conf/device.dtb/x");
  ::rmdir(kDeviceDtbFile);
}

// ---- Date page ------------------------------------------------------------

QDateTime g_fakeNow;
// Reads g_fakeNow on each call, so once it is installed a test moves the page's clock just by
// assigning the variable. Each test that installs it sets the variable first.
QDateTime FakeNow() { return g_fakeNow; }

TEST_F(SettingsPages, DateListIsTheProductTableWithTheDefaultZone) {
  auto* page = Build<DateContent>();
  const QStringList& items = page->mComboBoxTimeZone->comboBox->items;
  // The default zone has index 45, so the list needs at least 46 entries for that index to exist.
  EXPECT_GE(items.size(), 46);
  EXPECT_EQ(page->mComboBoxTimeZone->currentIndex, 45);
  // Every map line names a zone file of the system, in the list's order.
  for (int i = 0; i < items.size(); ++i) {
    const QString zone = getTimezoneItem(i);
    EXPECT_TRUE(QFile::exists(QStringLiteral("/usr/share/zoneinfo/") + zone)) << zone.toStdString();
  }
  // One past the last entry must give an empty name, which shows that the map has no more lines
  // than the list.
  EXPECT_EQ(getTimezoneItem(items.size()), QString());
}

TEST_F(SettingsPages, DateEditAcrossMidnightSetsTheRightDate) {
  g_fakeNow = QDateTime(QDate(2024, 3, 10), QTime(12, 0, 0));
  DateContent::setClockSource(FakeNow);
  Machine.ntp_enable = false;
  auto* page = Build<DateContent>();
  page->LoadData();
  EXPECT_EQ(page->mLineEditDate->item(), QStringLiteral("2024-03-10"));
  // The edit goes on running with the clock and is not frozen: 23:59:50 plus the 15 seconds below
  // is 00:00:05, and the date row has to move to the next day as well.
  ASSERT_TRUE(page->updateTimeValue(23, 59, 50));
  g_fakeNow = g_fakeNow.addSecs(15);
  page->updateClockTime();
  EXPECT_EQ(page->mLineEditDate->item(), QStringLiteral("2024-03-11"));
  EXPECT_EQ(page->mLineEditTime->item(), QStringLiteral("00:00:05"));
  EXPECT_EQ(page->day, 11);
  ASSERT_TRUE(page->setSystemClock());
  // The argument is month, day, hour, minute, year, then seconds after the dot: 03 11 00 00 2024
  // .05. The day is 11, the date after midnight, and not the 10 on which the edit was made.
  EXPECT_EQ(LogLines("date"), (std::vector<std::string>{"date 031100002024.05"}));
  // Once set, the page holds the system time again: a second save runs nothing.
  ASSERT_TRUE(page->setSystemClock());
  EXPECT_EQ(LogLines("date").size(), 1u);
}

TEST_F(SettingsPages, DateWithoutAnEditOrWithNtpRunsNoDate) {
  g_fakeNow = QDateTime(QDate(2024, 12, 31), QTime(23, 59, 59));
  DateContent::setClockSource(FakeNow);
  Machine.ntp_enable = false;
  auto* page = Build<DateContent>();
  page->LoadData();
  g_fakeNow = g_fakeNow.addSecs(1);
  page->updateClockTime();
  EXPECT_EQ(page->mLineEditTime->item(), QStringLiteral("00:00:00"));
  EXPECT_EQ(page->mLineEditDate->item(), QStringLiteral("2025-01-01"));
  // Saving succeeds without running anything, because the page only followed the clock. Passing
  // into a new year is not an edit.
  EXPECT_TRUE(page->setSystemClock());
  EXPECT_TRUE(LogLines("date").empty());

  // With NTP on the rows cannot be focused, and an edit runs no date.
  page->mCheckBoxNtpEnable->updateStatus(true);
  // NTP swaps the open rows: date and time, 0 and 1, close and the server row, 4, opens. Row 2 and
  // row 3 stay reachable in both states.
  EXPECT_EQ(ReachableRows(page), (std::vector<int>{2, 3, 4}));
  // The edit itself is accepted although the rows are closed. It is setSystemClock that leaves the
  // clock alone while NTP is on.
  ASSERT_TRUE(page->updateDateValue(2025, 6, 1));
  EXPECT_TRUE(page->setSystemClock());
  EXPECT_TRUE(LogLines("date").empty());
  page->mCheckBoxNtpEnable->updateStatus(false);
  EXPECT_EQ(ReachableRows(page), (std::vector<int>{0, 1, 2, 3}));
}

TEST_F(SettingsPages, DateRefusesDaysTheMonthDoesNotHave) {
  g_fakeNow = QDateTime(QDate(2024, 1, 15), QTime(8, 30, 0));
  DateContent::setClockSource(FakeNow);
  auto* page = Build<DateContent>();
  page->LoadData();
  // February 29 passes for 2024 and fails for 2023, so the year takes part in the check. The
  // accepted dates come last, which leaves 2037-12-31 as the date compared after the loop.
  struct Case {
    int y, m, d;
    bool ok;
  } const cases[] = {{2024, 2, 31, false}, {2024, 2, 30, false}, {2023, 2, 29, false}, {2024, 4, 31, false},
                     {2024, 13, 1, false}, {2024, 2, 29, true},  {2037, 12, 31, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.y) + "-" + std::to_string(c.m) + "-" + std::to_string(c.d));
    // A refusal must leave the row exactly as it was, including a date accepted by an earlier
    // case.
    const QString before = page->mLineEditDate->item();
    EXPECT_EQ(page->updateDateValue(c.y, c.m, c.d), c.ok);
    if (!c.ok) {
      EXPECT_EQ(page->mLineEditDate->item(), before);
    }
  }
  EXPECT_FALSE(page->updateTimeValue(24, 0, 0));
  EXPECT_FALSE(page->updateTimeValue(12, 60, 0));
  EXPECT_EQ(page->mLineEditDate->item(), QStringLiteral("2037-12-31"));
  EXPECT_EQ(page->mLineEditTime->item(), QStringLiteral("08:30:00"));

  // The first page already holds accepted edits, so a new one is needed to show that a refused
  // date alone does not mark the clock as edited.
  auto* fresh = Build<DateContent>();
  fresh->LoadData();
  EXPECT_FALSE(fresh->updateDateValue(2024, 2, 31));
  EXPECT_FALSE(fresh->isClockEdited());
  EXPECT_TRUE(fresh->setSystemClock());
  EXPECT_TRUE(LogLines("date").empty());
}

TEST_F(SettingsPages, DateZoneFromTheTableInstallsTheZoneFile) {
  // This page is used only to look up the index of the Tokyo entry by its text, so the test does
  // not depend on the entry's position in the list.
  auto* probe = Build<DateContent>();
  const int tokyo = probe->mComboBoxTimeZone->comboBox->findItem(QStringLiteral("(GMT+09:00) Osaka, Sapporo, Tokyo"));
  ASSERT_GE(tokyo, 0);
  delete probe;
  // An index without an item is ignored: the default selection stays.
  for (int stored : {tokyo, 999, -1}) {
    SCOPED_TRACE(stored);
    ::unlink(kLocaltimeFile);
    Machine.timezone = stored;
    auto* page = Build<DateContent>();
    page->LoadData();
    page->updateData();
    // 999 and -1 name no entry, so the selection stays at 45 and that index is saved in place of
    // the stored one.
    const int expected = stored == tokyo ? tokyo : 45;
    EXPECT_EQ(Machine.timezone, expected);
    const std::string zoneName = getTimezoneItem(expected).toStdString();
    std::string installed, zone, leap;
    // The installed file was removed at the start of the case, so what is read here was put there
    // by this updateData.
    ASSERT_TRUE(oxa::ReadFile(kLocaltimeFile, &installed));
    ASSERT_TRUE(oxa::ReadFile("/usr/share/zoneinfo/" + zoneName, &zone));
    EXPECT_TRUE(installed == zone) << "not the zone file of " << zoneName;
    // The "right" tree holds variants of the zones that count leap seconds. The comparison is made
    // only where such a file exists and differs from the normal one, since otherwise it could tell
    // nothing.
    if (oxa::ReadFile("/usr/share/zoneinfo/right/" + zoneName, &leap) && leap != zone) {
      EXPECT_FALSE(installed == leap) << "the leap-second file of " << zoneName;
    }
    delete page;
  }
  EXPECT_TRUE(LogLines("find").empty());
}

TEST_F(SettingsPages, DateSavesTheServerOnlyWithNtpOn) {
  Machine.ntp_server = QStringLiteral("pool.ntp.org");
  Machine.ntp_enable = false;
  auto* page = Build<DateContent>();
  page->LoadData();
  // Typed while NTP is off: the first save keeps the old server but the row keeps its text, so the
  // second save, with NTP on, stores it without typing it again.
  page->mLineEditNtpAddress->updateItem(QStringLiteral("time.example"));
  page->updateData();
  EXPECT_EQ(Machine.ntp_server, QStringLiteral("pool.ntp.org"));
  page->mCheckBoxNtpEnable->updateStatus(true);
  page->updateData();
  EXPECT_TRUE(Machine.ntp_enable);
  EXPECT_EQ(Machine.ntp_server, QStringLiteral("time.example"));
}

// ---- Time box -------------------------------------------------------------

TEST_F(SettingsPages, TimeBoxKeyTable) {
  using gui_test::RemoteKey;
  MsgBoxTimeControl box(&parent);
  struct Case {
    const char* name;
    int focus;
    int start;
    // The keys go one after another to the spin box in focus. For the month, 1 followed by 5 makes
    // 15, which is limited to 12. For the year, erasing the last digit of 2024 leaves 202, which
    // is below the range and becomes 2017.
    std::vector<eKeyIdentity> keys;
    int value;
  } const cases[] = {
      {"month 1 then 5 clamps to 12", 1, 1, {KEY_NUMERIC_5}, 12},
      {"a third digit is refused", 1, 1, {KEY_NUMERIC_5, KEY_NUMERIC_3}, 12},
      {"a four-digit year takes no digit", 0, 2024, {KEY_NUMERIC_1}, 2024},
      {"erase clamps 202 to 2017", 0, 2024, {KEY_ALTERASE}, 2017},
      {"up stops at the range", 1, 12, {KEY_UP}, 12},
      {"down on the day", 2, 10, {KEY_DOWN, KEY_DOWN}, 8},
      {"erase of a single digit gives the minimum", 2, 7, {KEY_ALTERASE}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The ranges are set before the values, because a spin box limits a new value to the range it
    // has at that moment.
    box.changeInputLimit(LINE_EDIT_DATE);
    box.setValue(2024, 1, 15);
    box.spinBoxes[c.focus]->setValue(c.start);
    box.setFocusItem(c.focus);
    for (eKeyIdentity k : c.keys) box.recvIrPressEvent(RemoteKey(k));
    EXPECT_EQ(box.spinBoxes[c.focus]->value(), c.value);
  }
  // A released key does nothing; a held arrow repeats.
  box.setFocusItem(2);
  box.spinBoxes[2]->setValue(10);
  box.recvIrPressEvent(RemoteKey(KEY_UP, KEY_STATE_RELEASED));
  box.recvIrPressEvent(RemoteKey(KEY_UP, 2));
  // Only the held key counts: 10 becomes 11, where a released key that also counted would give 12.
  EXPECT_EQ(box.getSpinBox3(), 11);
  // Focus walk and the buttons.
  box.setFocusItem(0);
  box.recvIrPressEvent(RemoteKey(KEY_LEFT));
  // There are five focus positions: the spin boxes at 0 to 2 and the buttons at 3 and 4. Going
  // left from the first wraps to 4, and going right from there returns to 0.
  EXPECT_EQ(box.focusItem, 4);
  box.recvIrPressEvent(RemoteKey(KEY_RIGHT));
  EXPECT_EQ(box.focusItem, 0);
  box.recvIrPressEvent(RemoteKey(KEY_BACK));
  EXPECT_EQ(box.focusItem, 4);
  QSignalSpy clicked(&box, SIGNAL(onButtonClicked(int)));
  box.recvIrPressEvent(RemoteKey(KEY_OK));
  box.setFocusItem(3);
  box.recvIrPressEvent(RemoteKey(KEY_OK));
  ASSERT_EQ(clicked.count(), 2);
  // The signal carries the button's number and not its focus position: OK on position 4 sends 1,
  // and on position 3 it sends 0.
  EXPECT_EQ(clicked.at(0).at(0).toInt(), 1);
  EXPECT_EQ(clicked.at(1).at(0).toInt(), 0);
}

TEST_F(SettingsPages, TimeBoxDayLimitFollowsOnlyTheMousePath) {
  MsgBoxTimeControl box(&parent);
  struct Case {
    int year;
    int month;
    bool mouse;
    int dayMax;
  } const cases[] = {{2024, 2, true, 29}, {2023, 2, true, 28}, {2024, 4, true, 30}, {2024, 2, false, 31}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.year) + "-" + std::to_string(c.month) + (c.mouse ? " mouse" : " remote"));
    // Also restores the day limit. The last case expects 31 right after a case that had lowered it
    // to 30.
    box.changeInputLimit(LINE_EDIT_DATE);
    // Starts one month early, so the step up below arrives at the month of the case and is a real
    // change.
    box.setValue(c.year, c.month - 1, 1);
    if (c.mouse) {
      box.spinBoxes[1]->setValue(c.month);
      // This handler fits the day limit to year and month. The remote path changes the month
      // without it, so February 2024 then still allows day 31.
      box.onSpinBoxPressEvent(1);
    } else {
      box.setFocusItem(1);
      box.recvIrPressEvent(gui_test::RemoteKey(KEY_UP));
    }
    EXPECT_EQ(box.getSpinBox2(), c.month);
    EXPECT_EQ(box.spinBoxes[2]->maximum(), c.dayMax);
  }
  // The page refuses what the remote path lets through.
  g_fakeNow = QDateTime(QDate(2024, 1, 15), QTime(8, 0, 0));
  DateContent::setClockSource(FakeNow);
  auto* page = Build<DateContent>();
  page->LoadData();
  box.changeInputLimit(LINE_EDIT_DATE);
  box.setValue(2024, 2, 31);
  EXPECT_FALSE(page->updateDateValue(box.getSpinBox1(), box.getSpinBox2(), box.getSpinBox3()));
}

// One tick carries through all three fields: 23:59:59 becomes 0:00:00, and 9:14:59 moves the
// minute to 15. In the date type the same call must change nothing, or the third field, then the
// day, would count up each second.
TEST_F(SettingsPages, TimeBoxClockRunsOnlyInTheTimeType) {
  MsgBoxTimeControl box(&parent);
  box.changeInputLimit(LINE_EDIT_TIME);
  box.setValue(23, 59, 59);
  box.updateClockTime();
  EXPECT_EQ(box.getSpinBox1(), 0);
  EXPECT_EQ(box.getSpinBox2(), 0);
  EXPECT_EQ(box.getSpinBox3(), 0);
  box.setValue(9, 14, 59);
  box.updateClockTime();
  EXPECT_EQ(box.getSpinBox2(), 15);
  box.changeInputLimit(LINE_EDIT_DATE);
  box.setValue(2024, 5, 6);
  box.updateClockTime();
  EXPECT_EQ(box.getSpinBox3(), 6);
}

// ---- NTP ------------------------------------------------------------------

bool WaitForLine(const std::string& line) {
  // Up to 2000 tries with a 5 ms pause wait at least 10 seconds before giving up. Whole lines are
  // compared, so waiting for "ntpd" is not satisfied by "ntpd -dqn" or "killall ntpd".
  for (int i = 0; i < 2000; ++i) {
    for (const std::string& l : LogLines("")) {
      if (l == line) return true;
    }
    QThread::msleep(5);
  }
  return false;
}

TEST_F(SettingsPages, NtpJobRunsOnItsOwnThread) {
  struct Case {
    const char* name;
    // The value is written to the control file of the ntpd stub. A null pointer creates the hang
    // file instead, so the query ends only through the job's time limit.
    const char* rc;  // exit code of the query; null hangs it
    bool hwclock;
  } const cases[] = {{"query ok", "0", true}, {"query failed", "1", false}, {"query timed out", nullptr, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Only the hanging query may meet the limit; a busy machine can take a
    // while to start the others' script.
    NtpServer::setQueryTimeout(c.rc ? 30000 : 2000);
    ::unlink(kStubLog);
    ::unlink("/tmp/ntpd.hang");
    if (c.rc) {
      oxa::WriteFileAtomic("/tmp/ntpd.rc", c.rc);
    } else {
      oxa::WriteFileAtomic("/tmp/ntpd.hang", "");
    }
    NtpServer job(nullptr, QStringLiteral("time.example"));
    job.start();
    // Longer than the 30-second query limit, so a slow job can run into its own limit before this
    // wait gives up.
    ASSERT_TRUE(job.wait(60000));
    EXPECT_NE(job.runThread, nullptr);
    EXPECT_NE(job.runThread, QThread::currentThreadId());
    // The end of the job thread does not mean that the restarted daemon has already written its
    // line, so the log is compared only after that line has appeared.
    ASSERT_TRUE(WaitForLine("ntpd")) << "the daemon is restarted in every case";
    std::vector<std::string> expected{"killall ntpd", "ntpd -dqn"};
    // The hardware clock is written only after a successful query. After a failure or a timeout
    // the system time was not confirmed and must not be stored.
    if (c.hwclock) expected.push_back("hwclock --systohc --utc");
    expected.push_back("ntpd");
    std::vector<std::string> seen;
    for (const std::string& l : LogLines("")) {
      // Lines that begin with "sync" are left out, so the comparison fixes the order of the time
      // programs without fixing when or how often sync runs.
      if (l.compare(0, 4, "sync") != 0) seen.push_back(l);
    }
    EXPECT_EQ(seen, expected);
  }
  // The limit is static and shared by later jobs, so the short one of the hanging case must not
  // stay in force.
  NtpServer::setQueryTimeout(30000);
}

}  // namespace
