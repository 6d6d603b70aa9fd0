// Sending and receiving whole protocol messages on blocking sockets whose
// send and receive time-outs are set (SO_SNDTIMEO, SO_RCVTIMEO).
#pragma once

#include "KorXProtocol.h"
#include "KorXStreamFrame.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// 1 when all len bytes went out (at once for len <= 0), 0 on failure; EINTR
// is retried.
int _Rsend(int sock, const void* data, int len, int flags);
// 1 when exactly len bytes arrived, 0 on failure, end of stream or time-out.
int _Rrecv(int sock, void* buf, int len, int flags);

// Reads one reply of variable length, header first, into buf (max bytes).
// ERR_OK, or ERR_LOCAL_FAILURE for a failed read, a length below 16, a bare
// header or a length above max.
uint32_t _VsRepRecv(int sock, void* buf, unsigned max, int flags);

// SO_RCVTIMEO / SO_SNDTIMEO to ms / 1000 s and (ms % 1000) * 1000 us; the
// setsockopt result.
int _SetSocketRecvTimeout(int sock, unsigned long ms);
int _SetSocketSendTimeout(int sock, unsigned long ms);

enum KorxReadResult {
    KORX_READ_OK = 0,
    KORX_READ_FAILED,      // send/receive failed, time-out or end of stream
    KORX_READ_BAD_SYNC,    // header without the expected sync
    KORX_READ_BAD_LENGTH,  // declared length below the header or above the cap
};

// One status message: the header, then length - 16 bytes. message holds the
// whole message, header first; it grows to the largest message and is reused.
// A length below 16 or above KORX_MAX_STATUS_LENGTH reads nothing further.
KorxReadResult KorxRecvStatusMessage(int sock, std::vector<uint8_t>& message, REP_HEADER* header);

// One stream frame: headers without the frame sync are skipped one by one;
// then the extension if flagged and the payload into payload (grown and
// reused). A length below the header or above KORX_MAX_FRAME_LENGTH gives
// KORX_READ_BAD_LENGTH: the stream cannot be followed any further.
KorxReadResult KorxRecvStreamFrame(int sock, std::vector<uint8_t>& payload, KorxFrameInfo* info);

// Discards whatever is waiting on the socket until it stays quiet for
// quiet_ms; false when the peer closed or failed, or kept sending beyond
// max_bytes.
bool KorxDrainSocket(int sock, int quiet_ms, size_t max_bytes = 1024 * 1024);
