// The device facade over status files written by the status library's own
// writer, wnd_ctrl.ini and the System.ini store.
#include "stream_server/SSVRConfig.h"

#include <Stream_Status_Writer.h>
#include <SystemConfig.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace {

// Replaces the whole file. The stream closes on return, so the content is complete for whoever
// reads next. A failed open goes unreported, so the folder has to exist already.
void WriteFile(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

class FacadeTest : public ::testing::Test {
 protected:
  // The paths are fixed and shared by all the tests, so the folders usually exist already and
  // mkdir's result is ignored. Clearing the writer keeps one test's status out of the next.
  void SetUp() override {
    mkdir("/opt/user/conf", 0755);
    mkdir("/opt/user/log", 0755);
    writer.clear();
  }
  Stream_Status_Writer writer;
};

TEST_F(FacadeTest, StreamRecordsFromTheStatusFiles) {
  writer.update_ch_stream_info(0, 0, 1920, 1080, STATUS_CODEC_H264);
  writer.update_ch_stream_info(0, 1, 704, 576, STATUS_CODEC_H265);
  writer.update_ch_stream_info(1, 0, 1280, 720, STATUS_CODEC_MJPEG);
  SSVRConfig config;
  struct Case {
    int ch, stream;
    int width, height;
    // The two records number the codecs differently: H.264 is 4 here and 3 in the camera record,
    // H.265 is 53 here and 4 there. A 4 therefore means a different codec in each, and the values
    // must not be passed from one to the other.
    uint32_t reso_codec;   // codec_type_resolution_stru
    uint8_t camera_codec;  // camera_resolution_stru
  } cases[] = {
      {0, 0, 1920, 1080, 4, 3},
      {0, 1, 704, 576, 53, 4},
      {1, 0, 1280, 720, 0, 0},
      {2, 0, 640, 360, 53, 4},  // no status file: 640 x 360 H.265
      {0, 5, 640, 360, 53, 4},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << k.ch << "/" << k.stream);
    codec_type_resolution_stru reso;
    // The 0xEE filling shows that the method itself writes each field checked below, the zero in
    // the reserved bytes included.
    std::memset(&reso, 0xEE, sizeof(reso));
    EXPECT_EQ(1, config.getCodecTypeReso(k.ch, k.stream, &reso));
    EXPECT_EQ(k.width, reso.width);
    EXPECT_EQ(k.height, reso.height);
    EXPECT_EQ(k.reso_codec, reso.codec);
    EXPECT_EQ(1, reso.one);
    EXPECT_EQ(0, reso.reserved0[0]);

    camera_resolution_stru cam;
    std::memset(&cam, 0xEE, sizeof(cam));
    EXPECT_EQ(1, config.getCameraResoStru(k.ch, k.stream, &cam));
    EXPECT_EQ(k.ch, cam.channel);
    EXPECT_EQ(k.camera_codec, cam.codec);
    EXPECT_EQ(k.width, cam.width);
    EXPECT_EQ(k.height, cam.height);
    EXPECT_EQ(uint32_t(k.stream), cam.stream_index);
    EXPECT_EQ(0, cam.reserved1[0]);
  }
}

TEST_F(FacadeTest, StreamCountFollowsTheShownCamerasMode) {
  writer.update_screen_division(4);
  writer.update_screen_channel_select_cam(0, 1);
  writer.update_screen_channel_select_cam(1, 1);
  // The number before the name is the camera's stream mode: 2 gives channel 0 two streams, 1 gives
  // channel 1 a single one. Channel 7 has no camera entry and falls back to one.
  _Cam_Attr_Info_ dual = {0, 1, 0, false, 2, "KorX"};
  _Cam_Attr_Info_ single = {1, 1, 0, false, 1, "RTSP"};
  writer.update_cam_list_info(dual);
  writer.update_cam_list_info(single);
  writer.update_ch_stream_info(0, 1, 704, 576, STATUS_CODEC_H264);
  SSVRConfig config;
  EXPECT_EQ(2, config.getStreamCount(-1));
  EXPECT_EQ(2, config.getStreamCount(0));
  EXPECT_EQ(1, config.getStreamCount(1));
  EXPECT_EQ(1, config.getStreamCount(7));
  EXPECT_EQ(4, config.getDivision());

  camera_of_stream_stru s;
  std::memset(&s, 0xEE, sizeof(s));
  // The stream count appears in three fields that must agree. Entries past the count stay 0, as
  // streams[2] does here.
  config.getCameraStreamStru(0, &s);
  EXPECT_EQ(0u, s.channel);
  EXPECT_EQ(2, s.stream_count);
  EXPECT_EQ(2, s.two);
  EXPECT_EQ(4, s.streams[0].codec);  // stream 0 has no file: H.265 by default
  EXPECT_EQ(3, s.streams[1].codec);
  EXPECT_EQ(0, s.streams[2].codec);
  EXPECT_EQ(2, s.stream_count2);
  EXPECT_EQ(2, s.stream_count3);

  // Each channel takes 1856 bytes, which is four stream slots of 464, and each slot starts with a
  // flag for whether the stream exists. Stream s of channel c is at c * 1856 + s * 464, so channel
  // 1's second stream is at 2320.
  std::vector<uint8_t> video(SSVR_VIDEO_SETTING_SIZE, 0xEE);
  config.getVideoSetting(video.data());
  auto u32 = [&](size_t at) {
    uint32_t v;
    std::memcpy(&v, video.data() + at, 4);
    return v;
  };
  EXPECT_EQ(1u, u32(0));
  EXPECT_EQ(1u, u32(464));                 // channel 0 has two streams
  EXPECT_EQ(1u, u32(1856));                // channel 1 one
  EXPECT_EQ(0u, u32(1856 + 464));
  // The last of the 16 channels was never written, yet it still reports its first stream.
  EXPECT_EQ(1u, u32(15 * 1856));
  EXPECT_EQ(1, video[69]);
  EXPECT_EQ(0, video[70]);
}

