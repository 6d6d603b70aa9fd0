/*
 * Maps the record's protocol code to a newly allocated client, which the caller receives as a raw
 * pointer with the record already handed over; an RTSP record yields null.
 */
#include "CreateIPCamera.h"

#include <glog/logging.h>

#include "C_KOR_IPCAM.h"

oxa_AbstractClient* CreateIPCamera(const CameraConnectDataST& data) {
  oxa_AbstractClient* client = nullptr;
  switch (data.protocol) {
    case OXA_IPCAM_PROTOCOL_ONVIF:
      client = new C_KOR_IPCAM(OXA_IPCAM_PROTOCOL_ONVIF);
      break;
    case OXA_IPCAM_PROTOCOL_RTSP:
      LOG(ERROR) << "no RTSP camera client for " << ConnectDataText(data.ip);
      return nullptr;
    default:
      client = new C_KOR_IPCAM(OXA_IPCAM_PROTOCOL_KOR);
      break;
  }
  client->SetConnectData(data);
  return client;
}
