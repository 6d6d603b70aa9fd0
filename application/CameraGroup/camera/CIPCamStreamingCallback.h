#pragma once
// The viewer's frame and status call-backs for a camera library: checks each
// video frame, holds video back until a key frame, filters the frame and
// hands it to the camera client's writers; turns status events into the
// client's status.

#include <atomic>

#include "ipcamx/ipcamx.h"

class oxa_AbstractClient;

class CIPCamStreamingCallback : public CIPCamXObjectCallback {
 public:
  explicit CIPCamStreamingCallback(oxa_AbstractClient* client);
  ~CIPCamStreamingCallback() override;

  int VideoRawCallback(tagVR_CODE_CALLBACK_INFO* info, void* user) override;
  int AudioRawCallback(tagVR_AUD_CALLBACK_INFO* info, void* user) override;
  int EventCallback(tagVR_STA_CALLBACK_INFO* info, void* user) override;

  // Codec H.264 or H.265 and the size within the client's pixel limit;
  // otherwise the client gets the codec or resolution error.
  bool IsStreamValid(tagVR_CODE_CALLBACK_INFO* info);
  // A camera status (0x8008, 0x8009, 0x80B1) or a client status (0xC002,
  // 0xC007, 0xC008) becomes the client's status; video then waits for a key
  // frame unless the client is connected.
  void STA_Status(int code);
  void DisabledResolutionCheck(bool disable) { m_disable_reso_check.store(disable); }
  // Lets the next frame through without waiting for a key frame.
  void NeedFirstKeyFrame() { m_key_frame_seen.store(true); }

  bool key_frame_seen() const { return m_key_frame_seen.load(); }

  // Least message lengths of the status events read here.
  static constexpr uint32_t kVideoLostMessageLength = 20;   // u16 camera at 16, u16 flag at 18
  static constexpr uint32_t kEventDataMessageLength = 32;   // u32 camera at 28

 private:
  oxa_AbstractClient* m_client;  // not owned
  std::atomic<bool> m_key_frame_seen{false};
  std::atomic<bool> m_disable_reso_check{false};
};
