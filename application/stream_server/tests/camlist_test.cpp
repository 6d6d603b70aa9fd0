// Camera lists written and read by the PC utility, on real files under
// /opt/user/log, with a GUI stand-in answering as the GUI does.
#include "bridge_fixture.h"
#include "ssvr_camlist.h"
#include "ssvr_context.h"

#include <oxa/records/camera_records.h>
#include <oxa/records/utility_camera_list_records.h>

#include <sys/stat.h>

#include <doorpeer/doorpeer.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <fstream>
#include <memory>
#include <optional>
#include <string>

namespace {

const char kList[] = "/opt/user/log/CamInfoList";
const char kExtra[] = "/opt/user/log/CamExtInfoList";

// The GUI's device information as it answers.
std::vector<uint8_t> DeviceInfo(uint32_t layout) {
  return record_builders::RecordBytes(GuiDeviceInfo(layout, kList));
}

VANTREL_CONNECT_STRU Camera(int n, int window) {
  VANTREL_CONNECT_STRU r;
  std::memset(&r, 0, sizeof(r));
  r.in_use = 1;
  std::snprintf(r.name, sizeof(r.name), "cam%d", n);
  r.protocol = 1;
  const std::string ip = "10.1.0." + std::to_string(n);
  std::strncpy(r.ip, ip.c_str(), sizeof(r.ip) - 1);
  std::snprintf(r.rtsp_url, sizeof(r.rtsp_url), "rtsp://10.1.0.%d/main", n);
  r.port = 554;
  r.window = window;
  return r;
}

// The device information a request to the GUI carries; all ones when it
// carries none.
UTILITY_DEVICE_INFO GuiGiven(const Request& r) {
  UTILITY_DEVICE_INFO info;
  std::memset(&info, 0xFF, sizeof(info));
  if (r.extra.size() == sizeof(info)) std::memcpy(&info, r.extra.data(), sizeof(info));
  return info;
}

// The name of the first camera of the list a request to the GUI carries.
std::string FirstCameraName(const Request& r) {
  auto list = std::make_unique<KORX_MESSAGE<UTILITY_CAMERA_LIST>>();
  if (r.request.size() != sizeof(*list)) return "";
  std::memcpy(list.get(), r.request.data(), sizeof(*list));
  const VANTREL_CONNECT_STRU& first = list->body.cameras[0];
  return std::string(first.name, strnlen(first.name, sizeof(first.name)));
}

// The first n bytes of a record.
template <class T>
std::vector<uint8_t> Bytes(const T& record, size_t n) {
  const auto* p = reinterpret_cast<const uint8_t*>(&record);
  return std::vector<uint8_t>(p, p + n);
}

// The extra-list request's body: count, then the first records of extra.
std::vector<uint8_t> ExtraListBody(const std::vector<CameraExtraConnectDataST>& extra, int32_t count, size_t records) {
  auto r = std::make_unique<UTILITY_EXTRA_LIST_REQUEST>();
  r->count = count;
  std::copy(extra.begin(), extra.begin() + long(records), r->cameras);
  return Bytes(*r, offsetof(UTILITY_EXTRA_LIST_REQUEST, cameras) + records * sizeof(CameraExtraConnectDataST));
}

std::vector<VANTREL_CONNECT_STRU> Cameras(int first, int count) {
  std::vector<VANTREL_CONNECT_STRU> v;
  for (int i = 0; i < count; ++i) v.push_back(Camera(first + i, 0));
  return v;
}

// The stored list read back with the record code.
std::vector<VANTREL_CONNECT_STRU> Stored() {
  std::string data = testproc::ReadAll(kList);
  std::vector<VANTREL_CONNECT_STRU> v(data.size() / sizeof(VANTREL_CONNECT_STRU));
  if (!v.empty()) std::memcpy(v.data(), data.data(), v.size() * sizeof(VANTREL_CONNECT_STRU));
  return v;
}

std::vector<int> Windows(const std::vector<VANTREL_CONNECT_STRU>& v) {
  std::vector<int> w;
  for (const auto& r : v) w.push_back(r.window);
  return w;
}
std::vector<std::string> Names(const std::vector<VANTREL_CONNECT_STRU>& v) {
  std::vector<std::string> w;
  for (const auto& r : v) w.push_back(r.name);
  return w;
}

class CameraListTest : public BridgeTest {
 protected:
  void SetUp() override {
    BridgeTest::SetUp();
    mkdir("/opt/user/log", 0755);
    gui->SetPolicy([this](const Request& r) -> std::optional<std::vector<uint8_t>> {
      if (r.code == UTILITY_UPDATE_LOGIN) return AccountPolicy(r);
      if (r.code == UTILITY_UPDATE_GET_CAM_INFO) return DeviceInfo(gui_layout);
      if (r.code == UTILITY_UPDATE_SET_CAM_INFO) return DeviceInfo(0);
      if (r.code == UTILITY_UPDATE_PLAY_EXTRA_CAM) return std::vector<uint8_t>();
      return std::nullopt;
    });
    c = LoggedIn();
  }
  void TearDown() override {
    c.reset();
    BridgeTest::TearDown();
  }

