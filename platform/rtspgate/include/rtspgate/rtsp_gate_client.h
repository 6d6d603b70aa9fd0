#pragma once
// librtspgate: an RTSP client behind two plain factory functions. The viewer
// loads /opt/box/lib/librtspgate.so, makes a client with CreateKSR and calls
// it through the virtual table below; frames come back through the IPCamX
// call-back records. Slot order is part of the binary interface.

#include "ipcamx/ipcamx.h"

// Transport modes of Open.
enum : int {
  RTSPGATE_TRANSPORT_UDP = 0,
  RTSPGATE_TRANSPORT_TCP = 1,
  RTSPGATE_TRANSPORT_HTTP = 2,  // RTSP tunnelled in HTTP
};

class RtspGateClient {
 public:
  // Slots 0 and 1.
  virtual ~RtspGateClient() {}

  // Slot 2. Connects to url (rtsp://host[:port]/path) with the given user
  // name and password (either may be null or empty) over the transport mode,
  // waiting at most timeout_s seconds; a running stream that stays silent
  // for more than timeout_s + 5 seconds is lost, so that a caller's own rule
  // on timeout_s decides first. reserved1 and reserved2 are 0. With a call-back, a
  // reader thread then delivers every video access unit (Annex-B, parameter
  // sets in front of each key frame, from the first key frame on) through
  // VideoRawCallback, audio through AudioRawCallback, and a lost stream once
  // through EventCallback (status IPCAMX_STA_RECEIVE_ERROR). Without one the
  // connection only proves that the camera answers. Closes an earlier
  // connection first. Returns 1 when connected, 0 otherwise.
  virtual int Open(const char* url, const char* user, const char* password, int mode,
                   int reserved1, int reserved2, CIPCamXObjectCallback* callback,
                   int timeout_s) = 0;

  // Slot 3, unused.
  virtual int Reserved3() { return 0; }

  // Slot 4. Stops delivery and ends the RTSP session. No call-back runs once
  // it has returned. Returns 1.
  virtual int Close() = 0;

  // Slot 5, unused.
  virtual int Reserved5() { return 0; }

  // Slot 6. Stops the delivery of frames (reserved is 0); the session stays
  // until Close. No call-back runs once it has returned. Returns 1.
  virtual int Stop(int reserved) = 0;

  // Stop and Close called from inside a call-back only mark the client as
  // stopping; the session ends at the next Open, Close or ReleaseKSR made
  // from another thread. ReleaseKSR must not be called from a call-back.
};

#define RTSPGATE_EXPORT __attribute__((visibility("default")))

extern "C" {
// A new client, or null when out of memory.
RTSPGATE_EXPORT RtspGateClient* CreateKSR();
// Closes and frees a client made by CreateKSR; null is ignored.
RTSPGATE_EXPORT void ReleaseKSR(RtspGateClient* client);
}

typedef RtspGateClient* (*PFN_CreateKSR)();
typedef void (*PFN_ReleaseKSR)(RtspGateClient*);
