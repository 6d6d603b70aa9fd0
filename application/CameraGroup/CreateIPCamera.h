#pragma once
// The camera client for a connect record's protocol.

#include "CameraConnectData.h"

class oxa_AbstractClient;

// Makes the client of the record's protocol and gives it the record:
// C_KOR_IPCAM for ONVIF (3) and for the maker's protocol (every code but 1
// and 3). Throws std::runtime_error when the camera library cannot be
// loaded. Null for an RTSP record (1) until the RTSP client is built in.
oxa_AbstractClient* CreateIPCamera(const CameraConnectDataST& data);

// How a stream client makes its camera client (CreateIPCamera by default).
using Camera_Client_Factory = oxa_AbstractClient* (*)(const CameraConnectDataST& data);
