/*
 * Runs the client side of the login and packs and unpacks encrypted commands. KorxClientLogin
 * reads the server's greeting, asks for the version, and takes from that reply the session key
 * under which KorxBuildLogin enciphers both login fields. The same session key, and the client id
 * the login yields, then serve KorxBuildEncryptCommand and KorxRecvEncryptResponse. These two must
 * mirror each other: the layers go on in one order and come off in the reverse. Nothing is kept
 * between calls; the state lives in the caller's KorxSession.
 */
#include "KorXHandshake.h"

#include "KorXMessageIO.h"

#include <cstring>

namespace {

// Copies text into a zeroed field; false when it does not fit with its
// terminating zero.
bool CopyField(uint8_t field[KORX_LOGIN_FIELD_SIZE], const char* text) {
    // Zeroing first makes a null text an empty field and supplies the terminating zero and the
    // padding.
    std::memset(field, 0, KORX_LOGIN_FIELD_SIZE);
    if (text == nullptr) {
        return true;
    }
    // The scan stops at 32 bytes, so 31 characters fit and a longer text yields 32 and is refused.
    size_t n = strnlen(text, KORX_LOGIN_FIELD_SIZE);
    if (n > KORX_LOGIN_TEXT_MAX) {
        return false;
    }
    std::memcpy(field, text, n);
    return true;
}

// Next multiple of 8: 13 gives 16, while 16 and 0 stay as they are.
size_t RoundUp8(size_t n) { return (n + 7) & ~size_t(7); }

}  // namespace

bool KorxBuildLogin(CMD_LOGIN_STRU* out, const uint8_t key[KORX_SESSION_KEY_SIZE], const char* user,
                    const char* password, bool login_flag, uint32_t connection_type, uint32_t client_id) {
    std::memset(out, 0, sizeof(*out));
    if (!CopyField(out->user, user) || !CopyField(out->password, password)) {
        std::memset(out, 0, sizeof(*out));
        return false;
    }
    // The whole 32-byte field is enciphered, padding included, since the cipher takes only full
    // blocks. On failure out is wiped, so no readable text is left in it.
    if (!KorxEncipher(key, KORX_SESSION_KEY_SIZE, out->user, sizeof(out->user)) ||
        !KorxEncipher(key, KORX_SESSION_KEY_SIZE, out->password, sizeof(out->password))) {
        std::memset(out, 0, sizeof(*out));
        return false;
    }
    out->header = KorxRequestHeader(CMD_LOGIN, sizeof(*out), client_id);
    out->login_flag = login_flag ? 1 : 0;
    out->connection_type = connection_type;
    return true;
}

bool KorxDecodeLoginField(const uint8_t key[KORX_SESSION_KEY_SIZE], const uint8_t field[KORX_LOGIN_FIELD_SIZE],
                          char text[KORX_LOGIN_FIELD_SIZE + 1]) {
    uint8_t plain[KORX_LOGIN_FIELD_SIZE];
    std::memcpy(plain, field, sizeof(plain));
    std::memset(text, 0, KORX_LOGIN_FIELD_SIZE + 1);
    if (!KorxDecipher(key, KORX_SESSION_KEY_SIZE, plain, sizeof(plain))) {
        return false;
    }
    // Keeps 31 of the 32 deciphered bytes; text was zeroed over 33, so it ends in a zero even if
    // the field has none.
    std::memcpy(text, plain, KORX_LOGIN_TEXT_MAX);
    return true;
}

uint32_t KorxClientLogin(int sock, const char* user, const char* password, bool login_flag,
                         uint32_t connection_type, uint32_t client_id, KorxSession* session,
                         KorxLoginStage* stage) {
    // After a failure session may be partly filled: a refused login leaves kind, version and key
    // set but client_id 0.
    std::memset(session, 0, sizeof(*session));
    // Checked before any traffic, so an overlong text gets its own stage; left to KorxBuildLogin,
    // it would be reported as KORX_LOGIN_CIPHER.
    if ((user && strnlen(user, KORX_LOGIN_FIELD_SIZE) > KORX_LOGIN_TEXT_MAX) ||
        (password && strnlen(password, KORX_LOGIN_FIELD_SIZE) > KORX_LOGIN_TEXT_MAX)) {
        *stage = KORX_LOGIN_FIELD_TOO_LONG;
        return ERR_LOCAL_FAILURE;
    }
    INIT_IDENTIFY identify;
    // The server speaks first, so the client must read this before it sends anything.
    if (!_Rrecv(sock, &identify, sizeof(identify), 0)) {
        *stage = KORX_LOGIN_RECV_IDENTIFY;
        return ERR_LOCAL_FAILURE;
    }
    if (identify.sync != KORX_REPLY_SYNC) {
        *stage = KORX_LOGIN_BAD_IDENTIFY;
        return ERR_LOCAL_FAILURE;
    }
    session->kind = identify.kind;
    session->version = identify.version;

    CMD_HEADER get_version = KorxRequestHeader(CMD_GET_VERSION, sizeof(CMD_HEADER), 0);
    if (!_Rsend(sock, &get_version, sizeof(get_version), 0)) {
        *stage = KORX_LOGIN_SEND_VERSION;
        return ERR_LOCAL_FAILURE;
    }
    REP_GET_VERSION version;
    if (!_Rrecv(sock, &version, sizeof(version), 0)) {
        *stage = KORX_LOGIN_RECV_VERSION;
        return ERR_LOCAL_FAILURE;
    }
    if (version.header.sync != KORX_REPLY_SYNC || version.header.id != CMD_GET_VERSION) {
        *stage = KORX_LOGIN_BAD_VERSION;
        return ERR_LOCAL_FAILURE;
    }
    // Must come before KorxBuildLogin, which enciphers the login fields under this key.
    std::memcpy(session->session_key, version.session_key, KORX_SESSION_KEY_SIZE);

    CMD_LOGIN_STRU login;
    if (!KorxBuildLogin(&login, session->session_key, user, password, login_flag, connection_type, client_id)) {
        *stage = KORX_LOGIN_CIPHER;
        return ERR_LOCAL_FAILURE;
    }
    if (!_Rsend(sock, &login, sizeof(login), 0)) {
        *stage = KORX_LOGIN_SEND_LOGIN;
        return ERR_LOCAL_FAILURE;
    }
    REP_STANDARD reply;
    if (!_Rrecv(sock, &reply, sizeof(reply), 0)) {
        *stage = KORX_LOGIN_RECV_RESULT;
        return ERR_LOCAL_FAILURE;
    }
    if (reply.header.sync != KORX_REPLY_SYNC || reply.header.id != CMD_LOGIN) {
        *stage = KORX_LOGIN_BAD_RESULT;
        return ERR_LOCAL_FAILURE;
    }
    if (reply.result != ERR_OK) {
        *stage = KORX_LOGIN_REFUSED;
        return reply.result;
    }
    // A command connection takes the id the server puts in the reply header; other types keep the
    // id they were given.
    session->client_id = connection_type == KORX_CONN_COMMAND ? reply.header.client_id : client_id;
    *stage = KORX_LOGIN_DONE;
    return ERR_OK;
}

