#pragma once
// Why a stream selection failed. 1, 2 and 3 are codec failures (window status
// 0xC008), the others size failures (0xC007).

#include <cstdint>

enum SELECT_STREAM_FAIL_REASON : int32_t {
  SELECT_STREAM_OK = 0,
  SELECT_STREAM_INVALID_CODEC = 1,
  SELECT_STREAM_DUAL_NO_FIT_CODEC = 2,
  SELECT_STREAM_DUAL_NO_SUB_CODEC = 3,
  SELECT_STREAM_INVALID_RESO = 4,
  SELECT_STREAM_DUAL_NO_FIT_RESO = 5,
  SELECT_STREAM_DUAL_NO_SUB_RESO = 6,
  SELECT_STREAM_NO_STREAM = 7,
  SELECT_STREAM_NONE_YET = 8,
};
