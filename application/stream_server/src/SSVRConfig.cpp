/*
 * Collects the settings and stream details that the server reports to the PC utility. Some values
 * live in members guarded by m_lock, some are fixed, and the rest are read at each call from the
 * screen status, the system configuration, the window control or the camera list file. The
 * functions that fill records clear the whole record first, so fields they do not set go out as 0.
 * Stream size and codec pass through streamInfo, and each record then applies its own codec
 * numbers. VsEmbedData stands apart and appends text blocks to a buffer of the caller.
 */
#include "stream_server/SSVRConfig.h"

#include <KorOS/KorLog.h>
#include <SystemConfig.h>
#include <device_info.h>
#include <oxa/records/utility_server_records.h>

#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <random>

namespace {

const char kCamListDir[] = "/opt/user/log/";
const char kCamInfoList[] = "/opt/user/log/CamInfoList";

// A decimal int, or fallback for empty, garbled or out-of-range text.
int ToInt(const std::string& text, int fallback) {
  if (text.empty()) return fallback;
  // strtol sets errno on overflow but does not reset it, so an old error would spoil a good
  // number. White space may follow the digits: "42 " gives 42, while "42x" gives the fallback.
  errno = 0;
  char* end = nullptr;
  long v = std::strtol(text.c_str(), &end, 10);
  if (errno != 0 || end == text.c_str() || v < INT32_MIN || v > INT32_MAX) return fallback;
  while (*end == ' ' || *end == '\t' || *end == '\r' || *end == '\n') ++end;
  if (*end != '\0') return fallback;
  return int(v);
}

}  // namespace

// The same codec has a different number in each record, so these three functions cannot stand in
// for one another: "HEVC" is 53 here and 4 in the next two. Names are matched by case, so "hevc"
// gives 0 here.
int SsvrCodecOfResolution(const std::string& codec) {
  if (codec == "HEVC") return 53;
  if (codec == "H264") return 4;
  return 0;
}

int SsvrCodecOfCamera(const std::string& codec) {
  if (codec == "HEVC") return 4;
  if (codec == "H264") return 3;
  return 0;
}

// Has no value for an unknown codec: an empty name also gives 3.
int SsvrCodecOfStream(const std::string& codec) { return codec == "HEVC" ? 4 : 3; }

SSVRConfig::SSVRConfig()
    : m_cmdPort(10000), m_devType(0), m_fwVersion(0), m_httpPort(80), m_httpsPort(0), m_viewlogPort(0) {
  std::mt19937 gen(unsigned(std::time(nullptr)));
  for (uint8_t& b : m_key) b = uint8_t(gen() % 255);
  const char* name = getDeviceName();
  // Building a std::string from a null pointer is undefined, hence the test.
  m_hostName = name ? name : "";
  m_devType = getDeviceType();
  m_fwVersion = getFirmwareVersion();
}

SSVRConfig::~SSVRConfig() {}

int SSVRConfig::getCameraCount() { return 16; }

uint16_t SSVRConfig::getCmdPort() {
  std::lock_guard g(m_lock);
  return m_cmdPort;
}

int SSVRConfig::setCmdPort(uint16_t port) {
  std::lock_guard g(m_lock);
  m_cmdPort = port;
  return 1;
}

// Returns the bytes written, 16, or -1 for a null or too short buffer. Bytes beyond the first 16
// of a longer buffer are left alone.
int SSVRConfig::getEncKey(void* out, int len) {
  if (!out || len < 16) return -1;
  std::lock_guard g(m_lock);
  std::memcpy(out, m_key, 16);
  return 16;
}

std::string SSVRConfig::getHostName() {
  std::lock_guard g(m_lock);
  return m_hostName;
}

int SSVRConfig::setHostName(const std::string& name) {
  std::lock_guard g(m_lock);
  m_hostName = name;
  return 1;
}

int SSVRConfig::getDevType() {
  std::lock_guard g(m_lock);
  return m_devType;
}

int SSVRConfig::getFwVersion() {
  std::lock_guard g(m_lock);
  return m_fwVersion;
}

int SSVRConfig::getFwMagicNum() { return getFirmwareMagicNumber(); }

uint16_t SSVRConfig::getHttpPort() {
  std::lock_guard g(m_lock);
  return m_httpPort;
}

uint16_t SSVRConfig::getHttpsPort() {
  std::lock_guard g(m_lock);
  return m_httpsPort;
}

