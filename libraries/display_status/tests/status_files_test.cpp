// The status files, the status words, the holder, and the writer and reader
// over them in one process.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "Cam_Status_Info.h"
#include "Stream_Status_Reader.h"
#include "Stream_Status_Writer.h"
#include "test_util.h"

namespace {

// The shared objects behind the writers, looked at directly where a file alone would not show the
// state.
typedef SingleTon_Cam_Status_Info Holder;

const char kScreen[] = "/tmp/Screen_Info";

// One screen file plus two stream files and one camera list for each of nine channels: 1 + 9 * (2
// + 1) = 28 names.
std::vector<std::string> all_status_files() {
  std::vector<std::string> files{kScreen};
  for (int ch = 0; ch < 9; ++ch) {
    for (int k = 0; k < 2; ++k) files.push_back(CH_Stream_Info::get_ch_stream_file_name(ch, k));
    files.push_back(Cam_List_Info::get_cam_list_file_name(ch));
  }
  return files;
}

// The names are fixed under /tmp and files outlive the objects that wrote them, so leftovers are
// removed before each test. Two runs at the same time on one machine would disturb each other.
class StatusFiles : public testing::Test {
 protected:
  void SetUp() override {
    for (const auto& f : all_status_files()) ::unlink(f.c_str());
  }
};

TEST_F(StatusFiles, FileNames) {
  EXPECT_EQ(all_status_files().size(), 28u);
  EXPECT_EQ(CH_Stream_Info::get_ch_stream_file_name(3, 1), "/tmp/CH03_Stream1_Info");
  EXPECT_EQ(Cam_List_Info::get_cam_list_file_name(8), "/tmp/CH08_List_Info");
  EXPECT_EQ(CH_Stream_Info(3, 1).get_ch_stream_file_name(), "/tmp/CH03_Stream1_Info");
  EXPECT_EQ(Cam_List_Info(8).get_cam_list_file_name(), "/tmp/CH08_List_Info");
}

TEST_F(StatusFiles, ScreenExampleByteForByte) {
  Screen_Info screen(9);
  // The division comes first because updates for channels at or above it are ignored; channel 0
  // lies below 4.
  ASSERT_TRUE(screen.update_division(4));
  screen.update_fullscreen(0);
  screen.update_ch_select_cam(0, 1);
  screen.update_ch_total_cam(0, 1);
  screen.update_ch_loop(0, false);
  screen.update_ch_connect_status(0, SCREEN_CH_STATUS_CONNECTED);
  screen.save();
  // No name was passed to save(), so the object binds its own path.
  EXPECT_EQ(screen.get_file_name(), kScreen);
  EXPECT_EQ(read_text(kScreen),
            "Screen.CH00.Loop=0\n"
            "Screen.CH00.SelectCam=1\n"
            "Screen.CH00.Status=Connected\n"
            "Screen.CH00.TotalCam=1\n"
            "Screen.Division=4\n"
            "Screen.FullScreen=0\n");
}

TEST_F(StatusFiles, ScreenExampleThroughTheWriter) {
  Stream_Status_Writer writer;
  writer.update_screen_division(4);
  writer.update_screen_fullscreen(0);
  // The fields are channel, selected camera, camera count and status.
  _Screen_CH_Info_ info{0, 1, 1, SCREEN_CH_STATUS_CONNECTED};
  EXPECT_EQ(writer.update_screen_channel_info(info), 1);
  writer.update_screen_channel_loop(0, false);
  // No save is called here: the writer stores the file as part of its updates. The text must equal
  // that of the direct calls in the test above.
  EXPECT_EQ(read_text(kScreen),
            "Screen.CH00.Loop=0\n"
            "Screen.CH00.SelectCam=1\n"
            "Screen.CH00.Status=Connected\n"
            "Screen.CH00.TotalCam=1\n"
            "Screen.Division=4\n"
            "Screen.FullScreen=0\n");
}

TEST_F(StatusFiles, StreamFileByteForByte) {
  // Three codes have a word of their own; the remaining ones, 0 and the largest 32-bit value among
  // them, are written as NONE.
  const struct {
    unsigned codec;
    const char* text;
  } cases[] = {{0xAF0002, "H264"}, {0xAF0004, "HEVC"}, {0xAF0003, "MJPG"},
               {0xAF0001, "NONE"}, {0, "NONE"},        {0xFFFFFFFF, "NONE"}};
  for (const auto& c : cases) {
    CH_Stream_Info stream(3, 1);
    stream.update_reso(1920, 1080, c.codec);
    stream.save();
    EXPECT_EQ(read_text("/tmp/CH03_Stream1_Info"),
              std::string("CH03.Stream1.Codec=") + c.text +
                  "\nCH03.Stream1.Reso.Height=1080\nCH03.Stream1.Reso.Width=1920\n");
  }
  CH_Stream_Info stream(3, 1);
  stream.update_attr("Codec", "H264");  // a four-letter literal
  // A value ends at its first blank, since whitespace separates entries in the file.
  stream.update_attr("Note", std::string("two words"));
  std::string codec, note;
  EXPECT_TRUE(stream.get_attr("Codec", codec));
  EXPECT_TRUE(stream.get_attr("Note", note));
  EXPECT_EQ(codec, "H264");
  EXPECT_EQ(note, "two");
}

// Key frames of an unchanged stream leave its file alone; a new size, a new
// codec or a lost file write it again.
TEST_F(StatusFiles, SameStreamInfoIsNotRewritten) {
  Stream_Status_Writer writer;
  const std::string path = "/tmp/CH02_Stream0_Info";
  // A save renames a new file into place, so a changed inode reveals a rewrite even when the bytes
  // are equal. 0 stands for a missing file.
  auto inode = [&] {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 ? st.st_ino : ino_t(0);
  };
  ASSERT_EQ(writer.update_ch_stream_info(2, 0, 640, 360, 0xAF0002u), 1);
  const ino_t first = inode();
  ASSERT_NE(first, ino_t(0));
  // Skipping the write still reports success; callers cannot tell the two apart by the result.
  EXPECT_EQ(writer.update_ch_stream_info(2, 0, 640, 360, 0xAF0002u), 1);
  EXPECT_EQ(inode(), first) << "rewritten though nothing changed";
  // Each step differs from the one before in a single value: first the width, then the height,
  // then the codec. This catches a comparison that overlooks one of them.
  const struct {
    int width, height;
    unsigned codec;
    const char* text;
  } changes[] = {{1280, 360, 0xAF0002u, "CH02.Stream0.Codec=H264\nCH02.Stream0.Reso.Height=360\nCH02.Stream0.Reso.Width=1280\n"},
                 {1280, 720, 0xAF0002u, "CH02.Stream0.Codec=H264\nCH02.Stream0.Reso.Height=720\nCH02.Stream0.Reso.Width=1280\n"},
                 {1280, 720, 0xAF0004u, "CH02.Stream0.Codec=HEVC\nCH02.Stream0.Reso.Height=720\nCH02.Stream0.Reso.Width=1280\n"}};
  for (const auto& c : changes) {
    EXPECT_EQ(writer.update_ch_stream_info(2, 0, c.width, c.height, c.codec), 1);
    EXPECT_EQ(read_text(path), c.text);
  }
  // The object in memory still holds these same values, so comparing values alone would skip the
  // write; the missing file has to be noticed too.
  ASSERT_EQ(::unlink(path.c_str()), 0);
  EXPECT_EQ(writer.update_ch_stream_info(2, 0, 1280, 720, 0xAF0004u), 1);
  EXPECT_EQ(read_text(path), changes[2].text);
  // After a clear the next key frame writes the file again.
  EXPECT_EQ(writer.clear_ch_stream_info(2, 0), 1);
  // Values equal to those before the clear must not be taken as unchanged.
  EXPECT_EQ(writer.update_ch_stream_info(2, 0, 1280, 720, 0xAF0004u), 1);
  EXPECT_EQ(read_text(path), changes[2].text);
}

TEST_F(StatusFiles, StreamThroughWriterAndReader) {
  Stream_Status_Writer writer;
  Stream_Status_Reader reader;
  // Values no stream would have, so that outputs left alone can be recognised.
  int w = -7, h = -7;
  std::string codec = "-";
  EXPECT_EQ(reader.get_ch_stream_info(3, 1, w, h, codec), 0);  // no file: values stay
  EXPECT_EQ(w, -7);
  EXPECT_EQ(codec, "-");
  EXPECT_EQ(writer.update_ch_stream_info(3, 1, 1280, 720, 0xAF0004u), 1);
  EXPECT_EQ(read_text("/tmp/CH03_Stream1_Info"),
            "CH03.Stream1.Codec=HEVC\nCH03.Stream1.Reso.Height=720\nCH03.Stream1.Reso.Width=1280\n");
  EXPECT_EQ(reader.get_ch_stream_info(3, 1, w, h, codec), 1);
  EXPECT_EQ(w, 1280);
  EXPECT_EQ(h, 720);
  EXPECT_EQ(codec, "HEVC");

  // Width and height without a codec: 0, yet both are filled.
  write_text("/tmp/CH03_Stream1_Info", "CH03.Stream1.Reso.Width=640\nCH03.Stream1.Reso.Height=480\n");
  codec = "-";
  // The result is 1 only when all three values are found, but those present are stored before that
  // is known. A caller must not take 0 to mean that nothing was changed.
  EXPECT_EQ(reader.get_ch_stream_info(3, 1, w, h, codec), 0);
  EXPECT_EQ(w, 640);
  EXPECT_EQ(h, 480);
  EXPECT_EQ(codec, "-");

  EXPECT_EQ(writer.clear_ch_stream_info(3, 1), 1);
  EXPECT_FALSE(file_exists("/tmp/CH03_Stream1_Info"));
}

TEST_F(StatusFiles, CameraListByteForByte) {
  Stream_Status_Writer writer;
  // The fields are channel, camera count, camera index, PTZ support, stream mode and protocol.
  // Indexes start at 0, so index 1 is the second of two cameras.
  _Cam_Attr_Info_ info{0, 2, 1, true, 2, "RTSP"};
  EXPECT_EQ(writer.update_cam_list_info(info), 1);
  const std::string expected =
      "CH00.Cam01.Protocol=RTSP\nCH00.Cam01.StreamMode=2\nCH00.Cam01.Support.PTZ=1\n";
  EXPECT_EQ(read_text("/tmp/CH00_List_Info"), expected);

  // An index beyond the count writes nothing new but still rewrites the file.
  const ino_t before = inode_of("/tmp/CH00_List_Info");
  // With a count of 2 the valid indexes are 0 and 1. The refused entry leaves the earlier keys in
  // the map, and the result is still 1.
  info.cam_index = 2;
  EXPECT_EQ(writer.update_cam_list_info(info), 1);
  EXPECT_EQ(read_text("/tmp/CH00_List_Info"), expected);
  EXPECT_NE(inode_of("/tmp/CH00_List_Info"), before);

  // The count alone changes no file.
  EXPECT_EQ(writer.update_cam_list_total_cam(1, 3), 1);
  EXPECT_FALSE(file_exists("/tmp/CH01_List_Info"));
  // The count inside the record applies, not the 3 set by the call before.
  info = _Cam_Attr_Info_{1, 0, 2, false, 1, "Korvane"};  // count 0 would refuse index 2 ...
  EXPECT_EQ(writer.update_cam_list_info(info), 1);
  EXPECT_FALSE(file_exists("/tmp/CH01_List_Info"));      // ... and an empty map deletes
  EXPECT_EQ(writer.update_cam_list_total_cam(1, 3), 1);
  // The record now carries the count as well; with 3 cameras index 2 is the last valid one.
  info.total_cam = 3;
  EXPECT_EQ(writer.update_cam_list_info(info), 1);
  EXPECT_EQ(read_text("/tmp/CH01_List_Info"),
            "CH01.Cam02.Protocol=Korvane\nCH01.Cam02.StreamMode=1\nCH01.Cam02.Support.PTZ=0\n");
}

TEST_F(StatusFiles, CameraListKeys) {
  Cam_List_Info list(0);
  ASSERT_TRUE(list.set_camera_num(2));
  list.update_ptz(1, true);
  // The count is 2, so index 2 is one past the end.
  list.update_ptz(2, true);  // ignored
  list.update_ptz(-1, true);  // ignored
  ASSERT_TRUE(list.set_camera_num(2));
  // A lower count only limits later updates. It deletes no keys, which is why Cam01 still appears
  // in the saved text although index 1 is no longer valid.
  ASSERT_TRUE(list.set_camera_num(1));  // camera 01 keeps its key
  list.update_cam_stream_attr(0, 1, "FPS", 25);
  list.update_reso(0, 0, 704, 576, "H264");
  list.update_reso(1, 0, 704, 576, "H264");  // ignored: index 1 of 1
  list.update_fisheye(0, false);
  list.update_fps(0, 0, 30);
  list.update_stream_mode(0, 2);
  // A negative count is refused and the former one stays: index 0 remains valid below and index 1
  // does not.
  EXPECT_FALSE(list.set_camera_num(-1));
  EXPECT_FALSE(list.is_valid_cam_index(1));
  EXPECT_EQ(list.get_stream_mode(0), 2);
  // An index out of range reads as -1, the same for both ends.
  EXPECT_EQ(list.get_stream_mode(1), -1);
  EXPECT_EQ(list.get_stream_mode(-1), -1);
  list.save();
  EXPECT_EQ(read_text("/tmp/CH00_List_Info"),
            "CH00.Cam00.Stream0.Codec=H264\n"
            "CH00.Cam00.Stream0.FPS=30\n"
            "CH00.Cam00.Stream0.Reso.Height=576\n"
            "CH00.Cam00.Stream0.Reso.Width=704\n"
            "CH00.Cam00.Stream1.FPS=25\n"
            "CH00.Cam00.StreamMode=2\n"
            "CH00.Cam00.Support.FishEye=0\n"
            "CH00.Cam01.Support.PTZ=1\n");
}

TEST_F(StatusFiles, FreshHolderDefaults) {
  // A living user keeps the holder's objects in place while the test works with pointers to them.
  Stream_Status_Writer writer;
  Screen_Info* screen = Holder::get_Screen_Info();
  // No key is set yet, so each getter answers with its default: -1 for no channel, 1 for the
  // division, true for the loop.
  EXPECT_EQ(screen->get_division(), 1);
  EXPECT_EQ(screen->get_fullscreen_ch(), -1);
  EXPECT_EQ(screen->get_speakout_ch(), -1);
  EXPECT_EQ(screen->get_ptz_ch(), -1);
  EXPECT_EQ(screen->get_dewarp_ch(), -1);
  EXPECT_EQ(screen->get_extendscreen_ch(), -1);
  EXPECT_TRUE(screen->get_ch_loop(0));
  EXPECT_EQ(screen->get_ch_connect_status(0), SCREEN_CH_STATUS_NONE);
  EXPECT_EQ(screen->get_ch_select_cam(0), 0);
  // The limit for channels starts at 9 and is separate from the stored Division key, whose default
  // reads as 1.
  EXPECT_TRUE(screen->is_valid_channel(8));  // division 9
  EXPECT_FALSE(screen->is_valid_channel(9));
  // Channels run from 0 to 8 and streams from 0 to 1. Anything outside gives a null pointer, which
  // callers have to check.
  EXPECT_EQ(Holder::get_Ch_Stream(9, 0), nullptr);
  EXPECT_EQ(Holder::get_Ch_Stream(0, 2), nullptr);
  EXPECT_EQ(Holder::get_Ch_Stream(-1, 0), nullptr);
  EXPECT_EQ(Holder::get_Ch_Stream(0, -1), nullptr);
  EXPECT_EQ(Holder::get_Cam_List(9), nullptr);
  EXPECT_EQ(Holder::get_Cam_List(-1), nullptr);
  EXPECT_NE(Holder::get_Ch_Stream(8, 1), nullptr);
  EXPECT_NE(Holder::get_Cam_List(8), nullptr);
}

// Fills all four keys of every channel.
void fill_channels(Screen_Info& screen) {
  for (int ch = 0; ch < 9; ++ch) {
    screen.update_ch_select_cam(ch, 1);
    screen.update_ch_total_cam(ch, 2);
    screen.update_ch_loop(ch, true);
    screen.update_ch_connect_status(ch, SCREEN_CH_STATUS_CONNECTING);
  }
}

TEST_F(StatusFiles, DivisionClearsHigherChannels) {
  Screen_Info screen(9);
  fill_channels(screen);
  // Lowering the division also removes the keys of the channels it cuts off, here 4 to 8, so no
  // stale entries reach the file.
  ASSERT_TRUE(screen.update_division(4));
  std::string v;
  EXPECT_TRUE(screen.get_value("Screen.Division", v));
  EXPECT_EQ(v, "4");
  for (int ch = 0; ch < 9; ++ch) {
    for (const char* attr : {"SelectCam", "TotalCam", "Loop", "Status"}) {
      std::string key;
      // A key can be built for channels above the division too, which is what makes their absence
      // testable.
      ASSERT_TRUE(screen.get_str_ch_attr_key(ch, attr, key));
      // Channel 3 must still have all four keys and channel 4 none of them.
      EXPECT_EQ(screen.get_value(key, v), ch < 4) << key;
    }
  }
  screen.update_ch_select_cam(5, 1);  // above the division: ignored
  EXPECT_FALSE(screen.get_value("Screen.CH05.SelectCam", v));
  EXPECT_EQ(screen.get_ch_select_cam(2), 1);

  // Valid divisions are 0 to 9; a refused one leaves both the stored value and the channel limit
  // as they were.
  EXPECT_FALSE(screen.update_division(10));
  EXPECT_FALSE(screen.update_division(-1));
  EXPECT_EQ(screen.get_division(), 4);
  EXPECT_FALSE(screen.is_valid_channel(4));

  // Zero is accepted and clears every channel, after which the selected camera reads as its
  // default 0.
  ASSERT_TRUE(screen.update_division(0));
  for (int ch = 0; ch < 9; ++ch) EXPECT_EQ(screen.get_ch_select_cam(ch), 0);
  // Raising the division opens the higher channels again for updates.
  ASSERT_TRUE(screen.update_division(9));
  screen.update_ch_select_cam(8, 3);
  EXPECT_EQ(screen.get_ch_select_cam(8), 3);
}

TEST_F(StatusFiles, DivisionThroughTheWriter) {
  Stream_Status_Writer writer;
  writer.update_screen_division(9);
  for (int ch = 0; ch < 9; ++ch) {
    _Screen_CH_Info_ info{ch, 1, 1, SCREEN_CH_STATUS_CONNECTED};
    writer.update_screen_channel_info(info);
    writer.update_screen_channel_loop(ch, false);
  }
  writer.update_screen_division(4);
  // Channel 6 is beyond the new division, so this must not bring its key back.
  writer.update_screen_channel_loop(6, true);
  std::string text = read_text(kScreen);
  EXPECT_EQ(text.find("CH04"), std::string::npos);
  EXPECT_EQ(text.find("CH06"), std::string::npos);
  EXPECT_NE(text.find("Screen.CH03.Status=Connected\n"), std::string::npos);
  EXPECT_NE(text.find("Screen.Division=4\n"), std::string::npos);

  const ino_t before = inode_of(kScreen);
  writer.update_screen_division(12);  // refused, the file is rewritten all the same
  // Equal text with a new inode: the refused value changed no key, yet the save still ran.
  EXPECT_EQ(read_text(kScreen), text);
  EXPECT_NE(inode_of(kScreen), before);
}

TEST_F(StatusFiles, StatusWords) {
  // The order has to follow the numeric status values, since a status is used as the index of its
  // word.
  const char* words[] = {"NONE",       "Connected",  "Connecting",   "Disconnect", "Codec_Error",
                         "Reso_Error", "Video_Lost", "Login_Failed", "TooManyUser"};
  Screen_Info screen(9);
  for (int i = 0; i < 9; ++i) {
    EXPECT_EQ(SCREEN_CH_STR_STATUS[i], words[i]);
    screen.update_ch_connect_status(1, static_cast<SCREEN_CH_STATUS>(i));
    std::string v;
    ASSERT_TRUE(screen.get_value("Screen.CH01.Status", v));
    EXPECT_EQ(v, words[i]);
    // Reading goes the other way, from the stored word back to its number.
    EXPECT_EQ(screen.get_ch_connect_status(1), i);
  }
  // Out-of-range values change nothing.
  screen.update_ch_connect_status(1, static_cast<SCREEN_CH_STATUS>(9));
  screen.update_ch_connect_status(1, static_cast<SCREEN_CH_STATUS>(-1));
  // The loop ended with status 8, and neither refused value may replace it.
  EXPECT_EQ(screen.get_ch_connect_status(1), SCREEN_CH_STATUS_TOO_MANY_USER);
  // Words are matched exactly.
  screen.update_ch_connect_status(1, std::string("connected"));
  // Text that matches no word reads as NONE; the case of the letters counts.
  EXPECT_EQ(screen.get_ch_connect_status(1), SCREEN_CH_STATUS_NONE);
  // The value is cut at the blank before it is stored, so the rest is a known word.
  screen.update_ch_connect_status(1, std::string("Video_Lost trailing"));
  EXPECT_EQ(screen.get_ch_connect_status(1), SCREEN_CH_STATUS_VIDEO_LOST);
}

TEST_F(StatusFiles, ScreenChannelReadsAndLimits) {
  Screen_Info screen(9);
  EXPECT_EQ(screen.get_ch_select_cam(9), 0);
  EXPECT_EQ(screen.get_ch_select_cam(-1), 0);
  // Updates outside the range return nothing, so only the map shows that they were ignored.
  screen.update_ch_select_cam(9, 1);  // no key for channel 9
  screen.update_ch_loop(-1, true);
  screen.update_ch_loop(3, false);
  EXPECT_FALSE(screen.get_ch_loop(3));
  std::string v;
  EXPECT_TRUE(screen.get_value("Screen.CH03.Loop", v));
  EXPECT_EQ(v, "0");
  // At this level -1 is stored like any other number, and only close_ptz() removes the key. The
  // writer, in contrast, treats -1 as a request to remove it.
  screen.update_ptz(-1);
  EXPECT_TRUE(screen.get_value("Screen.PTZ", v));
  EXPECT_EQ(v, "-1");
  screen.close_ptz();
  EXPECT_FALSE(screen.get_value("Screen.PTZ", v));
  screen.update_dewarp(2);
  EXPECT_EQ(screen.get_dewarp_ch(), 2);
  screen.close_dewarp();
  EXPECT_EQ(screen.get_dewarp_ch(), -1);
  // The Loop key of channel 3 is the last one in the map at this point; PTZ and Dewarp were closed
  // above.
  screen.clear_ch(3);
  screen.save();
  EXPECT_FALSE(file_exists(kScreen));  // nothing left: no file

  // Integers read from garbled text.
  screen.set_value("Screen.FullScreen", "abc");
  // Text without leading digits reads as 0, a real channel number, while empty text keeps the
  // default -1.
  EXPECT_EQ(screen.get_fullscreen_ch(), 0);
  screen.set_value("Screen.FullScreen", "");
  EXPECT_EQ(screen.get_fullscreen_ch(), -1);
  screen.set_value("Screen.CH02.SelectCam", "3x");
  // Digits before other characters are used, so "3x" gives 3.
  EXPECT_EQ(screen.get_ch_select_cam(2), 3);
}

TEST_F(StatusFiles, ScreenWideChannelsThroughTheWriter) {
  Stream_Status_Writer writer;
  // Member pointers let one loop run the same checks on four writer methods with equal signatures.
  struct Op {
    int (Stream_Status_Writer::*update)(int);
    const char* key;
  };
  const Op ops[] = {{&Stream_Status_Writer::update_screen_ptz, "Screen.PTZ"},
                    {&Stream_Status_Writer::update_screen_speaker, "Screen.Speaker"},
                    {&Stream_Status_Writer::update_screen_fullscreen, "Screen.FullScreen"},
                    {&Stream_Status_Writer::update_screen_extendscreen, "Screen.ExtendScreen"}};
  for (const auto& op : ops) {
    // These channels are not limited by the division or the nine channels, so 12 is stored as it
    // is. Of the three values used here only -1 removes the key; -2 is written like an ordinary
    // number.
    EXPECT_EQ((writer.*op.update)(12), 1);
    EXPECT_NE(read_text(kScreen).find(std::string(op.key) + "=12\n"), std::string::npos) << op.key;
    EXPECT_EQ((writer.*op.update)(-2), 1);
    EXPECT_NE(read_text(kScreen).find(std::string(op.key) + "=-2\n"), std::string::npos) << op.key;
    EXPECT_EQ((writer.*op.update)(-1), 1);
    EXPECT_EQ(read_text(kScreen).find(op.key), std::string::npos) << op.key;
  }
  // Each round ends with its key removed, so the map is empty and the last save deletes the file.
  EXPECT_FALSE(file_exists(kScreen));
}

TEST_F(StatusFiles, WriterChannelInfoLinesAmongOthers) {
  Stream_Status_Writer writer;
  writer.update_screen_division(9);
  writer.update_screen_channel_loop(2, true);
  // A plain integer is accepted as status; 1 is written as Connected.
  _Screen_CH_Info_ info{2, 1, 3, 1};
  writer.update_screen_channel_info(info);
  EXPECT_EQ(read_text(kScreen),
            "Screen.CH02.Loop=1\n"
            "Screen.CH02.SelectCam=1\n"
            "Screen.CH02.Status=Connected\n"
            "Screen.CH02.TotalCam=3\n"
            "Screen.Division=9\n");
  writer.update_ch_select_cam(2, 2);
  writer.update_screen_channel_total_cam(2, 4);
  // The selected camera is checked in the shared object, the camera count in the file: both must
  // follow a writer update.
  EXPECT_EQ(Holder::get_Screen_Info()->get_ch_select_cam(2), 2);
  EXPECT_NE(read_text(kScreen).find("Screen.CH02.TotalCam=4\n"), std::string::npos);
}

TEST_F(StatusFiles, ClearRemovesEveryStatusFile) {
  Stream_Status_Writer writer;
  writer.update_screen_division(9);
  for (int ch = 0; ch < 9; ++ch) {
    for (int k = 0; k < 2; ++k) writer.update_ch_stream_info(ch, k, 352, 288, 0xAF0002u);
    // A count of 1 with index 0 is the smallest record that leaves a key behind; without any key
    // no list file would be created.
    _Cam_Attr_Info_ info{ch, 1, 0, false, 1, "ONVIF"};
    writer.update_cam_list_info(info);
  }
  // All 28 files must exist first, or their absence after the clear would prove nothing.
  for (const auto& f : all_status_files()) EXPECT_TRUE(file_exists(f)) << f;
  // A stale file from an earlier run goes too.
  write_text("/tmp/CH08_Stream1_Info", "CH08.Stream1.Codec=H264\n");
  EXPECT_EQ(writer.clear(), 1);
  for (const auto& f : all_status_files()) EXPECT_FALSE(file_exists(f)) << f;
  EXPECT_EQ(count_names_with_prefix("/tmp", "CH"), 0);
  EXPECT_EQ(writer.clear(), 1);  // twice is harmless

  Stream_Status_Reader reader;
  _Display_Screen_Status_ status;
  // Filled with old data so that the query has to empty the map and reset the channels, not merely
  // leave them alone.
  status.fullscreen_ch = 5;
  status.ch_status[0] = {1, 1, true};
  // A missing screen file still counts as success. No channels are listed then, although the
  // division query below answers with the default 1.
  EXPECT_EQ(reader.get_screen_info(status), 1);
  EXPECT_TRUE(status.ch_status.empty());
  EXPECT_EQ(status.fullscreen_ch, -1);
  EXPECT_EQ(status.speakout_ch, -1);
  EXPECT_EQ(status.ptz_ch, -1);
  EXPECT_EQ(status.dewarp_ch, -1);
  EXPECT_EQ(status.extendscreen_ch, -1);
  int d = 7;
  EXPECT_EQ(reader.get_screen_division(d), 1);
  EXPECT_EQ(d, 1);
}

TEST_F(StatusFiles, OutOfRangeChannelStreamAndStatusAreRefused) {
  Stream_Status_Writer writer;
  Stream_Status_Reader reader;
  // Each pair breaks the range at one end of the channel or stream, and the last one breaks both.
  const int bad[][2] = {{9, 0}, {-1, 0}, {0, 2}, {0, -1}, {100, 100}};
  for (const auto& b : bad) {
    EXPECT_EQ(writer.update_ch_stream_info(b[0], b[1], 1, 1, 0xAF0002u), 0);
    EXPECT_EQ(writer.clear_ch_stream_info(b[0], b[1]), 0);
    int w = -7, h = -7;
    std::string codec = "-";
    // The range check comes before any output is written, so the width keeps its -7.
    EXPECT_EQ(reader.get_ch_stream_info(b[0], b[1], w, h, codec), 0);
    EXPECT_EQ(w, -7);
  }
  for (int ch : {9, -1, 1000}) {
    EXPECT_EQ(writer.update_cam_list_total_cam(ch, 2), 0);
    _Cam_Attr_Info_ info{ch, 2, 0, true, 2, "RTSP"};
    EXPECT_EQ(writer.update_cam_list_info(info), 0);
    int mode = -7;
    EXPECT_EQ(reader.get_ch_select_cam_mode(ch, mode), 0);
    EXPECT_EQ(mode, -7);
  }
  for (int status : {9, -1, 1 << 20}) {
    // Channel and cameras are valid here, so the status alone causes the refusal.
    _Screen_CH_Info_ info{0, 1, 1, status};
    EXPECT_EQ(writer.update_screen_channel_info(info), 0);
  }
  // A refused call must not create a file either, not even an empty one.
  EXPECT_EQ(count_names_with_prefix("/tmp", "CH"), 0);
  EXPECT_FALSE(file_exists(kScreen));
}

TEST_F(StatusFiles, SelectedCameraMode) {
  Stream_Status_Writer writer;
  Stream_Status_Reader reader;
  int mode = -7;
  // The result 1 only says that the channel is in range; whether a mode was found shows in the
  // output.
  EXPECT_EQ(reader.get_ch_select_cam_mode(0, mode), 1);  // no files: unchanged
  EXPECT_EQ(mode, -7);

  writer.update_screen_division(9);
  // Camera index 0 has mode 1 and index 1 has mode 2, so the mode tells which camera was looked
  // up.
  _Cam_Attr_Info_ cam0{0, 2, 0, false, 1, "Korvane"};
  _Cam_Attr_Info_ cam1{0, 2, 1, true, 2, "RTSP"};
  writer.update_cam_list_info(cam0);
  writer.update_cam_list_info(cam1);
  // Screen file present, SelectCam absent: camera index -1, mode -1.
  EXPECT_EQ(reader.get_ch_select_cam_mode(0, mode), 1);
  EXPECT_EQ(mode, -1);
  // The selected camera counts from 1 and the list from 0: selecting 2 looks up index 1 and gives
  // mode 2, selecting 1 looks up index 0 and gives mode 1. An absent key reads as 0 and becomes
  // index -1, hence the -1 above.
  writer.update_ch_select_cam(0, 2);
  EXPECT_EQ(reader.get_ch_select_cam_mode(0, mode), 1);
  EXPECT_EQ(mode, 2);
  writer.update_ch_select_cam(0, 1);
  EXPECT_EQ(reader.get_ch_select_cam_mode(0, mode), 1);
  EXPECT_EQ(mode, 1);
  // No list file for channel 1: unchanged.
  writer.update_ch_select_cam(1, 1);
  mode = -7;
  EXPECT_EQ(reader.get_ch_select_cam_mode(1, mode), 1);
  EXPECT_EQ(mode, -7);
}

TEST_F(StatusFiles, ReaderScreenInfo) {
  // Written by hand to hold what a writer would not produce: an unknown status word and a key for
  // channel 5 beyond a division of 3.
  write_text(kScreen,
             "Screen.Division=3\nScreen.CH00.SelectCam=2\nScreen.CH00.Status=Video_Lost\n"
             "Screen.CH00.Loop=0\nScreen.CH01.Status=bogus\nScreen.CH05.SelectCam=4\n"
             "Screen.Speaker=1\nScreen.PTZ=2\nScreen.Dewarp=0\nScreen.ExtendScreen=7\n");
  Stream_Status_Reader reader;
  _Display_Screen_Status_ status;
  EXPECT_EQ(reader.get_screen_info(status), 1);
  // The division decides how many channels are listed, here 0 to 2, so the entry for channel 5 is
  // left out.
  ASSERT_EQ(status.ch_status.size(), 3u);
  EXPECT_EQ(status.ch_status[0].select_cam, 2);
  EXPECT_EQ(status.ch_status[0].status, SCREEN_CH_STATUS_VIDEO_LOST);
  EXPECT_FALSE(status.ch_status[0].loop);
  // Channel 1 has only a status line, and its word is unknown, so its three fields show the
  // defaults.
  EXPECT_EQ(status.ch_status[1].select_cam, 0);
  EXPECT_EQ(status.ch_status[1].status, SCREEN_CH_STATUS_NONE);
  EXPECT_TRUE(status.ch_status[1].loop);
  EXPECT_EQ(status.fullscreen_ch, -1);
  EXPECT_EQ(status.speakout_ch, 1);
  EXPECT_EQ(status.ptz_ch, 2);
  EXPECT_EQ(status.dewarp_ch, 0);
  // Screen-wide channels are passed on unchanged, even when they lie beyond the division.
  EXPECT_EQ(status.extendscreen_ch, 7);
  int d = 0;
  reader.get_screen_division(d);
  EXPECT_EQ(d, 3);

  // Re-read on every query.
  write_text(kScreen, "Screen.Division=2\n");
  reader.get_screen_division(d);
  EXPECT_EQ(d, 2);
  // A garbled division cannot blow the map up.
  write_text(kScreen, "Screen.Division=2000000000\n");
  EXPECT_EQ(reader.get_screen_info(status), 1);
  // The number of channels is capped at nine, so a huge number in the file costs neither memory
  // nor time.
  EXPECT_EQ(status.ch_status.size(), 9u);
  write_text(kScreen, "Screen.Division=-5\n");
  EXPECT_EQ(reader.get_screen_info(status), 1);
  // A negative division lists no channels instead of falling back to a default.
  EXPECT_TRUE(status.ch_status.empty());
}

// A second user's end leaves the holder to the first one.
TEST_F(StatusFiles, HolderOutlivesEveryUserButTheLast) {
  Stream_Status_Writer writer;
  Screen_Info* screen = Holder::get_Screen_Info();
  writer.update_screen_ptz(3);
  { Stream_Status_Reader reader; }
  { Stream_Status_Writer other; }
  // The address alone could match by chance if a new object took the old place, so the stored PTZ
  // value is compared too.
  EXPECT_EQ(Holder::get_Screen_Info(), screen);
  EXPECT_EQ(screen->get_ptz_ch(), 3);  // still the same, live object
  writer.update_screen_speaker(1);
  // Both keys in one file show that the writer still works on the map that held PTZ before the
  // others ended.
  EXPECT_EQ(read_text(kScreen), "Screen.PTZ=3\nScreen.Speaker=1\n");
}

TEST_F(StatusFiles, LastUserLeavesAFreshHolder) {
  {
    // The inner block makes this writer the last user, so the shared objects end with it.
    Stream_Status_Writer writer;
    writer.update_screen_division(2);
    _Cam_Attr_Info_ info{0, 2, 1, true, 2, "RTSP"};
    writer.update_cam_list_info(info);
    writer.update_ch_stream_info(0, 0, 1, 2, 0xAF0002u);
  }
  // Files stay; the next user starts from empty objects.
  EXPECT_TRUE(file_exists(kScreen));
  Stream_Status_Writer writer;
  EXPECT_EQ(Holder::get_Screen_Info()->get_division(), 1);
  // The first writer had lowered the limit to 2; channel 8 being valid shows that the limit is new
  // as well.
  EXPECT_TRUE(Holder::get_Screen_Info()->is_valid_channel(8));
  // The camera count of 2 is gone too, so even index 0 is refused until a count is set.
  EXPECT_FALSE(Holder::get_Cam_List(0)->is_valid_cam_index(0));
  writer.update_screen_speaker(2);
  // The old file still had a Division line, but a new user does not load it, and a save replaces
  // the whole file. Only the key set since then remains.
  EXPECT_EQ(read_text(kScreen), "Screen.Speaker=2\n");
  writer.update_ch_stream_info(0, 1, 3, 4, 0xAF0003u);
  EXPECT_EQ(read_text("/tmp/CH00_Stream1_Info"),
            "CH00.Stream1.Codec=MJPG\nCH00.Stream1.Reso.Height=4\nCH00.Stream1.Reso.Width=3\n");
}

// Readers come and go on other threads while a writer works: nothing is used
// after it is freed (checked under ASan) and the writer's state survives.
TEST_F(StatusFiles, UsersComeAndGoOnOtherThreads) {
  // Held for the whole test, so the number of users cannot fall to zero while the threads create
  // and end theirs.
  Stream_Status_Writer writer;
  writer.update_screen_division(9);
  std::atomic<bool> stop{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    // The flag is shared by reference, but t is copied because the loop changes it while the
    // threads run.
    threads.emplace_back([&stop, t] {
      while (!stop.load()) {
        // Reader and writer are created anew in each round, so their starts and ends overlap with
        // the updates of the main thread.
        Stream_Status_Reader reader;
        int d = 0, w = 0, h = 0;
        std::string codec;
        reader.get_screen_division(d);
        reader.get_ch_stream_info(t, 0, w, h, codec);
        Stream_Status_Writer other;
        // Threads use channels 0 to 3 and the main thread channel 8, so their updates touch
        // different keys of the same map.
        other.update_screen_channel_loop(t, t % 2 == 0);
      }
    });
  }
  for (int i = 1; i <= 300; ++i) {
    // The remainder keeps the status within 0 to 8, the range the writer accepts.
    _Screen_CH_Info_ info{8, i, i, i % 9};
    writer.update_screen_channel_info(info);
    writer.update_ch_stream_info(8, 1, i, 2 * i, 0xAF0002u);
  }
  stop = true;
  // Joining comes before the checks so that no thread still writes, and a std::thread destroyed
  // while joinable would end the program.
  for (auto& th : threads) th.join();
  // The last round stored 300, and no user that ended in between may have reset it.
  EXPECT_EQ(Holder::get_Screen_Info()->get_ch_select_cam(8), 300);
  Stream_Status_Reader reader;
  int w = 0, h = 0;
  std::string codec;
  // The same round wrote the stream file with width 300 and height 2 * 300 = 600.
  EXPECT_EQ(reader.get_ch_stream_info(8, 1, w, h, codec), 1);
  EXPECT_EQ(w, 300);
  EXPECT_EQ(h, 600);
}

}  // namespace
