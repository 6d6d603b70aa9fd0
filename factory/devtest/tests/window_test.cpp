// The main window: layout, the dispatch of hotplug events to mounts, copies,
// panels, pass flags and icons, and the event server's framing.

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <cstring>

#include "devtest/AudioPanels.h"
#include "devtest/HotplugIpcServer.h"
#include "devtest/Profiles.h"
#include "devtest_test_support.h"

using namespace devtest;
using devtest_test::Bench;
using devtest_test::IsCyan;
using devtest_test::IsRed;

namespace {

// Geometry is relative to the parent widget, so the panel positions below count from the corner of
// their container and not of the window.
QRect Rect(QWidget* w) { return w->geometry(); }

// A picture on a medium, as the copy would leave it.
void PutPicture(const QString& folder) {
  QDir().mkpath(folder);
  // The 16x16 size matters: MouseAndPictureAndRemoval compares the shown pixmap with it.
  QImage image(16, 16, QImage::Format_RGB888);
  image.fill(Qt::green);
  ASSERT_TRUE(image.save(folder + "/test.PNG", "PNG"));
}

// A one-pixel GIF (Qt writes none).
void PutGif(const QString& folder) {
  static const unsigned char kGif[] = {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0x80, 0, 0, 0, 0, 0, 0xff, 0xff,
                                       0xff, ',', 0, 0, 0, 0, 1, 0, 1, 0, 0, 2, 2, 'D', 1, 0, ';'};
  QDir().mkpath(folder);
  QFile f(folder + "/test.gif");
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  // The length comes from sizeof because the array holds zero bytes and has no terminator.
  f.write(reinterpret_cast<const char*>(kGif), sizeof kGif);
}

TEST(DeviceTestLayout, At1280x720) {
  Bench bench(kDevtest);
  // The size is passed in, so the expected numbers do not depend on the screen the test runs on.
  bench.Relayout(1280, 720);
  const Ui_Device_Test& ui = bench.window->form();
  EXPECT_EQ(Rect(ui.device_widget), QRect(179, 10, 922, 700));
  const struct {
    QPushButton* icon;
    QRect rect;
  } icons[] = {
      {ui.RJ45_Button, {5, 13, 169, 169}},        {ui.HDD_Button, {5, 188, 169, 169}},
      {ui.USB1_Button, {5, 363, 169, 169}},       {ui.USB2_Button, {5, 538, 169, 169}},
      {ui.USB3_Button, {1106, 13, 169, 169}},     {ui.AudioOut_Button, {1106, 188, 169, 169}},
      {ui.AudioIn_Button, {1106, 363, 169, 169}}, {ui.USB4_Button, {1106, 538, 169, 169}},
  };
  // Icons are 169 square and sit 175 apart vertically (13, 188, 363, 538), the same step as the
  // panel height. The left column ends at 5 + 169 = 174, and 5 more gives the x = 179 of
  // device_widget.
  for (const auto& i : icons) {
    EXPECT_EQ(Rect(i.icon), i.rect) << i.icon->objectName().toStdString();
    EXPECT_TRUE(IsRed(i.icon));
    EXPECT_EQ(i.icon->focusPolicy(), Qt::NoFocus);
    EXPECT_TRUE(i.icon->text().isEmpty());
  }
  // Both calls come before the table below, which reads the panel pointers as it is built.
  bench.window->FORM_SETTINGS();
  bench.window->AUDIO_CHECKED();
  const struct {
    QWidget* panel;
    QRect rect;
  } panels[] = {
      {bench.window->rj45Panel(), {0, 0, 461, 175}},         {bench.window->hddPanel(), {0, 175, 461, 175}},
      {bench.window->usbPanel(0), {0, 350, 461, 175}},       {bench.window->usbPanel(1), {0, 525, 461, 175}},
      {bench.window->usbPanel(2), {461, 0, 461, 175}},       {bench.window->audioOutPanel(), {461, 175, 461, 175}},
      {bench.window->audioInPanel(), {461, 350, 461, 175}},  {bench.window->usbPanel(3), {461, 525, 461, 175}},
  };
  // Two columns of 461 make 922 and four rows of 175 make 700, so the eight panels fill
  // device_widget with no gap.
  for (const auto& p : panels) EXPECT_EQ(Rect(p.panel), p.rect) << p.panel->objectName().toStdString();
  EXPECT_EQ(bench.window->windowTitle(), "Device_Test");
}

// ---- dispatch ---------------------------------------------------------------

struct Event {
  // The fields stand in the order in which CheckDispatch passes them to Send.
  int event_class, port, action, type;
};

// One row of the table. Only the ports listed in usb and mouse are compared, so an empty list
// checks nothing there, while commands, hdd, passed and the icons are compared in full.
struct DispatchCase {
  const char* name;
  std::vector<Event> events;
  // The whole list must match in order, so an extra, missing or swapped command fails the row.
  QStringList commands;  // recorded after start-up
  std::vector<std::pair<int, int>> usb, mouse;  // port, value
  int hdd;
  // The position is the index into Pass: a mouse on port 2 gives "0010000000", and a disk on an
  // unknown port sets only index 6.
  QString passed;  // pass flags 0..9 as digits
  const char* cyan_icons;  // object names of icons that turned cyan
};

// Ends in a space because each row appends the target folder.
const QString kCp = QStringLiteral("run cp /tmp/shell_node/bin/test.PNG ");

// In the rows, action 0 plugs in and 1 removes. Device state goes from 0 to 1 when plugged in and
// to 2 when removed, so a removed device differs from one never seen. A disk on a known port is
// handled twice, once as that port's medium and once as the disk, which gives two mounts, two
// copies and two pass flags. Removing an SD card unmounts both the port's folder and the card's.
// Unknown ports, classes, actions and button types leave state and flags as they were, except that
// a disk still counts on an unknown port.
std::vector<DispatchCase> DispatchCases() {
  return {
      {"mouse on port 2", {{0, 2, 0, 5}}, {}, {{2, 1}}, {{2, 1}}, 0, "0010000000", "USB3_Button"},
      {"hard disk on port 0",
       {{0, 0, 0, 7}},
       {"mount /dev/sda1 /mnt/USB0 vfat", kCp + "/mnt/USB0", "run sync", "mount /dev/sda1 /mnt/HDD vfat",
        kCp + "/mnt/HDD", "run sync"},
       {{0, 1}},
       {{0, 0}},
       1,
       "1000001000",
       "USB1_Button HDD_Button"},
      // The card is not mounted on the port's folder, so the port does not
      // pass on the picture copied into the bare folder.
      {"SD card on port 1",
       {{0, 1, 0, 1}},
       {kCp + "/mnt/USB1", "run sync", "mount /dev/sda1 /mnt/SDCard vfat"},
       {{1, 1}},
       {{1, 0}},
       0,
       "0000000000",
       ""},
      {"stick removed from port 3",
       {{0, 3, 0, 0}, {0, 3, 1, 0}},
       {"mount /dev/sda1 /mnt/USB3 vfat", kCp + "/mnt/USB3", "run sync", "umount /mnt/USB3"},
       {{3, 2}},
       {{3, 0}},
       0,
       "0000000000",
       ""},
      {"mouse removed from port 1", {{0, 1, 0, 5}, {0, 1, 1, 5}}, {}, {{1, 2}}, {{1, 2}}, 0, "0000000000", ""},
      {"SD card removed from port 1",
       {{0, 1, 0, 1}, {0, 1, 1, 1}},
       {kCp + "/mnt/USB1", "run sync", "mount /dev/sda1 /mnt/SDCard vfat", "umount /mnt/USB1", "umount /mnt/SDCard"},
       {{1, 2}},
       {},
       0,
       "0000000000",
       ""},
      {"hard disk on unknown port 7",
       {{0, 7, 0, 7}},
       {"mount /dev/sda1 /mnt/HDD vfat", kCp + "/mnt/HDD", "run sync"},
       {{0, 0}, {1, 0}, {2, 0}, {3, 0}},
       {},
       1,
       "0000001000",
       "HDD_Button"},
      {"mouse on port -1", {{0, -1, 0, 5}}, {}, {{0, 0}}, {{0, 0}}, 0, "0000000000", ""},
      {"power then reset button", {{2, 0, 0, 1}, {2, 0, 0, 0}}, {}, {}, {}, 0, "0000000011", ""},
      {"button type 3", {{2, 0, 0, 3}}, {}, {}, {}, 0, "0000000000", ""},
      {"unknown class and action", {{5, 0, 0, 0}, {0, 0, 4, 0}, {1, 0, 7, 0}}, {}, {{0, 0}}, {}, 0, "0000000000", ""},
  };
}

// Plays one row on a new Bench. Every folder gets a picture first, so a flag that stays 0 is not
// due to a missing file: the SD card row has its picture in /mnt/USB1 and still must not pass.
void CheckDispatch(const DispatchCase& c) {
  for (const char* folder : {"/mnt/USB0", "/mnt/USB1", "/mnt/USB2", "/mnt/USB3", "/mnt/HDD"}) PutPicture(folder);
  Bench bench(kDevtest);
  // Taken after the window is built, so that commands logged during start-up stay out of the
  // comparison.
  const int start = bench.host.log.size();
  for (const Event& e : c.events) bench.Send(e.event_class, e.port, e.action, e.type);
  EXPECT_EQ(bench.host.Since(start), c.commands);
  for (auto [port, value] : c.usb) EXPECT_EQ(bench.ctx.Device.usb[port], value) << "usb " << port;
  for (auto [port, value] : c.mouse) EXPECT_EQ(bench.ctx.Device.mouse[port], value) << "mouse " << port;
  EXPECT_EQ(bench.ctx.Device.hdd, c.hdd);
  QString passed;
  // Each flag becomes one digit, so a value of 1 adds '1'. The comparison then shows all ten flags
  // in a single message.
  for (int i = 0; i < 10; ++i) passed += QChar('0' + bench.ctx.Pass[i]);
  EXPECT_EQ(passed, c.passed);
  const QStringList cyan = QString::fromLatin1(c.cyan_icons).split(' ', Qt::SkipEmptyParts);
  for (QPushButton* icon : bench.window->findChildren<QPushButton*>()) {
    // Other push buttons in the window are passed over. The icons are checked both ways: those
    // named in the row must be cyan and the rest must not be.
    if (!icon->objectName().endsWith("_Button")) continue;
    EXPECT_EQ(IsCyan(icon), cyan.contains(icon->objectName())) << icon->objectName().toStdString();
  }
}

// Each case on a fresh window, all in one process.
TEST(Dispatch, MountsCommandsStateAndIcons) {
  for (const DispatchCase& c : DispatchCases()) {
    // Adds the row's name to each failure below, since the line number alone is the same for all
    // rows.
    SCOPED_TRACE(c.name);
    CheckDispatch(c);
  }
}

TEST(DispatchPanels, MouseAndPictureAndRemoval) {
  PutPicture("/mnt/USB0");
  Bench bench(kDevtest);
  bench.Send(0, 2, 0, 5);
  device_usb* mouse_panel = bench.window->usbPanel(2);
  // isHidden is asked instead of isVisible because a child of a window that is not on screen is
  // never visible, even when it has not been hidden itself.
  EXPECT_FALSE(mouse_panel->mouseLabel()->isHidden());
  EXPECT_EQ(mouse_panel->mouseLabel()->geometry().size(), QSize(128, 128));
  EXPECT_TRUE(mouse_panel->pictureLabel()->isHidden());

  bench.Send(0, 0, 0, 0);
  device_usb* stick_panel = bench.window->usbPanel(0);
  // The size equals that of the file from PutPicture, so the picture was loaded from the mounted
  // folder and kept at its own size.
  EXPECT_EQ(stick_panel->pictureLabel()->pixmap(Qt::ReturnByValue).size(), QSize(16, 16));
  EXPECT_TRUE(stick_panel->insertMessage()->isHidden());

  // The replaced panel is closed, the new one shows the insert state.
  bench.Send(0, 0, 1, 0);
  // The old pointer is read after the removal, so the window may close a replaced panel but must
  // not delete it on the spot.
  EXPECT_TRUE(stick_panel->isHidden());
  device_usb* insert_panel = bench.window->usbPanel(0);
  // The pointers can be compared because the old panel still exists, and a new one cannot take its
  // address.
  EXPECT_NE(insert_panel, stick_panel);
  EXPECT_EQ(insert_panel->insertMessage()->text(), "Please insert the device !");
  EXPECT_TRUE(IsRed(bench.window->form().USB1_Button));
}

// A mount that fails leaves the folder bare: a picture there proves nothing.
TEST(DispatchPanels, FailedMountDoesNotPass) {
  PutPicture("/mnt/USB0");
  PutPicture("/mnt/HDD");
  Bench bench(kDevtest);
  // Must be set before the event, because the mount is tried while the event is handled.
  bench.host.mount_succeeds = false;
  bench.Send(0, 0, 0, 7);
  // State and pass flag are separate: the state says that the device was plugged in, the flag that
  // its medium was proven. Here the disk on port 0 sets both states to 1 and neither flag.
  EXPECT_EQ(bench.ctx.Device.usb[0], 1);
  EXPECT_EQ(bench.ctx.Device.hdd, 1);
  EXPECT_EQ(bench.ctx.Pass[0], 0);
  EXPECT_EQ(bench.ctx.Pass[kPassHdd], 0);
  EXPECT_TRUE(IsRed(bench.window->form().HDD_Button));
}

// The counterpart of the failed mount: here the mount works but no picture is written, and the
// flag stays 0. Passing takes both.
TEST(DispatchPanels, MountedMediumWithoutPictureDoesNotPass) {
  Bench bench(kDevtest);
  bench.Send(0, 1, 0, 0);
  EXPECT_EQ(bench.ctx.Pass[1], 0);
  EXPECT_TRUE(bench.host.mounted.contains("/mnt/USB1"));
}

// Deliberate: devtest-b-tmp2 passes the third USB port and the disk without
// showing their pictures.
TEST(DispatchPanels, PartialPictureBuildPassesWithoutPicture) {
  Bench bench(kDevtestBtmp2);
  bench.Send(0, 2, 0, 0);
  // Port 7 is outside the USB slots, so the disk flag is the only one this event can set.
  bench.Send(0, 7, 0, 7);
  EXPECT_EQ(bench.ctx.Pass[2], 1);
  EXPECT_EQ(bench.ctx.Pass[kPassHdd], 1);
  // A shown GIF would leave a movie here, so null proves that the flag was set without one.
  EXPECT_EQ(bench.window->usbPanel(2)->pictureLabel()->movie(), nullptr);
  EXPECT_EQ(bench.window->hddPanel()->pictureLabel()->movie(), nullptr);
  // Line B copies nothing: the picture is expected on the medium.
  for (const QString& line : bench.host.log) EXPECT_FALSE(line.startsWith("run cp")) << line.toStdString();
}

TEST(DispatchPanels, LineBShowsTheGifOfAMountedMedium) {
  // Written before the event, since this line does not copy a picture and looks for one on the
  // medium.
  PutGif("/mnt/USB1");
  Bench bench(kDevtestB);
  bench.Send(0, 1, 0, 0);
  EXPECT_EQ(bench.ctx.Pass[1], 1);
  ASSERT_NE(bench.window->usbPanel(1)->movie(), nullptr);
  // Scaling stretches the picture to the label; at its own size this one would be a single pixel.
  EXPECT_TRUE(bench.window->usbPanel(1)->pictureLabel()->hasScaledContents());
}

TEST(DispatchPanels, DiskStateOutsideItsValuesLeavesThePanel) {
  Bench bench(kDevtest);
  device_hdd* panel = bench.window->hddPanel();
  // Set directly, past the dispatcher, which gives only 0, 1 or 2 in these tests. Showing a state
  // normally may swap the panel, so an unchanged pointer proves that HDD_SHOW did nothing with the
  // value 5.
  bench.ctx.Device.hdd = 5;
  bench.window->HDD_SHOW();
  EXPECT_EQ(bench.window->hddPanel(), panel);
}

// A full dev_node without its end reaches mount(2) cut at the record's end.
TEST(DispatchPanels, UnterminatedDevNodeIsCut) {
  Bench bench(kDevtest);
  QByteArray record = devtest_test::EventBytes(0, 0, 0, 0, "");
  // dev_node begins at byte 284 and is 384 long, which ends exactly at the record's 668 bytes.
  // Filling it leaves no terminating zero, so a plain string read would run past the record.
  std::memset(record.data() + 284, 'a', 384);
  // The handler takes a bare pointer without a length, so the caller must hand it a full record.
  bench.window->mReceived_Hotplug(record.data());
  // Must be fatal, because first() on an empty list is not allowed.
  ASSERT_FALSE(bench.host.log.filter("mount ").isEmpty());
  const QString mount = bench.host.log.filter("mount ").first();
  // 383 and not 384 characters: the last byte of the field is given up for the terminator.
  EXPECT_EQ(mount, "mount " + QString(383, 'a') + " /mnt/USB0 vfat");
}

// The same two events set the last two flags on kDevtest, as the "power then reset button" row
// shows. Here neither state nor flags may move.
TEST(DispatchButtons, LineBIgnoresButtonEvents) {
  Bench bench(kDevtestB);
  bench.Send(2, 0, 0, 1);
  bench.Send(2, 0, 0, 0);
  EXPECT_EQ(bench.ctx.Device.power + bench.ctx.Device.reset, 0);
  EXPECT_EQ(bench.ctx.Pass[kPassPower] + bench.ctx.Pass[kPassReset], 0);
}

TEST(DispatchCable, UpAndDownRedrawTheNetworkPanel) {
  Bench bench(kDevtest);
  // Set before the event, because the panel reads the address when the cable comes up.
  bench.host.nic["addr"] = "10.0.0.7";
  bench.Send(1, 0, kCableConnected, 0);
  EXPECT_EQ(bench.ctx.Device.rj45, 1);
  EXPECT_EQ(bench.ctx.Pass[kPassNet], 1);
  EXPECT_TRUE(IsCyan(bench.window->form().RJ45_Button));
  EXPECT_EQ(bench.window->rj45Panel()->dataLabel(0)->text(), "10.0.0.7");

  bench.Send(1, 0, kCableDisconnected, 0);
  // 2 means unplugged, apart from 0 for never plugged. The pass flag is taken back as well, so a
  // cable counts only while it is in.
  EXPECT_EQ(bench.ctx.Device.rj45, 2);
  EXPECT_EQ(bench.ctx.Pass[kPassNet], 0);
  EXPECT_TRUE(IsRed(bench.window->form().RJ45_Button));
  EXPECT_EQ(bench.window->rj45Panel()->insertMessage()->text(), "Please insert the cable !");
  EXPECT_FALSE(bench.window->rj45Panel()->insertPicture()->isHidden());
}

// ---- the event server ---------------------------------------------------------

class EventServer : public ::testing::Test {
 protected:
  // Starts a server without a window, so these tests see exactly the records it emits. The name
  // "hotplug" gives the socket /tmp/hotplug that the tests connect to.
  void SetUp() override {
    server = std::make_unique<HotplugIpcServer>(QStringLiteral("hotplug"));
    ASSERT_TRUE(server->listening());
    QObject::connect(server.get(), &HotplugIpcServer::messageReceived, [this](void* message) {
      HotplugIpcEvent e;
      // The record is copied out during the signal, so nothing depends on the message buffer once
      // the handler returns.
      std::memcpy(&e, message, sizeof e);
      events.push_back(e);
    });
  }
  // Sends a marker record on a connection of its own and waits for it: every
  // earlier connection has been served by then.
  void Settle() {
    // Remembered so that the wait needs a record newer than those already there.
    const size_t before = events.size();
    // Port 99 is used by no other test here, so the marker cannot be taken for a record under
    // test.
    int fd = devtest_test::ConnectAndWrite("/tmp/hotplug", devtest_test::EventBytes(9, 99, 0, 0, "marker"));
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(devtest_test::SpinUntil([&] { return events.size() > before && events.back().port == 99; }));
    ::close(fd);
    // The marker is removed again, so afterwards events holds only what the test itself sent and
    // its size can be compared directly.
    events.pop_back();
  }

