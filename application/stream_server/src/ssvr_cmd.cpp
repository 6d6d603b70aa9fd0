/*
 * Runs one request from a connection: its id is looked up in a table of rows, login, client id and
 * length are checked against the row, and the row's handler is called. Handlers answer at once
 * through the reply helpers, or hand the request to the GUI and let a call-back answer later.
 * Enciphered commands arrive wrapped in an outer command, are deciphered here and answered with an
 * enciphered inner reply. The result of a handler travels back unchanged to the caller, where 0
 * drops the socket, so most handlers return whether their reply could be sent.
 */
#include "ssvr_cmd.h"
#include "ssvr_camlist.h"
#include "ssvr_login.h"
#include "ssvr_reply.h"
#include "ssvr_utility.h"

#include "ssvr_context.h"
#include "stream_server/OXA_Stream_Server_Interface.h"
#include "stream_server/SSVRConfig.h"
#include "stream_server/libssvr.h"

#include <BlowfishUtil.h>
#include <KorOS/KorLog.h>
#include <oxa/records/korx_records.h>
#include <PasswordUtil.h>
#include <oxa/clock.h>
#include <oxa/records/utility_camera_list_records.h>
#include <oxa/records/utility_server_records.h>

#include <sys/socket.h>

#include <cstddef>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <mutex>
#include <vector>

