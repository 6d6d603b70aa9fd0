#pragma once
// The IPCamX plug-in interface: the exported functions a camera plug-in
// offers, the per-camera object with its four interfaces, and the two
// call-back interfaces the application implements. Virtual slot order is
// part of the binary interface: keep the declaration order.

#include <cstdint>

#include "ipcamx/connect_info.h"
#include "ipcamx/ipcamx_callback_info.h"
#include "ipcamx/ipcamx_records.h"

class IIPCamXObject;

// Extension commands of IIPCamXExtend::Extend.
enum : int {
  IPCAMX_EXTEND_UPDATE_USERNAME_PWD = 256,
  IPCAMX_EXTEND_SET_PORT_MAPPING = 257,
  IPCAMX_EXTEND_REGISTER_PORTAL_INFO = 258,
  IPCAMX_EXTEND_GET_STREAM_CODEC_INFO = 259,
  IPCAMX_EXTEND_GET_RESO2 = 260,
  IPCAMX_EXTEND_SET_RESO2 = 261,
  IPCAMX_EXTEND_GET_FISHEYE_SETTING = 267,
};

// Base of the connection, video, audio and PTZ interfaces.
class IIPCamXExtend {
 public:
  virtual ~IIPCamXExtend() {}
  virtual int Extend(int /*cmd*/, void* /*data*/, void* /*out*/) { return 1; }
};

class IIPCamXConnection : public IIPCamXExtend {
 public:
  virtual int Disconnect(void*) { return 1; }
  virtual int GetIPCamInfo(void*) { return 1; }
  virtual int GetIPCamInfo(device_capabilities2_stru&, void*) { return 1; }
  virtual int GetAccessPermission(void*) { return 1; }
  virtual int GetAccessPermission(access_permission2_stru&, void*) { return 1; }
  virtual int KeepALive(void*) { return 1; }
  virtual int GetSupportFunction(support_func&, void*) { return 1; }
  virtual int GetIPCamAttrAdj(unsigned int&, int, void*) { return 1; }
};

class IIPCamXVideo : public IIPCamXExtend {
 public:
  virtual int GetVideoType(unsigned int& /*type*/, int, void*) { return 1; }
  virtual int SetVideoType(unsigned int /*type*/, int, void*) { return 1; }
  virtual int SetStreamFilePath(char*, int, void*) { return 1; }
  virtual int GetStream(bool /*on*/, int /*camera*/, void*) { return 1; }
  virtual int GetRawData(bool, int, void*) { return 1; }
  virtual int SetVideoResolution(unsigned int, int, void*) { return 1; }
  virtual int GetVideoResolution(unsigned int&, int, void*) { return 1; }
  virtual int SetCameraAttribute(video_attribute_stru, int, void*) { return 1; }
  virtual int GetCameraAttribute(video_attribute_stru&, bool, int, void*) { return 1; }
  virtual int GetVideoStreamSetting(video_stream_settings_stru&, int, void*) { return 1; }
  virtual int SetVideoStreamSetting(video_stream_settings_stru, int, void*) { return 1; }
  virtual int ReGetKeyFrame(int, void*) { return 1; }
  virtual int SetCodecExtraInfo(int, int, unsigned int, void*) { return 1; }
  virtual int GetCodecExtraInfo(int, int, unsigned int&, void*) { return 1; }
  virtual void Set_Buffer_Msec(int /*msec*/) {}
};

// The video interface of a camera that streams on its own settings: the
// file, raw-data, resolution, attribute and stream-setting calls are
// accepted (0) and change nothing. Adds no virtual slot.
class IPCamXFixedVideo : public IIPCamXVideo {
 public:
  int SetStreamFilePath(char*, int, void*) override { return 0; }
  int GetRawData(bool, int, void*) override { return 0; }
  int SetVideoResolution(unsigned int, int, void*) override { return 0; }
  int GetVideoResolution(unsigned int&, int, void*) override { return 0; }
  int SetCameraAttribute(video_attribute_stru, int, void*) override { return 0; }
  int GetCameraAttribute(video_attribute_stru&, bool, int, void*) override { return 0; }
  int GetVideoStreamSetting(video_stream_settings_stru&, int, void*) override { return 0; }
  int SetVideoStreamSetting(video_stream_settings_stru, int, void*) override { return 0; }
};

