// MAC programming: the list rules, the three programs' wording and the
// programming flow with bootenv's answers, on a stick folder of the test.
#include <gtest/gtest.h>
#include <sys/mount.h>

#include <cctype>
#include <functional>

#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

#include "DialogUpdateMAC.h"
#include "MacList.h"
#include "iotest_fixture.h"

namespace {

using iotest::DialogUpdateMAC;
using iotest::DialogUpdateMAC_English;
using iotest::DialogVerifyMAC;
using iotest::Program;
using iotest_test::FakeHost;
using iotest_test::Medium;
using iotest_test::ReadText;
using iotest_test::WriteText;

// The dialogs take the stick folder with its final slash. kList is the list's path in that same
// folder and the fixture mounts its tmpfs there, so the three paths must change together.
const char kStick[] = "/mnt/USB1/";
const char kList[] = "/mnt/USB1/MACList.txt";
// Searched for as a substring of a label's style sheet, so the spelling, the blank and the upper
// case must match what the dialogs set. An indexOf result of -1 means the text is not red.
const char kRed[] = "color: #FF0000";

// toStdString gives UTF-8, so the Chinese wording compares byte for byte with the literals here,
// and a failed check prints a plain string.
std::string Str(const QString& s) { return s.toStdString(); }

// The status follows the first entry alone: a blank second line still reads as Ok, a blank first
// line is Invalid. Later entries are returned as they stand, unjudged.
TEST(MacList, ReadsEntriesAndJudgesTheFirst) {
  struct Case {
    const char* name;
    const char* text;  // null: no file
    iotest::MacListRead::Status status;
    std::vector<std::string> entries;
  };
  // CRLF, LF and a bare CR each end one line, and a final line end adds no entry. In "mixed line
  // ends" the part "02\r\r\n" is the end of the second entry, then an empty entry closed by CRLF,
  // which gives four entries. An empty file has no entry and is Empty, while a lone "\n" has one
  // empty entry and is Invalid.
  const std::vector<Case> cases = {
      {"three lines", "02:00:00:00:00:01\n02:00:00:00:00:02\n02:00:00:00:00:03\n", iotest::MacListRead::Ok,
       {"02:00:00:00:00:01", "02:00:00:00:00:02", "02:00:00:00:00:03"}},
      {"no final line end", "02:00:00:00:00:01", iotest::MacListRead::Ok, {"02:00:00:00:00:01"}},
      {"CRLF", "02:00:00:00:00:01\r\n0a:bb:cc:dd:ee:ff\r\n", iotest::MacListRead::Ok,
       {"02:00:00:00:00:01", "0a:bb:cc:dd:ee:ff"}},
      {"blank line kept", "02:00:00:00:00:01\n\n02:00:00:00:00:03\n", iotest::MacListRead::Ok,
       {"02:00:00:00:00:01", "", "02:00:00:00:00:03"}},
      // Blanks around the first entry are no part of the address bootenv
      // is given; the entries themselves keep them.
      {"leading blank", " 02:00:00:00:00:01\n", iotest::MacListRead::Ok, {" 02:00:00:00:00:01"}},
      {"trailing blank", "02:00:00:00:00:01 \n02:00:00:00:00:02\n", iotest::MacListRead::Ok,
       {"02:00:00:00:00:01 ", "02:00:00:00:00:02"}},
      {"trailing tab and CRLF", "02:00:00:00:00:01\t\r\n", iotest::MacListRead::Ok, {"02:00:00:00:00:01\t"}},
      {"bare CR", "02:00:00:00:00:01\r02:00:00:00:00:02\r02:00:00:00:00:03\r", iotest::MacListRead::Ok,
       {"02:00:00:00:00:01", "02:00:00:00:00:02", "02:00:00:00:00:03"}},
      {"bare CR, no final line end", "02:00:00:00:00:01\r02:00:00:00:00:02", iotest::MacListRead::Ok,
       {"02:00:00:00:00:01", "02:00:00:00:00:02"}},
      {"mixed line ends", "02:00:00:00:00:01\r\n02:00:00:00:00:02\r\r\n02:00:00:00:00:03\n",
       iotest::MacListRead::Ok, {"02:00:00:00:00:01", "02:00:00:00:00:02", "", "02:00:00:00:00:03"}},
      {"second word", "02:00:00:00:00:01 x\n", iotest::MacListRead::Invalid, {"02:00:00:00:00:01 x"}},
      {"tab then word", "02:00:00:00:00:01\tbootcmd\n", iotest::MacListRead::Invalid,
       {"02:00:00:00:00:01\tbootcmd"}},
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
    // The file of the case before is removed first, so a null text really means that no file is
    // there.
    if (c.text) WriteText("/tmp/list.txt", c.text);
    const iotest::MacListRead r = iotest::ReadMacList(QStringLiteral("/tmp/list.txt"));
    EXPECT_EQ(r.status, c.status);
    std::vector<std::string> got;
    // Converted entry by entry so that the whole list, its order and any blanks inside the entries
    // are compared at once.
    for (const QString& e : r.entries) got.push_back(Str(e));
    EXPECT_EQ(got, c.entries);
    // What goes to bootenv: the first entry without the blanks around it.
    EXPECT_EQ(Str(r.address), r.status == iotest::MacListRead::Ok ? Str(r.entries.first().trimmed()) : "");
  }
}

TEST(MacList, DatesAndPrintedAddresses) {
  // A date passes only as four, two and two digits with slashes, with nothing after it, and only
  // if the calendar has it: 2024/02/29 is a leap day, 2023/02/29 does not exist.
  const std::vector<std::pair<const char*, bool>> dates = {
      {"2019/05/20", true},  {"2024/02/29", true},   {"2023/02/29", false}, {"2019/5/20", false},
      {"2019-05-20", false}, {"2019/05/20 ", false}, {"2019/05/20;x", false}, {"", false},
      {"2019/13/01", false}, {"20190520", false},
  };
  for (const auto& d : dates) EXPECT_EQ(iotest::IsFactoryDate(QString::fromUtf8(d.first)), d.second) << d.first;

}

// Every way the tool may print the same address is that address; another
// address, another variable or no address is not.
TEST(MacList, PrintedAddressInEveryFormTheToolMayUse) {
  // The one form expected back: upper case, colons, two digits per group. Most rows feed lower
  // case or another layout, so they also check the conversion.
  const char kSame[] = "02:11:22:33:4A:5B";
  // An empty expected string means that no address was found. A short group is padded, so
  // "2:11:..." gives 02, and twelve digits without separators are accepted, but the thirteen of
  // "0211223344a5b" are not. Five or seven groups, mixed separators, unequal quotes, a trailing
  // word or another variable's name each give no address.
  const std::vector<std::pair<const char*, const char*>> outputs = {
      {"ethaddr=02:11:22:33:4a:5b\n", kSame},
      {"ethaddr=02:11:22:33:4A:5B\n", kSame},
      {"02:11:22:33:4a:5b\n", kSame},
      {"bootenv: reading\nethaddr = 02:11:22:33:4a:5b\n", kSame},
      {"ethaddr: 02:11:22:33:4a:5b\n", kSame},
      {"ethaddr:02:11:22:33:4a:5b\n", kSame},
      {"ethaddr 02:11:22:33:4a:5b\n", kSame},
      {"ethaddr\t02:11:22:33:4a:5b\n", kSame},
      {"ethaddr=\"02:11:22:33:4a:5b\"\n", kSame},
      {"ethaddr='02:11:22:33:4a:5b'\n", kSame},
      {"ethaddr: \"02:11:22:33:4A:5B\"\r\n", kSame},
      {"\"02:11:22:33:4a:5b\"\n", kSame},
      {"ethaddr=02-11-22-33-4a-5b\n", kSame},
      {"02-11-22-33-4A-5B", kSame},
      {"ethaddr=2:11:22:33:4a:5b\n", kSame},
      {"ethaddr=0211223344a5b\n", ""},
      {"ethaddr=021122334a5b\n", kSame},
      {"  ethaddr=02:11:22:33:4a:5b  \r\n", kSame},
      {"\r\nethaddr=02:11:22:33:4a:5b\r", kSame},
      {"ipaddr=10.0.0.2\nethaddr=02:11:22:33:4a:5b\n", kSame},
      {"ipaddr=02:11:22:33:44:55\n", ""},
      {"eth1addr=02:11:22:33:44:55\n", ""},
      {"ethaddr=02:11:22:33:44\n", ""},
      {"ethaddr=02:11:22:33:44:55:66\n", ""},
      {"ethaddr=02:11-22:33:44:55\n", ""},
      {"ethaddr=\"02:11:22:33:44:55'\n", ""},
      {"ethaddr=02:11:22:33:44:55 x\n", ""},
      {"ethaddr=\n", ""},
      {"## Error: \"ethaddr\" not defined\n", ""},
      {"", ""},
  };
  for (const auto& o : outputs) {
    EXPECT_EQ(Str(iotest::PrintedAddress(QString::fromUtf8(o.first))), o.second) << o.first;
  }
  // Case and separator do not count in the comparison, but a single differing digit does.
  EXPECT_TRUE(iotest::SameAddress(QStringLiteral("02-11-22-33-4a-5b"), QStringLiteral("02:11:22:33:4A:5B")));
  EXPECT_FALSE(iotest::SameAddress(QStringLiteral("02:11:22:33:4a:5c"), QStringLiteral("02:11:22:33:4A:5B")));
  // Two empty strings are not the same address; otherwise an answer without an address could pass
  // as a match for an address that is itself missing.
  EXPECT_FALSE(iotest::SameAddress(QString(), QString()));
}

// The wording expected from DialogUpdateMAC for one program.
struct Words {
  Program program;
  const char* title;
  const char* yes;
  const char* ignore;
  // Shown while the dialog waits; the result text replaces it afterwards.
  const char* progress;
  // The result when entries remain in the list.
  const char* kept;
  // The result when the last entry was used and the list file is gone.
  const char* deleted;
  // Whether the text for the deleted list is shown in red.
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

// Gives each test its own host and its own empty tmpfs as the stick. Within one test both are
// shared by all cases, so the loops must reset whatever a case leaves behind: recorded commands,
// waits, stored variables and the list file.
class MacDialogTest : public ::testing::Test {
 protected:
  // Without the mount the lists would land in an ordinary folder and the read-only remount could
  // not work. A fatal failure here makes gtest skip the test body.
  void SetUp() override { ASSERT_TRUE(stick.ok()); }
  FakeHost host;
  Medium stick{"/mnt/USB1"};
};

// Runs every list case under each of the three programs: the state of the opened dialog first,
// then either the refusal with a disabled Yes or the full programming path.
TEST_F(MacDialogTest, WordingLayoutAndListCasesOfEveryProgram) {
  struct ListCase {
    const char* name;
    const char* text;       // null: no file
    const char* after;      // the file after Yes; null: deleted; "" with yes disabled: unchanged
    bool yesEnabled;
    // The address without the blanks around it, as shown and as given to bootenv; null where Yes
    // stays disabled.
    const char* programmed;
    const char* error;
  };
  // Programming removes the first entry and writes the rest back with "\n" line ends, whatever the
  // file had before: the CRLF and bare CR lists come back with plain "\n". The remaining entries
  // keep their own blanks, and a blank second line becomes the new first line.
  const std::vector<ListCase> lists = {
      {"three lines", "02:00:00:00:00:01\n02:00:00:00:00:02\n02:00:00:00:00:03\n",
       "02:00:00:00:00:02\n02:00:00:00:00:03\n", true, "02:00:00:00:00:01", nullptr},
      {"CRLF", "02:00:00:00:00:01\r\n02:00:00:00:00:02\r\n", "02:00:00:00:00:02\n", true, "02:00:00:00:00:01",
       nullptr},
      {"blank line", "0a:00:00:00:00:01\n\n02:00:00:00:00:03\n", "\n02:00:00:00:00:03\n", true,
       "0a:00:00:00:00:01", nullptr},
      {"one line", "02:00:00:00:00:09\n", nullptr, true, "02:00:00:00:00:09", nullptr},
      {"trailing blank", "02:00:00:00:00:01 \n02:00:00:00:00:02\n", "02:00:00:00:00:02\n", true,
       "02:00:00:00:00:01", nullptr},
      {"leading blank", " 02:00:00:00:00:01\n 02:00:00:00:00:02\n", " 02:00:00:00:00:02\n", true,
       "02:00:00:00:00:01", nullptr},
      {"bare CR", "02:00:00:00:00:01\r02:00:00:00:00:02\r02:00:00:00:00:03\r",
       "02:00:00:00:00:02\n02:00:00:00:00:03\n", true, "02:00:00:00:00:01", nullptr},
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
      const iotest::IoTestContext ctx = host.For(w.program);
      // The runner's record grows over all cases. Counting from this mark leaves only the commands
      // this dialog causes.
      const size_t mark = host.programs.Lines().size();
      host.waits.clear();
      // An address stored by the case before could otherwise satisfy the read-back, since several
      // lists begin with the same one.
      host.programs.bootenv.clear();
      ::unlink(kList);
      if (c.text) WriteText(kList, c.text);

      DialogUpdateMAC dlg(nullptr, ctx, QString::fromLatin1(kStick));
      // The two finishSetupMAC signals differ only in their argument, so each signature needs its
      // own spy; the checks below tell which one a program sends.
      QSignalSpy finished(&dlg, SIGNAL(finishSetupMAC()));
      QSignalSpy finishedWith(&dlg, SIGNAL(finishSetupMAC(QString)));
      QSignalSpy closed(&dlg, SIGNAL(closeSetupMAC()));
      dlg.setLayout(0, 0, 1920, 1080);
      dlg.show();
      EXPECT_EQ(Str(dlg.titleLabel()->text()), w.title);
      EXPECT_EQ(Str(dlg.yesButton()->text()), w.yes);
      EXPECT_EQ(Str(dlg.ignoreButton()->text()), w.ignore);
      // For a 1920x1080 screen the frame begins at a tenth of the width (192) and a quarter of the
      // height (270), and takes 80% by 50%, which is 1536x540. The children are placed relative to
      // the frame: the address label ends at its right edge (788 + 748 = 1536), and the buttons
      // are half its width and centred (384 + 768 + 384).
      EXPECT_EQ(dlg.frame()->geometry(), QRect(192, 270, 1536, 540));
      EXPECT_EQ(dlg.macLabel()->geometry(), QRect(788, 80, 748, 100));
      EXPECT_EQ(dlg.yesButton()->geometry(), QRect(384, 320, 768, 75));
      EXPECT_EQ(dlg.ignoreButton()->geometry(), QRect(384, 425, 768, 75));
      EXPECT_EQ(dlg.yesButton()->isEnabled(), c.yesEnabled);
      EXPECT_TRUE(dlg.ignoreButton()->isEnabled());

      if (!c.yesEnabled) {
        EXPECT_EQ(Str(dlg.messageLabel()->text()), c.error);
        EXPECT_NE(dlg.messageLabel()->styleSheet().indexOf(QLatin1String(kRed)), -1);
        // A missing or empty file has no entry to show, so the label keeps its placeholder. The
        // other refused lists do have a first entry and are not checked here.
        if (!c.text || !*c.text) {

          EXPECT_EQ(Str(dlg.macLabel()->text()), "--:--:--:--:--:--");
        }
        // A press on the disabled Yes must neither run bootenv nor touch the list.
        QTest::mousePress(dlg.yesButton(), Qt::LeftButton);
        EXPECT_TRUE(host.programs.LinesOf("bootenv", mark).empty());
        if (c.text) {

          EXPECT_EQ(ReadText(kList), c.text);
        }
        // The operator can still leave.
        QTest::mousePress(dlg.ignoreButton(), Qt::LeftButton);
        // Ignore reports closing once and then disables itself, so it cannot report twice.
        EXPECT_EQ(closed.count(), 1);
        EXPECT_FALSE(dlg.ignoreButton()->isEnabled());
        continue;
      }
      EXPECT_EQ(Str(dlg.macLabel()->text()), c.programmed);
      std::string progressSeen;
      // The progress text is overwritten before mousePress returns, so it has to be read from
      // inside the wait. With several waits the last one counts, which shows that the result
      // appears only after the final wait.
      host.onWait = [&] { progressSeen = Str(dlg.messageLabel()->text()); };
      QTest::mousePress(dlg.yesButton(), Qt::LeftButton);
      // The hook refers to progressSeen and dlg, which end with this iteration while the host
      // lives on.
      host.onWait = nullptr;
      EXPECT_EQ(progressSeen, w.progress);
      // The exact sequence matters: one store, then one read-back of the same variable, with
      // nothing else sent to bootenv.
      EXPECT_EQ(host.programs.LinesOf("bootenv", mark),
                (std::vector<std::string>{"bootenv -s ethaddr " + std::string(c.programmed), "bootenv -p ethaddr"}));
      // back() on an empty vector is undefined, hence the fatal check.
      ASSERT_FALSE(host.waits.empty());
      // The last wait is three seconds. IoTestSingle waits without running the event loop, the
      // other two programs keep handling events meanwhile.
      EXPECT_EQ(host.waits.back(), std::make_pair(3000, w.program != Program::IoTestSingle));
      if (c.after) {
        EXPECT_EQ(ReadText(kList), c.after);
        EXPECT_EQ(Str(dlg.messageLabel()->text()), w.kept);
      } else {
        // ReadText gives this marker when the file cannot be opened, so a deleted list is told
        // apart from one that was merely emptied.
        EXPECT_EQ(ReadText(kList), "<missing>");
        EXPECT_EQ(Str(dlg.messageLabel()->text()), w.deleted);
        EXPECT_EQ(dlg.messageLabel()->styleSheet().indexOf(QLatin1String(kRed)) != -1, w.deletedRed);
      }
      EXPECT_FALSE(dlg.yesButton()->isEnabled());
      EXPECT_FALSE(dlg.ignoreButton()->isEnabled());
      // IoTestSingle passes the programmed address on with its signal; the other programs send the
      // signal without an argument. Exactly one of the two must come, once.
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
      // Still the two commands of the first press, counted from the same mark.
      EXPECT_EQ(host.programs.LinesOf("bootenv", mark).size(), 2u);
    }
  }
}

// The address is taken only when bootenv took it and the list was committed;
// otherwise an error, no signal, and the list keeps its first entry for the
// next try.
TEST_F(MacDialogTest, FailedProgrammingKeepsTheListAndSaysSo) {
  struct Case {
    const char* name;
    // The exit status of "bootenv -s". The fake stores the value even when this is not 0, so in
    // the first case the read-back would match and the status alone must cause the failure.
    int setRc;
    // The opposite case: the store reports success but nothing is kept, so only the read-back can
    // notice.
    bool forgets;
    bool readOnlyStick;
    const char* text;
  };
  // In the two read-only cases bootenv already holds the address when updating the list fails.
  // That must still count as a failure. Two entries need a rewrite of the file and a single entry
  // needs its removal, so both ways are covered.
  const std::vector<Case> cases = {
      {"bootenv -s fails", 1, false, false, "02:00:00:00:00:01\n02:00:00:00:00:02\n"},
      {"bootenv keeps nothing", 0, true, false, "02:00:00:00:00:01\n02:00:00:00:00:02\n"},
      {"list cannot be rewritten", 0, false, true, "02:00:00:00:00:01\n02:00:00:00:00:02\n"},
      {"last entry cannot be removed", 0, false, true, "02:00:00:00:00:01\n"},
  };
  for (Program p : {Program::IoTest, Program::IoTestSingle}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(iotest::Variant(p).name) + ": " + c.name);
      const iotest::IoTestContext ctx = host.For(p);
      host.programs.bootenv.clear();
      host.programs.bootenvSetRc = c.setRc;
      host.programs.bootenvForgets = c.forgets;
      // Written while the stick is still writable; the remount below comes after it for that
      // reason.
      WriteText(kList, c.text);
      if (c.readOnlyStick) {
        // A remount changes the flags of the mounted tmpfs and keeps its files, so the list just
        // written stays readable. Source and type are ignored for a remount, hence the nulls.
        ASSERT_EQ(::mount(nullptr, "/mnt/USB1", nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0);
      }
      {
        // The inner scope ends the dialog before the stick is made writable again, so the error
        // and the unchanged list are judged under the failing condition.
        DialogUpdateMAC dlg(nullptr, ctx, QString::fromLatin1(kStick));
        QSignalSpy finished(&dlg, SIGNAL(finishSetupMAC()));
        QSignalSpy finishedWith(&dlg, SIGNAL(finishSetupMAC(QString)));
        dlg.setLayout(0, 0, 1920, 1080);
        dlg.show();
        QTest::mousePress(dlg.yesButton(), Qt::LeftButton);
        EXPECT_EQ(Str(dlg.messageLabel()->text()), "[ERR 03] 錯誤！ MAC Address 更新失敗，請稍後");
        EXPECT_NE(dlg.messageLabel()->styleSheet().indexOf(QLatin1String(kRed)), -1);
        // The two programs report success through different signals; the sum covers both.
        EXPECT_EQ(finished.count() + finishedWith.count(), 0);
        EXPECT_EQ(ReadText(kList), c.text);
      }
      if (c.readOnlyStick) {
        // Needed for the next case, whose list could not be written to a read-only stick.
        ASSERT_EQ(::mount(nullptr, "/mnt/USB1", nullptr, MS_REMOUNT, nullptr), 0);
      }
    }
  }
  host.programs.bootenvSetRc = 0;
  host.programs.bootenvForgets = false;
}

