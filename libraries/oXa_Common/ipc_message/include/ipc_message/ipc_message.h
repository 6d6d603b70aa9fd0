// The IPC message library: sockets, frame header, display-status record and
// command routes.
#pragma once

#include "ipc_message/DisplayStatusTag.h"
#include "ipc_message/IPC_Header.h"
#include "ipc_message/IpcMessageSocket.h"
#include "ipc_message/UDomainSocket.h"
#include "ipc_message/UiMessage.h"
#include "ipc_message/VideoCommandSocket.h"