class IIPCamXAudio : public IIPCamXExtend {
 public:
  virtual int GetAudioType(unsigned int&, int, void*) { return 1; }
  virtual int SetAudioType(unsigned int, int, void*) { return 1; }
  virtual int SetStreamFilePath(char*, int, void*) { return 1; }
  virtual int GetStream(bool /*on*/, int /*channel*/, void*) { return 1; }
  virtual int GetRawData(bool, int, void*) { return 1; }
  virtual int GetAudioFormat(unsigned int&, int, void*) { return 1; }
  virtual int SetAudioFormat(unsigned int, int, void*) { return 1; }
  virtual int StartAudioSending(bool, int, void*) { return 1; }
  virtual int SendAudioData(tagVR_AUD_CALLBACK_INFO*, void*) { return 1; }
  virtual int SetAudioSetting(audio_settings_stru, int, void*) { return 1; }
  virtual int GetAudioSetting(audio_settings_stru&, int, void*) { return 1; }
  virtual int SetTwoWayVolume(unsigned short, int, void*) { return 1; }
  virtual int SetOneWayVolume(unsigned short, int, void*) { return 1; }
  virtual int GetTwoWayVolume(unsigned short&, int, void*) { return 1; }
  virtual int GetOneWayVolume(unsigned short&, int, void*) { return 1; }
  virtual int SetCodecExtraInfo(int, unsigned int, void*) { return 1; }
};

class IIPCamXPTZ : public IIPCamXExtend {
 public:
  virtual int GetPTZInfo(dome_info_stru&, int, void*) { return 1; }
  virtual int SetPTZInfo(dome_info_stru, int, void*) { return 1; }
  virtual int SetPTZAction(int, int /*action*/, int /*param*/, void*) { return 1; }
  virtual int SetPTZAction(int, int, int, int, int, int, void*) { return 1; }
  virtual int GetPTZTrigger(bool, int, void*) { return 1; }
  virtual int GetPTZPresetName(int, char*, int, void*) { return 1; }
  virtual int SetPTZAction(int, char*, int, void*) { return 1; }
  virtual int SetPTZPresetName(int, char*, int, void*) { return 1; }
};

// Frame and status call-backs the application implements.
class CIPCamXObjectCallback {
 public:
  virtual int CameraInfoCallback(device_capabilities2_stru*, void*) { return 1; }
  virtual int AccessPermissionCallback(access_permission2_stru*, void*) { return 1; }
  virtual int VideoRawCallback(tagVR_CODE_CALLBACK_INFO*, void*) { return 1; }
  virtual int VideoBmpCallback(tagVR_CAP_CALLBACK_INFO*, void*) { return 1; }
  virtual int GetVideoInfoCallback(camera_information_stru*, void*) { return 1; }
  virtual int AudioRawCallback(tagVR_AUD_CALLBACK_INFO*, void*) { return 1; }
  virtual int AudioStreamCallback(tagVR_AUD_CALLBACK_INFO*, void*) { return 1; }
  virtual int GetAudioInfoCallback(audio_settings_stru*, void*) { return 1; }
  virtual int EventCallback(tagVR_STA_CALLBACK_INFO*, void*) { return 1; }
  virtual int Extend(int, void*, void*) { return 1; }
  virtual ~CIPCamXObjectCallback() {}
};

// Per-camera object. The caller reads the interface pointers directly; the
// PTZ pointer is null for a camera without a dome.
class IIPCamXObject {
 public:
  virtual ~IIPCamXObject() {}
  // Registers the frame call-back (null unregisters).
  virtual int RegCallback(CIPCamXObjectCallback* /*cb*/) { return 1; }

  IIPCamXConnection* connection = nullptr;
  IIPCamXVideo* video = nullptr;
  IIPCamXAudio* audio = nullptr;
  void* reserved0[2] = {nullptr, nullptr};
  IIPCamXPTZ* ptz = nullptr;
  void* reserved1[4] = {nullptr, nullptr, nullptr, nullptr};
};

