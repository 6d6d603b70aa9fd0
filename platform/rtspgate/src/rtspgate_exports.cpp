// The library's two entry points.
#include <new>

extern "C" {
#include <libavformat/avformat.h>
}

#include "rtsp_gate_session.h"

extern "C" RTSPGATE_EXPORT RtspGateClient* CreateKSR() {
  static const int network = avformat_network_init();
  (void)network;
  return new (std::nothrow) rtspgate::RtspGateSession();
}

extern "C" RTSPGATE_EXPORT void ReleaseKSR(RtspGateClient* client) { delete client; }