// bootenv may print the address it holds in any of its forms: a good write
// is a success whatever the form, any other answer is ERR 03 as before.
TEST_F(MacDialogTest, ProgrammingJudgesTheAddressNotTheWayItIsPrinted) {
  struct Case {
    const char* name;
    std::function<std::string(const std::string&)> prints;  // from the value bootenv holds
    bool ok;
  };
  // Takes a copy and returns it changed, so the value the fake holds stays as it was stored.
  auto dashes = [](std::string v) {
    for (char& c : v) c = c == ':' ? '-' : c;
    return v;
  };
  auto lower = [](std::string v) {
    // tolower is undefined for negative values other than EOF, which a plain char may hold, so the
    // cast comes first.
    for (char& c : v) c = char(std::tolower(static_cast<unsigned char>(c)));
    return v;
  };
  // Each row turns the stored value into the tool's answer; for 02:4F:58:00:00:0A the "lower case"
  // row prints 02:4f:58:00:00:0a without a name. In "another variable" the address is right and
  // only the name is wrong, which must still fail. Some rows refer to dashes and lower, so those
  // two must be declared before the table.
  const std::vector<Case> cases = {
      {"name=value", [](const std::string& v) { return "ethaddr=" + v + "\n"; }, true},
      {"name: value", [](const std::string& v) { return "ethaddr: " + v + "\n"; }, true},
      {"quoted", [](const std::string& v) { return "ethaddr=\"" + v + "\"\n"; }, true},
      {"single quotes, CRLF", [](const std::string& v) { return "ethaddr = '" + v + "'\r\n"; }, true},
      {"dashes", [&](const std::string& v) { return "ethaddr=" + dashes(v) + "\n"; }, true},
      {"lower case", [&](const std::string& v) { return lower(v) + "\n"; }, true},
      {"after a banner", [](const std::string& v) { return "Reading the environment\nethaddr=" + v + "\n"; }, true},
      {"another address", [](const std::string&) { return std::string("ethaddr=02:4F:58:00:00:99\n"); }, false},
      {"another variable", [](const std::string& v) { return "eth1addr=" + v + "\n"; }, false},
      {"nothing", [](const std::string&) { return std::string(); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    host.programs.bootenv.clear();
    // Adapts the row's function to the fake's hook, which also passes the variable's name.
    host.programs.bootenvPrints = [&](const std::string&, const std::string& value) { return c.prints(value); };
    // The letters are upper case so that the "lower case" row really differs from the list. With
    // two entries a success leaves the second one and shows the text for a kept list.
    const char* list = "02:4F:58:00:00:0A\n02:4F:58:00:00:0B\n";
    WriteText(kList, list);
    DialogUpdateMAC dlg(nullptr, host.For(), QString::fromLatin1(kStick));
    QSignalSpy finished(&dlg, SIGNAL(finishSetupMAC()));
    dlg.setLayout(0, 0, 1920, 1080);
    dlg.show();
    QTest::mousePress(dlg.yesButton(), Qt::LeftButton);
    if (c.ok) {
      EXPECT_EQ(Str(dlg.messageLabel()->text()), "MAC Address 更新完成，將進入系統！");
      EXPECT_EQ(finished.count(), 1);
      EXPECT_EQ(ReadText(kList), "02:4F:58:00:00:0B\n");
    } else {
      EXPECT_EQ(Str(dlg.messageLabel()->text()), "[ERR 03] 錯誤！ MAC Address 更新失敗，請稍後");
      EXPECT_EQ(finished.count(), 0);
      // After a refused answer the list is untouched, so the same address comes up again on the
      // next try.
      EXPECT_EQ(ReadText(kList), list);
    }
  }
  host.programs.bootenvPrints = nullptr;
}

// For each program three dialogs run in turn: Yes on a list with one entry, Ignore on a fresh
// list, and a missing list.
TEST_F(MacDialogTest, EnglishDialogOfIotestAndIotestMac) {
  struct Case {
    Program program;
    const char* title;
    const char* yes;
    const char* ignore;
    const char* deletedResult;
    bool deletedRed;
    // Whether the program sends its signals at all: finishSetupMAC after Yes and closeSetupMAC
    // after Ignore. IoTest sends neither and only tells the operator to shut down.
    bool emits;
    const char* ignoreResult;
    const char* err01;
    bool ignoreDisabledOnError;
    int buttonX, buttonW;
  };
  // The mix of languages is expected: IoTestMac has English buttons, but its text for a missing
  // list is the Chinese one. Its result for a deleted list is red although the finish signal is
  // sent.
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
    const iotest::IoTestContext ctx = host.For(c.program);
    // A single entry, so Yes uses up the list and the file must disappear.
    WriteText(kList, "02:00:00:00:00:07\n");
    {
      DialogUpdateMAC_English dlg(nullptr, ctx, QString::fromLatin1(kStick));
      QSignalSpy finished(&dlg, SIGNAL(finishSetupMAC()));
      dlg.setLayout(0, 0, 1920, 1080);
      dlg.show();
      EXPECT_EQ(Str(dlg.titleLabel()->text()), c.title);
      EXPECT_EQ(Str(dlg.yesButton()->text()), c.yes);
      EXPECT_EQ(Str(dlg.ignoreButton()->text()), c.ignore);
      EXPECT_EQ(dlg.titleLabel()->geometry(), QRect(20, 110, 768, 100));
      EXPECT_EQ(dlg.yesButton()->geometry(), QRect(c.buttonX, 320, c.buttonW, 75));
      // Checked after show(), so the label is hidden on its own account and not because its dialog
      // is. Its text is still filled in, with the address the host reports rather than the one
      // from the list.
      EXPECT_FALSE(dlg.currentMacLabel()->isVisible());
      EXPECT_EQ(Str(dlg.currentMacLabel()->text()), "02:11:22:33:44:55");
      QTest::mousePress(dlg.yesButton(), Qt::LeftButton);
      EXPECT_EQ(ReadText(kList), "<missing>");
      EXPECT_EQ(Str(dlg.messageLabel()->text()), c.deletedResult);
      EXPECT_EQ(dlg.messageLabel()->styleSheet().indexOf(QLatin1String(kRed)) != -1, c.deletedRed);
      EXPECT_EQ(finished.count(), c.emits ? 1 : 0);
    }
    // The dialog before deleted the list, so Ignore needs a new one.
    WriteText(kList, "02:00:00:00:00:07\n");
    {
      DialogUpdateMAC_English dlg(nullptr, ctx, QString::fromLatin1(kStick));
      QSignalSpy closed(&dlg, SIGNAL(closeSetupMAC()));
      dlg.setLayout(0, 0, 1920, 1080);
      dlg.show();
      // For IoTestMac the expected text after Ignore is empty. Clearing the label first shows that
      // Ignore writes nothing, whatever stood there before.
      dlg.messageLabel()->clear();
      QTest::mousePress(dlg.ignoreButton(), Qt::LeftButton);
      EXPECT_EQ(Str(dlg.messageLabel()->text()), c.ignoreResult);
      EXPECT_EQ(closed.count(), c.emits ? 1 : 0);
      // After a refusal the address can no longer be programmed from this dialog, and the list
      // keeps it.
      EXPECT_FALSE(dlg.yesButton()->isEnabled());
      EXPECT_EQ(ReadText(kList), "02:00:00:00:00:07\n");
    }
    ::unlink(kList);
    {
      // This dialog is never shown: the error text and the button states must be in place once
      // setLayout has run.
      DialogUpdateMAC_English dlg(nullptr, ctx, QString::fromLatin1(kStick));
      dlg.setLayout(0, 0, 1920, 1080);
      EXPECT_EQ(Str(dlg.messageLabel()->text()), c.err01);
      EXPECT_FALSE(dlg.yesButton()->isEnabled());
      // With no list IoTest disables both buttons, while IoTestMac leaves Ignore usable so that
      // the operator can go on.
      EXPECT_EQ(dlg.ignoreButton()->isEnabled(), !c.ignoreDisabledOnError);
    }
  }
}

TEST(VerifyDialog, ShowsTheAddressTheClockAndTheClosingText) {
  FakeHost host;
  DialogVerifyMAC dlg(nullptr, host.For(), QStringLiteral("02:11:22:33:44:55"));
  dlg.setLayout(0, 0, 1920, 1080);
  EXPECT_EQ(Str(dlg.macLabel()->text()), "02:11:22:33:44:55");
  // The clock stays empty until the first tick.
  EXPECT_TRUE(dlg.timeLabel()->text().isEmpty());
  EXPECT_EQ(Str(dlg.finishLabel()->text()), "測試完成，請關閉電源 !");
  EXPECT_EQ(dlg.timeLabel()->geometry(), QRect(20, 130, 1456, 60));
  // The fake host stretches every timer period to a day, so the tick is made by calling the slot
  // directly.
  dlg.onTimerCount();
  // Only the form is checked, not the value: date with slashes, two blanks, then the time with
  // colons, every field at full width.
  EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d{4}/\\d{2}/\\d{2}  \\d{2}:\\d{2}:\\d{2}$"))
                  .match(dlg.timeLabel()->text())
                  .hasMatch())
      << Str(dlg.timeLabel()->text());
}

}  // namespace
