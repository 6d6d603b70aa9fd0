// Ports, devices, storage and the detection queue on a fake device tree.
#include <gtest/gtest.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>

#include <cstring>
#include <memory>

#include "fake_board.h"
#include "fake_tree.h"
#include "hotplug_records.h"
#include "plug_ports.h"
#include "test_seams.h"
#include "testproc/ChildProcess.h"

namespace iodaemon_test {
namespace {

using testproc::WaitFor;

// The process id keeps test runs that go on at the same time out of each other's tree; fixtures
// within one process share this path.
std::string TreeRoot() { return "/tmp/iodaemon-ports-" + std::to_string(::getpid()); }

// A board under a fake device tree, on a clock the test moves.
struct PortsFixture : BoardFixture {
  // Built after the BoardFixture base, which gets the same path, so the board's root and the
  // tree's root are one directory.
  FakeTree tree{TreeRoot()};
  testproc::ManualClock& clock = manual_clock;
  explicit PortsFixture(oxa::Clock* own_clock = nullptr) : BoardFixture(TreeRoot(), own_clock) {}
  // Leaves out replies to a single asker. The sink is read anew at each call, so this can be
  // polled while the detection thread is still sending.
  std::vector<std::vector<char>> Broadcasts() {
    std::vector<std::vector<char>> out;
    for (const Sent& s : sink.sent())
      if (s.broadcast) out.push_back(s.bytes);
    return out;
  }
};

// Each case calls plug() on one port directly, not through the queue, so the result and the
// broadcast are there when it returns.
TEST(UsbPorts, DeviceChoiceByClassProtocolAndId) {
  struct Case {
    const char* name;
    // Hub port 3, 2 or 1 is reported as index 2, 3 or 4 on either host: host 2, hub 2 gives index
    // 3, as host 1, hub 2 does.
    int host, hub;
    std::function<void(FakeTree&)> setup;
    // What plug() returns. False means the device is not ready or not there, and then nothing may
    // be broadcast; an unknown device still counts as plugged and is reported as kind 9.
    bool plugged;
    std::vector<char> add;  // the broadcast when plugged
  };
  // The pairs given to AddUsb are interface class and protocol: {3, 2} is a mouse, while {3, 1}, a
  // keyboard, and {9, 0}, a hub, end up as kind 9.
  const std::vector<Case> cases = {
      {"stick, host 1 front lower", 1, 3, [](FakeTree& t) { t.AddStick(1, 3); }, true,
       Change(2, 0, 0, "/dev/sda1", "/mnt/USB1")},
      {"stick, host 2 front upper", 2, 2, [](FakeTree& t) { t.AddStick(2, 2); }, true,
       Change(3, 0, 0, "/dev/sda1", "/mnt/USB2")},
      {"SD card behind the reader", 1, 1, [](FakeTree& t) { t.AddStick(1, 1); }, true,
       Change(4, 0, 1, "/dev/sda1", "/mnt/SDCard")},
      {"mouse", 1, 3, [](FakeTree& t) { t.AddUsb(1, 3, "046d", "c077", {{3, 2}}); }, true, Change(2, 0, 5)},
      {"joystick by id", 1, 2,
       [](FakeTree& t) {
         // The interface {3, 0} alone does not make a mouse or a joystick; the vendor and product
         // id do. The event device must exist as well, since its node is part of the report.
         t.AddUsb(1, 2, "0483", "5710", {{3, 0}});
         t.AddJoystickEvent(1, 2, "event3");
       },
       true, Change(3, 0, 4, "/dev/input/event3")},
      {"joystick without its event device yet", 1, 2, [](FakeTree& t) { t.AddUsb(1, 2, "0483", "5710", {{3, 0}}); },
       false, {}},
      {"keyboard", 1, 3, [](FakeTree& t) { t.AddUsb(1, 3, "04d9", "1603", {{3, 1}}); }, true, Change(2, 0, 9)},
      {"hub", 1, 3, [](FakeTree& t) { t.AddUsb(1, 3, "05e3", "0608", {{9, 0}}); }, true, Change(2, 0, 9)},
      {"no interfaces yet", 1, 3, [](FakeTree& t) { t.AddUsb(1, 3, "0781", "5567", {}, 0); }, false, {}},
      {"nothing there", 1, 3, [](FakeTree&) {}, false, {}},
      // Only five interfaces are read: the mouse on the sixth is not seen.
      {"six interfaces", 1, 3,
       [](FakeTree& t) { t.AddUsb(1, 3, "1234", "5678", {{3, 1}, {3, 1}, {3, 1}, {3, 1}, {3, 1}, {3, 2}}); }, true,
       Change(2, 0, 9)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PortsFixture f;
    c.setup(f.tree);
    testing::internal::CaptureStdout();
    {
      // The inner block destroys the ports before the capture ends, so whatever they print on the
      // way out stays out of the test's output.
      Vantrel_Trevik_Plug_Port_Composite ports(f.seams);
      EXPECT_EQ(ports.usb_port(c.host, c.hub)->plug(), c.plugged);
      auto b = f.Broadcasts();
      if (c.plugged) {
        ASSERT_EQ(b.size(), 1u);
        EXPECT_EQ(b[0], c.add) << Describe(b[0]);
      } else {
        EXPECT_TRUE(b.empty());
      }
    }
    testing::internal::GetCapturedStdout();
  }
}

// Storage is reported only once it is mounted; any other outcome is an
// unknown device, whatever the error.
TEST(UsbPorts, MountResults) {
  struct Case {
    const char* name;
    // The error each file system type gives. A type not listed here mounts, so the empty map lets
    // vfat succeed at once.
    std::map<std::string, int> results;
    // The tries end at the first type that mounts or is busy: with vfat giving EINVAL, ext2 is
    // tried and ext3 is not.
    std::vector<std::string> types_tried;
    std::vector<char> add;
  };
  auto storage = Change(2, 0, 0, "/dev/sda1", "/mnt/USB1");
  const std::vector<Case> cases = {
      {"mounts", {}, {"vfat"}, storage},
      {"already mounted", {{"vfat", EBUSY}}, {"vfat"}, storage},
      {"second type fits", {{"vfat", EINVAL}}, {"vfat", "ext2"}, storage},
      {"no type fits", {{"vfat", EINVAL}, {"ext2", EINVAL}, {"ext3", EINVAL}, {"tntfs", ENODEV}},
       {"vfat", "ext2", "ext3", "tntfs"}, Change(2, 0, 9)},
      {"I/O error", {{"vfat", EIO}, {"ext2", EIO}, {"ext3", EIO}, {"tntfs", EIO}},
       {"vfat", "ext2", "ext3", "tntfs"}, Change(2, 0, 9)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PortsFixture f;
    f.tree.AddStick(1, 3);
    f.mounter.results = c.results;
    testing::internal::CaptureStdout();
    Vantrel_Trevik_Plug_Port_Composite ports(f.seams);
    // True even where no type mounts: the port is then in use by an unknown device, not left empty
    // to be tried again.
    EXPECT_TRUE(ports.usb_port(1, 3)->plug());
    std::string out = testing::internal::GetCapturedStdout();
    std::vector<std::string> want;
    for (const std::string& t : c.types_tried) want.push_back("mount /dev/sda1 /mnt/USB1 " + t);
    // The whole list is compared, so a further try after a success, or a type out of order, fails
    // the case.
    EXPECT_EQ(f.mounter.calls(), want);
    auto b = f.Broadcasts();
    ASSERT_EQ(b.size(), 1u);
    EXPECT_EQ(b[0], c.add) << Describe(b[0]);
    // The mount directory is made under the device root before the outcome is known, so it is
    // there in the failing cases too.
    EXPECT_TRUE(std::filesystem::is_directory(f.tree.root() + "/mnt/USB1"));
    // The expected record picks the branch: only a device reported as storage has something to
    // unmount.
    if (c.add == storage) {
      // Unplugging unmounts once and reports the removal.
      f.mounter.clear();
      EXPECT_TRUE(ports.usb_port(1, 3)->unplug());
      EXPECT_EQ(f.mounter.calls(), (std::vector<std::string>{"umount /mnt/USB1"}));
      // A removal carries action 1, kind 9 and empty texts, whatever was plugged. It is the last
      // broadcast, after the add checked above.
      EXPECT_EQ(f.Broadcasts().back(), Change(2, 1, 9));
    } else {
      EXPECT_NE(out.find("reported as an unknown device"), std::string::npos) << out;
    }
  }
}

TEST(UsbStorage, ThePartitionIsTheLastListedForTheDisk) {
  struct Case {
    std::vector<std::string> partitions;
    // The expected path; empty when no listed partition belongs to the disk. A disk without
    // partitions is given as the whole disk.
    const char* node;
  };
  const Case cases[] = {
      {{"sda", "sda1"}, "/dev/sda1"},
      {{"sda", "sda1", "sda2"}, "/dev/sda2"},
      {{"sda"}, "/dev/sda"},
      {{"sdb", "sdb1"}, ""},  // another disk's
      {{}, ""},
  };
  // The four looks, 100 ms apart, take no real time.
  testproc::SteppingClock clock(3600 * 1000);
  for (const Case& c : cases) {
    PortsFixture f(&clock);
    f.tree.AddDisk(1, 3, "sda");
    f.tree.SetPartitions(c.partitions);
    // The clock is shared by the cases and keeps moving, so each one measures from its own start.
    const int64_t before = clock.now_ms();
    EXPECT_EQ(get_partition_path(f.seams, 1, 3), c.node);
    // A path found at the first look costs no time; an empty result comes only after 4 looks of
    // 100 ms, 400 ms in all.
    EXPECT_EQ(clock.now_ms() - before, *c.node != 0 ? 0 : 400) << "four looks, 100 ms apart";
  }
  // Here the partitions are listed but no disk was added under the port, so there is no name to
  // match them with.
  PortsFixture f;
  f.tree.SetPartitions({"sda", "sda1"});
  EXPECT_EQ(get_partition_path(f.seams, 1, 3), "") << "no block folder yet";
}

TEST(PortSet, AllStatusListsTheHostInUseAndDoesNotGrow) {
  PortsFixture f;
  f.tree.AddStick(1, 3);
  f.tree.SetCarrier("1");
  testing::internal::CaptureStdout();
  Vantrel_Trevik_Plug_Port_Composite ports(f.seams);
  // A 16-byte head and six records of 76 bytes: 16 + 6 * 76 = 472. The record of index 2 starts at
  // 16 + 76 * 2 = 168.
  char msg[472];
  ports.build_all_status(msg);
  // Before any device: the host-2 ports, nothing plugged; the cable is in
  // but no Ethernet device exists yet.
  for (int i = 0; i < 6; ++i) {
    Hotplug_Port_Record r;
    std::memcpy(&r, msg + 16 + 76 * i, sizeof r);
    EXPECT_EQ(r.port_index, i);
    // Index 5 shows 0 and not 9 because the carrier is read as in while no Ethernet device has
    // been made. A stick's type is 0 too, so the type alone does not tell them apart.
    EXPECT_EQ(r.type, i == 5 ? 0 : 9) << i;
  }
  ASSERT_TRUE(ports.usb_port(1, 3)->plug());
  // Plugging on host 1 makes it the host in use, and the USB ports listed from here on are that
  // host's.
  EXPECT_EQ(g_usb_use_path, 1);
  // Built several times over, since a list that is added to without being emptied first would only
  // show after a repeat.
  for (int k = 0; k < 3; ++k) ports.build_all_status(msg);
  EXPECT_NE(ports.get_io(5), nullptr);
  EXPECT_EQ(ports.get_io(6), nullptr) << "the reported list grew";
  Hotplug_Port_Record r;
  std::memcpy(&r, msg + 16 + 76 * 2, sizeof r);
  EXPECT_EQ(r.type, 0);
  EXPECT_STREQ(r.dev_point, "/dev/sda1");
  EXPECT_STREQ(r.mount_point, "/mnt/USB1");
  testing::internal::GetCapturedStdout();
}

// The all-status request: the reply to the asker, and the lines saying what
// each reported port holds.
TEST(PortSet, AllStatusRequestIsAnsweredThenLogged) {
  PortsFixture f;
  f.tree.AddStick(1, 3);
  f.tree.SetCarrier("1");
  testing::internal::CaptureStdout();
  Vantrel_Trevik_Plug_Port_Composite ports(f.seams);
  ASSERT_TRUE(ports.usb_port(1, 3)->plug());
  // The expected reply is built beforehand from the same port state, so the request below has to
  // give the same bytes.
  char msg[472];
  ports.build_all_status(msg);
  testing::internal::GetCapturedStdout();

  // Drops the broadcast that plug() made, which leaves the reply as the one message to count.
  f.sink.clear();
  testing::internal::CaptureStdout();
  ports.io_cmd(0x1601, nullptr);
  const std::string out = testing::internal::GetCapturedStdout();
  const std::vector<Sent> sent = f.sink.sent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_FALSE(sent[0].broadcast);
  EXPECT_EQ(sent[0].code(), 0x1704u);
  EXPECT_EQ(sent[0].bytes, std::vector<char>(msg, msg + sizeof msg));
  // The cable is in but no Ethernet device exists yet: no line for it.
  EXPECT_EQ(out,
            "========= Reply HOTPLUG_CMD_REPLY_ALL_DEV_STATUS =======\n"
            "index 0 is not plug\n"
            "index 1 is not plug\n"
            "index 2 is plug, type 0, dev_point /dev/sda1, mount_point /mnt/USB1\n"
            "index 3 is not plug\n"
            "index 4 is not plug\n");
}

// Each all-status reply says what the carrier says at that moment, reply
// after reply (the carrier file stays open between them).
TEST(PortSet, AllStatusReadsTheCarrierAtEveryReply) {
  PortsFixture f;
  f.tree.SetCarrier("1");
  testing::internal::CaptureStdout();
  Vantrel_Trevik_Plug_Port_Composite ports(f.seams);
  // get_io gives a type without plug(), hence the cast. Index 5 is the Ethernet port.
  auto* rj45 = dynamic_cast<Abstract_Plug_Port*>(ports.get_io(5));
  ASSERT_NE(rj45, nullptr);
  ASSERT_TRUE(rj45->plug());  // the Ethernet device made
  // The repeated "1" matters: on a file that stays open, a second read that did not go back to the
  // start would find nothing. A text other than "1" counts as no cable.
  const struct {
    const char* carrier;
    int type;  // of index 5 in the reply
  } steps[] = {{"1", 8}, {"0", 9}, {"1", 8}, {"1", 8}, {"unknown", 9}, {"0", 9}, {"1", 8}};
  for (const auto& step : steps) {
    f.tree.SetCarrier(step.carrier);
    char msg[472];
    ports.build_all_status(msg);
    Hotplug_Port_Record r;
    std::memcpy(&r, msg + 16 + 76 * 5, sizeof r);
    EXPECT_EQ(r.type, step.type) << "carrier " << step.carrier;
    EXPECT_STREQ(r.dev_point, step.type == 8 ? "eth0" : "") << "carrier " << step.carrier;
  }
  testing::internal::GetCapturedStdout();
}

TEST(PortSet, StartUpSetsUpWhatIsPluggedWithoutBroadcasts) {
  PortsFixture f;
  // Host 2 this time, so that the host in use has to come from what start_detect finds.
  f.tree.AddStick(2, 3);
  f.tree.SetCarrier("1");
  testing::internal::CaptureStdout();
  {
    Vantrel_Trevik_Plug_Port_Composite ports(f.seams);
    ports.start_detect();
    // Devices found at start-up are set up silently; the status reply built below is where they
    // show.
    EXPECT_TRUE(f.Broadcasts().empty());
    EXPECT_EQ(g_usb_use_path, 2);
    char msg[472];
    ports.build_all_status(msg);
    Hotplug_Port_Record r;
    std::memcpy(&r, msg + 16 + 76 * 2, sizeof r);
    EXPECT_STREQ(r.mount_point, "/mnt/USB1");
    std::memcpy(&r, msg + 16 + 76 * 5, sizeof r);
    // Type 8 with a node, where a carrier without a device gives 0: start_detect made the Ethernet
    // device.
    EXPECT_EQ(r.type, 8);
    EXPECT_STREQ(r.dev_point, "eth0");
  }
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("Get USB Path 2, if 1"), std::string::npos) << out;
}

// Builds a netlink header, an ifinfomsg and one name attribute: 16 + 16 + 4 + 16 = 52 bytes,
// zero-filled. The name has to fit IFNAMSIZ with its NUL.
std::vector<char> LinkMessage(const char* name, unsigned flags, uint16_t type = RTM_NEWLINK) {
  std::vector<char> m(NLMSG_LENGTH(sizeof(ifinfomsg)) + RTA_LENGTH(IFNAMSIZ), 0);
  auto* nh = reinterpret_cast<nlmsghdr*>(m.data());
  nh->nlmsg_len = static_cast<uint32_t>(m.size());
  nh->nlmsg_type = type;
  auto* ifi = reinterpret_cast<ifinfomsg*>(m.data() + NLMSG_HDRLEN);
  ifi->ifi_flags = flags;
  auto* a = reinterpret_cast<rtattr*>(m.data() + NLMSG_LENGTH(sizeof(ifinfomsg)));
  a->rta_type = IFLA_IFNAME;
  // The attribute's length covers its 4-byte header, the name and the NUL: 9 for "eth0". The bytes
  // after it stay zero.
  a->rta_len = static_cast<unsigned short>(RTA_LENGTH(std::strlen(name) + 1));
  std::strcpy(reinterpret_cast<char*>(RTA_DATA(a)), name);
  return m;
}

// Cuts the buffer but leaves nlmsg_len at the full 52, so the header claims more than was
// received. A cut at 16 leaves the netlink header alone; one at 34 ends two bytes into the
// attribute's header.
std::vector<char> Truncated(std::vector<char> m, size_t n) {
  m.resize(n);
  return m;
}

TEST(PortSet, LinkMessagesActOnEth0ByItsUpAndRunningBits) {
  struct Case {
    const char* name;
    std::vector<char> msg;
    std::vector<std::vector<char>> broadcasts;
  };
  // Without IFF_RUNNING, which cases add where the link has a carrier. Up without running is
  // reported as a removal, just like down.
  const unsigned up = IFF_UP | IFF_BROADCAST | IFF_MULTICAST;
  const std::vector<Case> cases = {
      {"eth0 up and running", LinkMessage("eth0", up | IFF_RUNNING), {Change(5, 0, 8, "eth0")}},
      {"eth0 running, promiscuous", LinkMessage("eth0", up | IFF_RUNNING | IFF_PROMISC), {Change(5, 0, 8, "eth0")}},
      {"eth0 up, no carrier", LinkMessage("eth0", up), {Change(5, 1, 9)}},
      {"eth0 down", LinkMessage("eth0", 0), {Change(5, 1, 9)}},
      {"another interface", LinkMessage("eth1", up), {}},
      {"another interface running", LinkMessage("wlan0", up | IFF_RUNNING), {}},
      {"not a link message", LinkMessage("eth0", up, RTM_NEWADDR), {}},
      {"short", std::vector<char>(10, 0), {}},
      {"header only", Truncated(LinkMessage("eth0", up | IFF_RUNNING), 16), {}},
      {"name cut off", Truncated(LinkMessage("eth0", up | IFF_RUNNING), 34), {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PortsFixture f;
    f.tree.SetCarrier("1");
    testing::internal::CaptureStdout();
    {
      Vantrel_Trevik_Plug_Port_Composite ports(f.seams);
      ports.handle_route(c.msg.data(), static_cast<int>(c.msg.size()));
      // A link message is handled through the queue, so the report may come after handle_route has
      // returned. Cases that expect none have nothing to wait for.
      if (!c.broadcasts.empty()) {
        EXPECT_TRUE(WaitFor([&] { return !f.Broadcasts().empty(); }, 20));
      }
      // Waiting for an empty queue before comparing keeps a detection still pending from being
      // missed.
      EXPECT_TRUE(WaitFor([&] { return ports.queue()->count() == 0; }, 20));
      EXPECT_EQ(f.Broadcasts(), c.broadcasts);
    }
    testing::internal::GetCapturedStdout();
  }
}

TEST(DetectQueue, ANeverReadyPortDelaysNobodyAndRemoveTakesAllItsEntries) {
  PortsFixture f;
  f.tree.AddUsb(1, 3, "0781", "5567", {}, 0);  // front lower: no interfaces yet
  f.tree.AddUsb(1, 2, "046d", "c077", {{3, 2}});  // front upper: a mouse
  testing::internal::CaptureStdout();
  Vantrel_Trevik_Plug_Port_Composite ports(f.seams);
  const std::string add = "add@/devices/platform/f9100000.u2host/usb1/1-1/1-1.";
  // The length counts the closing NUL, as in the texts the kernel sends.
  auto uevent = [&](const std::string& text) { ports.handle_uevent(text.c_str(), static_cast<int>(text.size() + 1)); };
  // The port that is not ready goes in first, so the mouse has to get past it.
  uevent(add + "3/1-1.3:1.0");
  uevent(add + "2/1-1.2:1.0");
  // The mouse comes at once, with no time passing for the stuck port.
  ASSERT_TRUE(WaitFor([&] { return f.Broadcasts().size() == 1; }, 20));
  EXPECT_EQ(f.Broadcasts()[0], Change(3, 0, 5));
  // The mouse's entry is gone and the front lower port's is left, waiting for its retry.
  EXPECT_TRUE(WaitFor([&] { return ports.queue()->count() == 1; }, 20));

  // Its interfaces show up: found at the next retry, 3 s on.
  f.tree.AddStick(1, 3);
  f.clock.advance_ms(2900);
  // Real time, not the test's clock: it gives the queue's thread a chance to run, so that a retry
  // made too early would be seen.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(f.Broadcasts().size(), 1u) << "retried early";
  // Now 2900 + 100 = 3000 ms have passed, and the retry is due.
  f.clock.advance_ms(100);
  ASSERT_TRUE(WaitFor([&] { return f.Broadcasts().size() == 2; }, 20));
  EXPECT_EQ(f.Broadcasts()[1], Change(2, 0, 0, "/dev/sda1", "/mnt/USB1"));
  EXPECT_TRUE(WaitFor([&] { return ports.queue()->count() == 0; }, 20));

  // The same port queued twice, never ready: one remove takes both out and
  // reports the removal once.
  f.tree.Remove(FakeTree::PortDir(1, 2));
  f.tree.AddUsb(1, 2, "0781", "5567", {}, 0);
  uevent("remove@/devices/platform/f9100000.u2host/usb1/1-1/1-1.2/1-1.2:1.0");
  uevent(add + "2/1-1.2:1.0");
  uevent(add + "2/1-1.2:1.0");
  // Two entries for one port: adding does not merge duplicates. The count can be read at once, as
  // handle_uevent queues before it returns.
  EXPECT_EQ(ports.queue()->count(), 2);
  uevent("remove@/devices/platform/f9100000.u2host/usb1/1-1/1-1.2/1-1.2:1.0");
  EXPECT_EQ(ports.queue()->count(), 0);
  auto b = f.Broadcasts();
  // The mouse, the stick and one removal for each remove text. The second removal is sent although
  // the device queued since the first was never reported as plugged.
  ASSERT_EQ(b.size(), 4u);
  EXPECT_EQ(b[2], Change(3, 1, 9));
  EXPECT_EQ(b[3], Change(3, 1, 9));
  // An interface other than the first, and other texts, are ignored.
  uevent(add + "2/1-1.2:1.1");
  uevent("change@/devices/platform/f9100000.u2host/usb1/1-1/1-1.2/1-1.2:1.0");
  EXPECT_EQ(ports.queue()->count(), 0);

  // A port that never becomes ready is given up after its tries.
  uevent(add + "2/1-1.2:1.0");
  // Each look moves the clock by one retry interval, so the tries are used up without waiting for
  // them in real time.
  EXPECT_TRUE(WaitFor(
      [&] {
        f.clock.advance_ms(Plug_Port_Delay_Detect_Queue::kRetryMs);
        return ports.queue()->count() == 0;
      },
      30));
  // Giving up is silent: the four broadcasts from before are still all there are.
  EXPECT_EQ(f.Broadcasts().size(), 4u);
  testing::internal::GetCapturedStdout();
}

}  // namespace
}  // namespace iodaemon_test
