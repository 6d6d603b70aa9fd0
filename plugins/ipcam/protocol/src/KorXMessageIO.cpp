/*
 * Blocking socket I/O for the camera protocol: two loops move an exact byte count, and the readers
 * above them take a fixed header, check it, and only then read the rest. The length word counts
 * the header itself, so the remainder is the length minus the header size. A failure can leave a
 * message half consumed, so the next read would not start at a message boundary. The drain
 * function discards pending input without parsing it.
 */
#include "KorXMessageIO.h"

#include <cerrno>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>

int _Rsend(int sock, const void* data, int len, int flags) {
    const uint8_t* p = static_cast<const uint8_t*>(data);
    int sent = 0;
    while (sent < len) {
        // MSG_NOSIGNAL turns a closed peer into an error return; without it SIGPIPE would by
        // default end the process.
        ssize_t n = send(sock, p + sent, size_t(len - sent), flags | MSG_NOSIGNAL);
        if (n <= 0) {
            if (n < 0 && errno == EINTR) {
                continue;
            }
            return 0;
        }
        sent += int(n);
    }
    return 1;
}

int _Rrecv(int sock, void* buf, int len, int flags) {
    uint8_t* p = static_cast<uint8_t*>(buf);
    int got = 0;
    while (got < len) {
        ssize_t n = recv(sock, p + got, size_t(len - got), flags);
        // Zero means the peer closed. A receive timeout comes back as -1 with EAGAIN and also
        // fails, even if part of the data has already been taken from the socket.
        if (n <= 0) {
            if (n < 0 && errno == EINTR) {
                continue;
            }
            return 0;
        }
        got += int(n);
    }
    return 1;
}

uint32_t _VsRepRecv(int sock, void* buf, unsigned max, int flags) {
    REP_HEADER header;
    if (max < sizeof(header) || !_Rrecv(sock, &header, sizeof(header), flags)) {
        return ERR_LOCAL_FAILURE;
    }
    // This must come before the subtraction below, which is unsigned and would wrap for a length
    // under the header size.
    if (header.length < sizeof(header)) {
        return ERR_LOCAL_FAILURE;  // "Invalid REP_HEADER Size!"
    }
    if (header.length == sizeof(header)) {
        return ERR_LOCAL_FAILURE;  // "Only recved REP_HEADER!"
    }
    // The limit includes the header: with max 64, a length of 64 passes and 65 is refused before
    // the body is read.
    if (header.length > max) {
        return ERR_LOCAL_FAILURE;  // "RepSize over buffer"
    }
    uint8_t* p = static_cast<uint8_t*>(buf);
    std::memcpy(p, &header, sizeof(header));
    if (!_Rrecv(sock, p + sizeof(header), int(header.length - sizeof(header)), flags)) {
        return ERR_LOCAL_FAILURE;
    }
    return ERR_OK;
}

namespace {

int SetTimeout(int sock, int option, unsigned long ms) {
    // 2500 ms becomes 2 s and 500000 us. Zero switches the timeout off, so calls may block
    // indefinitely.
    struct timeval tv;
    tv.tv_sec = time_t(ms / 1000);
    tv.tv_usec = suseconds_t((ms % 1000) * 1000);
    return setsockopt(sock, SOL_SOCKET, option, &tv, sizeof(tv));
}

}  // namespace

int _SetSocketRecvTimeout(int sock, unsigned long ms) { return SetTimeout(sock, SO_RCVTIMEO, ms); }
int _SetSocketSendTimeout(int sock, unsigned long ms) { return SetTimeout(sock, SO_SNDTIMEO, ms); }

KorxReadResult KorxRecvStatusMessage(int sock, std::vector<uint8_t>& message, REP_HEADER* header) {
    std::memset(header, 0, sizeof(*header));
    if (!_Rrecv(sock, header, sizeof(*header), 0)) {
        return KORX_READ_FAILED;
    }
    if (header->sync != KORX_REPLY_SYNC) {
        return KORX_READ_BAD_SYNC;
    }
    if (header->length < sizeof(*header) || header->length > KORX_MAX_STATUS_LENGTH) {
        return KORX_READ_BAD_LENGTH;
    }
    // The buffer grows but never shrinks, so it can be reused between calls; header->length, not
    // message.size(), tells how much is valid.
    if (message.size() < header->length) {
        message.resize(header->length);
    }
    std::memcpy(message.data(), header, sizeof(*header));
    if (!_Rrecv(sock, message.data() + sizeof(*header), int(header->length - sizeof(*header)), 0)) {
        return KORX_READ_FAILED;
    }
    return KORX_READ_OK;
}

KorxReadResult KorxRecvStreamFrame(int sock, std::vector<uint8_t>& payload, KorxFrameInfo* info) {
    uint8_t head[sizeof(KORX_FRAME_HEADER)];
    KorxFrameCheck check;
    // A block with the wrong sync word is dropped whole and the next block of the same size is
    // tried.
    do {
        if (!_Rrecv(sock, head, sizeof(head), 0)) {
            return KORX_READ_FAILED;
        }
        check = KorxParseFrameHeader(head, info);
    } while (check == KORX_FRAME_BAD_SYNC);
    if (check != KORX_FRAME_OK) {
        return KORX_READ_BAD_LENGTH;
    }
    if (info->extended) {
        uint8_t ext[sizeof(KORX_FRAME_EXTENSION)];
        if (!_Rrecv(sock, ext, sizeof(ext), 0)) {
            return KORX_READ_FAILED;
        }
        KorxParseFrameExtension(ext, info);
    }
    if (payload.size() < info->payload_length) {
        payload.resize(info->payload_length);
    }
    if (!_Rrecv(sock, payload.data(), int(info->payload_length), 0)) {
        return KORX_READ_FAILED;
    }
    return KORX_READ_OK;
}

bool KorxDrainSocket(int sock, int quiet_ms, size_t max_bytes) {
    uint8_t scratch[4096];
    size_t drained = 0;
    // The quiet period starts again after each received chunk, so success means no data arrived
    // for quiet_ms. A closed peer, an error or more than max_bytes gives false.
    for (;;) {
        struct pollfd pfd = {sock, POLLIN, 0};
        int ready = poll(&pfd, 1, quiet_ms);
        if (ready < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        if (ready == 0) {
            return true;
        }
        ssize_t n = recv(sock, scratch, sizeof(scratch), MSG_DONTWAIT);
        if (n == 0) {
            return false;
        }
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
            return false;
        }
        if (n > 0) {
            drained += size_t(n);
            if (drained > max_bytes) {
                return false;
            }
        }
    }
}
