#pragma once
// The camera search's queue: the search program posts one message per camera
// found on the SysV queue ftok("/tmp", CAMERA_SEARCH_QUEUE_ID), which the GUI
// creates (IPC_CREAT, 0660), then a message with the end code.

#include <cstddef>
#include <cstdint>

#include "oxa/records/camera_records.h"

constexpr int CAMERA_SEARCH_QUEUE_ID = 2345;
constexpr uint32_t CAMERA_SEARCH_FOUND_CODE = 0xA001;  // what the search program sends; any other than the end code
constexpr uint32_t CAMERA_SEARCH_END_CODE = 0xA002;
constexpr int CAMERA_SEARCH_MSG_BODY = 556;           // the size msgsnd and msgrcv are given

// One message on the queue: the type, then a 556-byte body.
struct CAMERA_SEARCH_MSG {
  long type;                    // any
  uint32_t reserved;            // body 0
  uint32_t code;                // body 4: the end code, or a camera follows
  VANTREL_CONNECT_STRU camera;  // body 8
  uint8_t tail[4];              // body 552
};
static_assert(offsetof(CAMERA_SEARCH_MSG, reserved) == sizeof(long), "the body follows the type");
static_assert(offsetof(CAMERA_SEARCH_MSG, tail) + 4 - offsetof(CAMERA_SEARCH_MSG, reserved) == CAMERA_SEARCH_MSG_BODY,
              "a search message body is 556 bytes");
static_assert(offsetof(CAMERA_SEARCH_MSG, code) - offsetof(CAMERA_SEARCH_MSG, reserved) == 4,
              "the code lies at 4 in the body");
static_assert(offsetof(CAMERA_SEARCH_MSG, camera) - offsetof(CAMERA_SEARCH_MSG, reserved) == 8,
              "the camera record lies at 8 in the body");