std::vector<uint8_t> KorxBuildEncryptCommand(uint32_t client_id, uint32_t cipher_flags, const void* inner,
                                             size_t inner_length, const uint8_t* client_key,
                                             size_t client_key_length,
                                             const uint8_t session_key[KORX_SESSION_KEY_SIZE]) {
    // An inner message of 980 bytes is padded to 984, and with the 36-byte outer header the
    // declared length is 1020.
    size_t n = RoundUp8(inner_length);
    std::vector<uint8_t> message(sizeof(CMD_ENCRYPT_HEADER) + n, 0);
    CMD_ENCRYPT_HEADER outer;
    std::memset(&outer, 0, sizeof(outer));
    outer.header = KorxRequestHeader(CMD_SEND_ENCRYPT_COMMAND, uint32_t(message.size()), client_id);
    outer.cipher_flags = cipher_flags;
    std::memcpy(message.data(), &outer, sizeof(outer));
    // Only the body is enciphered; the outer header stays readable, since it carries the flags
    // that name the layers.
    uint8_t* body = message.data() + sizeof(outer);
    if (inner_length) {
        std::memcpy(body, inner, inner_length);
    }
    // The client key layer goes on first and the session key layer over it; swapping them would
    // break the receiver's reverse order.
    if ((cipher_flags & KORX_CIPHER_CLIENT_KEY) &&
        !KorxEncipher(client_key, client_key_length, body, n)) {
        return {};
    }
    if ((cipher_flags & KORX_CIPHER_SESSION_KEY) && !KorxEncipher(session_key, KORX_SESSION_KEY_SIZE, body, n)) {
        return {};
    }
    return message;
}

uint32_t KorxRecvEncryptResponse(int sock, const uint8_t* client_key, size_t client_key_length,
                                 const uint8_t session_key[KORX_SESSION_KEY_SIZE], std::vector<uint8_t>* payload,
                                 size_t* length) {
    payload->clear();
    *length = 0;
    REP_ENCRYPT_HEADER header;
    if (!_Rrecv(sock, &header, sizeof(header), 0)) {
        return ERR_LOCAL_FAILURE;  // "Recv response fail"
    }
    if (header.header.sync != KORX_REPLY_SYNC && header.header.sync != KORX_REQUEST_SYNC) {
        return ERR_LOCAL_FAILURE;  // "Header sync is invalid"
    }
    if (header.header.id != CMD_SEND_ENCRYPT_COMMAND) {
        return ERR_LOCAL_FAILURE;  // "Header rep id is invalid"
    }
    // Checked before the length, so a refusal returns the server's code and reads nothing further.
    if (header.result != ERR_OK) {
        return header.result;
    }
    // A reply with no payload is a success with an empty payload and length 0.
    if (header.header.length <= sizeof(header)) {
        return ERR_OK;
    }
    // Tested before the buffer is allocated, so the declared length cannot ask for more than the
    // cap.
    if (header.header.length > KORX_MAX_ENCRYPT_REPLY_LENGTH) {
        return ERR_LOCAL_FAILURE;
    }
    size_t n = header.header.length - sizeof(header);
    // Only n bytes are read, but the buffer is rounded up with zeros because KorxDecipher refuses
    // a partial block.
    payload->assign(RoundUp8(n), 0);
    if (!_Rrecv(sock, payload->data(), int(n), 0)) {
        payload->clear();
        return ERR_LOCAL_FAILURE;  // "Recv payload data fail"
    }
    // The reply's own flags choose the layers to remove, not those of the request; the outer
    // session key layer comes off first.
    if ((header.cipher_flags & KORX_CIPHER_SESSION_KEY) &&
        !KorxDecipher(session_key, KORX_SESSION_KEY_SIZE, payload->data(), payload->size())) {
        payload->clear();
        return ERR_LOCAL_FAILURE;
    }
    if ((header.cipher_flags & KORX_CIPHER_CLIENT_KEY) &&
        !KorxDecipher(client_key, client_key_length, payload->data(), payload->size())) {
        payload->clear();
        return ERR_LOCAL_FAILURE;
    }
    *length = n;
    return ERR_OK;
}