TEST_F(FacadeTest, ChannelRecords) {
  writer.update_screen_division(9);
  _Screen_CH_Info_ infos[] = {
      {0, 2, 3, SCREEN_CH_STATUS_CONNECTED},  {1, 1, 1, SCREEN_CH_STATUS_RESO_ERROR},
      {2, 1, 1, SCREEN_CH_STATUS_CODEC_ERROR}, {3, 1, 1, SCREEN_CH_STATUS_VIDEO_LOST},
  };
  for (auto& i : infos) writer.update_screen_channel_info(i);
  // Channel 0 loops and the next three do not. Channel 4 is left alone to show the default, which
  // is on.
  writer.update_screen_channel_loop(0, true);
  for (int ch = 1; ch <= 3; ++ch) writer.update_screen_channel_loop(ch, false);
  writer.update_screen_fullscreen(1);
  writer.update_screen_speaker(1);
  writer.update_screen_ptz(2);
  writer.update_screen_extendscreen(3);
  WriteFile("/opt/user/conf/wnd_ctrl.ini", "[General]\nKEEP_AR=0\nCH00.ROTATE=90\nCH01.ROTATE=45\nCH02.ROTATE=270\n"
                                           "CH03.ROTATE=180\n");
  // The switch and the volume apply to the whole device, so every channel's record repeats them;
  // only extend_ch tells which channel is the extended one.
  SystemConfigSetValue("Display.ExtendScreen.Enable", "1");
  SystemConfigSetValue("System.Volume", "7");

  SSVRConfig config;
  struct Expect {
    // state and rotation are translated, not copied. Connected is 0, a resolution error 2, a codec
    // error 3, and both a lost video and no status at all give 1. Rotations of 90, 180 and 270
    // become 1, 2 and 3, and any other angle 0.
    uint32_t state, rotation, loop, full, speaker, select, ptz, extend_ch;
  } expected[] = {
      {0, 1, 1, 0, 0, 2, 0, 0},  // connected, 90 degrees, looping, camera 2
      {2, 0, 0, 1, 1, 1, 0, 0},  // resolution error, 45 degrees is no rotation; full screen and speaker
      {3, 3, 0, 0, 0, 1, 1, 0},  // codec error, 270; PTZ
      {1, 2, 0, 0, 0, 1, 0, 1},  // other status, 180; extend screen
      {1, 0, 1, 0, 0, 0, 0, 0},  // nothing written for channel 4: status NONE, loop by default
  };
  for (uint32_t ch = 0; ch < 5; ++ch) {
    SCOPED_TRACE(ch);
    DECODER_CHANNE_INFO_STRU r;
    std::memset(&r, 0xEE, sizeof(r));
    EXPECT_EQ(0, config.getDecoderChannelInfoStru(int(ch), &r));
    const Expect& e = expected[ch];
    EXPECT_EQ(ch, r.channel);
    EXPECT_EQ(e.state, r.state);
    EXPECT_EQ(e.rotation, r.rotation);
    EXPECT_EQ(e.loop, r.loop);
    EXPECT_EQ(e.full, r.fullscreen);
    EXPECT_EQ(e.speaker, r.speaker);
    EXPECT_EQ(7u, r.volume);
    EXPECT_EQ(e.select, r.select_cam);
    EXPECT_EQ(e.ptz, r.ptz);
    EXPECT_EQ(0u, r.reserved0);
    EXPECT_EQ(1u, r.extend_enable);
    EXPECT_EQ(e.extend_ch, r.extend_ch);
    EXPECT_EQ(std::vector<uint8_t>(24, 0), std::vector<uint8_t>(r.reserved1, r.reserved1 + 24));
  }
}