  // Sends a list; the PC's result and the layout code the GUI was given.
  uint32_t Send(uint32_t mode, const std::vector<VANTREL_CONNECT_STRU>& cams, uint32_t* layout,
                int32_t count = -1) {
    EXPECT_LE(cams.size(), size_t(UTILITY_CAMERA_LIST_MAX));
    auto list = std::make_unique<UTILITY_CAMERA_LIST>();
    list->layout = mode;
    list->count = count >= 0 ? count : int32_t(cams.size());
    std::copy(cams.begin(), cams.end(), list->cameras);
    const std::vector<uint8_t> body =
        Bytes(*list, offsetof(UTILITY_CAMERA_LIST, cameras) + cams.size() * sizeof(VANTREL_CONNECT_STRU));
    size_t before = gui->Seen().size();
    std::vector<uint8_t> reply;
    EXPECT_TRUE(c->Command(1537, body.data(), body.size(), &reply));
    *layout = 0xFFFFFFFF;
    auto seen = gui->Seen();
    for (size_t i = before; i < seen.size(); ++i)
      if (seen[i].code == UTILITY_UPDATE_SET_CAM_INFO) *layout = GuiGiven(seen[i]).layout_code;
    return ResultOf(reply);
  }

  std::unique_ptr<pcutil::Client> c;
  uint32_t gui_layout = 1005;
};

TEST_F(CameraListTest, ModesOnRealFiles) {
  struct Case {
    const char* what;
    uint32_t mode;
    std::vector<VANTREL_CONNECT_STRU> cams;
    uint32_t layout;
    std::vector<std::string> names;  // the stored list after it
    std::vector<int> windows;
  };
  auto windowed = [](std::vector<int> windows) {
    std::vector<VANTREL_CONNECT_STRU> v;
    for (size_t i = 0; i < windows.size(); ++i) v.push_back(Camera(int(i) + 1, windows[i]));
    return v;
  };
  auto names = [](int first, int count) {
    std::vector<std::string> v;
    for (int i = 0; i < count; ++i) v.push_back("cam" + std::to_string(first + i));
    return v;
  };
  std::vector<std::string> after_append = names(3, 6);
  for (const auto& n : names(20, 3)) after_append.push_back(n);
  std::vector<std::string> after_dup = names(4, 5);
  for (const auto& n : names(20, 3)) after_dup.push_back(n);
  after_dup.push_back("cam30");
  std::vector<VANTREL_CONNECT_STRU> dup_and_new = {Camera(5, 3), Camera(30, 0)};
  std::strcpy(dup_and_new[0].name, "renamed");  // the name is not compared

  const Case cases[] = {
      {"auto, 5", 0, Cameras(1, 5), 1005, names(1, 5), {0, 1, 2, 3, 4}},
      {"auto, 10", 0, Cameras(1, 10), 9, names(1, 10), {0, 1, 2, 3, 4, 5, 6, 7, 8, 0}},
      {"auto, 1", 0, Cameras(1, 1), 1, names(1, 1), {0}},
      {"layout code 4", 4, windowed({2, 0, 1}), 4, names(1, 3), {2, 0, 1}},
      {"layout code 1004", 1004, windowed({3}), 1004, names(1, 1), {3}},
      {"unsupported mode", 77, windowed({5}), 0, names(1, 1), {5}},
      {"renumber 5, 5, 2", 7010, windowed({5, 5, 2}), 4, names(1, 3), {0, 0, 1}},
      {"renumber 11 windows", 7010, windowed({10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20}), 9, names(1, 11),
       {0, 1, 2, 3, 4, 5, 6, 7, 8, 0, 0}},
      // An append sequence: the first append starts a fresh list.
      {"append 8 onto nothing", 7000, Cameras(1, 8), 8, names(1, 8), {0, 1, 2, 3, 4, 5, 6, 7}},
      {"append 3 onto 8", 7000, Cameras(20, 3), 9, after_append, {2, 3, 4, 5, 6, 7, 8, 0, 1}},
      {"append a duplicate and a new one", 7000, dup_and_new, 9, after_dup, {3, 4, 5, 6, 7, 8, 0, 1, 2}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    uint32_t layout;
    ASSERT_EQ(ERR_OK, Send(k.mode, k.cams, &layout));
    EXPECT_EQ(k.layout, layout);
    std::vector<VANTREL_CONNECT_STRU> stored = Stored();
    EXPECT_EQ(k.names, Names(stored));
    EXPECT_EQ(k.windows, Windows(stored));
    // Apart from the window each record is stored as sent.
    for (const auto& r : stored)
      for (const auto& sent : k.cams)
        if (std::string(r.name) == sent.name) {
          VANTREL_CONNECT_STRU a = r, b = sent;
          a.window = b.window = 0;
          EXPECT_EQ(0, std::memcmp(&a, &b, sizeof(a))) << r.name;
        }
    // The extra list follows with as many empty records.
    EXPECT_EQ(stored.size() * 384, testproc::ReadAll(kExtra).size());
  }
}

// The lists hold camera credentials: owner only, new or rewritten.
// Two PCs each append one camera (alpha, beta) at the same moment, with the
// GUI answering as it comes, and with the GUI stopped while both wait: both
// cameras are in the saved lists, and a PC told "saved" has its camera
// there (one that is not gets the failure code).
TEST_F(CameraListTest, TwoAppendsAtOnceKeepBothCameras) {
  auto other = LoggedIn();
  std::mutex mu;
  std::condition_variable cv;
  bool stopped = false;
  gui->SetPolicy([&](const Request& r) -> std::optional<std::vector<uint8_t>> {
    std::unique_lock<std::mutex> l(mu);
    cv.wait(l, [&] { return !stopped; });
    if (r.code == UTILITY_UPDATE_LOGIN) return AccountPolicy(r);
    if (r.code == UTILITY_UPDATE_SET_CAM_INFO) return DeviceInfo(0);
    if (r.code == UTILITY_UPDATE_PLAY_EXTRA_CAM) return std::vector<uint8_t>();
    return std::nullopt;
  });
  struct Case {
    const char* what;
    int rounds;
    bool stop_gui;
  } cases[] = {{"the GUI running", 100, false}, {"the GUI stopped while both wait", 2, true}};
  int camera = 0;  // each round's two cameras are new to the lists
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    int lost = 0, told_saved_not_kept = 0;
    for (int round = 0; round < k.rounds; ++round) {
      pcutil::Client* pcs[2] = {c.get(), other.get()};
      std::string names[2];
      VANTREL_CONNECT_STRU cams[2];
      std::vector<uint8_t> bodies[2];
      for (int i = 0; i < 2; ++i) {
        names[i] = std::string(i == 0 ? "alpha" : "beta") + std::to_string(round);
        cams[i] = Camera(++camera, 0);
        std::snprintf(cams[i].name, sizeof(cams[i].name), "%s", names[i].c_str());
        bodies[i] = record_builders::CameraListBody(UTILITY_LIST_MODE_APPEND, {cams[i]});
      }
      if (k.stop_gui) {
        std::lock_guard<std::mutex> l(mu);
        stopped = true;
      }
      // Both sent at once; each PC waits for its reply on its own thread.
      std::atomic<int> ready{0};
      uint32_t results[2] = {ERR_LOCAL_FAILURE, ERR_LOCAL_FAILURE};
      std::thread senders[2];
      for (int i = 0; i < 2; ++i)
        senders[i] = std::thread([&, i] {
          ++ready;
          while (ready.load() < 2) {
          }
          std::vector<uint8_t> reply;
          if (pcs[i]->Command(CMD_SET_VANTREL_CAM_INFO, bodies[i].data(), bodies[i].size(), &reply, 60000))
            results[i] = ResultOf(reply);
        });
      if (k.stop_gui) {
        // The server has both requests before the GUI goes on.
        EXPECT_TRUE(testproc::WaitFor(
            [&] {
              return doorpeer::ServerHasRead(c->CommandSocket(), kPort) &&
                     doorpeer::ServerHasRead(other->CommandSocket(), kPort);
            },
            20));
        std::lock_guard<std::mutex> l(mu);
        stopped = false;
        cv.notify_all();
      }
      for (std::thread& t : senders) t.join();
      const std::vector<std::string> kept = Names(Stored());
      for (int i = 0; i < 2; ++i) {
        const bool there = std::find(kept.begin(), kept.end(), names[i]) != kept.end();
        lost += there ? 0 : 1;
        if (results[i] == ERR_OK && !there) ++told_saved_not_kept;
        EXPECT_TRUE(results[i] == ERR_OK || results[i] == ERR_FAILURE) << names[i] << " got no answer";
      }
    }
    std::printf("%s: %d of %d cameras lost, %d told saved and not kept\n", k.what, lost, 2 * k.rounds,
                told_saved_not_kept);
    EXPECT_EQ(0, lost);
    EXPECT_EQ(0, told_saved_not_kept);
  }
}

// The list file is written again while the GUI restarts the live view from
// it (another writer of the lists, such as the web tool saving a camera):
// the PC hears "saved" only when the file then holds every camera of its
// list.
TEST_F(CameraListTest, SavedOnlyWhenTheFileHoldsThePcsCamerasOnceTheGuiPlayedIt) {
  const std::vector<VANTREL_CONNECT_STRU> sent = {Camera(1, 0), Camera(2, 1)};
  auto records = [](const std::vector<VANTREL_CONNECT_STRU>& v) {
    return std::string(reinterpret_cast<const char*>(v.data()), v.size() * sizeof(VANTREL_CONNECT_STRU));
  };
  std::vector<VANTREL_CONNECT_STRU> other_password = sent;
  record_builders::Put(other_password[1].password, "changed");
  std::vector<VANTREL_CONNECT_STRU> one_more = {Camera(7, 0), sent[1], sent[0]};
  struct Case {
    const char* what;
    std::optional<std::string> file;  // the list file when the GUI answers; none: removed
    uint32_t result;
  };
  const Case cases[] = {
      {"the file as the server saved it", std::nullopt, ERR_OK},
      {"another list saved over it", records({Camera(5, 0)}), ERR_FAILURE},
      {"the file removed", std::string("-"), ERR_FAILURE},
      {"a camera's password changed", records(other_password), ERR_FAILURE},
      {"the PC's cameras in another order and one more", records(one_more), ERR_OK},
      {"one camera of the PC's list left out", records({sent[0]}), ERR_FAILURE},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    gui->SetPolicy([file = k.file](const Request& r) -> std::optional<std::vector<uint8_t>> {
      if (r.code == UTILITY_UPDATE_SET_CAM_INFO) return DeviceInfo(0);
      if (r.code != UTILITY_UPDATE_PLAY_EXTRA_CAM) return std::nullopt;
      if (file && *file == "-") {
        unlink(kList);
      } else if (file) {
        std::ofstream(kList, std::ios::binary | std::ios::trunc) << *file;
      }
      return std::vector<uint8_t>();
    });
    uint32_t layout;
    EXPECT_EQ(k.result, Send(UTILITY_LIST_MODE_AUTO, sent, &layout));
  }
}

// One list is under way (the GUI has not answered it) and others wait
// behind it, each from a PC of its own: up to 16 wait; the next is refused
// at once with the failure code, and the waiting ones go through once the
// GUI answers.
TEST_F(CameraListTest, SixteenListsWaitAndTheNextIsRefused) {
  std::vector<std::unique_ptr<pcutil::Client>> pcs;
  for (int i = 0; i < 18; ++i) pcs.push_back(LoggedIn());
  std::mutex mu;
  std::condition_variable cv;
  bool held = true;
  gui->SetPolicy([&](const Request& r) -> std::optional<std::vector<uint8_t>> {
    if (r.code == UTILITY_UPDATE_SET_CAM_INFO) {
      std::unique_lock<std::mutex> l(mu);
      cv.wait(l, [&] { return !held; });
      return DeviceInfo(0);
    }
    if (r.code == UTILITY_UPDATE_PLAY_EXTRA_CAM) return std::vector<uint8_t>();
    return std::nullopt;
  });
  auto release = [&] {
    std::lock_guard<std::mutex> l(mu);
    held = false;
    cv.notify_all();
  };
  auto waiting = [&] {
    Ssvr_ListState& lists = Server().lists();
    std::lock_guard<std::mutex> l(lists.lock);
    return lists.waiting.size();
  };
  auto send = [&](pcutil::Client& pc, int camera) {
    const std::vector<uint8_t> body = record_builders::CameraListBody(UTILITY_LIST_MODE_AUTO, {Camera(camera, 0)});
    const std::vector<uint8_t> m = Message(CMD_SET_VANTREL_CAM_INFO, pc.ClientId(), body);
    EXPECT_TRUE(_Rsend(pc.CommandSocket(), m.data(), int(m.size()), 0));
  };
  auto result = [](pcutil::Client& pc, int timeout_ms) {
    std::vector<uint8_t> reply;
    return pcutil::RecvReply(pc.CommandSocket(), &reply, timeout_ms) ? ResultOf(reply) : ERR_LOCAL_FAILURE;
  };
  struct Case {
    size_t waiting;   // lists that wait when the newcomer comes
    uint32_t result;  // the newcomer's, before the GUI answers
  };
  const Case cases[] = {{15, ERR_LOCAL_FAILURE}, {16, ERR_FAILURE}};
  for (const Case& k : cases) {
    SCOPED_TRACE(std::to_string(k.waiting) + " lists waiting");
    {
      std::lock_guard<std::mutex> l(mu);
      held = true;
    }
    const size_t before = gui->Seen().size();
    send(*pcs[0], 100);
    ASSERT_TRUE(testproc::WaitFor([&] { return gui->Seen().size() > before; })) << "the first list is under way";
    for (size_t i = 1; i <= k.waiting; ++i) {
      send(*pcs[i], int(100 + i));
      ASSERT_TRUE(testproc::WaitFor([&] { return waiting() == i; }));
    }
    pcutil::Client& newcomer = *pcs[k.waiting + 1];
    send(newcomer, 99);
    if (k.result == ERR_FAILURE) {
      EXPECT_EQ(ERR_FAILURE, result(newcomer, 20000));
      EXPECT_EQ(k.waiting, waiting());
    } else {
      ASSERT_TRUE(testproc::WaitFor([&] { return waiting() == k.waiting + 1; })) << "the newcomer waits too";
    }
    release();
    for (size_t i = 0; i <= k.waiting; ++i) EXPECT_EQ(ERR_OK, result(*pcs[i], 20000)) << "list " << i;
    if (k.result != ERR_FAILURE) {
      EXPECT_EQ(ERR_OK, result(newcomer, 20000));
    }
    // The refused list never reached the GUI.
    const std::vector<Request> seen = gui->Seen();
    const bool refused_asked = std::any_of(seen.begin() + long(before), seen.end(), [](const Request& r) {
      return r.code == UTILITY_UPDATE_SET_CAM_INFO && FirstCameraName(r) == "cam99";
    });
    EXPECT_EQ(k.result != ERR_FAILURE, refused_asked);
  }
}

TEST_F(CameraListTest, ListsAreOwnerOnly) {
  std::ofstream(kList) << "";
  chmod(kList, 0644);
  uint32_t layout;
  ASSERT_EQ(ERR_OK, Send(0, Cameras(1, 3), &layout));
  for (const char* path : {kList, kExtra}) {
    struct stat st;
    ASSERT_EQ(0, stat(path, &st)) << path;
    EXPECT_EQ(0600u, st.st_mode & 07777) << path;
  }
}

TEST_F(CameraListTest, CountZeroOrAbove64EmptiesTheFolder) {
  for (int32_t count : {0, 65, -1}) {
    SCOPED_TRACE(count);
    uint32_t layout;
    ASSERT_EQ(ERR_OK, Send(0, Cameras(1, 2), &layout));
    std::ofstream("/opt/user/log/OXACamInfoList") << "the GUI's list";
    mkdir("/opt/user/log/keep", 0755);
    ASSERT_EQ(ERR_OK, Send(0, {}, &layout, count));
    EXPECT_EQ(1u, layout);
    struct stat st;
    EXPECT_NE(0, stat(kList, &st));
    EXPECT_NE(0, stat("/opt/user/log/OXACamInfoList", &st));
    EXPECT_EQ(0, stat("/opt/user/log/keep", &st)) << "only regular files go";
  }
  // A count whose records did not arrive is refused and changes nothing.
  uint32_t layout;
  ASSERT_EQ(ERR_OK, Send(0, Cameras(1, 2), &layout));
  EXPECT_EQ(ERR_INVALID_REQUEST, Send(0, Cameras(1, 2), &layout, 3));
  EXPECT_EQ(2u, Stored().size());
}

// The GUI cannot answer (the event service returns the request, as it does
// when the GUI is absent): the PC hears of the failure and every list stays
// as it was; once the GUI is back the same list goes through.
TEST_F(CameraListTest, ListsStayWhenTheGuiCannotAnswer) {
  uint32_t layout;
  ASSERT_EQ(ERR_OK, Send(0, Cameras(1, 3), &layout));
  std::ofstream("/opt/user/log/OXACamInfoList") << "the GUI's own list of three";
  const char* const files[] = {kList, kExtra, "/opt/user/log/OXACamInfoList"};
  std::vector<std::string> before;
  for (const char* f : files) before.push_back(testproc::ReadAll(f));
  ASSERT_EQ(3 * 544u, before[0].size());
  ASSERT_EQ(3 * 384u, before[1].size());

  gui->SetPolicy([](const Request& r) -> std::optional<std::vector<uint8_t>> {
    if (r.code == UTILITY_UPDATE_SET_CAM_INFO) return r.extra;  // returned as it went
    return std::nullopt;
  });
  struct Case {
    const char* what;
    uint32_t mode;
    std::vector<VANTREL_CONNECT_STRU> cams;
    int32_t count;
  } cases[] = {
      {"append one camera", 7000, Cameras(10, 1), -1},
      {"append it again", 7000, Cameras(10, 1), -1},
      {"auto, one camera", 0, Cameras(11, 1), -1},
      {"count 0", 0, {}, 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    EXPECT_EQ(ERR_FAILURE, Send(k.mode, k.cams, &layout, k.count));
    for (size_t i = 0; i < before.size(); ++i) {
      const std::string now = testproc::ReadAll(files[i]);
      EXPECT_TRUE(before[i] == now) << files[i] << " changed: " << now.size() << " bytes, " << before[i].size()
                                    << " before";
    }
  }

  gui->SetPolicy([](const Request& r) -> std::optional<std::vector<uint8_t>> {
    if (r.code == UTILITY_UPDATE_SET_CAM_INFO) return DeviceInfo(0);
    if (r.code == UTILITY_UPDATE_PLAY_EXTRA_CAM) return std::vector<uint8_t>();
    return std::nullopt;
  });
  ASSERT_EQ(ERR_OK, Send(7000, Cameras(10, 1), &layout));
  EXPECT_EQ(std::vector<std::string>{"cam10"}, Names(Stored())) << "a first append starts a fresh list";
  EXPECT_EQ(384u, testproc::ReadAll(kExtra).size());
  struct stat st;
  EXPECT_NE(0, stat("/opt/user/log/OXACamInfoList", &st)) << "the old lists go once the new one is saved";
}

TEST_F(CameraListTest, ListToThePcAtItsOffsets) {
  uint32_t layout;
  ASSERT_EQ(ERR_OK, Send(0, Cameras(1, 3), &layout));
  const std::string file = testproc::ReadAll(kList);
  struct Case {
    const char* what;
    std::string content;  // of CamInfoList; "-" none
    uint32_t gui_layout;
    uint32_t count;
    uint32_t layout;
    std::string records;  // sent from 672
  };
  // A list that ends in a cut record is a wrong file: nothing is sent.
  const Case cases[] = {
      {"three cameras", file, 1005, 3, 1005, file},
      {"545 bytes: wrong file", std::string(545, 'x'), 9, 0, 9, ""},
      {"three cameras and a cut one", file + std::string(300, 'z'), 9, 0, 9, ""},
      {"no file", "-", 4, 0, 4, ""},
      {"a layout the utility does not know", file, 7, 3, 0, file},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    unlink(kList);
    if (k.content != "-") std::ofstream(kList, std::ios::binary) << k.content;
    gui_layout = k.gui_layout;
    uint32_t word4 = 0x1234;
    std::vector<uint8_t> reply;
    ASSERT_TRUE(c->Command(1538, &word4, 4, &reply));
    ASSERT_EQ(35520u, reply.size());
    auto u32 = [&](size_t at) {
      uint32_t v;
      std::memcpy(&v, reply.data() + at, 4);
      return v;
    };
    EXPECT_EQ(1538u, u32(8));
    EXPECT_EQ(c->ClientId(), u32(12));
    EXPECT_EQ(0x1234u, u32(16));
    EXPECT_EQ("Lobby", Text(reply, 20, 32));
    EXPECT_EQ(20250101u, u32(52));
    EXPECT_EQ(3102u, u32(56));
    EXPECT_EQ(0x1Bu, reply[65]);
    EXPECT_EQ(0x5Fu, reply[69]);
    EXPECT_EQ("10.0.0.5", Text(reply, 72, 64));
    EXPECT_EQ(64u, u32(252));
    EXPECT_EQ(1u, u32(616));
    EXPECT_EQ(k.layout, u32(624));
    EXPECT_EQ(1920u, u32(628));
    EXPECT_EQ(1080u, u32(632));
    EXPECT_EQ(k.count, u32(668));
    EXPECT_EQ(k.records, std::string(reply.begin() + 672, reply.begin() + 672 + k.count * 544));
  }
}

TEST_F(CameraListTest, ExtraListSavedAndReadBack) {
  std::vector<CameraExtraConnectDataST> extra(2);
  std::memset(extra.data(), 0, extra.size() * sizeof(extra[0]));
  std::strcpy(extra[0].sub_rtsp_url, "rtsp://viewer:secret@10.1.0.1/sub");
  extra[1].reserved128[7] = 9;
  std::vector<uint8_t> reply;
  testing::internal::CaptureStdout();
  std::vector<uint8_t> two = ExtraListBody(extra, 2, 2);
  ASSERT_TRUE(c->Command(1546, two.data(), two.size(), &reply));
  std::string log = testing::internal::GetCapturedStdout();
  EXPECT_EQ(ERR_OK, ResultOf(reply));
  const std::string bytes(reinterpret_cast<const char*>(extra.data()), 768);
  EXPECT_EQ(bytes, testproc::ReadAll(kExtra));
  EXPECT_NE(std::string::npos, log.find("rtsp://viewer:***@10.1.0.1/sub")) << log;
  EXPECT_EQ(std::string::npos, log.find("secret")) << log;

  uint32_t word4 = 77;
  ASSERT_TRUE(c->Command(1547, &word4, 4, &reply));
  ASSERT_EQ(24640u, reply.size());
  uint32_t words[4];
  std::memcpy(words, reply.data() + 16, 16);
  EXPECT_EQ(ERR_OK, words[0]);
  EXPECT_EQ(77u, words[1]);
  EXPECT_EQ(1u, words[2]);
  EXPECT_EQ(2u, words[3]);
  EXPECT_EQ(bytes, std::string(reply.begin() + 32, reply.begin() + 32 + 768));

  struct Case {
    const char* what;
    uint32_t count;
    size_t records;
    uint32_t result;
  };
  const Case refused[] = {
      {"more than 64", 65, 2, ERR_INVALID_REQUEST},
      {"records missing", 3, 2, ERR_INVALID_REQUEST},
      {"none", 0, 0, ERR_OK},
  };
  for (const Case& k : refused) {
    SCOPED_TRACE(k.what);
    std::vector<uint8_t> b = ExtraListBody(extra, int32_t(k.count), k.records);
    ASSERT_TRUE(c->Command(1546, b.data(), b.size(), &reply));
    EXPECT_EQ(k.result, ResultOf(reply));
    EXPECT_EQ(bytes, testproc::ReadAll(kExtra)) << "unchanged";
  }
  // A cut record at the end makes a wrong file: logged, nothing sent.
  std::ofstream(kExtra, std::ios::binary | std::ios::trunc) << bytes + std::string(100, 'z');
  testing::internal::CaptureStdout();
  ASSERT_TRUE(c->Command(1547, &word4, 4, &reply));
  log = testing::internal::GetCapturedStdout();
  ASSERT_EQ(24640u, reply.size());
  std::memcpy(words, reply.data() + 16, 16);
  EXPECT_EQ(0u, words[3]);
  EXPECT_NE(std::string::npos, log.find("Wrong File /opt/user/log/CamExtInfoList")) << log;
  EXPECT_NE(std::string::npos, log.find("100 bytes of a cut record")) << log;
  // A save that fails is reported as failed.
  unlink(kExtra);
  mkdir(kExtra, 0755);
  ASSERT_TRUE(c->Command(1546, two.data(), two.size(), &reply));
  EXPECT_EQ(ERR_FAILURE, ResultOf(reply));
}

// Every byte of the camera-list messages: the PC's list as the server hands
// it on (count and windows as it stored them), the device information the
// GUI is given, the 148 bytes of the PC's list request kept for the GUI's
// answer, the list sent to the PC and the extra list sent to the PC.
TEST_F(CameraListTest, ListMessagesByteForByte) {
  const Mask client = {12, 4};
  auto sent = [&](size_t before, uint32_t code) {
    auto seen = gui->Seen();
    for (size_t i = before; i < seen.size(); ++i)
      if (seen[i].code == code) return seen[i];
    ADD_FAILURE() << "no request " << code;
    return Request{};
  };
  struct Case {
    const char* what;
    uint32_t mode;
    std::vector<VANTREL_CONNECT_STRU> cams;
    int32_t count;
    const char* list;  // handed on with the set request and the play request
    const char* info;  // the device information of the set request
  };
  const Case cases[] = {
      {"count 0", 0, {}, 0,
       "6b4f7256a00200000106(35510)",
       "(120)01(35)"},
      {"auto, 2", 0, Cameras(1, 2), -1,
       "6b4f7256e00600000106(658)02(7)01(23)63616d31(72)01(7)727473703a2f2f31302e312e302e312f6d61696e(11"
       "2)31302e312e302e31(56)2a02(238)01(23)63616d32(72)01(7)727473703a2f2f31302e312e302e322f6d61696e(1"
       "12)31302e312e302e32(56)2a02(198)01(33795)",
       "(120)04(35)"},
      {"layout code 6", 6, {Camera(7, 3)}, -1,
       "6b4f7256c00400000106(614)06(43)01(7)01(23)63616d37(72)01(7)727473703a2f2f31302e312e302e372f6d616"
       "96e(112)31302e312e302e37(56)2a02(198)03(34339)",
       "(120)06(35)"},
      {"append 2 onto nothing", 7000, Cameras(3, 2), -1,
       "6b4f7256e00600000106(614)581b(42)02(7)01(23)63616d33(72)01(7)727473703a2f2f31302e312e302e332f6d6"
       "1696e(112)31302e312e302e33(56)2a02(238)01(23)63616d34(72)01(7)727473703a2f2f31302e312e302e342f6d"
       "61696e(112)31302e312e302e34(56)2a02(198)01(33795)",
       "(120)04(35)"},
      {"append 1 onto 2", 7000, {Camera(9, 0)}, -1,
       "6b4f7256c00400000106(614)581b(42)03(7)01(23)63616d33(72)01(7)727473703a2f2f31302e312e302e332f6d6"
       "1696e(112)31302e312e302e33(56)2a02(238)01(23)63616d34(72)01(7)727473703a2f2f31302e312e302e342f6d"
       "61696e(112)31302e312e302e34(56)2a02(198)01(39)01(23)63616d39(72)01(7)727473703a2f2f31302e312e302"
       "e392f6d61696e(112)31302e312e302e39(56)2a02(198)02(33251)",
       "(120)04(35)"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    const size_t before = gui->Seen().size();
    uint32_t layout;
    ASSERT_EQ(ERR_OK, Send(k.mode, k.cams, &layout, k.count));
    const Request set = sent(before, UTILITY_UPDATE_SET_CAM_INFO);
    EXPECT_EQ(k.list, Masked(set.request, {client}));
    EXPECT_EQ(k.info, Hex(set.extra));
    if (k.count != 0) {
      EXPECT_EQ(set.request, sent(before, UTILITY_UPDATE_PLAY_EXTRA_CAM).request);
    }
  }

  gui_layout = 1005;
  const size_t before = gui->Seen().size();
  std::vector<uint8_t> reply;
  std::vector<uint8_t> get(136, 0x5A);  // more than the 148 bytes kept
  ASSERT_TRUE(c->Command(1538, get.data(), get.size(), &reply));
  EXPECT_EQ(c->ClientId(), U32At(reply, 12));
  EXPECT_EQ("6b4f7256980000000206(6)5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5"
            "a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5"
            "a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a",
            Masked(sent(before, UTILITY_UPDATE_GET_CAM_INFO).request, {client}));
  EXPECT_EQ("4b6f5276c08a00000206(6)5a5a5a5a4c6f626279(27)f5fd34011e0c(7)1b2c3d4e5f000031302e302e302e35(172)4"
            "0(171)0a(191)01(7)ed030000800700003804(34)03(7)01(23)63616d33(72)01(7)727473703a2f2f31302e312e30"
            "2e332f6d61696e(112)31302e312e302e33(56)2a02(238)01(23)63616d34(72)01(7)727473703a2f2f31302e312e3"
            "02e342f6d61696e(112)31302e312e302e34(56)2a02(198)01(39)01(23)63616d39(72)01(7)727473703a2f2f3130"
            "2e312e302e392f6d61696e(112)31302e312e302e39(56)2a02(198)02(33251)",
            Masked(reply, {client}));

  std::vector<CameraExtraConnectDataST> extra(2);
  std::memset(extra.data(), 0, extra.size() * sizeof(extra[0]));
  std::strcpy(extra[0].sub_rtsp_url, "rtsp://10.1.0.1/sub");
  extra[1].reserved128[255] = 0x77;
  const std::vector<uint8_t> body = ExtraListBody(extra, 2, 2);
  ASSERT_TRUE(c->Command(1546, body.data(), body.size(), &reply));
  ASSERT_EQ(ERR_OK, ResultOf(reply));
  const uint32_t word4 = 0x4321;
  ASSERT_TRUE(c->Command(1547, &word4, 4, &reply));
  EXPECT_EQ(c->ClientId(), U32At(reply, 12));
  EXPECT_EQ("4b6f5276406000000b06(9)f0214300000100000002000000727473703a2f2f31302e312e302e312f737562(748)77(2"
            "3840)",
            Masked(reply, {client}));
}

}  // namespace
