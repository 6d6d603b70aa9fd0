// The opening handshake and login of a connection, and the encrypted-command
// envelope. The cipher is Blowfish-ECB (zero-filled last block): the login
// fields under the connection's 16-byte session key, the envelope layers
// under the client key and the session key.
#pragma once

#include "KorXProtocol.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// What one connection learned in its handshake.
struct KorxSession {
    uint32_t kind;      // server kind from INIT_IDENTIFY
    uint32_t version;   // protocol version from INIT_IDENTIFY
    uint8_t session_key[KORX_SESSION_KEY_SIZE];
    uint32_t client_id;
};

// Why a client login ended; result carries the protocol result code.
enum KorxLoginStage {
    KORX_LOGIN_DONE = 0,
    KORX_LOGIN_FIELD_TOO_LONG,   // user or password longer than 31 characters
    KORX_LOGIN_RECV_IDENTIFY,    // "Recv SVR INIT_IDENTIFY failed"
    KORX_LOGIN_BAD_IDENTIFY,     // "Invalid INIT_IDENTIFY: sync error"
    KORX_LOGIN_SEND_VERSION,
    KORX_LOGIN_RECV_VERSION,     // "Recv REP_GET_VERSION Failed"
    KORX_LOGIN_BAD_VERSION,      // "REP_GET_VERSION content invalid"
    KORX_LOGIN_CIPHER,           // the login fields could not be enciphered
    KORX_LOGIN_SEND_LOGIN,       // "Send CMD_LOGIN failed."
    KORX_LOGIN_RECV_RESULT,      // "RECV LOGIN Result failed"
    KORX_LOGIN_BAD_RESULT,       // "Login Result Invalid Content"
    KORX_LOGIN_REFUSED,          // result other than ERR_OK
};

// The longest user name or password a login field holds.
enum : size_t { KORX_LOGIN_TEXT_MAX = KORX_LOGIN_FIELD_SIZE - 1 };

// Fills a CMD_LOGIN with both texts enciphered under key. False (nothing
// usable in out) when a text does not fit its field or the cipher failed.
bool KorxBuildLogin(CMD_LOGIN_STRU* out, const uint8_t key[KORX_SESSION_KEY_SIZE], const char* user,
                    const char* password, bool login_flag, uint32_t connection_type, uint32_t client_id);

// Server side: deciphers one 32-byte login field into text (always
// terminated, at most 31 characters kept).
bool KorxDecodeLoginField(const uint8_t key[KORX_SESSION_KEY_SIZE], const uint8_t field[KORX_LOGIN_FIELD_SIZE],
                          char text[KORX_LOGIN_FIELD_SIZE + 1]);

// Client side of the handshake and login on a connected socket: identify,
// version and session key, login of the given type with client_id. On
// ERR_OK session holds kind, version, key and the client id (assigned by the
// server for a command connection, client_id otherwise). Other results are
// the server's refusal or ERR_LOCAL_FAILURE; *stage tells where it ended.
uint32_t KorxClientLogin(int sock, const char* user, const char* password, bool login_flag,
                         uint32_t connection_type, uint32_t client_id, KorxSession* session,
                         KorxLoginStage* stage);

// Encrypted-command envelope around an inner request: the 36-byte outer
// header, then the inner message zero-padded to a multiple of 8 and
// enciphered under the client key (flag 1) and then the session key (flag
// 2). Empty when a layer could not be applied.
std::vector<uint8_t> KorxBuildEncryptCommand(uint32_t client_id, uint32_t cipher_flags, const void* inner,
                                             size_t inner_length, const uint8_t* client_key,
                                             size_t client_key_length,
                                             const uint8_t session_key[KORX_SESSION_KEY_SIZE]);

// Reads the envelope reply: header (reply or request sync, id 2561), then
// the payload with the layers removed in reverse order. A result other than
// ERR_OK is returned unchanged with no payload; ERR_LOCAL_FAILURE for a
// failed read, a bad header or a length above KORX_MAX_ENCRYPT_REPLY_LENGTH.
// payload holds the deciphered bytes, rounded up to 8, and *length the
// length before rounding.
uint32_t KorxRecvEncryptResponse(int sock, const uint8_t* client_key, size_t client_key_length,
                                 const uint8_t session_key[KORX_SESSION_KEY_SIZE], std::vector<uint8_t>* payload,
                                 size_t* length);

// Blowfish-ECB in place over len bytes (a multiple of 8) under key.
bool KorxEncipher(const uint8_t* key, size_t key_length, uint8_t* data, size_t len);
bool KorxDecipher(const uint8_t* key, size_t key_length, uint8_t* data, size_t len);