// Login result call-back the application implements.
class CIPCamConnectCallback {
 public:
  // result: 0 logged in, 1 failed, 2 the camera refused the account (user name
  // or password), 10 the camera account is not initialised.
  // info is valid only during the call.
  virtual int LoginResult(int /*result*/, int /*reserved*/, IIPCamXObject* /*object*/,
                          ipcam_obj* /*info*/) {
    return 1;
  }
  virtual ~CIPCamConnectCallback() {}
};

// Central-management connection (no destructor of its own).
class IIPCamXCmsConnection {
 public:
  virtual int ConnectCMS(const char* host, unsigned short port, const char* user,
                         const char* password, unsigned a, unsigned b, unsigned char* block8,
                         unsigned long recv_ms, unsigned long send_ms,
                         unsigned long connect_ms) = 0;
  virtual unsigned int GetPkgInfo(char* name, unsigned long& value88, unsigned long& value92,
                                  long long& value96, unsigned long& file_count,
                                  unsigned long& value84) = 0;
  virtual unsigned int GetPkgInfo(_rep_cms_get_current_package_info_stru** record,
                                  unsigned long* length) = 0;
  virtual unsigned int GetFirmwareInfo(_REP_CMS_GET_FIRMWARE_INFO_STRU&) = 0;
  virtual unsigned int ReportStatus(_cmd_cms_report_status_stru&) = 0;
  virtual unsigned int ReportTransStatus(_STA_CMS_TRANS_STATUS_STRU&) = 0;
  virtual unsigned int StartTransPackageFile(const char* package, unsigned long value,
                                             const char* file, unsigned first,
                                             unsigned second) = 0;
  virtual unsigned int AckTransPackageFile(unsigned long serial, unsigned long second) = 0;
  virtual unsigned int StopTransPackageFile(unsigned value) = 0;
  virtual unsigned int StartTransFirmwareFile(const char* file, unsigned long first,
                                              unsigned long second) = 0;
  virtual unsigned int AckTransFirmwareFile(unsigned long serial, unsigned long second) = 0;
  virtual unsigned int StopTransFirmwareFile(unsigned value) = 0;
  virtual void FreeMemory(void*) = 0;
  virtual unsigned int ReportGenderAgeData(_CMD_CMS_REPORT_GENDAER_AGE_DATA_STRU*) = 0;

  // The same object seen through this interface, or null when the
  // connection is not a central-management one.
  static IIPCamXCmsConnection* GetIIPCamXCmsConnection(IIPCamXConnection*);

 protected:
  ~IIPCamXCmsConnection() = default;
};

// Exported functions, looked up by these plain names.
// A handle is the pointer-sized, never-null value IPCamXConnect returns.
typedef intptr_t IPCAMX_HANDLE;

#define IPCAMX_EXPORT __attribute__((visibility("default")))

extern "C" {
// Starts connecting to the camera; the result arrives later through
// cb->LoginResult. Throws std::runtime_error for time-outs in the wrong unit.
IPCAMX_EXPORT IPCAMX_HANDLE IPCamXConnect(const CONNECT_INFO* info, CIPCamConnectCallback* cb,
                                          IIPCamXObject** out);
IPCAMX_EXPORT IPCAMX_HANDLE IPCamXConnectCMS(const CONNECT_INFO* info, unsigned int a,
                                             unsigned int b, const unsigned char* c,
                                             CIPCamConnectCallback* cb, IIPCamXObject** out);
IPCAMX_EXPORT int IPCamXSetInfo();
// Ends the connection; no call-back follows its return.
IPCAMX_EXPORT void IPCamXDisconnect(IPCAMX_HANDLE handle);
}

typedef IPCAMX_HANDLE (*PFN_IPCamXConnect)(const CONNECT_INFO*, CIPCamConnectCallback*,
                                           IIPCamXObject**);
typedef IPCAMX_HANDLE (*PFN_IPCamXConnectCMS)(const CONNECT_INFO*, unsigned int, unsigned int,
                                              const unsigned char*, CIPCamConnectCallback*,
                                              IIPCamXObject**);
typedef int (*PFN_IPCamXSetInfo)();
typedef void (*PFN_IPCamXDisconnect)(IPCAMX_HANDLE);
