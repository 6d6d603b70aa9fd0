// The data connection's reader: the opening block, then stream frames read
// and dropped until the stream is handed on to the frame call-backs. The
// connection ends the thread by shutting the data socket down.
#include "KorXConnection.h"

#include "KorXMessageIO.h"

void* KorXConnection::_DataThreadProc(void* self) {
    KorXConnection* c = static_cast<KorXConnection*>(self);
    int sock = c->m_dataSock;
    std::vector<uint8_t> opening(KORX_OPENING_BLOCK_SIZE);
    _Rrecv(sock, opening.data(), int(opening.size()), 0);
    std::vector<uint8_t> payload;
    KorxFrameInfo info;
    for (;;) {
        KorxReadResult r = KorxRecvStreamFrame(sock, payload, &info);
        if (r != KORX_READ_OK) {
            if (r == KORX_READ_BAD_LENGTH) {
                _PrintString("KorXConnection", "_DataThreadProc", "Invalid frame length %u", info.header.length);
            }
            break;
        }
    }
    return nullptr;
}

void* KorXConnection::_CallbackThreadProc(void*) { return nullptr; }
