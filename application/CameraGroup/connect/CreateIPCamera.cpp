/*
 * Picks the client class by protocol code and gives it the connect record before returning it, as
 * a raw pointer from new that the caller has to delete.
 */
#include "CreateIPCamera.h"

#include "C_KOR_IPCAM.h"
#include "RTSP_CLIENT_KRS.h"

oxa_AbstractClient* CreateIPCamera(const CameraConnectDataST& data, Camera_Env& env) {
  oxa_AbstractClient* client = nullptr;
  switch (data.protocol) {
    case OXA_IPCAM_PROTOCOL_ONVIF:
      client = new C_KOR_IPCAM(OXA_IPCAM_PROTOCOL_ONVIF, env);
      break;
    case OXA_IPCAM_PROTOCOL_RTSP:
      client = new RTSP_CLIENT_KRS(env);
      break;
    default:
      client = new C_KOR_IPCAM(OXA_IPCAM_PROTOCOL_KOR, env);
      break;
  }
  client->SetConnectData(data);
  return client;
}
