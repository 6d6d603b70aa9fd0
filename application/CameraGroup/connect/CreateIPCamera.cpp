#include "CreateIPCamera.h"

#include "C_KOR_IPCAM.h"
#include "RTSP_CLIENT_KRS.h"

oxa_AbstractClient* CreateIPCamera(const CameraConnectDataST& data) {
  oxa_AbstractClient* client = nullptr;
  switch (data.protocol) {
    case OXA_IPCAM_PROTOCOL_ONVIF:
      client = new C_KOR_IPCAM(OXA_IPCAM_PROTOCOL_ONVIF);
      break;
    case OXA_IPCAM_PROTOCOL_RTSP:
      client = new RTSP_CLIENT_KRS();
      break;
    default:
      client = new C_KOR_IPCAM(OXA_IPCAM_PROTOCOL_KOR);
      break;
  }
  client->SetConnectData(data);
  return client;
}
