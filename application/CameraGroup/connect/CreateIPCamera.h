#pragma once
// The camera client for a connect record's protocol.

#include "CameraConnectData.h"
#include "Camera_Env.h"

class oxa_AbstractClient;

// Makes the client of the record's protocol and gives it the record:
// RTSP_CLIENT_KRS for RTSP (1), C_KOR_IPCAM for ONVIF (3) and for the maker's
// protocol (every other code), in `env`. Throws std::runtime_error when
// the camera library cannot be loaded.
oxa_AbstractClient* CreateIPCamera(const CameraConnectDataST& data, Camera_Env& env);

// How a stream client makes its camera client (CreateIPCamera by default).
using Camera_Client_Factory = oxa_AbstractClient* (*)(const CameraConnectDataST& data,
                                                      Camera_Env& env);
