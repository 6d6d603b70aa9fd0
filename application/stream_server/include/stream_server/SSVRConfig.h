// The server's view of the box: ports, identity, the streams of each window
// and their status, and the camera-list files in /opt/user/log/.
#pragma once

#include <oxa/records/utility_server_records.h>

#include <KorOS/KorSyncLock.h>
#include <Stream_Status_Reader.h>
#include <Wnd_Ctrl_Info.h>
#include <ipcamx/ipcamx_records.h>
#include <oxa/records/camera_records.h>

#include <cstdint>
#include <string>

class SSVRConfig {
 public:
  SSVRConfig();
  virtual ~SSVRConfig();
  SSVRConfig(const SSVRConfig&) = delete;
  SSVRConfig& operator=(const SSVRConfig&) = delete;

  virtual int getCameraCount();  // 16

  uint16_t getCmdPort();
  int setCmdPort(uint16_t port);
  int getEncKey(void* out, int len);
  std::string getHostName();
  int setHostName(const std::string& name);
  int getDevType();
  int getFwVersion();
  int getFwMagicNum();
  uint16_t getHttpPort();
  uint16_t getHttpsPort();
  uint16_t getViewlogPort();
  int getMaxDivision();
  int getDivision();
  int getStreamCount(int ch);
  bool isFisheye();
  void getNetworkSetting(void* out);  // SSVR_NETWORK_SETTING_SIZE bytes
  void getVideoSetting(void* out);    // SSVR_VIDEO_SETTING_SIZE bytes
  void getAudioSetting(void* out);    // SSVR_AUDIO_SETTING_SIZE bytes
  int getCodecTypeReso(int ch, int stream, codec_type_resolution_stru* out);
  int getCameraResoStru(int ch, int stream, camera_resolution_stru* out);
  int getCameraStreamStru(int ch, camera_of_stream_stru* out);
  // Removes every regular file in /opt/user/log but `keep` (a path in it).
  void remove_cam_list(const std::string& keep = std::string());
  int getCamInfoListCount();
  // Whole records of CamInfoList in order, at most max; their number.
  int load_cam_connect_info(VANTREL_CONNECT_STRU* out, int max);
  int getInputCount();
  int getOutputCount();
  int getDecoderChannelInfoStru(int ch, DECODER_CHANNE_INFO_STRU* out);
  // Display.ExtendScreen.Enable is "1" (read once, kept while not empty).
  bool extendScreenEnabled();
  // Display.ExtendScreen.LoopTime, read each time; 0 when it is not a number.
  int extendScreenLoopTime();

 private:
  // Width, height and codec text of a stream, 640 x 360 "HEVC" unless its status file says otherwise.
  void streamInfo(int ch, int stream, int& width, int& height, std::string& codec);
  std::string extendScreenSetting();

  Stream_Status_Reader m_reader;
  Wnd_Ctrl_Info m_wndCtrl;
  uint16_t m_cmdPort;
  uint8_t m_key[16];
  std::string m_hostName;
  int m_devType;
  int m_fwVersion;
  uint16_t m_httpPort;
  uint16_t m_httpsPort;
  uint16_t m_viewlogPort;
  KorOS::KorSyncLock m_lock;
  std::string m_extendScreen;  // kept once read non-empty
};

// Codec numbers of each record for a stream's codec text.
int SsvrCodecOfResolution(const std::string& codec);  // codec_type_resolution_stru
int SsvrCodecOfCamera(const std::string& codec);      // camera_resolution_stru
int SsvrCodecOfStream(const std::string& codec);      // camera_of_stream_stru

// The on-screen texts VsEmbedData writes into a frame.
struct VS_EMBED_SETTINGS {
  int text_enable;
  char text[32];
  int text2_enable;  // written only for kind 1
  char text2[32];
};

// Appends the text blocks of the settings (none when settings is null) and
// the four end words to buffer at *offset, and advances *offset past them.
// The buffer must hold 2 x 121 + 16 bytes behind *offset. Returns *offset.
extern "C" int VsEmbedData(int kind, unsigned char* buffer, int* offset, void* unused,
                           const VS_EMBED_SETTINGS* settings);