uint16_t SSVRConfig::getViewlogPort() {
  std::lock_guard g(m_lock);
  return m_viewlogPort;
}

int SSVRConfig::getMaxDivision() { return 9; }

int SSVRConfig::getDivision() {
  int d = 1;
  m_reader.get_screen_division(d);
  return d;
}

int SSVRConfig::getStreamCount(int ch) {
  // Channel -1 gets 2 without a look at the settings. For the others, only a mode that was read
  // and equals 2 gives two streams; a failed read gives 1.
  if (ch == -1) return 2;
  int mode = -1;
  if (m_reader.get_ch_select_cam_mode(ch, mode) && mode == 2) return 2;
  return 1;
}

bool SSVRConfig::isFisheye() { return false; }

void SSVRConfig::getNetworkSetting(void* out) {
  // Built in a local record and copied, so out may have any alignment but must have room for the
  // whole record.
  UTILITY_NETWORK_SETTING net;
  std::memset(&net, 0, sizeof(net));
  net.fixed_0 = 1;
  net.fixed_4 = 1;
  std::memcpy(out, &net, sizeof(net));
}

void SSVRConfig::getVideoSetting(void* out) {
  UTILITY_VIDEO_SETTINGS_ALL* all = static_cast<UTILITY_VIDEO_SETTINGS_ALL*>(out);
  std::memset(all, 0, sizeof(*all));
  int cameras = getCameraCount();
  // Both loops stop at the smaller of the reported count and the array size, so a larger count
  // cannot write past the record. Cameras and streams beyond the count stay 0.
  for (int i = 0; i < cameras && i < int(UTILITY_VIDEO_SETTING_CAMERAS); ++i) {
    int streams = getStreamCount(i);
    for (int j = 0; j < streams && j < int(UTILITY_VIDEO_SETTING_STREAMS); ++j) {
      UTILITY_VIDEO_STREAM_SETTING& e = all->cameras[i].streams[j];
      e.fixed_0 = 1;
      e.width = e.width2 = 1920;
      e.height = e.height2 = 1080;
      e.fixed_8 = 4;
      e.fixed_12 = 1;
      e.fixed_64 = 4;
      e.fixed_69 = 1;
    }
  }
}

void SSVRConfig::getAudioSetting(void* out) {
  UTILITY_AUDIO_SETTING audio;
  std::memset(&audio, 0, sizeof(audio));
  audio.fixed_0 = 1;
  audio.fixed_4 = 7;
  audio.fixed_8 = 1;
  audio.bits_per_sample = 16;
  audio.sample_rate = 16000;
  audio.bitrate = 32000;
  audio.fixed_24 = 50;
  std::memcpy(out, &audio, sizeof(audio));
}

void SSVRConfig::streamInfo(int ch, int stream, int& width, int& height, std::string& codec) {
  width = 640;
  height = 360;
  codec = "HEVC";
  // The reader works on copies, so a failed read that had already changed some of them still
  // leaves the caller with 640x360 and "HEVC".
  int w = width, h = height;
  std::string c = codec;
  if (m_reader.get_ch_stream_info(ch, stream, w, h, c)) {
    width = w;
    height = h;
    codec = c;
  }
}

int SSVRConfig::getCodecTypeReso(int ch, int stream, codec_type_resolution_stru* out) {
  int w, h;
  std::string codec;
  streamInfo(ch, stream, w, h, codec);
  _PrintString("", "getCodecTypeReso", "In getCodecTypeReso, (%d, %d), (%d, %d), %s\n", ch, stream, w, h,
               codec.c_str());
  std::memset(out, 0, sizeof(*out));
  out->width = uint16_t(w);
  out->height = uint16_t(h);
  out->codec = uint32_t(SsvrCodecOfResolution(codec));
  out->one = 1;
  return 1;
}

int SSVRConfig::getCameraResoStru(int ch, int stream, camera_resolution_stru* out) {
  int w, h;
  std::string codec;
  streamInfo(ch, stream, w, h, codec);
  std::memset(out, 0, sizeof(*out));
  out->channel = uint16_t(ch);
  out->codec = uint8_t(SsvrCodecOfCamera(codec));
  out->width = uint16_t(w);
  out->height = uint16_t(h);
  out->stream_index = uint32_t(stream);
  return 1;
}

