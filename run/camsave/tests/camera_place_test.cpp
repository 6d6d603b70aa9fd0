// Where the run puts the cameras of a camera file a user edits between runs,
// with the GUI's changes between them: a table of edits (a correction, a
// removal, both in one edit, a reorder, a duplicate line, a GUI deletion or
// edit and then the file, lines that are no camera or left out above, below
// and around a correction), a first plain run and a file as a user wrote it,
// and seeded random edit sequences, checked against what a user expects: a
// changed line corrects its camera in its window; a line that placed no
// camera stands in place of none; a removed line says what becomes of its
// camera; a new camera goes to the lowest free window; a camera deleted in
// the GUI does not come back from an unchanged file; no camera takes
// another's name.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "OBJ_WEB_CAM.h"
#include "camera_line.h"
#include "camera_place.h"
#include "oxa/records/camera_cipher.h"

namespace {

using runcam::GivenLine;
using runcam::Identity;
using runcam::Placement;

const char kFile[] = "/home/user/cams.txt";

std::string Field(const char* text, size_t size) { return std::string(text, strnlen(text, size)); }

// The box's camera list as the run and the GUI leave it between runs.
struct Box {
  std::vector<VANTREL_CONNECT_STRU> records;
  std::vector<CameraExtraConnectDataST> extras;
  std::vector<runcam::Remembered> memory;
  std::set<Identity> streamed;
  Placement last;
  std::string file = kFile;

