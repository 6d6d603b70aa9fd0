// The stream center library: the request broker and its clients, the
// transmission manager and configuration, stream pages, semaphore
// handshakes, frame queues, relays and the synchronisation primitives.
#pragma once

#include "vessant/IPC_SHMEMORY.h"
#include "vessant/IPC_SHM_CTRL_INFO.h"
#include "vessant/OXA_MSG_Q.h"
#include "vessant/OXA_SHM_CENTER.h"
#include "vessant/OXA_SHM_CLIENT_BASE.h"
#include "vessant/OXA_SHM_CLIENT_DISTRIBUTOR.h"
#include "vessant/OXA_SHM_CLIENT_RECEIVER.h"
#include "vessant/OXA_SHM_CONFIG.h"
#include "vessant/OXA_SHM_Dual_Stream_Receiver.h"
#include "vessant/SEM_CTRL.h"
#include "vessant/SHM_Center_Refusal.h"
#include "vessant/SHM_Frame_Buffer_Pool.h"
#include "vessant/SHM_Frame_Queue.h"
#include "vessant/SHM_Stream_Distributor.h"
#include "vessant/SHM_Stream_Queue_Transmission.h"
#include "vessant/SHM_Stream_Receiver.h"
#include "vessant/SHM_Stream_Transmission.h"
#include "vessant/SHM_Stream_Transmission_Manager.h"
#include "vessant/STREAM_FRAME_FORMAT.h"
#include "vessant/Shm_Stream_Transmission_Index.h"
#include "vessant/oxaSyncLock.h"
