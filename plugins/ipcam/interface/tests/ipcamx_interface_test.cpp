/*
 * Pins the binary contract of the plug-in interface, so that a header change which moves something
 * fails here. The checks cover the defaults and byte offsets of the connect record, the
 * virtual-table slot numbers of the interfaces and call-backs, and the pointer positions in the
 * camera object. Two further tests check that default method bodies return 1 and that a FourCC
 * reads as text in memory. The tests share no state; they need a little-endian target and the
 * Itanium C++ ABI.
 */
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>

#include "ipcamx/ipcamx.h"

namespace {

// Virtual slot of a member function (Itanium C++ ABI: a pointer to a virtual
// member holds 1 + the byte offset of its slot).
template <typename F>
long Slot(F pmf) {
  // Such a member pointer is two words, the slot word and a this-adjustment. Only the first is
  // copied below, and the size check guards that copy.
  static_assert(sizeof(F) == 2 * sizeof(ptrdiff_t), "Itanium member pointer");
  ptrdiff_t word;
  std::memcpy(&word, &pmf, sizeof(word));
  EXPECT_EQ(word & 1, 1) << "not virtual";
  // On a 64-bit target slot 5 is stored as 1 + 5 * 8 = 41, and (41 - 1) / 8 gives back 5.
  return static_cast<long>((word - 1) / static_cast<ptrdiff_t>(sizeof(void*)));
}

TEST(IPCamXInterface, ConnectInfoDefaults) {
  CONNECT_INFO info;
  EXPECT_STREQ(info.host, "127.0.0.1");
  EXPECT_EQ(info.cmd_port, 4321u);
  EXPECT_STREQ(info.user, IPCAMX_DEFAULT_ACCOUNT);
  EXPECT_STREQ(IPCAMX_DEFAULT_ACCOUNT, "7392");  // the setting's default
  EXPECT_STREQ(info.password, IPCAMX_DEFAULT_ACCOUNT);
  EXPECT_EQ(info.reserved2, 0x4000u);
  EXPECT_EQ(info.reserved3, 15000u);
  EXPECT_EQ(info.connect_timeout, 15u);
  EXPECT_EQ(info.send_timeout, 15000u);
  EXPECT_EQ(info.recv_timeout, 15000u);
  // Byte view of the little-endian record.
  unsigned char raw[600];
  std::memcpy(raw, &info, sizeof raw);
  EXPECT_EQ(raw[256], 0xE1);  // 4321 = 0x10E1
  EXPECT_EQ(raw[257], 0x10);
  // 0x4000 has 0x40 in its second byte, so a hit at 413 places reserved2 at offset 412.
  EXPECT_EQ(raw[413], 0x40);
  for (size_t i = 440; i < 600; ++i) ASSERT_EQ(raw[i], 0) << i;
}

TEST(IPCamXInterface, VirtualSlotsFollowTheTables) {
  // Overloaded methods need the static_cast to pick one signature before their address can be
  // taken. A virtual method inserted ahead of a listed one shifts the slot and fails the case
  // printed by name.
  struct Expect {
    long slot, want;
    const char* name;
  } cases[] = {
      {Slot(&IIPCamXExtend::Extend), 2, "Extend"},
      {Slot(&IIPCamXConnection::Disconnect), 3, "Disconnect"},
      {Slot(static_cast<int (IIPCamXConnection::*)(device_capabilities2_stru&, void*)>(
           &IIPCamXConnection::GetIPCamInfo)),
       5, "GetIPCamInfo(caps)"},
      {Slot(&IIPCamXConnection::GetIPCamAttrAdj), 10, "GetIPCamAttrAdj"},
      {Slot(&IIPCamXObject::RegCallback), 2, "RegCallback"},
      {Slot(&IIPCamXVideo::GetStream), 6, "Video GetStream"},
      {Slot(&IIPCamXVideo::ReGetKeyFrame), 14, "ReGetKeyFrame"},
      {Slot(&IIPCamXVideo::Set_Buffer_Msec), 17, "Set_Buffer_Msec"},
      {Slot(&IIPCamXAudio::GetStream), 6, "Audio GetStream"},
      {Slot(&IIPCamXAudio::SetCodecExtraInfo), 18, "Audio SetCodecExtraInfo"},
      {Slot(static_cast<int (IIPCamXPTZ::*)(int, int, int, void*)>(&IIPCamXPTZ::SetPTZAction)), 5,
       "SetPTZAction"},
      {Slot(&IIPCamXPTZ::SetPTZPresetName), 10, "SetPTZPresetName"},
      {Slot(&CIPCamConnectCallback::LoginResult), 0, "LoginResult"},
      {Slot(&CIPCamXObjectCallback::VideoRawCallback), 2, "VideoRawCallback"},
      {Slot(&CIPCamXObjectCallback::AudioRawCallback), 5, "AudioRawCallback"},
      {Slot(&CIPCamXObjectCallback::EventCallback), 8, "EventCallback"},
      {Slot(&CIPCamXObjectCallback::Extend), 9, "callback Extend"},
      {Slot(&IIPCamXCmsConnection::ConnectCMS), 0, "ConnectCMS"},
      {Slot(&IIPCamXCmsConnection::ReportGenderAgeData), 13, "ReportGenderAgeData"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.slot, c.want) << c.name;
}

TEST(IPCamXInterface, ObjectHoldsTenPointersAfterItsTable) {
  IIPCamXObject object;
  auto at = [&](const void* field) {
    return static_cast<const char*>(field) - reinterpret_cast<const char*>(&object);
  };
  const long p = sizeof(void*);
  EXPECT_EQ(at(&object.connection), 1 * p);
  EXPECT_EQ(at(&object.video), 2 * p);
  EXPECT_EQ(at(&object.audio), 3 * p);
  EXPECT_EQ(at(&object.ptz), 6 * p);
  // One table pointer plus ten members: 11 * 8 = 88 bytes with 64-bit pointers.
  EXPECT_EQ(sizeof(IIPCamXObject), size_t(11 * p));
  EXPECT_EQ(object.ptz, nullptr);
}

TEST(IPCamXInterface, DefaultBodiesReportSuccessAndDoNothing) {
  IIPCamXVideo video;
  // 77 is an arbitrary marker: the default body must leave the output argument as it was.
  unsigned int type = 77;
  EXPECT_EQ(video.GetVideoType(type, 0, nullptr), 1);
  EXPECT_EQ(type, 77u);
  EXPECT_EQ(video.Extend(IPCAMX_EXTEND_GET_RESO2, nullptr, nullptr), 1);
  CIPCamXObjectCallback cb;
  tagVR_CODE_CALLBACK_INFO frame{};
  EXPECT_EQ(cb.VideoRawCallback(&frame, nullptr), 1);
}

TEST(IPCamXInterface, FourCCIsLittleEndianText) {
  // The packed value is 0x34363258; its low byte 0x58, the letter X, comes first in memory.
  const uint32_t x264 = IPCamXFourCC('X', '2', '6', '4');
  char text[4];
  std::memcpy(text, &x264, 4);
  EXPECT_EQ(std::string(text, 4), "X264");
}

}  // namespace