  // The run with the file's lines (and cameras on its command line).
  const Placement& Run(const std::vector<std::string>& lines, const std::vector<std::string>& typed = {}) {
    std::vector<GivenLine> given{{file, 0, ""}};
    for (size_t i = 0; i < lines.size(); ++i) given.push_back({file, static_cast<int>(i) + 1, lines[i]});
    return RunGiven(given, typed);
  }
  // The run with cameras on its command line only.
  const Placement& Typed(const std::vector<std::string>& typed) { return RunGiven({}, typed); }
  const Placement& RunGiven(std::vector<GivenLine> given, const std::vector<std::string>& typed) {
    for (const std::string& t : typed) given.push_back({"", 0, t});
    last = runcam::PlaceCameras(&records, &extras, memory, given, streamed);
    memory = runcam::ParseMemory(runcam::MemoryText(last.memory));  // as kept between runs
    return last;
  }
  int At(const std::string& key) const {
    for (size_t i = 0; i < records.size(); ++i)
      if (runcam::SavedCameraKey(records[i]) == key) return static_cast<int>(i);
    return -1;
  }
  // "window address" of each camera, by window.
  std::string Windows() const {
    std::vector<std::pair<int, std::string>> all;
    for (const auto& r : records) all.emplace_back(r.window + 1, runcam::SavedCameraKey(r));
    std::stable_sort(all.begin(), all.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::string out;
    for (const auto& w : all) out += (out.empty() ? "" : ", ") + std::to_string(w.first) + " " + w.second;
    return out;
  }
  std::string Name(const std::string& key) const {
    const int at = At(key);
    return at < 0 ? "" : Field(records[at].name, sizeof(records[at].name));
  }
  std::string Said() const {
    std::string out;
    for (const std::string& s : last.said) out += s + "\n";
    return out;
  }
  // The GUI's camera setup deletes a camera (the web tool leaves the extra
  // list as it is; the GUI rewrites it in step).
  void GuiDelete(const std::string& key) {
    const int at = At(key);
    ASSERT_GE(at, 0) << key;
    records.erase(records.begin() + at);
    extras.erase(extras.begin() + at);
  }
  // The camera editor changes an RTSP camera's address (its IP address,
  // MAC and camera index cannot change there).
  void GuiEdit(const std::string& key, const std::string& url) {
    const int at = At(key);
    ASSERT_GE(at, 0) << key;
    std::memset(records[at].rtsp_url, 0, sizeof(records[at].rtsp_url));
    std::strncpy(records[at].rtsp_url, url.c_str(), 128);
  }
  // The web tool adds a camera of its own.
  void WebAdd(const std::string& ip, const std::string& url, int window, int index) {
    OBJ_WEB_CAM cam;
    cam.protocol = 1;
    cam.ip = ip;
    cam.url = url;
    cam.rtsp = 1;
    cam.channel = window;
    cam.cam = index;
    cam.name = "web" + std::to_string(window);
    VANTREL_CONNECT_STRU r;
    ASSERT_TRUE(cam.build(&r));
    records.push_back(r);
    extras.push_back(CameraExtraConnectDataST());
  }
  void Streams(const std::vector<std::string>& keys) {
    streamed.clear();
    for (const std::string& k : keys) streamed.insert(runcam::RecordIdentity(records[At(k)]));
  }
};

std::string Url(const std::string& path) { return "rtsp://10.77.0.1:8554/" + path; }

bool Says(const Placement& p, const std::string& text) {
  for (const std::string& s : p.said)
    if (s.find(text) != std::string::npos) return true;
  return false;
}

// Names and identities are each a camera's own.
void ExpectApart(const Box& box) {
  std::set<std::string> names;
  std::set<Identity> ids;
  for (const auto& r : box.records) {
    EXPECT_TRUE(names.insert(Field(r.name, sizeof(r.name))).second) << "name twice: " << r.name << "\n"
                                                                    << box.Windows();
    EXPECT_TRUE(ids.insert(runcam::RecordIdentity(r)).second) << "identity twice: " << r.ip << "/" << r.camera_index;
  }
  EXPECT_EQ(box.records.size(), box.extras.size());
}

struct Edit {
  const char* what;
  std::vector<std::string> first;      // the file at the first run
  std::function<void(Box&)> between;   // the user's doings in the GUI, and what streamed
  std::vector<std::string> second;     // the file at the second run
  std::string windows;                 // the cameras after the second run, by window
  std::vector<std::string> said;            // what the second run says ("!...": does not say)
  std::vector<std::string> kept_names = {};  // "address name" pairs after the second run
  std::vector<std::string> third = {};       // a third run's file, when given
  std::string windows_third = {};
};

TEST(CameraPlace, EditsOfACameraFileBetweenRuns) {
  const std::string a = Url("a"), b = Url("b"), c = Url("c"), d = Url("d");
  const std::string onvif = "onvif://10.77.0.1:8080";
  // A second camera of the maker's protocol at one address is left out.
  const std::string maker = "admin:secret@10.77.0.1", second_maker = "admin:secret@10.77.0.1:10001";
  const std::vector<Edit> edits = {
      {"a corrected path takes its camera's window and name",
       {a, Url("wrong"), c}, nullptr, {a, b, c},
       "1 " + a + ", 2 " + b + ", 3 " + c,
       {b + " in window 2, in place of " + Url("wrong") + " (cams.txt line 2 corrected)"},
       {b + " cam2"}},
      {"a corrected address keeps the window",
       {a, "admin:secret@10.77.0.99"}, nullptr, {a, "admin:secret@10.77.0.1"},
       "1 " + a + ", 2 10.77.0.1:10000",
       {"10.77.0.1:10000 in window 2, in place of 10.77.0.99:10000 (cams.txt line 2 corrected)"}},
      {"a removed line says what becomes of its camera, and a later camera takes the lowest free window",
       {a, b, c}, nullptr, {a, c},
       "1 " + a + ", 3 " + c,
       {b + " removed from window 2: cams.txt no longer names it"}, {},
       {a, c, d}, "1 " + a + ", 2 " + d + ", 3 " + c},
      {"the issue's recipe (b): a removal and a correction in one edit; the broken camera is corrected",
       {a, Url("sub"), Url("nosuch"), "onvif://admin:secret@10.77.0.1:8080"},
       [&](Box& box) { box.Streams({a, Url("sub"), onvif}); },
       {a, Url("h265/sub"), "onvif://admin:secret@10.77.0.1:8080"},
       "1 " + a + ", 3 " + Url("h265/sub") + ", 4 " + onvif,
       {Url("h265/sub") + " in window 3, in place of " + Url("nosuch"),
        Url("sub") + " removed from window 2: cams.txt no longer names it"},
       {Url("h265/sub") + " cam3"}},
      {"the same edit where both cameras streamed: the first line stands in place of the first camera",
       {a, b, c, d}, [&](Box& box) { box.Streams({a, b, c, d}); }, {a, Url("b2"), d},
       "1 " + a + ", 2 " + Url("b2") + ", 4 " + d,
       {Url("b2") + " in window 2, in place of " + b, c + " removed from window 3"}},
      {"as many changed lines as cameras: each in place of its own",
       {a, b, c, d}, [&](Box& box) { box.Streams({a, c}); }, {a, Url("b2"), Url("c2"), d},
       "1 " + a + ", 2 " + Url("b2") + ", 3 " + Url("c2") + ", 4 " + d,
       {Url("b2") + " in window 2, in place of " + b, Url("c2") + " in window 3, in place of " + c}},
      {"a reorder changes nothing", {a, b, c}, nullptr, {c, a, b},
       "1 " + a + ", 2 " + b + ", 3 " + c, {a + " is saved already", b + " is saved already"}},
      {"a duplicate line is added once", {a, b}, nullptr, {a, b, a},
       "1 " + a + ", 2 " + b, {a + " is given twice (cams.txt line 1, cams.txt line 3); added once"}},
      {"a camera deleted in the GUI does not come back from an unchanged file",
       {a, b, c}, [&](Box& box) { box.GuiDelete(b); }, {a, b, c},
       "1 " + a + ", 3 " + c,
       {b + " (cams.txt line 2) was deleted in the GUI: not added again while that line stays"}},
      {"the issue's recipe (a): a removed line, then a GUI deletion, then the same file",
       {a, onvif, "admin:secret@10.77.0.1", Url("8600"), c}, [&](Box& box) { box.GuiDelete(onvif); },
       {a, onvif, "admin:secret@10.77.0.1", c},
       "1 " + a + ", 3 10.77.0.1:10000, 5 " + c,
       {Url("8600") + " removed from window 4", onvif + " (cams.txt line 2) was deleted in the GUI"},
       {c + " cam5", "10.77.0.1:10000 cam3"},
       {a, onvif, "admin:secret@10.77.0.1", c}, "1 " + a + ", 3 10.77.0.1:10000, 5 " + c},
      {"a camera deleted in the GUI, its line removed, then given again: the lowest free window",
       {a, b, c}, [&](Box& box) { box.GuiDelete(a); }, {b, c},
       "2 " + b + ", 3 " + c, {}, {}, {b, c, a}, "1 " + a + ", 2 " + b + ", 3 " + c},
      {"a camera changed in the GUI stays so under an unchanged file",
       {a, b, c}, [&](Box& box) { box.GuiEdit(b, Url("gui")); }, {a, b, c},
       "1 " + a + ", 2 " + Url("gui") + ", 3 " + c,
       {b + " (cams.txt line 2) was changed in the GUI to " + Url("gui") + ": kept as it is"}},
      {"a camera changed in the GUI, then its line corrected: the line wins, in the window",
       {a, b, c}, [&](Box& box) { box.GuiEdit(b, Url("gui")); }, {a, Url("b2"), c},
       "1 " + a + ", 2 " + Url("b2") + ", 3 " + c,
       {Url("b2") + " in window 2, in place of " + Url("gui") + " (cams.txt line 2 corrected)"}},
      {"a line mistyped while correcting keeps its camera and says why",
       {a, b, c}, nullptr, {a, "rtsp//10.77.0.1:8554/b2", "http://10.77.0.1:8080"},
       "1 " + a + ", 2 " + b + ", 3 " + c,
       {"cams.txt line 2: rtsp//10.77.0.1:8554/b2 is not a camera (", "; not saved",
        b + " stays in window 2 until cams.txt line 2 names a camera",
        "cams.txt line 3: http://10.77.0.1:8080 is not a camera (http:// is no camera"}},
      {"a camera saved before the file named it stays when its line goes",
       {a}, [&](Box& box) { box.WebAdd("10.9.9.9", "rtsp://10.9.9.9/web", 2, 1); }, {a, "rtsp://10.9.9.9/web"},
       "1 " + a + ", 2 rtsp://10.9.9.9/web", {"rtsp://10.9.9.9/web is saved already"}, {},
       {a}, "1 " + a + ", 2 rtsp://10.9.9.9/web"},
      {"a new line among corrections: as many as stood there are corrections, the rest new",
       {a, b, c}, nullptr, {a, Url("b2"), d, c},
       "1 " + a + ", 2 " + Url("b2") + ", 3 " + c + ", 4 " + d,
       {Url("b2") + " in window 2, in place of " + b, d + " added in window 4 (cams.txt line 3)"}},
      {"a refused line above a corrected one stands in place of nothing",
       {a, "rtsp//10.77.0.1:8554/x", Url("wrong"), c}, nullptr, {a, "rtsp//10.77.0.1:8554/x", b, c},
       "1 " + a + ", 2 " + b + ", 3 " + c,
       {b + " in window 2, in place of " + Url("wrong") + " (cams.txt line 3 corrected)", "!stays in window"},
       {b + " cam2"}},
      {"a refused line below a corrected one keeps no camera of a removed line",
       {a, Url("wrong"), d, "http://10.77.0.1:8080"}, nullptr, {a, b, "http://10.77.0.1:8080"},
       "1 " + a + ", 2 " + b,
       {b + " in window 2, in place of " + Url("wrong") + " (cams.txt line 2 corrected)",
        d + " removed from window 3: cams.txt no longer names it", "!stays in window"},
       {b + " cam2"}},
      {"refused lines around a corrected one",
       {a, "rtsp//10.77.0.1:8554/x", Url("wrong"), "http://10.77.0.1:8080", c}, nullptr,
       {a, "rtsp//10.77.0.1:8554/x", b, "http://10.77.0.1:8080", c},
       "1 " + a + ", 2 " + b + ", 3 " + c,
       {b + " in window 2, in place of " + Url("wrong") + " (cams.txt line 3 corrected)", "!stays in window"},
       {b + " cam2"}},
      {"a left-out line above a corrected one stands in place of nothing",
       {maker, second_maker, Url("wrong"), c}, nullptr, {maker, second_maker, b, c},
       "1 10.77.0.1:10000, 2 " + b + ", 3 " + c,
       {b + " in window 2, in place of " + Url("wrong") + " (cams.txt line 3 corrected)",
        "10.77.0.1:10001 (cams.txt line 2) left out", "!stays in window"},
       {b + " cam2"}},
      {"a left-out line below a corrected one keeps no camera of a removed line",
       {maker, Url("wrong"), d, second_maker}, nullptr, {maker, b, second_maker},
       "1 10.77.0.1:10000, 2 " + b,
       {b + " in window 2, in place of " + Url("wrong") + " (cams.txt line 2 corrected)",
        d + " removed from window 3: cams.txt no longer names it", "!stays in window"},
       {b + " cam2"}},
      {"left-out lines around a corrected one",
       {maker, second_maker, Url("wrong"), "10.77.0.1:10002", c}, nullptr,
       {maker, second_maker, b, "10.77.0.1:10002", c},
       "1 10.77.0.1:10000, 2 " + b + ", 3 " + c,
       {b + " in window 2, in place of " + Url("wrong") + " (cams.txt line 3 corrected)", "!stays in window"},
       {b + " cam2"}},
      {"a mistyped line added above a correction in the same edit",
       {a, Url("wrong"), c}, nullptr, {a, "rtsp//10.77.0.1:8554/new", b, c},
       "1 " + a + ", 2 " + b + ", 3 " + c,
       {b + " in window 2, in place of " + Url("wrong") + " (cams.txt line 3 corrected)",
        "cams.txt line 2: rtsp//10.77.0.1:8554/new is not a camera", "!stays in window", "!added"},
       {b + " cam2"}},
      {"a left-out line added above a correction in the same edit",
       {maker, Url("wrong"), c}, nullptr, {maker, second_maker, b, c},
       "1 10.77.0.1:10000, 2 " + b + ", 3 " + c,
       {b + " in window 2, in place of " + Url("wrong") + " (cams.txt line 3 corrected)",
        "10.77.0.1:10001 (cams.txt line 2) left out", "!stays in window"},
       {b + " cam2"}},
      {"a line that placed a camera keeps it run after run while mistyped",
       {a, b, c}, nullptr, {a, "rtsp//10.77.0.1:8554/b2", c},
       "1 " + a + ", 2 " + b + ", 3 " + c,
       {b + " stays in window 2 until cams.txt line 2 names a camera"}, {},
       {a, "rtsp//10.77.0.1:8554/b2", c}, "1 " + a + ", 2 " + b + ", 3 " + c},
      {"a mistyped line, corrected at last, takes the camera it kept",
       {a, b, c}, nullptr, {a, "rtsp//10.77.0.1:8554/b2", c},
       "1 " + a + ", 2 " + b + ", 3 " + c, {}, {},
       {a, Url("b2"), c}, "1 " + a + ", 2 " + Url("b2") + ", 3 " + c},
      {"a refused line that placed nothing, corrected, is a new camera",
       {a, "rtsp//10.77.0.1:8554/x", c}, nullptr, {a, b, c},
       "1 " + a + ", 2 " + c + ", 3 " + b, {b + " added in window 3 (cams.txt line 2)"}},
      {"a changed password takes the camera's account; the address keeps none",
       {"rtsp://viewer:old@10.77.0.1:8554/a"}, nullptr, {"rtsp://viewer:new@10.77.0.1:8554/a"},
       "1 " + a, {a + " in window 1: user name and password updated"}},
  };
  for (const Edit& e : edits) {
    SCOPED_TRACE(e.what);
    Box box;
    box.Run(e.first);
    ExpectApart(box);
    if (e.between) e.between(box);
    box.Run(e.second);
    EXPECT_EQ(box.Windows(), e.windows) << box.Said();
    for (const std::string& s : e.said) {
      if (s[0] == '!') {
        EXPECT_FALSE(Says(box.last, s.substr(1))) << "said: " << s.substr(1) << "\n" << box.Said();
      } else {
        EXPECT_TRUE(Says(box.last, s)) << "not said: " << s << "\n" << box.Said();
      }
    }
    for (const std::string& k : e.kept_names) {
      const size_t blank = k.rfind(' ');
      EXPECT_EQ(box.Name(k.substr(0, blank)), k.substr(blank + 1)) << box.Windows();
    }
    ExpectApart(box);
    if (!e.third.empty()) {
      box.Run(e.third);
      EXPECT_EQ(box.Windows(), e.windows_third) << box.Said();
      ExpectApart(box);
    }
  }
}

// A first plain run (the built-in test camera), then a camera file with
// two mistyped lines and a camera that is not there, whose line is then
// corrected in place; or the mistyped line above it corrected instead.
TEST(CameraPlace, TheRecipeAsWritten) {
  const std::vector<std::string> lines = {"rtsp://10.77.0.1:8554/main",
                                          "onvif://admin:secret@10.77.0.1:8080",
                                          "admin:secret@10.77.0.1:10000",
                                          "rtsp://viewer:Wrong1pw@10.77.0.1:8600/main",
                                          "rtsp//10.77.0.1:8554/sub",
                                          "rtsp://10.77.0.1:8554/nosuch",
                                          "http://10.77.0.1:8080"};
  const std::string placed = "1 rtsp://127.0.0.1:8554/main, 2 rtsp://10.77.0.1:8554/main, 3 onvif://10.77.0.1:8080, "
                             "4 10.77.0.1:10000, 5 rtsp://10.77.0.1:8600/main, ";
  Box box;
  box.file = "/home/user/cameras.txt";
  box.Typed({"rtsp://127.0.0.1:8554/main"});
  box.Run(lines);
  EXPECT_EQ(box.Windows(), placed + "6 " + Url("nosuch")) << box.Said();
  EXPECT_TRUE(Says(box.last, "cameras.txt line 5: rtsp//10.77.0.1:8554/sub is not a camera"));
  EXPECT_TRUE(Says(box.last, "cameras.txt line 7: http://10.77.0.1:8080 is not a camera"));
  box.Streams({"rtsp://127.0.0.1:8554/main", Url("main"), "onvif://10.77.0.1:8080"});
  const Box refused = box;

  // Line 6 corrected: the camera of window 6 is corrected, under its name.
  std::vector<std::string> corrected = lines;
  corrected[5] = Url("sub");
  box.Run(corrected);
  EXPECT_EQ(box.Windows(), placed + "6 " + Url("sub")) << box.Said();
  EXPECT_EQ(box.Said(), "cameras.txt line 5: rtsp//10.77.0.1:8554/sub is not a camera (an address with a path that "
                        "does not begin with rtsp://: a camera is rtsp://[user:password@]host[:port]/path, "
                        "onvif://[user:password@]address[:port] or [user:password@]address[:port] (the maker's "
                        "protocol)); not saved\n"
                        "cameras.txt line 7: http://10.77.0.1:8080 is not a camera (http:// is no camera the box "
                        "takes: a camera is rtsp://[user:password@]host[:port]/path, "
                        "onvif://[user:password@]address[:port] or [user:password@]address[:port] (the maker's "
                        "protocol)); not saved\n"
                        "rtsp://10.77.0.1:8554/main is saved already\n"
                        "onvif://10.77.0.1:8080 is saved already\n"
                        "10.77.0.1:10000 is saved already\n"
                        "rtsp://10.77.0.1:8600/main is saved already\n"
                        "rtsp://10.77.0.1:8554/sub in window 6, in place of rtsp://10.77.0.1:8554/nosuch "
                        "(cameras.txt line 6 corrected)\n");
  EXPECT_EQ(box.Name(Url("sub")), "cam6");
  EXPECT_FALSE(box.Run(corrected).changed) << box.Said();
  EXPECT_EQ(box.Windows(), placed + "6 " + Url("sub")) << box.Said();
  // Then line 5 corrected too: a new camera, window 6 as it was.
  corrected[4] = Url("h265/sub");
  box.Run(corrected);
  EXPECT_EQ(box.Windows(), placed + "6 " + Url("sub") + ", 7 " + Url("h265/sub")) << box.Said();
  EXPECT_EQ(box.Name(Url("sub")), "cam6");

  // Line 5 corrected instead: a new camera; the camera of line 6 stays.
  box = refused;
  corrected = lines;
  corrected[4] = Url("sub");
  box.Run(corrected);
  EXPECT_EQ(box.Windows(), placed + "6 " + Url("nosuch") + ", 7 " + Url("sub")) << box.Said();
  EXPECT_TRUE(Says(box.last, Url("sub") + " added in window 7 (cameras.txt line 5)")) << box.Said();
  EXPECT_TRUE(Says(box.last, Url("nosuch") + " is saved already")) << box.Said();
  EXPECT_EQ(box.Name(Url("nosuch")), "cam6");
}

TEST(CameraPlace, NothingButTheCorrectedRecordChangesByte) {
  Box box;
  box.Run({Url("a"), Url("b"), "onvif://admin:secret@10.77.0.1:8080", "admin:secret@10.77.0.1"});
  box.records[1].loop_time = 45;  // set in the GUI
  box.extras[1].sub_rtsp_url[0] = 'x';
  const std::vector<VANTREL_CONNECT_STRU> before = box.records;
  box.Run({Url("a"), Url("b2"), "onvif://admin:secret@10.77.0.1:8080", "admin:secret@10.77.0.1"});
  ASSERT_EQ(box.records.size(), before.size());
  for (size_t i = 0; i < before.size(); ++i) {
    if (i == 1) continue;
    EXPECT_EQ(std::memcmp(&box.records[i], &before[i], sizeof(before[i])), 0) << "record " << i;
  }
  EXPECT_EQ(box.records[1].loop_time, 45);
  EXPECT_EQ(box.records[1].camera_index, before[1].camera_index);
  EXPECT_EQ(box.extras[1].sub_rtsp_url[0], 0);  // the old camera's sub stream is not the new one's
  // Run again as it stands: nothing changes, each camera is saved already.
  const std::vector<VANTREL_CONNECT_STRU> corrected = box.records;
  EXPECT_FALSE(box.Run({Url("a"), Url("b2"), "onvif://admin:secret@10.77.0.1:8080", "admin:secret@10.77.0.1"})
                   .changed);
  EXPECT_EQ(std::count_if(box.last.said.begin(), box.last.said.end(),
                          [](const std::string& s) { return s.find(" is saved already") != std::string::npos; }),
            4);
  for (size_t i = 0; i < corrected.size(); ++i)
    EXPECT_EQ(std::memcmp(&box.records[i], &corrected[i], sizeof(corrected[i])), 0);
}

TEST(CameraPlace, AnRtspAccountStandsEncipheredAndNotInTheAddress) {
  Box box;
  box.Run({"rtsp://viewer:s3cret@10.77.0.1:8600/main", "rtsp://10.77.0.1:8554/open"});
  for (const auto& r : box.records) {
    const std::string bytes(reinterpret_cast<const char*>(&r), sizeof(r));
    EXPECT_EQ(bytes.find("s3cret"), std::string::npos);
    EXPECT_EQ(Field(r.rtsp_url, sizeof(r.rtsp_url)).find('@'), std::string::npos);
    EXPECT_NE(r.key[0], 0);
  }
  char user[kCredentialFieldLength], password[kCredentialFieldLength];
  ASSERT_TRUE(DecipherCredentialField(box.records[0].key, box.records[0].user, user));
  ASSERT_TRUE(DecipherCredentialField(box.records[0].key, box.records[0].password, password));
  EXPECT_EQ(Field(user, sizeof(user)), "viewer");
  EXPECT_EQ(Field(password, sizeof(password)), "s3cret");
  EXPECT_EQ(box.records[0].port, 8600);
  // Without an account: none, rather than the box's default one.
  ASSERT_TRUE(DecipherCredentialField(box.records[1].key, box.records[1].user, user));
  EXPECT_EQ(Field(user, sizeof(user)), "");
  EXPECT_EQ(box.records[1].port, 8554);
  // And the passwords are in no line said.
  EXPECT_EQ(box.Said().find("s3cret"), std::string::npos);
}

TEST(CameraPlace, AnEarlierRunsKeptFormsAreTakenAsTheyStand) {
  // An earlier run kept "FILE LINE ADDRESS" and an RTSP password in the address.
  Box box;
  box.Run({"rtsp://viewer:pw@10.77.0.1:8554/a", Url("b")});
  std::strcpy(box.records[0].rtsp_url, "rtsp://viewer:pw@10.77.0.1:8554/a");
  box.memory = runcam::ParseMemory(std::string(kFile) + "\t1\t" + Url("a") + "\n" + kFile + "\t2\t" + Url("b") + "\n");
  box.Run({"rtsp://viewer:pw@10.77.0.1:8554/a"});
  EXPECT_EQ(box.Windows(), "1 " + Url("a")) << box.Said();
  EXPECT_EQ(Field(box.records[0].rtsp_url, sizeof(box.records[0].rtsp_url)), Url("a"));
  EXPECT_TRUE(Says(box.last, Url("b") + " removed from window 2"));
}

// What the run keeps between runs reads back as it was written, and a kept
// file damaged in ways that still split into fields is read without fault.
TEST(CameraPlace, KeptFormsReadBackAndDamagedOnesDoNoHarm) {
  const std::string kept = std::string("/f\t1\trtsp://h/a\th\t000000000000\t1\n") +
                           "/f\t2\trtsp://h/b\th\t000000000000\t2\tnamed\n" +  // named only
                           "/f\t3\trtsp://h/c\n" +                               // deleted in the GUI
                           "/f\t4\trtsp://h/d\t\t\t\tnamed\n" +                   // the same, named only
                           "/f\t5\trtsp://h/e\th\t000000000000\t3\tplaced\t?00ff00ff00ff00ff\n" +  // kept
                           "/f\t6\t\t\t\t\tplaced\t10.0.0.1:10001\n";                // placed nothing
  EXPECT_EQ(runcam::MemoryText(runcam::ParseMemory(kept)), kept);
  const std::vector<runcam::Remembered> read = runcam::ParseMemory(kept);
  ASSERT_EQ(read.size(), 6u);
  EXPECT_FALSE(read[1].placed);
  EXPECT_FALSE(read[3].has_id);
  EXPECT_FALSE(read[3].placed);
  EXPECT_EQ(read[4].Mark(), "?00ff00ff00ff00ff");
  EXPECT_EQ(read[5].key, "");
  EXPECT_EQ(read[5].Mark(), "10.0.0.1:10001");

  const std::string damaged = "/f\t-\trtsp://h/a\th\t000000000000\t--\n/f\t4-2\trtsp://h/b\n/f\t7\t\n\t1\tk\n";
  std::vector<runcam::Remembered> taken;
  ASSERT_NO_THROW(taken = runcam::ParseMemory(damaged));
  ASSERT_EQ(taken.size(), 2u);  // no address and no mark, no file: passed over
  EXPECT_EQ(taken[0].line, 0);
  EXPECT_EQ(taken[0].id.index, -1);
  EXPECT_EQ(taken[1].line, 0);
  std::set<Identity> ids;
  ASSERT_NO_THROW(ids = runcam::ParseIdentities("h\t000000000000\t-\nh\t000000000000\t2\n"));
  EXPECT_EQ(ids.size(), 2u);
  std::vector<GivenLine> given;
  ASSERT_NO_THROW(given = runcam::ParseGiven("/f\t-\trtsp://h/a\n/f\t3\trtsp://h/b\n"));
  ASSERT_EQ(given.size(), 2u);
  EXPECT_EQ(given[0].line, 0);
  EXPECT_EQ(given[1].line, 3);
}

// A file of some thousand lines (a log given by mistake, cameras in it)
// is placed as a short one is, in bounded time and memory.
TEST(CameraPlace, ALongFileIsPlacedAsAShortOne) {
  std::vector<std::string> lines = {Url("a")};
  for (int i = 0; i < 1500; ++i) lines.push_back("log line " + std::to_string(i));
  lines.push_back(Url("wrong"));
  lines.push_back(Url("c"));
  Box box;
  box.Run(lines);
  EXPECT_EQ(box.Windows(), "1 " + Url("a") + ", 2 " + Url("wrong") + ", 3 " + Url("c"));
  lines[1501] = Url("b");
  box.Run(lines);
  EXPECT_EQ(box.Windows(), "1 " + Url("a") + ", 2 " + Url("b") + ", 3 " + Url("c"));
  EXPECT_EQ(box.Name(Url("b")), "cam2");
  // A line more at the top: each line the one it was.
  lines.insert(lines.begin(), "rtsp//10.77.0.1:8554/x");
  EXPECT_FALSE(box.Run(lines).changed);
  // The first and the last camera corrected too.
  lines[1] = Url("a2");
  lines.back() = Url("c2");
  box.Run(lines);
  EXPECT_EQ(box.Windows(), "1 " + Url("a2") + ", 2 " + Url("b") + ", 3 " + Url("c2")) << box.Said();
  EXPECT_EQ(box.Name(Url("c2")), "cam3");
}

TEST(CameraPlace, CamerasAtOneAddressAndFullWindows) {
  Box box;
  std::vector<std::string> lines = {"admin:secret@10.77.0.1", "admin:secret@10.77.0.1:10001"};
  for (int i = 0; i < 9; ++i) lines.push_back(Url("n" + std::to_string(i)));
  box.Run(lines, {Url("typed")});
  EXPECT_TRUE(Says(box.last, "10.77.0.1:10001 (cams.txt line 2) left out: the box tells the cameras at 10.77.0.1 "
                             "apart by camera index, and index 0, the channel the maker's protocol asks for, is "
                             "10.77.0.1:10000's"))
      << box.Said();
  EXPECT_TRUE(Says(box.last, "nine windows are full; " + Url("n8") + " (cams.txt line 11) left out"));
  EXPECT_TRUE(Says(box.last, "nine windows are full; " + Url("typed") + " left out"));
  EXPECT_EQ(box.records.size(), 9u);
  ExpectApart(box);
  // A line removed frees its window for the camera left out.
  lines.erase(lines.begin() + 3);
  box.Run(lines);
  EXPECT_EQ(box.At(Url("n8")) >= 0, true) << box.Said();
  EXPECT_EQ(box.records[box.At(Url("n8"))].window, 2);
}

// A user's random edits of a camera file, and the GUI's changes, between
// runs, through the camera saver: after every run what the README promises
// holds. Every line that names a camera has that camera in a window (but
// one deleted in the GUI while its line stays, and one the run says it left
// out); every camera is a line's, the web tool's, or one a mistyped line
// keeps; a corrected line keeps its camera's window and name; an edit of
// mistyped lines alone moves, adds and removes no camera; no camera moves,
// no window holds two, no camera takes another's name; each camera gone is
// said so, each new one takes the lowest free window, and each message names
// the line it is about. Run again as it stands, nothing changes.
// OXA_CAMERA_PLACE_SEED repeats a seed; OXA_CAMERA_PLACE_SEQUENCES runs more
// sequences (a longer run by hand).
TEST(CameraPlace, SeededRandomEditSequencesKeepTheGoals) {
  const char* given_seed = std::getenv("OXA_CAMERA_PLACE_SEED");
  const char* given_sequences = std::getenv("OXA_CAMERA_PLACE_SEQUENCES");
  const unsigned seed = given_seed ? static_cast<unsigned>(std::strtoul(given_seed, nullptr, 10))
                                   : static_cast<unsigned>(std::time(nullptr));
  const long sequences = given_sequences ? std::strtol(given_sequences, nullptr, 10) : 40;
  SCOPED_TRACE("seed " + std::to_string(seed) + " (OXA_CAMERA_PLACE_SEED repeats it)");
  std::mt19937 random(seed);
  const auto pick = [&random](size_t n) { return static_cast<size_t>(random() % n); };
  int fresh = 0;
  const auto new_url = [&fresh] { return Url("p" + std::to_string(fresh++)); };
  // Lines that are no camera, as a user mistypes them.
  const auto refused_line = [&fresh, &pick] {
    const std::string n = std::to_string(fresh++);
    const std::string forms[] = {"rtsp//10.77.0.1:8554/q" + n, "http://10.77.0.1:8080/q" + n,
                                 "rtsp://10.77.0.1:85540/q" + n, "rtsp://viewer:pa/ss@10.77.0.1:8600/q" + n};
    return forms[pick(4)];
  };
  const auto mistyped = [](const std::string& line) {
    const size_t scheme = line.find("://");
    return scheme == std::string::npos ? line + "/x" : line.substr(0, scheme) + "//" + line.substr(scheme + 3);
  };
  // The maker's camera at 10.77.0.5, and others there that are left out
  // while it holds the address's camera index 0.
  const std::string maker = "admin:secret@10.77.0.5";
  const auto left_out_line = [&fresh] { return "10.77.0.5:" + std::to_string(10001 + fresh++); };
  const auto is_camera = [](const std::string& line) { return runcam::ParseCameraLine(line).ok; };
  const auto key_of = [](const std::string& line) { return runcam::ParseCameraLine(line).key; };

  for (long sequence = 0; sequence < sequences; ++sequence) {
    Box box;
    std::vector<std::string> file;
    for (int i = 0; i < 3; ++i) file.push_back(new_url());
    if (pick(2)) file.insert(file.begin() + pick(file.size() + 1), maker);
    if (pick(2)) file.insert(file.begin() + pick(file.size() + 1), refused_line());
    box.Run(file);
    std::set<std::string> dismissed;             // lines whose camera the GUI deleted
    std::map<std::string, std::string> edited;   // line -> its camera's address the GUI gave
    std::vector<VANTREL_CONNECT_STRU> foreign;   // the web tool's cameras
    std::string log;
    const auto camera_of = [&](const std::string& line) {
      const auto e = edited.find(line);
      return e == edited.end() ? key_of(line) : e->second;
    };
    const auto said_of_line = [](const Placement& p, size_t i, const std::string& what) {
      return Says(p, "cams.txt line " + std::to_string(i + 1) + what);
    };
    for (int step = 0; step < 16; ++step) {
      const Placement previous = box.last;
      int corrected = -1;        // a line changed in place to a new camera, nothing else
      std::string corrected_from;  // the camera it named or kept, if any
      bool mistyped_only = false;  // an edit of lines that are no camera, or left out, alone
      int inserted = -1;
      std::string what;
      switch (pick(file.size() < 2 ? 3 : 15)) {
        case 0:  // a new line somewhere
          what = "new line";
          if (file.size() < 8) file.insert(file.begin() + pick(file.size() + 1), new_url());
          break;
        case 1: {  // the web tool adds a camera no line names
          what = "web tool's camera";
          std::vector<int> free;
          for (int w = 0; w < 9; ++w)
            if (std::none_of(box.records.begin(), box.records.end(),
                             [w](const VANTREL_CONNECT_STRU& r) { return r.window == w; }))
              free.push_back(w);
          if (!free.empty() && foreign.size() < 2) {
            box.WebAdd("10.9.9." + std::to_string(foreign.size() + 1), "rtsp://10.9.9.9/w" + std::to_string(fresh++),
                       free[pick(free.size())] + 1, 1);
            foreign.push_back(box.records.back());
          }
          break;
        }
        case 2: {  // the GUI deletes a camera of the file's
          what = "GUI deletion";
          std::vector<std::string> own;
          for (const auto& r : box.records)
            if (std::none_of(foreign.begin(), foreign.end(), [&r](const VANTREL_CONNECT_STRU& f) {
                  return std::memcmp(&f, &r, sizeof(r)) == 0;
                }))
              own.push_back(runcam::SavedCameraKey(r));
          if (own.empty()) break;
          const std::string key = own[pick(own.size())];
          box.GuiDelete(key);
          for (const std::string& line : file)
            if (camera_of(line) == key) dismissed.insert(line);
          break;
        }
        case 3:  // one line corrected in place, nothing else
        case 4: {  // the same, with a mistyped line added above it in the same edit
          what = "correction";
          const size_t i = pick(file.size());
          if (!is_camera(file[i]) || dismissed.count(file[i]) || box.At(camera_of(file[i])) < 0 ||
              std::count(file.begin(), file.end(), file[i]) != 1)
            break;
          corrected = static_cast<int>(i);
          corrected_from = camera_of(file[i]);
          // A line left out while the maker's camera holds its index 0.
          const bool maker_holds = file[i] != maker && box.At(key_of(maker)) >= 0;
          file[i] = new_url();
          if (pick(2)) {
            what = "correction under a new mistyped line";
            file.insert(file.begin() + i, maker_holds && pick(2) ? left_out_line() : refused_line());
            ++corrected;
          }
          break;
        }
        case 5:  // a line removed
          what = "removal";
          file.erase(file.begin() + pick(file.size()));
          break;
        case 6: {  // a removal and a correction in one edit
          what = "removal and correction";
          const size_t i = pick(file.size());
          file[i] = new_url();
          file.erase(file.begin() + ((i + 1 + pick(file.size() - 1)) % file.size()));
          break;
        }
        case 7:  // two lines change places
          what = "reorder";
          std::swap(file[pick(file.size())], file[pick(file.size())]);
          break;
        case 8:  // a line given twice
          what = "line twice";
          file.push_back(file[pick(file.size())]);
          break;
        case 9: {  // the GUI changes an RTSP camera's address
          what = "GUI edit";
          const std::string line = file[pick(file.size())];
          if (line.rfind("rtsp://", 0) == 0 && is_camera(line) && !dismissed.count(line) &&
              box.At(camera_of(line)) >= 0) {
            const std::string url = new_url();
            box.GuiEdit(camera_of(line), url);
            edited[line] = url;
          }
          break;
        }
        case 10: {  // a line mistyped
          what = "mistyped";
          const size_t i = pick(file.size());
          file[i] = is_camera(file[i]) ? mistyped(file[i]) : refused_line();
          mistyped_only = true;
          break;
        }
        case 11:  // a mistyped line added
        case 12:  // a line left out added
          what = "mistyped line added";
          inserted = static_cast<int>(pick(file.size() + 1));
          file.insert(file.begin() + inserted, pick(2) ? refused_line() : left_out_line());
          mistyped_only = true;
          break;
        case 13: {  // a mistyped line corrected: the camera it kept, or a new one
          what = "mistyped line corrected";
          std::vector<size_t> wrong;
          for (size_t i = 0; i < file.size(); ++i)
            if (!is_camera(file[i])) wrong.push_back(i);
          if (wrong.empty()) break;
          const size_t i = wrong[pick(wrong.size())];
          // The camera it kept, as the run before said.
          const std::string tail = " until cams.txt line " + std::to_string(i + 1) + " names a camera";
          for (const std::string& s : previous.said)
            if (s.size() > tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0)
              corrected_from = s.substr(0, s.find(" stays in window "));
          file[i] = new_url();
          corrected = static_cast<int>(i);
          break;
        }
        case 14: {  // the maker's camera given again
          what = "maker's camera";
          if (box.At(key_of(maker)) < 0 && std::find(file.begin(), file.end(), maker) == file.end() &&
              file.size() < 8)
            file.insert(file.begin() + pick(file.size() + 1), maker);
          break;
        }
      }
      // Lines gone or changed take their GUI history with them.
      for (auto it = dismissed.begin(); it != dismissed.end();)
        it = std::count(file.begin(), file.end(), *it) ? std::next(it) : dismissed.erase(it);
      for (auto it = edited.begin(); it != edited.end();)
        it = std::count(file.begin(), file.end(), it->first) ? std::next(it) : edited.erase(it);
      // What streamed: a random half.
      box.streamed.clear();
      for (const auto& r : box.records)
        if (pick(2)) box.streamed.insert(runcam::RecordIdentity(r));
      const std::vector<VANTREL_CONNECT_STRU> after_gui = box.records;
      box.Run(file);
      log += "step " + std::to_string(step) + " (" + what + "): " + box.Windows() + "\n" + box.Said() +
             "memory:\n" + runcam::MemoryText(box.memory) + "file:";
      for (const auto& l : file) log += " " + l;
      log += "\n";
      SCOPED_TRACE("sequence " + std::to_string(sequence) + "\n" + log);
      ExpectApart(box);
      const auto left_out = [&](size_t i) { return said_of_line(box.last, i, ") left out"); };

      // Every line that names a camera has it, but for a camera the GUI
      // deleted and one the run left out.
      for (const std::string& line : file) {
        if (!is_camera(line)) continue;
        const size_t first = std::find(file.begin(), file.end(), line) - file.begin();  // a line given twice
        if (dismissed.count(line)) {
          EXPECT_LT(box.At(key_of(line)), 0) << "deleted in the GUI, back: " << line;
        } else if (!left_out(first)) {
          EXPECT_GE(box.At(camera_of(line)), 0) << "not saved: " << line;
        }
      }
      // Every camera is a line's, the web tool's, or one a mistyped line
      // (or one left out) keeps.
      for (const auto& r : box.records) {
        const std::string key = runcam::SavedCameraKey(r);
        const bool lines_camera = std::any_of(file.begin(), file.end(),
                                              [&](const std::string& l) { return camera_of(l) == key; });
        const bool web = std::any_of(foreign.begin(), foreign.end(), [&](const VANTREL_CONNECT_STRU& f) {
          return std::memcmp(&f, &r, sizeof(r)) == 0;
        });
        const bool kept = Says(box.last, key + " stays in window " + std::to_string(r.window + 1));
        EXPECT_TRUE(lines_camera || web || kept) << "kept, named by no line: " << key;
      }
      for (const auto& f : foreign)
        EXPECT_TRUE(std::any_of(box.records.begin(), box.records.end(), [&](const VANTREL_CONNECT_STRU& r) {
          return std::memcmp(&f, &r, sizeof(r)) == 0;
        })) << "a web tool's camera changed";
      // No camera moves or takes another name; no window holds two.
      std::map<int, int> in_window;
      for (const auto& r : box.records) {
        ++in_window[r.window];
        for (const auto& o : after_gui) {
          if (runcam::SavedCameraKey(o) != runcam::SavedCameraKey(r)) continue;
          EXPECT_EQ(r.window, o.window) << "moved: " << runcam::SavedCameraKey(r);
          EXPECT_STREQ(r.name, o.name) << "renamed: " << runcam::SavedCameraKey(r);
        }
      }
      for (const auto& w : in_window) EXPECT_EQ(w.second, 1) << "window " << w.first + 1 << " holds two";
      // Each camera gone is said so; each new one is in the lowest free windows.
      for (const auto& r : after_gui) {
        const std::string key = runcam::SavedCameraKey(r);
        if (box.At(key) < 0 && !Says(box.last, " in place of " + key)) {
          EXPECT_TRUE(Says(box.last, key + " removed from window " + std::to_string(r.window + 1))) << key;
        }
      }
      std::set<int> busy;
      std::vector<int> added;
      for (const auto& r : box.records) {
        if (Says(box.last, runcam::SavedCameraKey(r) + " added in window")) {
          added.push_back(r.window);
        } else {
          busy.insert(r.window);
        }
      }
      std::sort(added.begin(), added.end());
      for (size_t i = 0; i < added.size(); ++i) {
        int lowest = 0;
        while (busy.count(lowest)) ++lowest;
        EXPECT_EQ(added[i], lowest) << "not the lowest free window";
        busy.insert(lowest);
      }
      // Each message names the line it is about: a corrected line names
      // the camera in place; a line a camera waits on is no camera or left out.
      for (const std::string& s : box.last.said) {
        const size_t in_place = s.find(", in place of ");
        const size_t line_at = s.rfind("(cams.txt line ");
        if (in_place != std::string::npos && line_at != std::string::npos) {
          const size_t i = std::strtoul(s.c_str() + line_at + 15, nullptr, 10) - 1;
          ASSERT_LT(i, file.size()) << s;
          EXPECT_EQ(s.substr(0, s.find(" in window ")), key_of(file[i])) << s;
        }
        const size_t until = s.find(" until cams.txt line ");
        if (until != std::string::npos) {
          const size_t i = std::strtoul(s.c_str() + until + 21, nullptr, 10) - 1;
          ASSERT_LT(i, file.size()) << s;
          EXPECT_TRUE(!is_camera(file[i]) || left_out(i)) << s;
        }
      }
      // A line corrected in place: its camera's window and name; a mistyped
      // line corrected: the camera it kept, or a new one.
      if (corrected >= 0 && !left_out(corrected)) {
        const int at = box.At(file[corrected]);
        ASSERT_GE(at, 0) << "not saved: " << file[corrected];
        const std::string& old_key = corrected_from;
        int old_at = -1;
        for (size_t i = 0; i < after_gui.size(); ++i)
          if (!old_key.empty() && runcam::SavedCameraKey(after_gui[i]) == old_key) old_at = static_cast<int>(i);
        if (old_at >= 0) {
          EXPECT_EQ(box.records[at].window, after_gui[old_at].window) << "corrected out of its window";
          EXPECT_STREQ(box.records[at].name, after_gui[old_at].name) << "corrected under another name";
          EXPECT_TRUE(Says(box.last, file[corrected] + " in window " + std::to_string(after_gui[old_at].window + 1) +
                                         ", in place of " + old_key));
        } else {
          EXPECT_TRUE(Says(box.last, file[corrected] + " added in window"));
        }
      }
      // Mistyped lines alone, and a line left out: no camera added, removed
      // or changed.
      if (mistyped_only && (inserted < 0 || !is_camera(file[inserted]) || left_out(inserted))) {
        EXPECT_EQ(box.records.size(), after_gui.size());
        for (size_t i = 0; i < std::min(box.records.size(), after_gui.size()); ++i)
          EXPECT_EQ(std::memcmp(&box.records[i], &after_gui[i], sizeof(after_gui[i])), 0)
              << "changed: " << runcam::SavedCameraKey(after_gui[i]);
      }
      // Run again as it stands: nothing changes.
      Box again = box;
      EXPECT_FALSE(again.Run(file).changed) << again.Said();
      EXPECT_EQ(again.Windows(), box.Windows()) << again.Said();
      if (HasFailure()) return;
    }
  }
}

}  // namespace