int SSVRConfig::getCameraStreamStru(int ch, camera_of_stream_stru* out) {
  std::memset(out, 0, sizeof(*out));
  int count = getStreamCount(ch);
  out->channel = uint32_t(ch);
  out->stream_count = uint16_t(count);
  out->two = 2;
  // The count goes out in three fields, but only the first 8 streams have room for a codec. A
  // channel with two streams fills entries 0 and 1, and the rest stay 0.
  for (int k = 0; k < count && k < int(SSVR_MAX_STREAM_CODECS); ++k) {
    int w, h;
    std::string codec;
    streamInfo(ch, k, w, h, codec);
    out->streams[k].codec = uint8_t(SsvrCodecOfStream(codec));
  }
  out->stream_count2 = uint16_t(count);
  out->stream_count3 = uint16_t(count);
  return 1;
}

void SSVRConfig::remove_cam_list(const std::string& keep) {
  DIR* dir = opendir(kCamListDir);
  if (!dir) return;
  struct stat kept;
  // A keep path that is empty or does not exist protects nothing, and all regular files in the
  // directory are removed.
  const bool keeping = !keep.empty() && stat(keep.c_str(), &kept) == 0;
  while (dirent* entry = readdir(dir)) {
    // A name has at most 255 bytes on Linux; with 15 for the directory and the slash, the path
    // fits.
    char path[512];
    std::snprintf(path, sizeof(path), "%s/%s", kCamListDir, entry->d_name);
    struct stat st;
    // lstat looks at the entry itself, so symbolic links are skipped along with directories.
    if (lstat(path, &st) != 0 || !S_ISREG(st.st_mode)) continue;
    // Compared by device and inode, not by text: the path built above has a double slash, as in
    // "/opt/user/log//CamInfoList", and would not equal the usual spelling of the same file.
    if (keeping && st.st_dev == kept.st_dev && st.st_ino == kept.st_ino) continue;
    if (std::remove(path) == 0)
      _PrintString("", "remove_cam_list", "Removed: %s\n", path);
    else
      std::perror("remove");
  }
  closedir(dir);
}

int SSVRConfig::getCamInfoListCount() {
  struct stat st;
  if (stat(kCamInfoList, &st) != 0 || st.st_size <= 0) return 0;
  // A size that is not a whole number of records counts as no list at all. load_cam_connect_info
  // does not make this test and returns the whole records before the torn end.
  if (st.st_size % off_t(sizeof(VANTREL_CONNECT_STRU)) != 0) return 0;
  return int(st.st_size / off_t(sizeof(VANTREL_CONNECT_STRU)));
}

// out must have room for max records. Reading stops at max, at the end of the file or at an
// incomplete record; a missing file gives 0.
int SSVRConfig::load_cam_connect_info(VANTREL_CONNECT_STRU* out, int max) {
  FILE* f = std::fopen(kCamInfoList, "rb");
  if (!f) return 0;
  int n = 0;
  while (n < max && std::fread(&out[n], sizeof(VANTREL_CONNECT_STRU), 1, f) == 1) ++n;
  std::fclose(f);
  return n;
}

int SSVRConfig::getInputCount() { return 0; }
int SSVRConfig::getOutputCount() { return 0; }

std::string SSVRConfig::extendScreenSetting() {
  std::lock_guard g(m_lock);
  // A value once found is kept and answers later calls without a new read; an empty one is looked
  // up again each time.
  if (m_extendScreen.empty()) m_extendScreen = SystemConfigGetValue("Display.ExtendScreen.Enable");
  return m_extendScreen;
}

bool SSVRConfig::extendScreenEnabled() { return extendScreenSetting() == "1"; }

int SSVRConfig::extendScreenLoopTime() { return ToInt(SystemConfigGetValue("Display.ExtendScreen.LoopTime"), 0); }

