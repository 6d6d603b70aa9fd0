// MAC programming: the list rules, the three programs' wording and the
// programming flow with bootenv's answers, on a stick folder of the test.
#include <gtest/gtest.h>
#include <sys/mount.h>

#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

#include "DialogUpdateMAC.h"
#include "MacList.h"
#include "iotest_fixture.h"

namespace {

using iotest::Program;
using iotest_test::Argv;
using iotest_test::FakeHost;
using iotest_test::Medium;
using iotest_test::ReadText;
using iotest_test::WriteText;

const char kStick[] = "/mnt/USB1/";
const char kList[] = "/mnt/USB1/MACList.txt";
const char kRed[] = "color: #FF0000";

std::string Str(const QString& s) { return s.toStdString(); }

TEST(MacList, ReadsEntriesAndJudgesTheFirst) {
  struct Case {
    const char* name;
    const char* text;  // null: no file
    iotest::MacListRead::Status status;
    std::vector<std::string> entries;
  };
  const std::vector<Case> cases = {
      {"three lines", "02:00:00:00:00:01\n02:00:00:00:00:02\n02:00:00:00:00:03\n", iotest::MacListRead::Ok,
       {"02:00:00:00:00:01", "02:00:00:00:00:02", "02:00:00:00:00:03"}},
      {"no final line end", "02:00:00:00:00:01", iotest::MacListRead::Ok, {"02:00:00:00:00:01"}},
      {"CRLF", "02:00:00:00:00:01\r\n0a:bb:cc:dd:ee:ff\r\n", iotest::MacListRead::Ok,
       {"02:00:00:00:00:01", "0a:bb:cc:dd:ee:ff"}},
      {"blank line kept", "02:00:00:00:00:01\n\n02:00:00:00:00:03\n", iotest::MacListRead::Ok,
       {"02:00:00:00:00:01", "", "02:00:00:00:00:03"}},
      {"blanks not trimmed", " 02:00:00:00:00:01\n", iotest::MacListRead::Invalid, {" 02:00:00:00:00:01"}},
      {"empty", "", iotest::MacListRead::Empty, {}},
      {"only a line end", "\n", iotest::MacListRead::Invalid, {""}},
      {"hostile", "02:00:00:00:00:01 bootcmd reset\n", iotest::MacListRead::Invalid,
       {"02:00:00:00:00:01 bootcmd reset"}},
      {"multicast", "01:00:5e:00:00:01\n", iotest::MacListRead::Invalid, {"01:00:5e:00:00:01"}},
      {"all zero", "00:00:00:00:00:00\n", iotest::MacListRead::Invalid, {"00:00:00:00:00:00"}},
      {"missing", nullptr, iotest::MacListRead::Unreadable, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ::unlink("/tmp/list.txt");
    if (c.text) WriteText("/tmp/list.txt", c.text);
    const iotest::MacListRead r = iotest::ReadMacList(QStringLiteral("/tmp/list.txt"));
    EXPECT_EQ(r.status, c.status);
    std::vector<std::string> got;
    for (const QString& e : r.entries) got.push_back(Str(e));
    EXPECT_EQ(got, c.entries);
  }
}

TEST(MacList, DatesAndPrintedAddresses) {
  const std::vector<std::pair<const char*, bool>> dates = {
      {"2019/05/20", true},  {"2024/02/29", true},   {"2023/02/29", false}, {"2019/5/20", false},
      {"2019-05-20", false}, {"2019/05/20 ", false}, {"2019/05/20;x", false}, {"", false},
      {"2019/13/01", false}, {"20190520", false},
  };
  for (const auto& d : dates) EXPECT_EQ(iotest::IsFactoryDate(QString::fromUtf8(d.first)), d.second) << d.first;

  const std::vector<std::pair<const char*, const char*>> outputs = {
      {"ethaddr=02:11:22:33:44:55\n", "02:11:22:33:44:55"},
      {"02:11:22:33:44:55\n", "02:11:22:33:44:55"},
      {"bootenv: reading\nethaddr = 0a:11:22:33:44:55\n", "0a:11:22:33:44:55"},
      {"ipaddr=02:11:22:33:44:55\n", ""},
      {"## Error: \"ethaddr\" not defined\n", ""},
      {"", ""},
  };
  for (const auto& o : outputs) {
    EXPECT_EQ(Str(iotest::PrintedAddress(QString::fromUtf8(o.first))), o.second) << o.first;
  }
}

struct Words {
  Program program;
  const char* title;
  const char* yes;
  const char* ignore;
  const char* progress;
  const char* kept;
  const char* deleted;
  bool deletedRed;
};

// The three programs' texts as the line's operators know them.
const Words kWords[] = {
    {Program::IoTest, "是否更新此 MAC Address ?", "更新", "不更新, 直接進入系統",
     "正在更新 MAC Address，請勿關閉電源！！", "MAC Address 更新完成，將進入系統！",
     "最後一組 MAC Address 已完成，將進入系統！", true},
    {Program::IoTestSingle, "是否更新此 MAC Address ?", "更新", "不更新, 直接重新開機",
     "正在更新 MAC Address，請勿關閉電源！！", "MAC Address 更新完成，請關閉電源！",
     "最後一組 MAC Address 已完成，請稍後！", true},
    {Program::IoTestMac, "Enter factory mode?", "Yes", "No, Enter the system directly",
     "The factor is in progress, please do not turn off the power.", "Factor successfully and enter the system.",
     "Factor successfully and enter the system.", false},
};

class MacDialogTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(stick.ok()); }
  void TearDown() override { iotest::SetCurrentVariant(Program::IoTest); }
  FakeHost host;
  Medium stick{"/mnt/USB1"};
};

