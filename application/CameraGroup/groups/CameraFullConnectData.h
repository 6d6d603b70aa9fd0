#pragma once
// The client pool's key: a camera's connect record and its extra record.
// Two entries with equal keys are the same camera and share one client.

#include <cstddef>

#include "CameraConnectData.h"

struct CameraFullConnectData {
  CameraConnectDataST data;
  CameraExtraConnectDataST extra;

  CameraFullConnectData();  // zeroed
  CameraFullConnectData(const CameraConnectDataST& record, const CameraExtraConnectDataST& extra_record);

  // Address, protocol, user, password, hardware address, port, camera
  // number, for RTSP the transport, identity and both URLs, then the stream
  // mode; the first difference decides. Window, name, alias and loop time
  // are not part of the identity.
  bool operator<(const CameraFullConnectData& other) const;
};

static_assert(sizeof(CameraFullConnectData) == 1408, "pool key is 1408 bytes");
static_assert(offsetof(CameraFullConnectData, extra) == 1024, "pool key layout");