  std::unique_ptr<HotplugIpcServer> server;
  std::vector<HotplugIpcEvent> events;
};

TEST_F(EventServer, SocketIsTheOwnersOnly) {
  struct stat st;
  ASSERT_EQ(::stat("/tmp/hotplug", &st), 0);
  // The mask drops the file type bits that st_mode also carries. What remains must be read and
  // write for the owner and nothing for group or others.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(EventServer, TwoChunksMakeOneEvent) {
  const std::string record = devtest_test::EventBytes(0, 1, 0, 5, "/dev/sdb1").toStdString();
  // The record is 668 bytes: 300 now and the other 368 below, on the same connection.
  int fd = devtest_test::ConnectAndWrite("/tmp/hotplug", QByteArray(record.data(), 300));
  ASSERT_GE(fd, 0);
  // Waits out the full 100, giving the server time to emit an event too early from the first part.
  devtest_test::SpinUntil([] { return false; }, 100);
  EXPECT_TRUE(events.empty());
  ASSERT_EQ(::write(fd, record.data() + 300, 368), 368);
  ASSERT_TRUE(devtest_test::SpinUntil([&] { return !events.empty(); }));
  EXPECT_EQ(events[0].port, 1);
  EXPECT_STREQ(events[0].dev_node, "/dev/sdb1");
  ::close(fd);
  // Settling after the close shows that the second part did not start a record of its own.
  Settle();
  EXPECT_EQ(events.size(), 1u);
}

TEST_F(EventServer, OnlyTheFirstRecordOfAConnectionCounts) {
  // Both records go out in one write of 1336 bytes. They differ in port, 0 and 3, so the check at
  // the end tells which one was kept.
  const QByteArray two = devtest_test::EventBytes(0, 0, 0, 5, "a") + devtest_test::EventBytes(0, 3, 0, 5, "b");
  int fd = devtest_test::ConnectAndWrite("/tmp/hotplug", two);
  ASSERT_TRUE(devtest_test::SpinUntil([&] { return !events.empty(); }));
  ::close(fd);
  // Waiting for the first event is not enough, as a second might still follow; the marker gives it
  // time to show up.
  Settle();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].port, 0);
}

