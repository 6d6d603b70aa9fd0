// Display status of one window, reported by the camera viewer.
#pragma once

#include <cstddef>
#include <cstdint>

#include "ipc_message/IPC_Header.h"

struct _DisplayStatusTag {
  uint32_t camera_hash;      // 0 when the window has no camera
  int32_t channel;           // the window
  char name[128];            // "NONE" without a camera
  char ip_address[16];       // "0.0.0.0" without a camera
  int32_t index;             // position in the window's list, from 1
  int32_t total;             // cameras of the window
  uint8_t full_screen;
  uint8_t audio;
  uint8_t ptz;
  uint8_t reserved0;
  uint8_t loop;
  uint8_t reserved1[3];
  int32_t status;            // Cam_Conn_Status, 0xC000 without a camera
  uint8_t fish_eye;
  uint8_t reserved2[3];
  int32_t dewarp_enable;     // written by the event service
  int32_t view_mode;         // written by the event service
  int32_t mount_type;        // written by the event service
  uint8_t reserved3[4];
  int32_t camera_view_mode;  // written by the event service
  int32_t rotation;          // quarter turns 0..3
  int32_t flip;              // 0 none, 1 horizontal, 2 vertical, 3 both
  char alias[64];            // "NONE" without a camera
  uint8_t extend_screen;     // shown on the second screen
  uint8_t reserved4[255];
};
static_assert(sizeof(_DisplayStatusTag) == 524, "_DisplayStatusTag is 524 bytes");
static_assert(offsetof(_DisplayStatusTag, channel) == 4, "");
static_assert(offsetof(_DisplayStatusTag, name) == 8, "");
static_assert(offsetof(_DisplayStatusTag, ip_address) == 136, "");
static_assert(offsetof(_DisplayStatusTag, index) == 152, "");
static_assert(offsetof(_DisplayStatusTag, total) == 156, "");
static_assert(offsetof(_DisplayStatusTag, full_screen) == 160, "");
static_assert(offsetof(_DisplayStatusTag, audio) == 161, "");
static_assert(offsetof(_DisplayStatusTag, ptz) == 162, "");
static_assert(offsetof(_DisplayStatusTag, loop) == 164, "");
static_assert(offsetof(_DisplayStatusTag, status) == 168, "");
static_assert(offsetof(_DisplayStatusTag, fish_eye) == 172, "");
static_assert(offsetof(_DisplayStatusTag, dewarp_enable) == 176, "");
static_assert(offsetof(_DisplayStatusTag, view_mode) == 180, "");
static_assert(offsetof(_DisplayStatusTag, mount_type) == 184, "");
static_assert(offsetof(_DisplayStatusTag, camera_view_mode) == 192, "");
static_assert(offsetof(_DisplayStatusTag, rotation) == 196, "");
static_assert(offsetof(_DisplayStatusTag, flip) == 200, "");
static_assert(offsetof(_DisplayStatusTag, alias) == 204, "");
static_assert(offsetof(_DisplayStatusTag, extend_screen) == 268, "");
// Sent as one message: header and record.
static_assert(sizeof(IPC_Header) + sizeof(_DisplayStatusTag) == 548, "status message is 548 bytes");

// Prints the record to standard output, for diagnosis.
void DisplayStatusTagShow(const _DisplayStatusTag& tag);