int SSVRConfig::getDecoderChannelInfoStru(int ch, DECODER_CHANNE_INFO_STRU* out) {
  std::memset(out, 0, sizeof(*out));
  // Takes m_lock itself, so it is called before this function locks further down.
  std::string extend = extendScreenSetting();
  _Display_Screen_Status_ screen;
  m_reader.get_screen_info(screen);
  out->channel = uint32_t(ch);
  auto it = screen.ch_status.find(ch);
  // A channel missing from ch_status keeps the zeros of the memset in state, loop and select_cam.
  if (it != screen.ch_status.end()) {
    switch (it->second.status) {
      case SCREEN_CH_STATUS_CONNECTED: out->state = 0; break;
      case SCREEN_CH_STATUS_RESO_ERROR: out->state = 2; break;
      case SCREEN_CH_STATUS_CODEC_ERROR: out->state = 3; break;
      default: out->state = 1; break;
    }
    out->loop = it->second.loop ? 1 : 0;
    out->select_cam = uint32_t(it->second.select_cam);
  }
  out->fullscreen = ch == screen.fullscreen_ch ? 1 : 0;
  out->speaker = ch == screen.speakout_ch ? 1 : 0;
  out->ptz = ch == screen.ptz_ch ? 1 : 0;
  // Sent as a flag: 1 when ch is the extend-screen channel, not the number of that channel.
  out->extend_ch = ch == screen.extendscreen_ch ? 1 : 0;
  out->extend_enable = extend == "1" ? 1 : 0;
  // A volume that is not a number reads as 0.
  out->volume = uint32_t(ToInt(SystemConfigGetValue("System.Volume"), 0));
  // The lock spans both the load and the lookup, so another call cannot reload m_wndCtrl between
  // them. If either fails, rotation stays 0.
  std::lock_guard g(m_lock);
  if (m_wndCtrl.load()) {
    int degrees = 0;
    if (m_wndCtrl.get_wnd_ctrl_rotate_value(ch, degrees)) {
      switch (degrees) {
        case 90: out->rotation = 1; break;
        case 180: out->rotation = 2; break;
        case 270: out->rotation = 3; break;
        default: out->rotation = 0; break;
      }
    }
  }
  return 0;
}

namespace {

void PutWord(unsigned char* buffer, int& at, uint32_t v) {
  // Copied bytewise because single-byte marks and texts of any length leave at unaligned.
  std::memcpy(buffer + at, &v, 4);
  at += 4;
}

// One text block: u8 1, u32 5, a LOGFONTA-shaped font record, the colour,
// u8 1, the text, its length and four marker words (text length + 90 bytes).
void EmbedText(unsigned char* buffer, int& at, const char* text, size_t n, const uint32_t (&markers)[4]) {
  // The sum is 1 + 4 + 60 + 4 + 1 + n + 4 + 16, so the text "abc" takes 93 bytes. The text goes
  // without a terminator; its length follows it.
  buffer[at++] = 1;
  PutWord(buffer, at, 5);
  unsigned char font[60] = {};
  const int32_t height = 28, width = 9, weight = 400;
  std::memcpy(font + 0, &height, 4);
  std::memcpy(font + 4, &width, 4);
  std::memcpy(font + 16, &weight, 4);
  // Copies no terminator; the zeroed font record supplies it.
  std::memcpy(font + 28, "Arial", 5);
  std::memcpy(buffer + at, font, sizeof(font));
  at += int(sizeof(font));
  PutWord(buffer, at, 0xFFFFFF);
  buffer[at++] = 1;
  std::memcpy(buffer + at, text, n);
  at += int(n);
  PutWord(buffer, at, uint32_t(n));
  for (uint32_t m : markers) PutWord(buffer, at, m);
}

// The text of an enabled field of 1 to 31 characters; 0 otherwise.
size_t EmbeddableLength(int enable, const char (&text)[32]) {
  // A field with no terminator in its 32 bytes gives 32 and is refused, so the read never leaves
  // the array.
  size_t n = strnlen(text, sizeof(text));
  return enable && n >= 1 && n <= 31 ? n : 0;
}

}  // namespace

// Appends at *offset, moves it on and returns the new value, or -1 for a null buffer or offset.
// The size of the buffer is not passed in, so the caller must leave room for the largest case: two
// texts of 31 characters, 121 bytes each, and 16 closing bytes, 258 in all.
extern "C" int VsEmbedData(int kind, unsigned char* buffer, int* offset, void*, const VS_EMBED_SETTINGS* settings) {
  if (!buffer || !offset) return -1;
  int at = *offset;
  if (settings) {
    static const uint32_t kFirst[4] = {111, 222, 333, 444}, kSecond[4] = {9, 18, 27, 36};
    if (size_t n = EmbeddableLength(settings->text_enable, settings->text)) EmbedText(buffer, at, settings->text, n, kFirst);
    // The second text depends on kind and its own switch only; it is written even when the first
    // was left out.
    if (kind == 1)
      if (size_t n = EmbeddableLength(settings->text2_enable, settings->text2))
        EmbedText(buffer, at, settings->text2, n, kSecond);
  }
  // The closing words are written in every case, so null settings still move an offset of 100 to
  // 116.
  for (uint32_t end : {142u, 153u, 164u, 175u}) PutWord(buffer, at, end);
  *offset = at;
  return at;
}