TEST_F(EventServer, LongWriteIsCutToOneRecord) {
  // The filler is 1000 - 668 = 332 bytes of 0x7f, which would show in the fields or as a second
  // event if the server read past the first record.
  QByteArray bytes = devtest_test::EventBytes(1, 0, 3, 0, "x") + QByteArray(1000 - 668, '\x7f');
  int fd = devtest_test::ConnectAndWrite("/tmp/hotplug", bytes);
  ASSERT_TRUE(devtest_test::SpinUntil([&] { return !events.empty(); }));
  ::close(fd);
  Settle();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].event_class, 1);
  EXPECT_EQ(events[0].action, 3);
}

TEST_F(EventServer, ShortWriteThenCloseGivesNothing) {
  // Only 500 of the 668 bytes are sent, and the close means that the rest can never come.
  int fd = devtest_test::ConnectAndWrite("/tmp/hotplug", devtest_test::EventBytes(0, 2, 0, 5, "x").left(500));
  ASSERT_GE(fd, 0);
  ::close(fd);
  Settle();
  EXPECT_TRUE(events.empty());
}

// A peer that stalls is dropped at the deadline and the window goes on.
TEST_F(EventServer, StalledPeerIsDroppedAtTheDeadline) {
  // Shortened before the peer connects, so that the limit applies to its connection and the test
  // stays quick.
  server->setDeadline(200);
  int stalled = devtest_test::ConnectAndWrite("/tmp/hotplug", QByteArray(100, '\0'));
  ASSERT_GE(stalled, 0);
  Settle();  // served while the stalled one waits
  char c;
  // recv returns 0 only once the other end has closed; while the connection is open and silent,
  // MSG_DONTWAIT makes it return -1 and the loop goes on. A blocking recv would stop the thread
  // that also has to serve the server's deadline.
  bool closed = devtest_test::SpinUntil([&] { return ::recv(stalled, &c, 1, MSG_DONTWAIT) == 0; });
  EXPECT_TRUE(closed);
  ::close(stalled);
  // The 100 bytes received before the drop must not come out as a partly filled event.
  EXPECT_TRUE(events.empty());
}

// The window's own server hands events to the dispatcher.
TEST(EventServerWindow, EventReachesTheDispatcher) {
  Bench bench(kDevtest);
  // Class 0, port 3, action 0 and type 5 are a mouse plugged into the last USB slot, hence
  // mouse[3] below.
  int fd = devtest_test::ConnectAndWrite("/tmp/hotplug", devtest_test::EventBytes(0, 3, 0, 5, "m"));
  ASSERT_GE(fd, 0);
  // The record arrives through the event loop, so the state is polled and not read straight after
  // the write.
  EXPECT_TRUE(devtest_test::SpinUntil([&] { return bench.ctx.Device.mouse[3] == 1; }));
  ::close(fd);
}

}  // namespace