TEST_F(FacadeTest, VolumeThatIsNotANumberStillGivesARecord) {
  // The text must be a number as a whole and fit the range: "5x" gives 0 and not 5, and so does
  // the eleven-digit value. "-3" is a valid number and reaches the unsigned field as 4294967293.
  // The call reports success in each case.
  for (const char* volume : {"loud", "", "99999999999", "5x", "-3"}) {
    SCOPED_TRACE(volume);
    SystemConfigSetValue("System.Volume", volume);
    SSVRConfig config;
    DECODER_CHANNE_INFO_STRU r;
    EXPECT_EQ(0, config.getDecoderChannelInfoStru(0, &r));
    EXPECT_EQ(std::string(volume) == "-3" ? uint32_t(-3) : 0u, r.volume);
  }
}

TEST_F(FacadeTest, CameraListFiles) {
  SSVRConfig config;
  const std::string list = "/opt/user/log/CamInfoList";
  struct Case {
    size_t bytes;
    // The count comes from the file's size in records of 544 bytes. A size that is no exact
    // multiple counts as no list at all: 1089 is two records and one byte, and gives 0 instead of
    // 2.
    int count;
  } cases[] = {{0, 0}, {544, 1}, {3 * 544, 3}, {1089, 0}, {545, 0}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.bytes);
    WriteFile(list, std::string(k.bytes, '\0'));
    EXPECT_EQ(k.count, config.getCamInfoListCount());
  }
  unlink(list.c_str());
  EXPECT_EQ(0, config.getCamInfoListCount());

  std::vector<VANTREL_CONNECT_STRU> records(3);
  std::memset(records.data(), 0, records.size() * sizeof(records[0]));
  for (int i = 0; i < 3; ++i) {
    records[i].in_use = 1;
    records[i].window = i;
  }
  std::string bytes(reinterpret_cast<const char*>(records.data()), records.size() * sizeof(records[0]));
  // The loader treats an odd tail differently from the count above: it drops the 100 extra bytes
  // and still delivers the three whole records.
  WriteFile(list, bytes + std::string(100, '\x01'));  // a torn last record is not read
  VANTREL_CONNECT_STRU out[4];
  EXPECT_EQ(3, config.load_cam_connect_info(out, 4));
  EXPECT_EQ(2, out[2].window);
  // The second argument is the room in the array; with room for two, the third record is left out.
  EXPECT_EQ(2, config.load_cam_connect_info(out, 2));

  WriteFile("/opt/user/log/GRID_TYPE_4", "");
  mkdir("/opt/user/log/keep", 0755);
  // Removes the other plain files in the log folder along with the camera list, so nothing that
  // must survive this call can be kept there as a file.
  config.remove_cam_list();
  struct stat st;
  EXPECT_NE(0, stat(list.c_str(), &st));
  EXPECT_NE(0, stat("/opt/user/log/GRID_TYPE_4", &st));
  EXPECT_EQ(0, stat("/opt/user/log/keep", &st)) << "folders stay";
}

TEST_F(FacadeTest, FixedValuesAndFillerRecords) {
  SSVRConfig config;
  EXPECT_EQ(16, config.getCameraCount());
  EXPECT_EQ(10000, config.getCmdPort());
  EXPECT_EQ(80, config.getHttpPort());
  EXPECT_EQ(0, config.getHttpsPort());
  EXPECT_EQ(0, config.getViewlogPort());
  EXPECT_EQ(9, config.getMaxDivision());
  EXPECT_EQ(3102, config.getDevType());
  EXPECT_EQ(31021001, config.getFwMagicNum());
  uint8_t key[16];
  // The return value is the number of key bytes written. A buffer even one byte short, or a null
  // one, gives -1 instead of part of a key.
  EXPECT_EQ(-1, config.getEncKey(key, 15));
  EXPECT_EQ(-1, config.getEncKey(nullptr, 16));
  EXPECT_EQ(16, config.getEncKey(key, 16));

  // The array starts uninitialised, so the zero expected at byte 8 has to come from the method.
  uint8_t net[SSVR_NETWORK_SETTING_SIZE];
  config.getNetworkSetting(net);
  uint32_t w[2];
  std::memcpy(w, net, 8);
  EXPECT_EQ(1u, w[0]);
  EXPECT_EQ(1u, w[1]);
  EXPECT_EQ(0, net[8]);

  uint8_t audio[SSVR_AUDIO_SETTING_SIZE];
  config.getAudioSetting(audio);
  uint32_t a[6];
  std::memcpy(a, audio, sizeof(a));
  EXPECT_EQ((std::vector<uint32_t>{1, 7, 1, 16, 16000, 32000}), std::vector<uint32_t>(a, a + 6));
  // The value at 24 is only 16 bits wide, unlike the six words before it, so it is read
  // separately.
  uint16_t a24;
  std::memcpy(&a24, audio + 24, 2);
  EXPECT_EQ(50, a24);
}

}  // namespace
