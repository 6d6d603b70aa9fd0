// A library with IPCamXConnect but without IPCamXDisconnect.
#include "ipcamx/ipcamx.h"

extern "C" IPCAMX_EXPORT IPCAMX_HANDLE IPCamXConnect(const CONNECT_INFO*, CIPCamConnectCallback*,
                                                     IIPCamXObject**) {
  return 1;
}
