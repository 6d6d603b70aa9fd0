// Replies and status messages from a camera, through the readers the client
// uses: the variable-length reply, status messages, the encrypted-command
// reply and the opening handshake. The first byte picks the reader.
#include "KorXHandshake.h"
#include "KorXMessageIO.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) {
        return 0;
    }
    // Values 0 to 4 choose the reader and the rest of the input is the stream: a first byte of 7
    // gives 2, the status reader.
    uint8_t which = data[0] % 5;
    ++data;
    --size;
    int fds[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) {
        return 0;
    }
    if (size > 0 && write(fds[1], data, size) != ssize_t(size)) {
        close(fds[0]);
        close(fds[1]);
        return 0;
    }
    // Only the writing side is shut. Readers get an end of stream after the last byte, while
    // fds[1] stays open to take what the login case sends.
    shutdown(fds[1], SHUT_WR);
    static const uint8_t session_key[KORX_SESSION_KEY_SIZE] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    static uint8_t client_key[KORX_CLIENT_KEY_SIZE];
    switch (which) {
    case 0:
    case 1: {
        // Room for exactly the caller's maximum: ASan catches any write past it.
        unsigned max = which == 0 ? KORX_RESO2_REPLY_MAX : KORX_FISHEYE_REPLY_MAX;
        std::vector<uint8_t> buf(max);
        // Each accepted reply uses up its bytes, so the loop ends when the input runs out or a
        // reply is refused.
        while (_VsRepRecv(fds[0], buf.data(), max, 0) == ERR_OK) {
            uint32_t length;
            // The declared length sits at offset 4, after the sync. A bare 16-byte header is
            // refused by the reader, so an accepted length is above 16.
            std::memcpy(&length, buf.data() + 4, sizeof(length));
            if (length > max || length <= 16) {
                __builtin_trap();
            }
        }
        break;
    }
    case 2: {
        std::vector<uint8_t> message;
        REP_HEADER header;
        while (KorxRecvStatusMessage(fds[0], message, &header) == KORX_READ_OK) {
            // The message buffer is reused and may be longer than the current message, but not
            // shorter.
            if (header.length > KORX_MAX_STATUS_LENGTH || message.size() < header.length) {
                __builtin_trap();
            }
        }
        break;
    }
    case 3: {
        std::vector<uint8_t> payload;
        size_t length;
        while (KorxRecvEncryptResponse(fds[0], client_key, sizeof(client_key), session_key, &payload, &length) ==
               ERR_OK) {
            // A payload of 13 bytes comes back in a buffer of 16 with length 13; a reply with no
            // payload gives 0 and 0, which also passes.
            if (length > payload.size() || payload.size() % 8 != 0) {
                __builtin_trap();
            }
        }
        break;
    }
    default: {
        KorxSession session;
        KorxLoginStage stage;
        // One run is enough, as the handshake reads a fixed series of replies; its result does not
        // matter here.
        KorxClientLogin(fds[0], "admin", "secret", true, KORX_CONN_COMMAND, 0, &session, &stage);
        break;
    }
    }
    close(fds[0]);
    close(fds[1]);
    return 0;
}