TEST_F(MacDialogTest, WordingLayoutAndListCasesOfEveryProgram) {
  struct ListCase {
    const char* name;
    const char* text;       // null: no file
    const char* after;      // the file after Yes; null: deleted; "" with yes disabled: unchanged
    bool yesEnabled;
    const char* programmed;
    const char* error;
  };
  const std::vector<ListCase> lists = {
      {"three lines", "02:00:00:00:00:01\n02:00:00:00:00:02\n02:00:00:00:00:03\n",
       "02:00:00:00:00:02\n02:00:00:00:00:03\n", true, "02:00:00:00:00:01", nullptr},
      {"CRLF", "02:00:00:00:00:01\r\n02:00:00:00:00:02\r\n", "02:00:00:00:00:02\n", true, "02:00:00:00:00:01",
       nullptr},
      {"blank line", "0a:00:00:00:00:01\n\n02:00:00:00:00:03\n", "\n02:00:00:00:00:03\n", true,
       "0a:00:00:00:00:01", nullptr},
      {"one line", "02:00:00:00:00:09\n", nullptr, true, "02:00:00:00:00:09", nullptr},
      {"empty", "", "", false, nullptr, "[ERR 02] 錯誤！ MACList.txt 內容無效，請稍後"},
      {"blank first", "\n02:00:00:00:00:02\n", "\n02:00:00:00:00:02\n", false, nullptr,
       "[ERR 02] 錯誤！ MACList.txt 內容無效，請稍後"},
      {"hostile", "02:00:00:00:00:01 bootcmd reset\n", "02:00:00:00:00:01 bootcmd reset\n", false, nullptr,
       "[ERR 02] 錯誤！ MACList.txt 內容無效，請稍後"},
      {"missing", nullptr, nullptr, false, nullptr, "[ERR 01] 錯誤！ MACList.txt 無法讀取，請稍後"},
  };
  for (const Words& w : kWords) {
    for (const ListCase& c : lists) {
      SCOPED_TRACE(std::string(iotest::Variant(w.program).name) + ": " + c.name);
      iotest::SetCurrentVariant(w.program);
      host.runs.clear();
      host.waits.clear();
      host.bootenv.clear();
      ::unlink(kList);
      if (c.text) WriteText(kList, c.text);

      DialogUpdateMAC dlg(nullptr, QString::fromLatin1(kStick));
      QSignalSpy finished(&dlg, SIGNAL(finishSetupMAC()));
      QSignalSpy finishedWith(&dlg, SIGNAL(finishSetupMAC(QString)));
      QSignalSpy closed(&dlg, SIGNAL(closeSetupMAC()));
      dlg.setLayout(0, 0, 1920, 1080);
      dlg.show();
      EXPECT_EQ(Str(dlg.titleLabel()->text()), w.title);
      EXPECT_EQ(Str(dlg.yesButton()->text()), w.yes);
      EXPECT_EQ(Str(dlg.ignoreButton()->text()), w.ignore);
      EXPECT_EQ(dlg.frame()->geometry(), QRect(192, 270, 1536, 540));
      EXPECT_EQ(dlg.macLabel()->geometry(), QRect(788, 80, 748, 100));
      EXPECT_EQ(dlg.yesButton()->geometry(), QRect(384, 320, 768, 75));
      EXPECT_EQ(dlg.ignoreButton()->geometry(), QRect(384, 425, 768, 75));
      EXPECT_EQ(dlg.yesButton()->isEnabled(), c.yesEnabled);
      EXPECT_TRUE(dlg.ignoreButton()->isEnabled());

      if (!c.yesEnabled) {
        EXPECT_EQ(Str(dlg.messageLabel()->text()), c.error);
        EXPECT_NE(dlg.messageLabel()->styleSheet().indexOf(QLatin1String(kRed)), -1);
        if (!c.text || !*c.text) {

          EXPECT_EQ(Str(dlg.macLabel()->text()), "--:--:--:--:--:--");
        }
        QTest::mousePress(dlg.yesButton(), Qt::LeftButton);
        EXPECT_TRUE(host.RunsOf("bootenv").empty());
        if (c.text) {

          EXPECT_EQ(ReadText(kList), c.text);
        }
        // The operator can still leave.
        QTest::mousePress(dlg.ignoreButton(), Qt::LeftButton);
        EXPECT_EQ(closed.count(), 1);
        EXPECT_FALSE(dlg.ignoreButton()->isEnabled());
        continue;
      }
      EXPECT_EQ(Str(dlg.macLabel()->text()), c.programmed);
      std::string progressSeen;
      host.onWait = [&] { progressSeen = Str(dlg.messageLabel()->text()); };
      QTest::mousePress(dlg.yesButton(), Qt::LeftButton);
      host.onWait = nullptr;
      EXPECT_EQ(progressSeen, w.progress);
      EXPECT_EQ(host.RunsOf("bootenv"),
                (std::vector<Argv>{{"bootenv", "-s", "ethaddr", c.programmed}, {"bootenv", "-p", "ethaddr"}}));
      ASSERT_FALSE(host.waits.empty());
      EXPECT_EQ(host.waits.back(), std::make_pair(3000, w.program != Program::IoTestSingle));
      if (c.after) {
        EXPECT_EQ(ReadText(kList), c.after);
        EXPECT_EQ(Str(dlg.messageLabel()->text()), w.kept);
      } else {
        EXPECT_EQ(ReadText(kList), "<missing>");
        EXPECT_EQ(Str(dlg.messageLabel()->text()), w.deleted);
        EXPECT_EQ(dlg.messageLabel()->styleSheet().indexOf(QLatin1String(kRed)) != -1, w.deletedRed);
      }
      EXPECT_FALSE(dlg.yesButton()->isEnabled());
      EXPECT_FALSE(dlg.ignoreButton()->isEnabled());
      if (w.program == Program::IoTestSingle) {
        EXPECT_EQ(finished.count(), 0);
        ASSERT_EQ(finishedWith.count(), 1);
        EXPECT_EQ(Str(finishedWith.at(0).at(0).toString()), c.programmed);
      } else {
        EXPECT_EQ(finished.count(), 1);
        EXPECT_EQ(finishedWith.count(), 0);
      }
      EXPECT_EQ(closed.count(), 0);
      // A second press does nothing.
      QTest::mousePress(dlg.yesButton(), Qt::LeftButton);
      EXPECT_EQ(host.RunsOf("bootenv").size(), 2u);
    }
  }
}

