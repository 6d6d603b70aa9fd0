#pragma once
// The camera client for a connect record's protocol.

#include "CameraConnectData.h"
#include "oxa/clock.h"

class oxa_AbstractClient;

// Makes the client of the record's protocol and gives it the record:
// RTSP_CLIENT_KRS for RTSP (1), C_KOR_IPCAM for ONVIF (3) and for the maker's
// protocol (every other code), on `clock`. Throws std::runtime_error when
// the camera library cannot be loaded.
oxa_AbstractClient* CreateIPCamera(const CameraConnectDataST& data, oxa::Clock& clock);

// How a stream client makes its camera client (CreateIPCamera by default).
using Camera_Client_Factory = oxa_AbstractClient* (*)(const CameraConnectDataST& data,
                                                      oxa::Clock& clock);