namespace {

// Writes its own log line because its row, kUnsupported, is a plain one that the dispatcher runs
// silently. The socket is kept when the reply goes out, so an unknown id does not end a session.
int H_CMD_NOT_SUPPORT(Ssvr_Context& server, const char* req, unsigned, int sock) {
  std::cout << "Cmd " << std::dec << ssvr_header(req).id << " is not supported..." << std::endl;
  return ssvr_std_reply(server, sock, req, ERR_NOT_SUPPORTED) ? 1 : 0;
}

int H_CMD_KEEP_ALIVE(Ssvr_Context& server, const char* req, unsigned, int sock) {
  return ssvr_std_reply(server, sock, req, ERR_OK) ? 1 : 0;
}

// The answer is a block of fixed size with zeros behind the header: nothing is stored for the
// client, but it still gets the full length announced in the header.
int H_CMD_GET_CLIENT_SAVE_INFO(Ssvr_Context& server, const char* req, unsigned, int sock) {
  uint8_t rep[SSVR_CLIENT_SAVE_INFO_REPLY_SIZE] = {};
  REP_HEADER h = {KORX_REPLY_SYNC, sizeof(rep), CMD_GET_CLIENT_SAVE_INFO, ssvr_header(req).client_id};
  std::memcpy(rep, &h, sizeof(h));
  return ssvr_send(server, sock, rep, sizeof(rep)) ? 1 : 0;
}

// Shared by both version handlers, which differ only in where the key comes from. The key must
// hold 16 readable bytes, and the reply's client id is 0 because the command also runs before
// login.
bool SendVersion(Ssvr_Context& server, int sock, const uint8_t key[16]) {
  REP_GET_VERSION v;
  v.header = {KORX_REPLY_SYNC, sizeof(v), CMD_GET_VERSION, 0};
  std::memcpy(v.session_key, key, 16);
  v.version = KORX_PROTOCOL_VERSION;
  return ssvr_send(server, sock, &v, sizeof(v));
}

// Requests before login are logged at most once per period, with a count:
// a flood of them must not flood the host's output.
void LogBeforeLogin(Ssvr_Context& server, uint32_t id, int sock) {
  // Set only when log_before_login returns true, so it must not be read on the other path.
  unsigned quiet = 0;
  if (!server.log_before_login(&quiet)) return;
  _PrintString("", "ssvrcmd_execute", "Cmd %u on socket(%d) before login (%u more since the last line)", id, sock,
               quiet);
}

// Asks only whether some client owns the socket. ssvrcmd_execute uses it to choose the log line;
// its login check also compares the client id.
bool LoggedIn(Ssvr_Context& server, int sock) {
  return libssvr_socket_owner(server.transport(), sock, nullptr, nullptr) == SSVR_OK;
}

int H_OXA_CMD_GET_VERSION(Ssvr_Context& server, const char*, unsigned, int sock) {
  // server_key returns a copy, so this local must live until SendVersion has copied the bytes out
  // of it.
  std::string key = server.server_key();
  return SendVersion(server, sock, reinterpret_cast<const uint8_t*>(key.data())) ? 1 : 0;
}

// Enciphered commands.

// Client keys belong to the connection that set them.
std::string ClientKeyOf(Ssvr_Context& server, int sock) {
  std::string key;
  libssvr_get_client_key(server.transport(), sock, &key);
  return key;
}

// The 20-byte inner reply enciphered in the request's mode.
std::vector<uint8_t> Encode(Ssvr_Context& context, const uint8_t* inner, unsigned n, uint32_t mode,
                            const std::string& clientKey) {
  // In this function `server` is the server key, not the server object, which is called `context`
  // here.
  const std::string server = context.server_key();
  std::vector<uint8_t> data(inner, inner + n);
  // Mode 3 adds an inner layer under the client key before the server key's layer.
  // cmd_send_encrpyt undoes the layers of a request the other way round, server key first, so the
  // two orders must change together.
  if (mode == 3) {
    // Room for the data rounded up to whole 8-byte blocks plus one spare block: a 20-byte inner
    // reply gives 24 + 8 = 32 bytes. The encoder reports the length it really used in len, and the
    // buffer is then cut to that.
    std::vector<uint8_t> out(((data.size() + 7) & ~size_t(7)) + 8);
    int len = 0;
    blowfish_encode(data.data(), unsigned(data.size()), clientKey.data(), unsigned(clientKey.size()), out.data(), len);
    out.resize(size_t(len));
    data.swap(out);
  }
  // The outer layer is sized afresh, since in mode 3 data now holds the enciphered bytes and may
  // have grown.
  std::vector<uint8_t> out(((data.size() + 7) & ~size_t(7)) + 8);
  int len = 0;
  blowfish_encode(data.data(), unsigned(data.size()), server.data(), 16, out.data(), len);
  out.resize(size_t(len));
  return out;
}

// `serial`: the connection the reply is for, when the caller names it.
bool SendEncryptReply(Ssvr_Context& server, int sock, uint32_t cid, uint32_t outer, uint32_t mode,
                      const std::vector<uint8_t>& body, uint64_t serial = 0) {
  // An empty body gives a reply of the header alone, which is how errors of the outer command are
  // sent: they need no key. The header's length field covers the body too.
  std::vector<uint8_t> rep(sizeof(REP_ENCRYPT_HEADER) + body.size(), 0);
  REP_ENCRYPT_HEADER h = {};
  h.header = {KORX_REPLY_SYNC, uint32_t(rep.size()), CMD_SEND_ENCRYPT_COMMAND, cid};
  h.result = outer;
  h.cipher_flags = mode;
  std::memcpy(rep.data(), &h, sizeof(h));
  if (!body.empty()) std::memcpy(rep.data() + sizeof(h), body.data(), body.size());
  return ssvr_send(server, sock, rep.data(), unsigned(rep.size()), serial);
}

// Two results travel: `outer` in clear in the encrypt header, and `innerResult` inside the
// enciphered part, which tells how the inner command itself went.
bool SendInnerReply(Ssvr_Context& server, int sock, uint32_t cid, uint32_t outer, uint32_t mode, uint32_t innerId,
                    uint32_t innerResult, const std::string& clientKey, uint64_t serial = 0) {
  REP_STANDARD inner = {{KORX_REPLY_SYNC, sizeof(REP_STANDARD), innerId, cid}, innerResult};
  return SendEncryptReply(server, sock, cid, outer, mode,
                          Encode(server, reinterpret_cast<const uint8_t*>(&inner), sizeof(inner), mode, clientKey),
                          serial);
}

// Second half of an account update begun in cmd_send_encrpyt. The stored request is just the outer
// header, enough to recover the client id and the mode; the inner command id is fixed because no
// other command uses this call-back.
void cb_func_encrypt(Ssvr_Context& server, _KV_CLIENT_CB_OBJ_* obj, const char* answer, int length) {
  // The GUI's answer is one 4-byte flag; an answer of any other length is ignored and sends
  // nothing to the PC.
  if (length != 4) return;
  uint32_t ok;
  std::memcpy(&ok, answer, 4);
  if (ok) ssvr_login_account_changed(server);
  const CMD_ENCRYPT_HEADER outer = ssvr_record<CMD_ENCRYPT_HEADER>(obj->request, obj->request_length);
  uint32_t cid = outer.header.client_id, mode = outer.cipher_flags;
  // The client key is looked up when the answer arrives, not when the request came. The serial
  // names the connection that asked, as the socket number alone could by now belong to another
  // one.
  SendInnerReply(server, obj->socket, cid, 0, mode, CMD_ENC_UPDATE_USER_PWD, ok ? ERR_OK : ERR_FAILURE,
                 ClientKeyOf(server, obj->socket), ssvr_request_serial(obj));
}

// A text field of at most 31 characters; false when it is longer.
bool CopyText(char (&dst)[32], const char (&src)[128]) {
  // strnlen stops at the end of the field, so a source without a NUL is not overrun. 31 characters
  // fit with their NUL; 32 are refused, and dst is then left unwritten.
  size_t n = strnlen(src, sizeof(src));
  if (n >= sizeof(dst)) return false;
  std::memset(dst, 0, sizeof(dst));
  std::memcpy(dst, src, n);
  return true;
}

// Peels off the server key's layer, then in mode 3 the client key's, and acts on the inner command
// id. Errors found before the inner command is known go out as a bare outer result; later ones go
// inside an enciphered inner reply.
int cmd_send_encrpyt(Ssvr_Context& server, const char* req, unsigned length, int sock) {
  const CMD_ENCRYPT_HEADER outer = ssvr_record<CMD_ENCRYPT_HEADER>(req, length);
  uint32_t cid = outer.header.client_id, mode = outer.cipher_flags;
  if (mode != 2 && mode != 3) return SendEncryptReply(server, sock, cid, ERR_DECRYPT, mode, {}) ? 1 : 0;
  std::string serverKey = server.server_key();
  std::string clientKey = ClientKeyOf(server, sock);
  // Decipher what arrived of the first 1024 bytes behind the outer part.
  const unsigned behind = length - unsigned(sizeof(CMD_ENCRYPT_HEADER));
  unsigned n = behind > 1024 ? 1024 : behind;
  // The cipher works on 8-byte blocks, so a ragged tail is left out: of 45 bytes behind the
  // header, 40 are deciphered.
  n &= ~7u;
  uint8_t first[1024] = {}, inner[1024] = {};
  std::memcpy(first, req + sizeof(CMD_ENCRYPT_HEADER), n);
  if (n) blowfish_decode(first, serverKey.data(), 16, inner, int(n));
  if (mode == 3) {
    // Without a client key the second layer cannot be removed, so a connection has to send its key
    // in mode 2 before it can use mode 3.
    if (clientKey.empty()) return SendEncryptReply(server, sock, cid, ERR_DECRYPT, mode, {}) ? 1 : 0;
    // The first pass's output becomes the second pass's input. Clearing inner keeps everything
    // behind n zero, as it was after the first pass.
    std::memcpy(first, inner, sizeof(first));
    std::memset(inner, 0, sizeof(inner));
    if (n) blowfish_decode(first, clientKey.data(), unsigned(clientKey.size()), inner, int(n));
  }
  const char* innerBytes = reinterpret_cast<const char*>(inner);
  // Fewer deciphered bytes than a header leave id 0, so no id is read from bytes that never
  // arrived.
  uint32_t innerId = n >= sizeof(CMD_HEADER) ? ssvr_header(innerBytes).id : 0;
  const unsigned keyAt = unsigned(offsetof(CMD_ENC_SET_CLIENT_KEY_STRU, key));
  if (innerId == CMD_ENC_SET_CLIENT_KEY && n > keyAt) {
    // The key runs to its NUL, which may lie behind the key field.
    std::string key(innerBytes + keyAt, strnlen(innerBytes + keyAt, n - keyAt));
    // Stored before the reply is built, and the reply is given the new key: in mode 3 the PC must
    // decipher this answer with the key it has just set, not the old one.
    libssvr_set_client_key(server.transport(), sock, key);
    return SendInnerReply(server, sock, cid, ERR_OK, mode, CMD_ENC_SET_CLIENT_KEY, ERR_OK, key) ? 1 : 0;
  }
  using Account = KORX_MESSAGE<_update_use_pwd_stru>;
  // Everything ahead of reserved2 must have arrived; the trailing reserved part may be missing.
  if (innerId == CMD_ENC_UPDATE_USER_PWD && n >= offsetof(Account, body.reserved2)) {
    const _update_use_pwd_stru account = ssvr_body<_update_use_pwd_stru>(innerBytes, n);
    _UPDATE_USERPASS_INFO_ info;
    // The copies stop at the first text that is too long, leaving the rest of info unset. That is
    // why `fits` comes first in the next condition: new_password may be read only after all four
    // copies succeeded.
    bool fits = CopyText(info.username, account.user) && CopyText(info.password, account.password) &&
                CopyText(info.new_username, account.new_user) && CopyText(info.new_password, account.new_password);
    // Further conditions: field4 is exactly 1, the new password has a non-zero level, and at least
    // one of the two low bits of field12 is set. A field12 of 4 is refused, 5 passes.
    bool acceptable = fits && account.field4 == 1 && get_pwd_level(std::string(info.new_password)) != 0 &&
                      (account.field12 & 3) != 0;
    // A refusal shows only in the inner result; the outer result is 0, as it is when the GUI has
    // answered.
    if (!acceptable) return SendInnerReply(server, sock, cid, 0, mode, CMD_ENC_UPDATE_USER_PWD, 0, clientKey) ? 1 : 0;
    // Only the outer header is kept with the request, as cb_func_encrypt reads nothing more.
    // Returning 1 keeps the socket open while the GUI's answer is awaited; no reply is sent here.
    server.raise(sock, req, sizeof(CMD_ENCRYPT_HEADER), UTILITY_UPDATE_USER_ACCOUNT, &info, sizeof(info),
                 cb_func_encrypt);
    return 1;
  }
  return SendEncryptReply(server, sock, cid, ERR_NOT_SUPPORTED, mode, {}) ? 1 : 0;
}

// Stream selection.

// Position of the lowest set bit, counted from 0; -1 for 0.
int LowestBit(uint32_t mask) {
  // Scans upward, so with several bits set the lowest wins: 0x28 gives 3.
  for (int i = 0; i < 32; ++i)
    if (mask & (1u << i)) return i;
  return -1;
}

// Turns a transport result into a reply. The return value tells whether the reply was sent, not
// whether the selection worked, so a channel out of range leaves the connection open.
int RangeReply(Ssvr_Context& server, int sock, const char* req, int r) {
  return ssvr_std_reply(server, sock, req,
                        r == SSVR_ERR_RANGE ? ERR_OUT_OF_RANGE
                        : r == SSVR_OK      ? ERR_OK
                                            : ERR_FAILURE)
             ? 1
             : 0;
}

int H_OXA_CMD_CHOOSE_CAM_CODEC(Ssvr_Context& server, const char* req, unsigned length, int sock) {
  const auto choose = ssvr_record<CMD_CHOOSE_CAMERA_CODEC_STRU>(req, length);
  int ch = int(choose.channel);
  _PrintString("", "H_OXA_CMD_CHOOSE_CAM_CODEC", "In H_OXA_CMD_CHOOSE_CAM_CODEC, camIndexZero %x\n", unsigned(ch));
  // Type 37 selects stream 0 and every other value stream 1. The field `other` is only logged and
  // does not affect the selection.
  int st = choose.stream_type == 37 ? 0 : 1;
  _PrintString("", "H_OXA_CMD_CHOOSE_CAM_CODEC", "In H_OXA_CMD_CHOOSE_CAM_CODEC, CH %d, Stream %d, Stop %d\n", ch, st,
               int(choose.other));
  return RangeReply(server, sock, req, libssvr_specify_stream(server.transport(), choose.header.client_id, ch, st));
}

int H_OXA_CMD_SET_TRANSMIT_CAMERA(Ssvr_Context& server, const char* req, unsigned length, int sock) {
  const auto transmit = ssvr_record<CMD_SET_TRANSMITTED_CAMERA_STRU>(req, length);
  uint32_t cameraMask = transmit.camera_mask;
  uint8_t streamMask = transmit.stream_mask;
  uint32_t cid = transmit.header.client_id;
  // An empty mask means off: the client's video is disabled with camera and stream 0.
  if (!cameraMask) return RangeReply(server, sock, req, libssvr_video_stream_enable(server.transport(), 0, 0, cid, 0));
  // The transport is given cameras counted from 1 but streams from 0. Only one camera is chosen:
  // mask 0x28 has lowest bit 3, so camera 4, and bit 5 is ignored. A stream mask of 2 gives stream
  // 1; an empty one falls back to stream 0.
  int camera = LowestBit(cameraMask) + 1;
  int stream = streamMask ? LowestBit(streamMask) : 0;
  _PrintString("", "H_OXA_CMD_SET_TRANSMIT_CAMERA", "In H_OXA_CMD_SET_TRANSMIT_CAMERA camera_mask %x, stream_mask %x, (%d, %d)\n",
               cameraMask, unsigned(streamMask), camera, stream);
  return RangeReply(server, sock, req, libssvr_video_stream_enable(server.transport(), camera, stream, cid, 1));
}

int H_OXA_CMD_SET_TRANSMIT_AUDIO(Ssvr_Context& server, const char* req, unsigned length, int sock) {
  const auto audio = ssvr_record<CMD_SET_TRANSMIT_AUDIO_STRU>(req, length);
  uint32_t mask = audio.audio_mask;
  uint32_t cid = audio.header.client_id;
  if (!mask) return RangeReply(server, sock, req, libssvr_audio_stream_enable(server.transport(), 0, 0, cid, 0));
  // As for video, channels count from 1 and the lowest bit wins: mask 4 gives channel 3. The
  // stream is always 0.
  return RangeReply(server, sock, req, libssvr_audio_stream_enable(server.transport(), LowestBit(mask) + 1, 0, cid, 1));
}

// Acknowledges only; the stream itself is switched by H_OXA_CMD_SET_TRANSMIT_CAMERA.
int H_OXA_CMD_START_VIDEO(Ssvr_Context& server, const char* req, unsigned, int sock) {
  return ssvr_std_reply(server, sock, req, ERR_OK) ? 1 : 0;
}

int H_OXA_CMD_STOP_VIDEO(Ssvr_Context& server, const char* req, unsigned, int sock) {
  // Same call as an empty camera mask. Its result is not looked at: the client hears OK even if
  // there was nothing to stop.
  libssvr_video_stream_enable(server.transport(), 0, 0, ssvr_header(req).client_id, 0);
  return ssvr_std_reply(server, sock, req, ERR_OK) ? 1 : 0;
}

// How the dispatcher runs a command: utility commands are logged by name
// (bounded before login); the plain ones (keep-alives, the client's save
// information) run silently.
enum class Slot { kUtility, kPlain };

// Every fact of a command in one row. minLength: bytes the request must
// hold so that the handler reads nothing beyond what the peer sent.
struct Command {
  uint32_t id;
  const char* name;
  SsvrCmdHandler handler;
  // Checked by the dispatcher before the handler runs; a handler that starts reading a later field
  // needs a larger value here.
  unsigned minLength;
  // When false, the socket must have an owner and the request must carry that owner's client id.
  bool beforeLogin;  // runs on a socket that has not logged in
  Slot slot;
};

// The least length of a request whose handler reads its record: the whole
// record, or up to the end of the last field read.
template <class Record>
constexpr unsigned Whole() {
  return unsigned(sizeof(Record));
}
// Offset of the field plus its size, for requests that may end before the record does. The null
// pointer is never followed, since sizeof does not evaluate its operand.
#define SSVR_UP_TO(Record, field) unsigned(offsetof(Record, field) + sizeof(static_cast<Record*>(nullptr)->field))
constexpr unsigned kBare = Whole<CMD_HEADER>();

// Searched from the top, so the first row with an id wins and a second row for it would never run.
// Values are given in the order of Command's fields. Two ids may share a handler, as the
// keep-alives do.
const Command kCommands[] = {
    {CMD_LOGIN, "CMD_SYSTEM_LOGIN", H_OXA_CMD_SYSTEM_LOGIN, Whole<CMD_LOGIN_STRU>(), true, Slot::kUtility},
    {CMD_GET_VERSION, "CMD_GET_VERSION", H_OXA_CMD_GET_VERSION, kBare, true, Slot::kUtility},
    {CMD_QUERY_CAPABILITIES2, "CMD_QUERY_CAPABILITIES2", H_OXA_CMD_QUERY_CAPABILITIES2, kBare, false, Slot::kUtility},
    {CMD_GET_PERMISSION2, "CMD_GET_PERMISSION2", H_OXA_CMD_GET_PERMISSION2, kBare, false, Slot::kUtility},
    {CMD_SYSTEM_REBOOT, "CMD_SYSTEM_REBOOT", H_OXA_CMD_SYSTEM_REBOOT, kBare, false, Slot::kUtility},
    {CMD_GET_VIDEO_SETTINGS, "CMD_GET_VIDEO_SETTINGS", H_OXA_CMD_GET_VIDEO_SETTINGS, Whole<CMD_CHANNEL_STRU>(), false,
     Slot::kUtility},
    {CMD_CONNECT_VIDEO, "CMD_CONNECT_VIDEO", H_OXA_CMD_CONNECT_VIDEO, kBare, false, Slot::kUtility},
    {CMD_START_VIDEO, "CMD_START_VIDEO", H_OXA_CMD_START_VIDEO, kBare, false, Slot::kUtility},
    {CMD_STOP_VIDEO, "CMD_STOP_VIDEO", H_OXA_CMD_STOP_VIDEO, kBare, false, Slot::kUtility},
    {CMD_CHOOSE_CAMERA_CODEC, "CMD_CHOOSE_CAM_CODEC", H_OXA_CMD_CHOOSE_CAM_CODEC,
     SSVR_UP_TO(CMD_CHOOSE_CAMERA_CODEC_STRU, other), false, Slot::kUtility},
    {CMD_SET_TRANSMITTED_CAMERA, "CMD_SET_TRANSMIT_CAMERA", H_OXA_CMD_SET_TRANSMIT_CAMERA,
     SSVR_UP_TO(CMD_SET_TRANSMITTED_CAMERA_STRU, stream_mask), false, Slot::kUtility},
    {CMD_GET_DOME, "CMD_GET_DOME", H_OXA_CMD_GET_DOME, Whole<CMD_CHANNEL_STRU>(), false, Slot::kUtility},
    {CMD_GET_CODEC_DETAIL, "CMD_GET_CODEC_DETAIL", H_OXA_CMD_GET_CODEC_DETAIL, kBare, false, Slot::kUtility},
    {CMD_GET_CODEC_DETAIL3, "CMD_GET_CODEC_DETAIL3", H_OXA_CMD_GET_CODEC_DETAIL3,
     SSVR_UP_TO(CMD_CODEC_QUERY_STRU, stream_index), false, Slot::kUtility},
    {CMD_CONNECT_STATUS, "CMD_CONNECT_STATUS", H_OXA_CMD_CONNECT_STATUS, kBare, false, Slot::kUtility},
    {CMD_KEEP_ALIVE, "CMD_KEEP_ALIVE", H_CMD_KEEP_ALIVE, kBare, true, Slot::kPlain},
    {CMD_SET_TRANSMIT_AUDIO, "CMD_SET_TRANSMIT_AUDIO", H_OXA_CMD_SET_TRANSMIT_AUDIO, Whole<CMD_SET_TRANSMIT_AUDIO_STRU>(),
     false, Slot::kUtility},
    {CMD_GET_CLIENT_SAVE_INFO, "CMD_GET_CLIENT_SAVE_INFO", H_CMD_GET_CLIENT_SAVE_INFO, kBare, false, Slot::kPlain},
    {CMD_GET_CONFIG_DATA, "CMD_GET_CONFIG_DATA", H_OXA_CMD_GET_CONFIG_DATA, kBare, false, Slot::kUtility},
    {CMD_SET_CONFIG_DATA, "CMD_SET_CONFIG_DATA", H_OXA_CMD_SET_CONFIG_DATA, Whole<KORX_MESSAGE<UTILITY_CONFIG_DATA>>(),
     false, Slot::kUtility},
    {CMD_GET_CONFIG_GMAP, "CMD_GET_CONFIG_GMAP", H_OXA_CMD_GET_CONFIG_GMAP, kBare, false, Slot::kUtility},
    {CMD_UPR_REQ, "CMD_UPR_REQ", H_OXA_CMD_UPR_REQ, Whole<KORX_MESSAGE<UTILITY_UPLOAD_REQUEST>>(), false,
     Slot::kUtility},
    {CMD_GET_CAMERA_RESO2, "CMD_GET_CAMERA_RESO2", H_OXA_CMD_GET_CAMERA_RESO2,
     SSVR_UP_TO(CMD_GET_CAMERA_RESO2_STRU, stream_index), false, Slot::kUtility},
    {CMD_GET_STREAM_CODEC_INFO, "CMD_GET_STREAM_CODEC_INFO", H_OXA_CMD_GET_STREAM_CODEC_INFO,
     SSVR_UP_TO(CMD_CODEC_QUERY_STRU, channel), false, Slot::kUtility},
    {CMD_SET_LOAD_DEFAULT, "CMD_SET_LOAD_DEFAULT", H_OXA_CMD_SET_LOAD_DEFAULT, kBare, false, Slot::kUtility},
    // the records follow the count
    {CMD_SET_VANTREL_CAM_INFO, "CMD_SET_VANTREL_CAM_INFO", H_OXA_CMD_SET_VANTREL_CAM_INFO,
     SSVR_UP_TO(KORX_MESSAGE<UTILITY_CAMERA_LIST>, body.count), false, Slot::kUtility},
    {CMD_GET_VANTREL_CAM_INFO, "CMD_GET_VANTREL_CAM_INFO", H_OXA_CMD_GET_VANTREL_CAM_INFO,
     Whole<KORX_MESSAGE<UTILITY_LIST_QUERY>>(), false, Slot::kUtility},
    {CMD_SET_VANTREL_EXTRA_INFO, "CMD_SET_VANTREL_EXTRA_INFO", H_OXA_CMD_SET_VANTREL_EXTRA_CAM_INFO,
     SSVR_UP_TO(KORX_MESSAGE<UTILITY_EXTRA_LIST_REQUEST>, body.count), false, Slot::kUtility},
    {CMD_GET_VANTREL_EXTRA_INFO, "CMD_GET_VANTREL_EXTRA_INFO", H_OXA_CMD_GET_VANTREL_EXTRA_CAM_INFO,
     Whole<KORX_MESSAGE<UTILITY_LIST_QUERY>>(), false, Slot::kUtility},
    {CMD_SET_VANTREL_HW_PROPERTY, "CMD_SET_VANTREL_HW_PROPERTY", H_OXA_CMD_SET_VANTREL_HW_PROPERTY,
     Whole<KORX_MESSAGE<UTILITY_HW_PROPERTY_REQUEST>>(), false, Slot::kUtility},
    {CMD_GET_VANTREL_CHANNEL_STATUS, "CMD_GET_VANTREL_CHANNEL_STATUS", H_OXA_CMD_GET_VANTREL_CHANNEL_STATUS,
     Whole<KORX_MESSAGE<UTILITY_CHANNEL_REQUEST>>(), false, Slot::kUtility},
    {CMD_QUERY_VANTREL_CHANNEL_STATUS, "CMD_QUERY_VANTREL_CHANNEL_STATUS", H_OXA_CMD_QUERY_VANTREL_CHANNEL_STATUS,
     Whole<KORX_MESSAGE<UTILITY_CHANNEL_REQUEST>>(), false, Slot::kUtility},
    // the enciphered inner command follows the outer part
    {CMD_SEND_ENCRYPT_COMMAND, "CMD_SEND_ENCRYPT_COMMAND", cmd_send_encrpyt, Whole<CMD_ENCRYPT_HEADER>(), false,
     Slot::kUtility},
    {CMD_KEEP_ALIVE2, "CMD_KEEP_ALIVE2", H_CMD_KEEP_ALIVE, kBare, true, Slot::kPlain},
};
#undef SSVR_UP_TO

// Any other id of the header's range: not supported, only after login.
const Command kUnsupported = {0, "", H_CMD_NOT_SUPPORT, kBare, false, Slot::kPlain};
// Ids above this get no row at all, not even kUnsupported, so the dispatcher drops their
// connection without a reply.
const uint32_t kIdMax = 0xFFFE;

// The row of an id; nullptr outside the header's range.
const Command* Find(uint32_t id) {
  if (id > kIdMax) return nullptr;
  for (const Command& c : kCommands)
    if (c.id == id) return &c;
  return &kUnsupported;
}

}  // namespace