// The address is taken only when bootenv took it and the list was committed;
// otherwise an error, no signal, and the list keeps its first entry for the
// next try.
TEST_F(MacDialogTest, FailedProgrammingKeepsTheListAndSaysSo) {
  struct Case {
    const char* name;
    int setRc;
    bool forgets;
    bool readOnlyStick;
    const char* text;
  };
  const std::vector<Case> cases = {
      {"bootenv -s fails", 1, false, false, "02:00:00:00:00:01\n02:00:00:00:00:02\n"},
      {"bootenv keeps nothing", 0, true, false, "02:00:00:00:00:01\n02:00:00:00:00:02\n"},
      {"list cannot be rewritten", 0, false, true, "02:00:00:00:00:01\n02:00:00:00:00:02\n"},
      {"last entry cannot be removed", 0, false, true, "02:00:00:00:00:01\n"},
  };
  for (Program p : {Program::IoTest, Program::IoTestSingle}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(iotest::Variant(p).name) + ": " + c.name);
      iotest::SetCurrentVariant(p);
      host.bootenv.clear();
      host.bootenvSetRc = c.setRc;
      host.bootenvForgets = c.forgets;
      WriteText(kList, c.text);
      if (c.readOnlyStick) {
        ASSERT_EQ(::mount(nullptr, "/mnt/USB1", nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0);
      }
      {
        DialogUpdateMAC dlg(nullptr, QString::fromLatin1(kStick));
        QSignalSpy finished(&dlg, SIGNAL(finishSetupMAC()));
        QSignalSpy finishedWith(&dlg, SIGNAL(finishSetupMAC(QString)));
        dlg.setLayout(0, 0, 1920, 1080);
        dlg.show();
        QTest::mousePress(dlg.yesButton(), Qt::LeftButton);
        EXPECT_EQ(Str(dlg.messageLabel()->text()), "[ERR 03] 錯誤！ MAC Address 更新失敗，請稍後");
        EXPECT_NE(dlg.messageLabel()->styleSheet().indexOf(QLatin1String(kRed)), -1);
        EXPECT_EQ(finished.count() + finishedWith.count(), 0);
        EXPECT_EQ(ReadText(kList), c.text);
      }
      if (c.readOnlyStick) {
        ASSERT_EQ(::mount(nullptr, "/mnt/USB1", nullptr, MS_REMOUNT, nullptr), 0);
      }
    }
  }
  host.bootenvSetRc = 0;
  host.bootenvForgets = false;
}

