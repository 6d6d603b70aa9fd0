// The camera search against a queue peer on the real SysV queue
// ftok("/tmp", 2345), in the sandbox's own IPC namespace: the peer is
// started the way the search program is, through the process layer. The
// progress count is driven through its tick slot (no 31-second wait).

#include <gtest/gtest.h>
#include <sys/ipc.h>
#include <sys/msg.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <algorithm>
#include <cstring>
#include <functional>

#include "camera/CameraSearch.h"
#include "core/MachineProperties.h"

namespace {

bool Spin(const std::function<bool()>& pred, int timeout_ms = 10000) {
  QElapsedTimer t;
  t.start();
  while (!pred()) {
    if (t.elapsed() > timeout_ms) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  return true;
}

void Settle(int ms) {
  QElapsedTimer t;
  t.start();
  while (t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

QStringList Peer(const QStringList& actions) { return QStringList{QStringLiteral(SEARCH_PEER)} + actions; }

// What a search showed: the order of its events and the merges.
struct Watch {
  QStringList events;
  QStringList merged;  // the addresses in searchList at each merge

  explicit Watch(CameraSearchSession* s) {
    QObject::connect(s, &CameraSearchSession::coverShown, [this] { events << "cover"; });
    QObject::connect(s, &CameraSearchSession::progressShown, [this] { events << "progress"; });
    QObject::connect(s, &CameraSearchSession::progressHidden, [this] { events << "progress hidden"; });
    QObject::connect(s, &CameraSearchSession::searchOver, [this] { events << "over"; });
    s->setMergeHandler([this, s] {
      QStringList ips;
      for (const _SEL_EXTRA_NODE_& n : s->searchList) ips << QString::fromLatin1(n.node.connect.ip);
      merged << ips.join(',');
      events << "merge";
    });
  }
};

class CameraSearchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Machine = MachineProperties();
    Machine.stream_mode = 2;
    Machine.loop_time = 17;
  }
  void TearDown() override {
    int qid = msgget(ftok("/tmp", CAMERA_SEARCH_QUEUE_ID), 0);
    if (qid >= 0) msgctl(qid, IPC_RMID, nullptr);
  }
};

TEST_F(CameraSearchTest, QueueIsCreatedWithTheBoxKeyAndMode) {
  int qid = Init_Msg_Queue(CAMERA_SEARCH_QUEUE_ID);
  ASSERT_GE(qid, 0);
  msqid_ds ds;
  ASSERT_EQ(msgctl(qid, IPC_STAT, &ds), 0);
  EXPECT_EQ(ds.msg_perm.mode & 0777, 0660u);
  EXPECT_EQ(ds.msg_perm.__key, ftok("/tmp", 2345));
  EXPECT_EQ(Init_Msg_Queue(CAMERA_SEARCH_QUEUE_ID), qid);
}

TEST_F(CameraSearchTest, ThreeCamerasAndTheEndCodeMergeOnTheSecondNotice) {
  CameraSearchSession search;
  Watch w(&search);
  search.setProgram(Peer({"rec:10.0.0.1", "rec:10.0.0.2", "rec:10.0.0.3", "end"}));
  search.excuteCameraSearch();
  EXPECT_TRUE(search.searching);
  ASSERT_TRUE(Spin([&] { return w.events.contains("over"); }));
  EXPECT_EQ(w.events, (QStringList{"cover", "progress", "progress hidden", "merge", "over"}));
  EXPECT_EQ(w.merged, QStringList{"10.0.0.1,10.0.0.2,10.0.0.3"});
  EXPECT_FALSE(search.searching);
  EXPECT_FALSE(search.progress()->isActive());
  ASSERT_EQ(search.searchList.size(), 3);
  for (const _SEL_EXTRA_NODE_& n : search.searchList) {
    SCOPED_TRACE(n.node.connect.ip);
    // The configured values, whatever the record holds at 504-515.
    EXPECT_EQ(n.node.connect.stream_mode, 2u);
    EXPECT_EQ(n.node.connect.loop_time, 17u);
    EXPECT_EQ(n.node.connect.window, 0);
    EXPECT_EQ(n.node.camera.stream_mode, 0x7F7F7F7F);
    EXPECT_EQ(n.node.connect.port, 80u);
    EXPECT_EQ(n.node.connect.protocol, 3u);  // ONVIF in the viewer's coding
    EXPECT_EQ(QString::fromLatin1(n.node.connect.name), QString(QStringLiteral("cam-") + QString::fromLatin1(n.node.connect.ip)));
    const auto* extra = reinterpret_cast<const uint8_t*>(&n.extra);
    EXPECT_TRUE(std::all_of(extra, extra + sizeof n.extra, [](uint8_t b) { return b == 0; }));
  }
  // Nothing further arrives, and no second merge.
  Settle(100);
  EXPECT_EQ(w.merged.size(), 1);
  ASSERT_TRUE(search.thread()->wait(10000));
}

struct QueueCase {
  const char* name;
  QStringList actions;
  QString merged;
};

TEST_F(CameraSearchTest, MessageTable) {
  const std::vector<QueueCase> cases = {
      {"end code carrying a camera adds nothing", {"rec:10.0.0.1", "endrec:10.0.0.9"}, "10.0.0.1"},
      {"duplicates are kept", {"rec:10.0.0.5", "rec:10.0.0.5", "rec:10.0.0.6", "end"},
       "10.0.0.5,10.0.0.5,10.0.0.6"},
      {"short message dropped", {"short", "rec:10.0.0.7", "end"}, "10.0.0.7"},
      {"no camera", {"end"}, ""},
  };
  for (const QueueCase& c : cases) {
    SCOPED_TRACE(c.name);
    CameraSearchSession search;
    Watch w(&search);
    search.setProgram(Peer(c.actions));
    search.excuteCameraSearch();
    ASSERT_TRUE(Spin([&] { return w.events.contains("over"); }));
    EXPECT_EQ(w.merged, QStringList{c.merged});
  }
}

TEST_F(CameraSearchTest, ProgressCountsOneToFourThenZeroAndTimesOutAtTheThirtyFirstTick) {
  SearchProgressTimer p;
  QList<int> values;
  int timeouts = 0;
  QObject::connect(&p, &SearchProgressTimer::valueChanged, [&](int v) { values << v; });
  QObject::connect(&p, &SearchProgressTimer::timeOut, [&] { ++timeouts; });
  p.setWaitTime(30);
  EXPECT_TRUE(p.isActive());
  for (int i = 0; i < 30; ++i) p.tick();
  EXPECT_EQ(timeouts, 0);
  EXPECT_EQ(values.mid(0, 12), (QList<int>{0, 1, 2, 3, 4, 0, 1, 2, 3, 4, 0, 1}));
  p.tick();
  EXPECT_EQ(timeouts, 1);
  EXPECT_FALSE(p.isActive());
  p.setWaitTime(5);  // the count starts again; the limit stays 31
  for (int i = 0; i < 30; ++i) p.tick();
  EXPECT_EQ(timeouts, 1);
}

// A silent program: the time-out merges what there is (nothing), the stop
// request ends the waiting thread, and a message that comes late crashes
// nothing and does not leak into the next search.
TEST_F(CameraSearchTest, SilentProgramTimesOutAndALateMessageIsHarmless) {
  CameraSearchSession search;
  Watch w(&search);
  search.setProgram(Peer({}));
  search.excuteCameraSearch();
  search.progress()->stop();  // the test drives the ticks
  for (int i = 0; i < SearchProgressTimer::kTicks && search.progressVisible(); ++i) search.progress()->tick();
  EXPECT_EQ(w.events, (QStringList{"cover", "progress", "progress hidden", "merge", "over"}));
  EXPECT_EQ(w.merged, QStringList{""});
  EXPECT_FALSE(search.searching);
  ASSERT_TRUE(search.thread()->wait(10000)) << "the stop request did not end the thread";

  // Late: a camera after the time-out, and the end notices of the stopped thread.
  ASSERT_EQ(QProcess::execute(QStringLiteral(SEARCH_PEER), {"rec:10.0.0.66"}), 0);
  Settle(200);
  EXPECT_EQ(w.merged.size(), 1);
  EXPECT_TRUE(search.searchList.isEmpty());

  // The next search sees only its own program's camera.
  w.events.clear();
  w.merged.clear();
  search.setProgram(Peer({"rec:10.0.0.2", "end"}));
  search.excuteCameraSearch();
  ASSERT_TRUE(Spin([&] { return w.events.contains("over"); }));
  EXPECT_EQ(w.merged, QStringList{"10.0.0.2"});
}

// A camera that arrives while the time-out merges: it is either in the merge
// or dropped, never appended afterwards (run many times under the sanitizers).
TEST_F(CameraSearchTest, CamerasRacingTheTimeOutAreNeverAppendedAfterTheMerge) {
  CameraSearchSession search;
  Watch w(&search);
  search.thread()->setPollIntervals(1, 20);
  for (int round = 0; round < 5; ++round) {
    SCOPED_TRACE(round);
    w.merged.clear();
    search.setProgram(Peer({"rec:10.0.1.1", "rec:10.0.1.2", "rec:10.0.1.3", "rec:10.0.1.4"}));
    search.excuteCameraSearch();
    search.progress()->stop();
    for (int i = 0; i < SearchProgressTimer::kTicks && search.progressVisible(); ++i) search.progress()->tick();
    ASSERT_EQ(w.merged.size(), 1);
    const int atMerge = search.searchList.size();
    Settle(100);
    EXPECT_EQ(search.searchList.size(), atMerge);
  }
}

TEST_F(CameraSearchTest, MissingProgramOnlyRunsIntoTheTimeOut) {
  CameraSearchSession search;
  Watch w(&search);
  search.setProgram({QStringLiteral("/opt/box/bin/no-such-search")});
  search.excuteCameraSearch();
  search.progress()->stop();
  for (int i = 0; i < SearchProgressTimer::kTicks; ++i) search.progress()->tick();
  EXPECT_EQ(w.merged, QStringList{""});
  EXPECT_TRUE(search.thread()->wait(10000));
}

#ifdef WSD_RESPONDER
// The search program of the box image, started through the process layer,
// finds the responder on the other end of eth0.
TEST_F(CameraSearchTest, BoxSearchProgramFindsTheCameraOnTheNetwork) {
  for (const char* path : {"/proc/sys/net/ipv4/conf/peer0/accept_local", "/proc/sys/net/ipv4/conf/eth0/accept_local"}) {
    QFile f(QString::fromLatin1(path));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path;
    f.write("1");
  }
  for (const char* path : {"/proc/sys/net/ipv4/conf/peer0/rp_filter", "/proc/sys/net/ipv4/conf/eth0/rp_filter",
                           "/proc/sys/net/ipv4/conf/all/rp_filter"}) {
    QFile f(QString::fromLatin1(path));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path;
    f.write("0");
  }
  QFile::remove(QStringLiteral("/tmp/wsd.ready"));
  QProcess responder;
  responder.start(QStringLiteral(WSD_RESPONDER), {"-i", "peer0", "-l", "/tmp/wsd.log", "-r", "/tmp/wsd.ready",
                                                  "match:10.77.0.1:Gate"});
  ASSERT_TRUE(Spin([] { return QFile::exists(QStringLiteral("/tmp/wsd.ready")); }));

  CameraSearchSession search;
  Watch w(&search);
  // The program's own window: a sanitized responder beside busy cores may
  // answer after half a second.
  search.setProgram({QString::fromLatin1(kCameraSearchProgram), "-w", "3000"});
  search.excuteCameraSearch();
  ASSERT_TRUE(Spin([&] { return w.events.contains("over"); }, 20000));
  EXPECT_EQ(w.merged, QStringList{"10.77.0.1"});
  ASSERT_EQ(search.searchList.size(), 1);
  EXPECT_STREQ(search.searchList[0].node.connect.name, "Gate");
  EXPECT_EQ(search.searchList[0].node.connect.protocol, 3u);
  EXPECT_EQ(search.searchList[0].node.connect.stream_mode, 2u);
  responder.terminate();
  responder.waitForFinished(5000);
}
#endif

}  // namespace