// Drops the socket without a reply unless the configuration yields exactly 16 key bytes, so no
// partly filled key is sent.
int H_CMD_GET_VERSION(Ssvr_Context& server, const char*, unsigned, int sock) {
  uint8_t key[16] = {};
  if (server.config().getEncKey(key, sizeof(key)) != 16) return 0;
  return SendVersion(server, sock, key) ? 1 : 0;
}

std::vector<uint32_t> ssvrcmd_ids() {
  std::vector<uint32_t> ids;
  for (const Command& c : kCommands) ids.push_back(c.id);
  return ids;
}

bool ssvrcmd_runs_before_login(uint32_t id) {
  const Command* c = Find(id);
  // Ids without a row land on kUnsupported, whose flag is false; ids out of range have no row and
  // give false too.
  return c && c->beforeLogin;
}

// The order of the checks matters: the header must be there before the id is read, the row before
// its login flag, and the login comes before the length, so a stranger learns nothing about a
// command's size. Only then is the command logged and run.
int ssvrcmd_execute(Ssvr_Context& server, const char* request, unsigned length, int sock) {
  if (!request || length < 16) return 0;
  const CMD_HEADER header = ssvr_header(request);
  const uint32_t id = header.id;
  const Command* c = Find(id);
  if (!c) return 0;
  if (!c->beforeLogin) {
    uint32_t owner = 0;
    // A logged-in socket is not enough: if client 7 owns it, a request that carries client id 8 is
    // refused as well. The error reply is tried, then 0 drops the connection whether or not it was
    // sent.
    if (libssvr_socket_owner(server.transport(), sock, nullptr, &owner) != SSVR_OK || owner != header.client_id) {
      LogBeforeLogin(server, id, sock);
      ssvr_std_reply(server, sock, request, ERR_UNKNOWN_CLIENT);
      return 0;
    }
  }
  if (length < c->minLength) {
    _PrintString("", "ssvrcmd_execute", "Cmd %u of %u bytes is too short", id, length);
    // Unlike a failed login check, a short request keeps the connection: a bare 16-byte header for
    // a command with a longer record gets an error and the client may go on.
    return ssvr_std_reply(server, sock, request, ERR_INVALID_REQUEST) ? 1 : 0;
  }
  if (c->slot == Slot::kUtility) {
    // Past the login check, this mainly separates commands that may run before login. Those from
    // strangers go through the rate-limited log instead of printing on each request.
    if (LoggedIn(server, sock)) {
      std::cout << "Recv Cmd ID " << std::hex << id << std::dec << std::endl;
      std::cout << "Recv " << c->name << std::endl;
    } else {
      LogBeforeLogin(server, id, sock);
    }
  }
  return c->handler(server, request, length, sock);
}