TEST_F(MacDialogTest, EnglishDialogOfIotestAndIotestMac) {
  struct Case {
    Program program;
    const char* title;
    const char* yes;
    const char* ignore;
    const char* deletedResult;
    bool deletedRed;
    bool emits;
    const char* ignoreResult;
    const char* err01;
    bool ignoreDisabledOnError;
    int buttonX, buttonW;
  };
  const Case cases[] = {
      {Program::IoTest, "Current MAC address : ", "Yes, this is my device.", "No, this is not my device.",
       "Update successful. Please shut down and remove USB.", false, false, "Please shut down and remove USB.",
       "[ERR 01] Can't read MACList.txt, Please shut down and remove USB.", true, 40, 1496},
      {Program::IoTestMac, "Please check MAC address : ", "Yes, MAC is correct, enter the system.",
       "No, MAC is incorrect, please shut down and remove USB.", "There is no MACList, please shutdown directly !",
       true, true, "", "[ERR 01] 錯誤！ MACList.txt 無法讀取，請稍後", false, 384, 768},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(iotest::Variant(c.program).name);
    iotest::SetCurrentVariant(c.program);
    WriteText(kList, "02:00:00:00:00:07\n");
    {
      DialogUpdateMAC_English dlg(nullptr, QString::fromLatin1(kStick));
      QSignalSpy finished(&dlg, SIGNAL(finishSetupMAC()));
      dlg.setLayout(0, 0, 1920, 1080);
      dlg.show();
      EXPECT_EQ(Str(dlg.titleLabel()->text()), c.title);
      EXPECT_EQ(Str(dlg.yesButton()->text()), c.yes);
      EXPECT_EQ(Str(dlg.ignoreButton()->text()), c.ignore);
      EXPECT_EQ(dlg.titleLabel()->geometry(), QRect(20, 110, 768, 100));
      EXPECT_EQ(dlg.yesButton()->geometry(), QRect(c.buttonX, 320, c.buttonW, 75));
      EXPECT_FALSE(dlg.currentMacLabel()->isVisible());
      EXPECT_EQ(Str(dlg.currentMacLabel()->text()), "02:11:22:33:44:55");
      QTest::mousePress(dlg.yesButton(), Qt::LeftButton);
      EXPECT_EQ(ReadText(kList), "<missing>");
      EXPECT_EQ(Str(dlg.messageLabel()->text()), c.deletedResult);
      EXPECT_EQ(dlg.messageLabel()->styleSheet().indexOf(QLatin1String(kRed)) != -1, c.deletedRed);
      EXPECT_EQ(finished.count(), c.emits ? 1 : 0);
    }
    WriteText(kList, "02:00:00:00:00:07\n");
    {
      DialogUpdateMAC_English dlg(nullptr, QString::fromLatin1(kStick));
      QSignalSpy closed(&dlg, SIGNAL(closeSetupMAC()));
      dlg.setLayout(0, 0, 1920, 1080);
      dlg.show();
      dlg.messageLabel()->clear();
      QTest::mousePress(dlg.ignoreButton(), Qt::LeftButton);
      EXPECT_EQ(Str(dlg.messageLabel()->text()), c.ignoreResult);
      EXPECT_EQ(closed.count(), c.emits ? 1 : 0);
      EXPECT_FALSE(dlg.yesButton()->isEnabled());
      EXPECT_EQ(ReadText(kList), "02:00:00:00:00:07\n");
    }
    ::unlink(kList);
    {
      DialogUpdateMAC_English dlg(nullptr, QString::fromLatin1(kStick));
      dlg.setLayout(0, 0, 1920, 1080);
      EXPECT_EQ(Str(dlg.messageLabel()->text()), c.err01);
      EXPECT_FALSE(dlg.yesButton()->isEnabled());
      EXPECT_EQ(dlg.ignoreButton()->isEnabled(), !c.ignoreDisabledOnError);
    }
  }
}

TEST(VerifyDialog, ShowsTheAddressTheClockAndTheClosingText) {
  FakeHost host;
  DialogVerifyMAC dlg(nullptr, QStringLiteral("02:11:22:33:44:55"));
  dlg.setLayout(0, 0, 1920, 1080);
  EXPECT_EQ(Str(dlg.macLabel()->text()), "02:11:22:33:44:55");
  EXPECT_TRUE(dlg.timeLabel()->text().isEmpty());
  EXPECT_EQ(Str(dlg.finishLabel()->text()), "測試完成，請關閉電源 !");
  EXPECT_EQ(dlg.timeLabel()->geometry(), QRect(20, 130, 1456, 60));
  dlg.onTimerCount();
  EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d{4}/\\d{2}/\\d{2}  \\d{2}:\\d{2}:\\d{2}$"))
                  .match(dlg.timeLabel()->text())
                  .hasMatch())
      << Str(dlg.timeLabel()->text());
}

}  // namespace
