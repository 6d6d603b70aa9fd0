/*
 * Answers a PC's commands for device data, channel status, reboot, defaults, configuration backup
 * and restore, and firmware upload. A handler reads its fields from the request, fills a reply
 * from the server's configuration or from fixed values and sends it; 1 keeps the connection, 0
 * says that the exchange on it cannot go on. Work for the GUI goes through server.raise, and a
 * call-back with the kept request answers later, by socket and serial. Backup, restore and upload
 * run to their end inside the handler, each over a fixed file path, so the calling thread is held
 * meanwhile.
 */
#include "ssvr_utility.h"

#include "ssvr_context.h"
#include "ssvr_login.h"
#include "ssvr_reply.h"
#include "stream_server/OXA_Stream_Server_Interface.h"
#include "stream_server/SSVRConfig.h"
#include "stream_server/libssvr.h"

#include <KorOS/KorLog.h>
#include <oxa/records/korx_records.h>
#include <flashview_msg/flashview_msg.h>
#include <oxa/atomic_file.h>
#include <oxa/clock.h>
#include <oxa/records/utility_server_records.h>
#include <oxa/run_program.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

namespace {

// The highest channel number accepted, not a count: the handlers refuse with >, so 0 to 8 pass.
const unsigned kMaxChannel = 8;
// Limit of one run of the backup or restore script, which the handler waits for.
const int kCfgSaveTimeoutMs = 120 * 1000;
// An upload that stalls this long is given up.
const int kUploadStallMs = 30 * 1000;
// Each minute of an upload must bring this much (1 KiB/s averaged over the
// minute), so that a trickle cannot hold the command thread while any real
// link, however slow, gets its image through.
const int64_t kUploadWindowMs = 60 * 1000;
const uint64_t kUploadMinBytesPerWindow = 60 * 1024;
// The most one recv may bring. The buffer of this size lives on the heap and is used again for the
// whole upload.
const size_t kUploadChunk = 524288;


// A reply of n bytes with the request's header and nothing else in it.
int SendBareReply(Ssvr_Context& server, int sock, const char* req, uint32_t n) {
  // n must be at least the size of REP_HEADER, since the header is copied over the front of this
  // zeroed buffer. The header's length word is n itself, so the PC knows how many zero bytes
  // follow.
  std::vector<uint8_t> b(n, 0);
  const REP_HEADER h = {KORX_REPLY_SYNC, n, ssvr_header(req).id, ssvr_header(req).client_id};
  std::memcpy(b.data(), &h, sizeof(h));
  return ssvr_send(server, sock, b.data(), n) ? 1 : 0;
}

// Turns the send's success into a handler's return value: 1 when the reply was taken, 0 when it
// was not. Std below does the same for a bare result code.
template <class T>
int SendRecord(Ssvr_Context& server, int sock, const T& record) {
  return ssvr_send_record(server, sock, record) ? 1 : 0;
}
int Std(Ssvr_Context& server, int sock, const char* req, uint32_t result) {
  return ssvr_std_reply(server, sock, req, result) ? 1 : 0;
}

// A request for the GUI with a fixed-size copy of the PC's request.
void Raise(Ssvr_Context& server, int sock, const char* req, unsigned length, unsigned copy, uint32_t code,
           SsvrAnswer cb) {
  // The copy has the same size whatever the PC sent: with copy at 148, a request of 20 bytes is
  // followed by 128 zero bytes, and one of 200 bytes is cut after 148. Reading past a short
  // request is avoided by the smaller of the two lengths.
  std::vector<char> kept(copy, 0);
  std::memcpy(kept.data(), req, length < copy ? length : copy);
  server.raise(sock, kept.data(), copy, code, nullptr, 0, cb);
}

// For bytes that are already laid out, such as pieces of a file: no header is added. The length is
// narrowed to unsigned, so n must fit in it.
bool SendAllBytes(Ssvr_Context& server, int sock, const void* p, size_t n) {
  return libssvr_reply_cmd(server.transport(), p, unsigned(n), sock) == SSVR_OK;
}

}  // namespace

// Describes the box to the PC: identity, ports and camera count come from the configuration, while
// the camera and stream tables are filled to their full size whatever the camera count is. Entry
// 3, for example, gets index 3, mask 8 and the name Vantrel_CH03.
int H_OXA_CMD_QUERY_CAPABILITIES2(Ssvr_Context& server, const char* req, unsigned, int sock) {
  auto rep = ssvr_reply_record<KORX_MESSAGE<UTILITY_CAPABILITIES>>(req);
  UTILITY_CAPABILITIES& c = rep.body;
  c.firmware_version = uint32_t(server.config().getFwVersion());
  c.device_type = uint32_t(server.config().getDevType());
  c.camera_count = uint16_t(server.config().getCameraCount());
  c.stream_count = UTILITY_CAPABILITY_STREAMS;
  c.fixed_22 = 5;
  for (unsigned i = 0; i < UTILITY_CAPABILITY_CAMERAS; ++i) {
    c.cameras[i].index = i;
    c.cameras[i].mask = 1u << i;
    std::snprintf(c.cameras[i].name, sizeof(c.cameras[i].name), "Vantrel_CH%02u", i);
  }
  for (unsigned j = 0; j < UTILITY_CAPABILITY_STREAMS; ++j) {
    c.streams[j].index = j;
    c.streams[j].fixed_ff = 0xFF;
    c.streams[j].fixed_7 = 7;
    c.streams[j].fixed_2 = 2;
  }
  std::string name = server.config().getHostName();
  // Copies at most one byte less than the field holds, so a long host name is cut and never
  // reaches the last byte.
  std::memcpy(c.device_name, name.data(), std::min(name.size(), sizeof(c.device_name) - 1));
  c.command_port = server.config().getCmdPort();
  c.fixed_2524 = 7;
  c.viewlog_port = server.config().getViewlogPort();
  c.http_port = server.config().getHttpPort();
  c.fixed_2552 = c.fixed_2556 = c.fixed_2558 = c.fixed_2560 = c.fixed_2568 = c.fixed_2580 = 1;
  c.resolution_support = 1;
  c.fixed_2557 = c.fixed_2559 = 7;
  c.features = 0x14;
  c.fixed_2594 = 0x3E;
  c.fixed_2595 = 0x0B;
  c.firmware_magic = uint32_t(server.config().getFwMagicNum());
  c.fixed_2606 = 2;
  c.fixed_2609 = 0x20;
  c.fixed_2611 = 1;
  return SendRecord(server, sock, rep);
}

int H_OXA_CMD_GET_PERMISSION2(Ssvr_Context& server, const char* req, unsigned, int sock) {
  auto rep = ssvr_reply_record<REP_GET_PERMISSION2>(req);
  rep.permission[0] = 255;
  return SendRecord(server, sock, rep);
}

// Sends no reply. The reboot is raised with socket -1 and no call-back, so no connection waits for
// its outcome; sync then hands unwritten file data to the disks before the box goes down.
int H_OXA_CMD_SYSTEM_REBOOT(Ssvr_Context& server, const char*, unsigned, int) {
  _PrintString("", "H_OXA_CMD_SYSTEM_REBOOT", "In H_OXA_CMD_SYSTEM_REBOOT");
  server.raise(-1, nullptr, 0, UTILITY_UPDATE_REBOOT, nullptr, 0, nullptr);
  sync();
  return 1;
}

// Only the channel number varies in this reply: the picture size, bit rates and audio values are
// the same for each accepted channel and are not read from the configuration.
int H_OXA_CMD_GET_VIDEO_SETTINGS(Ssvr_Context& server, const char* req, unsigned length, int sock) {
  uint32_t ch = ssvr_record<CMD_CHANNEL_STRU>(req, length).channel;
  if (ch > kMaxChannel) return Std(server, sock, req, ERR_OUT_OF_RANGE);
  // Its id word is 16 whatever the request's.
  auto rep = ssvr_reply_record<KORX_MESSAGE<UTILITY_VIDEO_SETTINGS>>(req, 16);
  UTILITY_VIDEO_SETTINGS& v = rep.body;
  v.channel = ch;
  const uint8_t six[6] = {2, 4, 1, 0, 3, 128};
  std::memcpy(v.fixed_20, six, sizeof(six));
  v.fixed_30 = 126;
  v.width = 352;
  v.height = 240;
  v.bitrate = 1024000;
  v.max_bitrate = 1024000;
  v.fixed_44 = 65548;
  v.fixed_48 = 12;
  const uint8_t four[4] = {3, 30, 8, 3};
  std::memcpy(v.fixed_52, four, sizeof(four));
  v.audio_sample_rate = 8000;
  v.audio_bitrate = 128000;
  return SendRecord(server, sock, rep);
}

// Shared by both connect commands. It opens nothing: it names the command port, with ERR_OK, as
// the place to connect to.
static int ConnectReply(Ssvr_Context& server, const char* req, int sock) {
  auto rep = ssvr_reply_record<REP_CONNECT_VIDEO_STREAM>(req);
  rep.port = server.config().getCmdPort();
  rep.result = ERR_OK;
  return SendRecord(server, sock, rep);
}

int H_OXA_CMD_CONNECT_VIDEO(Ssvr_Context& server, const char* req, unsigned, int sock) {
  return ConnectReply(server, req, sock);
}
int H_OXA_CMD_CONNECT_STATUS(Ssvr_Context& server, const char* req, unsigned, int sock) {
  return ConnectReply(server, req, sock);
}

int H_OXA_CMD_GET_DOME(Ssvr_Context& server, const char* req, unsigned length, int sock) {
  auto rep = ssvr_reply_record<REP_GET_DOME>(req);
  rep.reserved = ssvr_record<CMD_CHANNEL_STRU>(req, length).channel;  // the channel, not read by the PC
  return SendRecord(server, sock, rep);
}

int H_OXA_CMD_GET_CODEC_DETAIL(Ssvr_Context& server, const char* req, unsigned, int sock) {
  return SendBareReply(server, sock, req, SSVR_CODEC_DETAIL_REPLY_SIZE);
}
int H_OXA_CMD_GET_CONFIG_GMAP(Ssvr_Context& server, const char* req, unsigned, int sock) {
  return SendBareReply(server, sock, req, SSVR_CONFIG_GMAP_REPLY_SIZE);
}

// Answers for one camera and one stream, so the reply has a single entry. The numbers are
// unsigned, so a negative value from the PC arrives as a huge one and is refused by the same test;
// cameras 0 to 15 and streams 0 and 1 pass.
int H_OXA_CMD_GET_CODEC_DETAIL3(Ssvr_Context& server, const char* req, unsigned length, int sock) {
  const CMD_CODEC_QUERY_STRU query = ssvr_record<CMD_CODEC_QUERY_STRU>(req, length);
  uint32_t camera = query.channel, stream = query.stream_index;
  if (camera >= 16 || stream >= 2) return Std(server, sock, req, ERR_OUT_OF_RANGE);
  auto rep = ssvr_reply_record<REP_GET_CODEC_DETAIL3>(req);
  rep.entry_count = 1;
  rep.camera = camera;
  rep.stream = stream;
  server.config().getCodecTypeReso(int(camera), int(stream), &rep.entries[0]);
  return SendRecord(server, sock, rep);
}

int H_OXA_CMD_GET_CAMERA_RESO2(Ssvr_Context& server, const char* req, unsigned length, int sock) {
  const CMD_GET_CAMERA_RESO2_STRU query = ssvr_record<CMD_GET_CAMERA_RESO2_STRU>(req, length);
  const uint16_t ch = query.channel, stream = query.stream_index;
  auto rep = ssvr_reply_record<KORX_MESSAGE<SSVR_CAMERA_RESO2_BODY>>(req);
  // Filled as a typed record, then copied into the reply's field. The size check at build time
  // keeps that copy within the field if either declaration changes.
  camera_resolution_stru resolution{};
  static_assert(sizeof(resolution) == sizeof(rep.body.resolution), "the resolution reply's record");
  server.config().getCameraResoStru(ch, stream, &resolution);
  std::memcpy(rep.body.resolution, &resolution, sizeof(resolution));
  rep.body.channel = ch;
  return SendRecord(server, sock, rep);
}

// A channel above the limit gets the short standard reply with ERR_OK in place of the record, so
// the PC tells the two apart by the reply's form, not by an error code.
int H_OXA_CMD_GET_STREAM_CODEC_INFO(Ssvr_Context& server, const char* req, unsigned length, int sock) {
  uint32_t ch = ssvr_record<CMD_CODEC_QUERY_STRU>(req, length).channel;
  if (ch > kMaxChannel) return Std(server, sock, req, ERR_OK);
  auto rep = ssvr_reply_record<KORX_MESSAGE<camera_of_stream_stru>>(req, CMD_GET_STREAM_CODEC_INFO);
  server.config().getCameraStreamStru(int(ch), &rep.body);
  return SendRecord(server, sock, rep);
}

// The reply is built from the kept request's header, hence the least length of 16. The serial ties
// it to the connection that asked, as the socket number may belong to a newer one by the time the
// GUI answers.
void cb_func_reply_ok(Ssvr_Context& server, _KV_CLIENT_CB_OBJ_* obj, const char*, int) {
  if (obj->request_length >= 16) ssvr_std_reply(server, obj->socket, obj->request, ERR_OK, ssvr_request_serial(obj));
}

namespace {

// Success only when the GUI took the defaults: it answers with a non-zero
// word before it reboots. The request coming back as it went (no GUI) is a
// failure.
void cb_func_load_default(Ssvr_Context& server, _KV_CLIENT_CB_OBJ_* obj, const char* answer, int length) {
  uint32_t took = 0;
  // An answer of another length leaves the word at 0 and so counts as a failure. That covers the
  // request coming back unanswered, which is 148 bytes long.
  if (length == 4) std::memcpy(&took, answer, 4);
  if (!took) _PrintString("", "cb_func_load_default", "the GUI did not take the defaults");
  if (took) ssvr_login_account_changed(server);  // the default account
  if (obj->request_length >= 16)
    ssvr_std_reply(server, obj->socket, obj->request, took ? ERR_OK : ERR_FAILURE, ssvr_request_serial(obj));
}

}  // namespace

int H_OXA_CMD_SET_LOAD_DEFAULT(Ssvr_Context& server, const char* req, unsigned length, int sock) {
  _PrintString("", "H_OXA_CMD_SET_LOAD_DEFAULT", "In H_OXA_CMD_SET_LOAD_DEFAULT");
  // The connection stays open for the GUI's answer.
  Raise(server, sock, req, length, 148, UTILITY_UPDATE_LOAD_DEFAULT, cb_func_load_default);
  return 1;
}

// Turns the request into a text event for the host. Action 5 on channel 2 with value 30 becomes
// "action=volume&ch=2&value=30". An action outside 1 to 7 raises no event, yet the PC still gets
// ERR_OK.
int H_OXA_CMD_SET_VANTREL_HW_PROPERTY(Ssvr_Context& server, const char* req, unsigned length, int sock) {
  static const char* const kActions[] = {"speak_out", "full_screen", "loop", "rotate",
                                         "volume", "extend_screen", "extend_ch"};
  const auto property = ssvr_body<UTILITY_HW_PROPERTY_REQUEST>(req, length);
  int ch = int(property.channel), action = int(property.action), value = int(property.value);
  _PrintString("", "H_OXA_CMD_SET_VANTREL_HW_PROPERTY",
               "In H_OXA_CMD_SET_VANTREL_HW_PROPERTY Channel %d, Action %d, value %d\n", ch, action, value);
  if (action >= 1 && action <= 7)
    server.event_cb(std::string("action=") + kActions[action - 1] + "&ch=" + std::to_string(ch) +
                    "&value=" + std::to_string(value));
  return Std(server, sock, req, ERR_OK);
}

int H_OXA_CMD_GET_VANTREL_CHANNEL_STATUS(Ssvr_Context& server, const char* req, unsigned length, int sock) {
  uint32_t ch = ssvr_body<UTILITY_CHANNEL_REQUEST>(req, length).channel;
  if (ch > kMaxChannel) return Std(server, sock, req, ERR_OK);
  auto rep = ssvr_reply_record<KORX_MESSAGE<SSVR_CHANNEL_STATUS_BODY>>(req);
  rep.body.result = ERR_OK;
  server.config().getDecoderChannelInfoStru(int(ch), &rep.body.info);
  return SendRecord(server, sock, rep);
}

// Builds a status message that carries its own id, STA_CHANNEL_INFO, instead of a request's. The
// record is cleared first so that bytes no field sets, padding included, go out as zero and not as
// old stack contents.
KORX_MESSAGE<SSVR_CHANNEL_STA_BODY> ssvr_channel_sta(Ssvr_Context& server, int ch, uint32_t client) {
  KORX_MESSAGE<SSVR_CHANNEL_STA_BODY> sta;
  std::memset(&sta, 0, sizeof(sta));
  sta.header = {KORX_REPLY_SYNC, uint32_t(sizeof(sta)), STA_CHANNEL_INFO, client};
  sta.body.result = ERR_OK;
  server.config().getDecoderChannelInfoStru(ch, &sta.body.info);
  return sta;
}

// Acknowledges first, then sends one status message for each channel asked for. The request's
// channel word is a bit mask here: with mask 5 and a division of 4, channels 0 and 2 are reported.
// The bound of 32 keeps the shift within the mask's width, and the first failed send ends the
// round.
int H_OXA_CMD_QUERY_VANTREL_CHANNEL_STATUS(Ssvr_Context& server, const char* req, unsigned length, int sock) {
  if (!ssvr_std_reply(server, sock, req, ERR_OK)) return 0;
  uint32_t mask = ssvr_body<UTILITY_CHANNEL_REQUEST>(req, length).channel, client = ssvr_header(req).client_id;
  int division = server.config().getDivision();
  for (int ch = 0; ch < division && ch < 32; ++ch) {
    if (!(mask & (1u << ch))) continue;
    const auto sta = ssvr_channel_sta(server, ch, client);
    if (libssvr_send_sta(server.transport(), &sta, unsigned(sizeof(sta)), client) != SSVR_OK) return 0;
  }
  return 1;
}

// Configuration backup and restore through the box's script.

int H_OXA_CMD_GET_CONFIG_DATA(Ssvr_Context& server, const char* req, unsigned, int sock) {
  // The script writes the backup to the fixed path; its size is then taken, the head sent, the
  // file streamed after it, and a standard reply closes the exchange.
  oxa::RunResult run =
      server.runner().run({SSVR_CFGSAVE_PROGRAM, "-e", SSVR_CONFIG_BACKUP_FILE}, false, kCfgSaveTimeoutMs);
  struct stat st;
  // The order matters: a failed script ends the test before a file left by an earlier run can pass
  // for a new backup, and st is not read until stat has filled it. The upper bound keeps the size
  // plus the head within a signed 32-bit length.
  if (run.status != 0 || stat(SSVR_CONFIG_BACKUP_FILE, &st) != 0 || st.st_size <= 0 || st.st_size > 0x7FFFFFFF - 44) {
    _PrintString("", "H_OXA_CMD_GET_CONFIG_DATA", "Backup failed (script status %d)", run.status);
    return Std(server, sock, req, ERR_INVALID_REQUEST);
  }
  const uint32_t size = uint32_t(st.st_size);
  // The restore (228) carries the backup in one command, which must fit the
  // command buffer: a backup the box could not take back is refused here.
  if (uint64_t(size) + 44 > SSVR_CMD_BUFFER_SIZE) {
    _PrintString("", "H_OXA_CMD_GET_CONFIG_DATA", "Backup of %u bytes is larger than a restore can carry (%u)", size,
                 unsigned(SSVR_CMD_BUFFER_SIZE - 44));
    unlink(SSVR_CONFIG_BACKUP_FILE);
    return Std(server, sock, req, ERR_INVALID_REQUEST);
  }
  // The head's length word counts the file that follows it.
  auto head = ssvr_reply_record<KORX_MESSAGE<UTILITY_CONFIG_DATA>>(req);
  // The head goes out before the file is opened, so from here on the PC expects exactly this many
  // bytes, and a failure can no longer be told by a plain error reply alone.
  head.header.length = size + uint32_t(sizeof(head));
  head.body.firmware_version = uint32_t(server.config().getFwVersion());
  head.body.file_size = size;
  uint32_t result = ERR_OK;
  if (!SendAllBytes(server, sock, &head, sizeof(head))) return 0;
  int fd = open(SSVR_CONFIG_BACKUP_FILE, O_RDONLY | O_CLOEXEC);
  uint32_t sent = 0;
  char chunk[1024];
  while (fd >= 0 && sent < size) {
    // A file of 2500 bytes goes out as 1024, 1024 and 452 bytes. Stopping at the size announced in
    // the head keeps a file that has grown since from sending more than promised.
    size_t want = size - sent < sizeof(chunk) ? size - sent : sizeof(chunk);
    ssize_t n = read(fd, chunk, want);
    // A short read or an error leaves sent below size, which the test after the loop reports. A
    // file that could not be opened ends there too, with sent at 0.
    if (n != ssize_t(want)) break;
    if (!SendAllBytes(server, sock, chunk, want)) {
      close(fd);
      return 0;
    }
    sent += uint32_t(want);
  }
  if (fd >= 0) close(fd);
  if (sent == size) {
    _PrintString("", "H_OXA_CMD_GET_CONFIG_DATA", "Send Config Success");
  } else {
    // The PC was promised more bytes than there are: the stream is lost.
    _PrintString("", "H_OXA_CMD_GET_CONFIG_DATA", "Backup file read short (%u of %u bytes)", sent, size);
    Std(server, sock, req, ERR_INVALID_REQUEST);
    return 0;
  }
  return Std(server, sock, req, result);
}

// Checks the backup's firmware version and length, writes the file part to the fixed path, lets
// the script import it, then replies and asks for a reboot. A version mismatch gives up the
// connection; a wrong length is refused but keeps it.
int H_OXA_CMD_SET_CONFIG_DATA(Ssvr_Context& server, const char* req, unsigned length, int sock) {
  const auto restore = ssvr_record<KORX_MESSAGE<UTILITY_CONFIG_DATA>>(req, length);
  if (restore.body.firmware_version != uint32_t(server.config().getFwVersion())) {
    _PrintString("", "H_OXA_CMD_SET_CONFIG_DATA", "Firmware version %u of the backup is not the box's",
                 restore.body.firmware_version);
    Std(server, sock, req, ERR_VERSION_MISMATCH);
    return 0;
  }
  const uint32_t total = restore.header.length;
  // The length word must match what was received and cover the head. Otherwise the subtraction
  // below could wrap round, or the copy could run past the request.
  if (total < sizeof(restore) || total != length) {
    _PrintString("", "H_OXA_CMD_SET_CONFIG_DATA", "Length word %u, %u bytes received: refused", total, length);
    return Std(server, sock, req, ERR_VERSION_MISMATCH);
  }
  uint32_t result = ERR_OK;
  if (!oxa::WriteFileAtomic(SSVR_CONFIG_BACKUP_FILE, std::string(req + sizeof(restore), total - sizeof(restore)), 0600)) {
    result = ERR_VERSION_MISMATCH;
  } else {
    std::vector<std::string> argv = {SSVR_CFGSAVE_PROGRAM, "-i", SSVR_CONFIG_BACKUP_FILE};
    // The option bits count only when options_valid is 1: options 4 adds -a, 8 adds -n, and 12
    // adds both. With any other value of options_valid the script runs without them.
    const uint32_t options = restore.body.options, valid = restore.body.options_valid;
    if (valid == 1 && (options & 4)) argv.push_back("-a");
    if (valid == 1 && (options & 8)) argv.push_back("-n");
    if (server.runner().run(argv, false, kCfgSaveTimeoutMs).status != 0) result = ERR_VERSION_MISMATCH;
  }
  if (!ssvr_std_reply(server, sock, req, result)) return 0;
  // The reply is handed over before the reboot is asked for, so the PC's result is not left behind
  // it. A failed import changes neither the login nor the running box.
  if (result == ERR_OK) {
    ssvr_login_account_changed(server);  // the backup's account
    server.raise(-1, nullptr, 0, UTILITY_UPDATE_REBOOT, nullptr, 0, nullptr);
    sync();
  }
  return 1;
}

// Firmware upload.

namespace {

// Time limits of one upload, by the server's clock.
struct UploadTimes {
  // Time of the last image byte, or of the upload's start before the first one; the stall limit
  // counts from here.
  int64_t lastByteMs;
  int64_t windowStartMs;  // the minute being counted
  uint64_t windowBytes;   // bytes in it so far
};

// Up to n bytes of the image; 0 when the peer ended, -1 on failure or when
// the upload stalled or a minute brought too little.
ssize_t RecvImage(int sock, char* buf, size_t n, UploadTimes& u, oxa::Clock& clock) {
  // The caller must pass the same UploadTimes to each call of one upload, as both limits run
  // across calls. The loop judges the limits first, then waits for the socket, and goes round
  // again whenever the wait ends without data.
  pollfd p = {sock, POLLIN, 0};
  for (;;) {
    int64_t now = clock.now_ms();
    if (now - u.lastByteMs >= kUploadStallMs) {
      _PrintString("", "H_OXA_CMD_UPR_REQ", "no image byte for %d s", kUploadStallMs / 1000);
      return -1;
    }
    if (now - u.windowStartMs >= kUploadWindowMs) {
      if (u.windowBytes < kUploadMinBytesPerWindow) {
        _PrintString("", "H_OXA_CMD_UPR_REQ", "image bytes come slower than %llu bytes a minute (%llu in the last)",
                     static_cast<unsigned long long>(kUploadMinBytesPerWindow),
                     static_cast<unsigned long long>(u.windowBytes));
        return -1;
      }
      // Moves by exactly one minute instead of to the present, so a late check does not stretch
      // the next minute: a check at 60.5 s still lets the next one end at 120 s. Going round again
      // tests the new minute against a fresh clock reading.
      u.windowStartMs += kUploadWindowMs;
      u.windowBytes = 0;
      continue;
    }
    // Until a byte, or the moment the stall or the minute ends.
    int64_t deadline = std::min(u.lastByteMs + kUploadStallMs, u.windowStartMs + kUploadWindowMs);
    int r = poll(&p, 1, clock.wait_slice_ms(deadline));
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return -1;
    // Ready also means that the peer closed or the socket failed; the recv below then returns 0 or
    // -1 without blocking.
    if (r > 0) break;
  }
  ssize_t got;
  do {
    got = recv(sock, buf, n, 0);
  } while (got < 0 && errno == EINTR);
  // An end or an error leaves the times untouched, so only real image bytes push the stall limit
  // back and count towards the minute.
  if (got > 0) {
    u.windowBytes += uint64_t(got);
    u.lastByteMs = clock.now_ms();
  }
  return got;
}

// Reads the image's first 32 bytes; false when fewer are there.
bool ImageHead(uint8_t head[32]) {
  // Opens the file afresh, because the upload's own descriptor is write-only and already closed.
  int fd = open(SSVR_UPDATE_IMAGE_FILE, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  ssize_t n = read(fd, head, 32);
  close(fd);
  return n == 32;
}

}  // namespace

// Acknowledges the request, reads the announced number of bytes from the socket into the image
// file, then checks the file's magic number. A failure is reported to the PC right here; a good
// image goes to the GUI first, and cb_func_dl_fw reports it and hands the connection over.
int H_OXA_CMD_UPR_REQ(Ssvr_Context& server, const char* req, unsigned length, int sock) {
  const auto upload = ssvr_body<UTILITY_UPLOAD_REQUEST>(req, length);
  const uint32_t mode = upload.mode, size = upload.size, client = ssvr_header(req).client_id;
  // The upload's time counts from before its acknowledgement.
  oxa::Clock& clock = server.clock();
  const int64_t startMs = clock.now_ms();
  if (mode == 33) _PrintString("", "H_OXA_CMD_UPR_REQ", "UPR_SEND_ALL_AT_ONCE!!!!!");
  auto ack = ssvr_reply_record<KORX_MESSAGE<UTILITY_UPLOAD_ACK>>(req, CMD_UPR_ACK);
  ack.body.size = size;
  if (!ssvr_send_record(server, sock, ack)) return 0;
  _PrintString("", "H_OXA_CMD_UPR_REQ", "Reply CMD_UPR_ACK Success");
  _PrintString("", "H_OXA_CMD_UPR_REQ", "Recv Img Size %ld\n", long(size));
  // An announced size of 0 ends with the acknowledgement: no file is touched and no status
  // follows.
  if (size == 0) return 1;

  // The file is opened for appending, so an old image left in place would stay in front of the new
  // bytes. Removing it also lets the new file be created with mode 0600.
  unlink(SSVR_UPDATE_IMAGE_FILE);
  int fd = open(SSVR_UPDATE_IMAGE_FILE, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0)
    _PrintString("", "H_OXA_CMD_UPR_REQ", "Open %s Fail\n", SSVR_UPDATE_IMAGE_FILE);
  else
    _PrintString("", "H_OXA_CMD_UPR_REQ", "Open %s Success\n", SSVR_UPDATE_IMAGE_FILE);
  // Without a file the bytes are still read, so the connection stays in step.
  std::vector<char> buf(kUploadChunk);
  uint32_t left = size;
  bool written = fd >= 0;
  UploadTimes times = {startMs, startMs, 0};  // counted from before the acknowledgement
  while (left) {
    // Never asks for more than is left: with 100 bytes to go it reads at most 100, so a command
    // sent right after the image stays in the socket for the normal reader.
    ssize_t n = RecvImage(sock, buf.data(), left < buf.size() ? left : buf.size(), times, clock);
    if (n <= 0) {
      _PrintString("", "H_OXA_CMD_UPR_REQ", "DownLoad FW Fail");
      break;
    }
    // A failed or short write is remembered, not acted on at once: the rest of the image is still
    // drained from the socket, and the upload fails afterwards.
    if (fd >= 0 && write(fd, buf.data(), size_t(n)) != n) written = false;
    left -= uint32_t(n);
  }
  const bool complete = left == 0;
  if (complete) _PrintString("", "H_OXA_CMD_UPR_REQ", "Download FW Success");
  // Some file systems report a write error only at close, so its result counts as well.
  if (fd >= 0 && close(fd) != 0) written = false;

  uint32_t status = STA_UPR_RECEIVED;
  uint8_t head[32];
  if (!complete || !written) {
    status = STA_UPR_FAILED;
  } else if (!ImageHead(head)) {
    status = STA_UPR_FAILED;
  } else {
    uint32_t magic;
    // The image's magic number is bytes 8 to 11 of the head, in the box's own byte order. The copy
    // avoids reading a word through a byte pointer that may not be aligned for it.
    std::memcpy(&magic, head + 8, 4);
    const uint32_t box = uint32_t(server.config().getFwMagicNum());
    if (magic != box) {
      _PrintString("", "H_OXA_CMD_UPR_REQ", "Device Magic is %d, Fw Magic is %d\n", int(box), int(magic));
      _PrintString("", "H_OXA_CMD_UPR_REQ", "Magic ID is Different, Stop Update!!!");
      status = STA_UPR_FAILED;
    }
  }
  KORX_MESSAGE<UTILITY_UPLOAD_STATUS> sta;
  std::memset(&sta, 0, sizeof(sta));
  // The status serves as the message id too, and the client id put here is read back from this
  // record by cb_func_dl_fw.
  sta.header = {KORX_REPLY_SYNC, uint32_t(sizeof(sta)), status, client};
  sta.body.status = status;
  if (status == STA_UPR_FAILED) {
    unlink(SSVR_UPDATE_IMAGE_FILE);
    bool sent = ssvr_send_record(server, sock, sta);
    // Bytes of the image still on the way cannot be told from commands.
    return sent && complete ? 1 : 0;
  }
  // The finished status message is raised as the request itself, so the call-back can send it on
  // unchanged.
  server.raise(sock, &sta, sizeof(sta), UTILITY_UPDATE_FW_RECEIVED, nullptr, 0, cb_func_dl_fw);
  return 1;
}

// Runs once the GUI is done with the received image. It sends the status, waits for it to leave,
// passes the socket to the progress program and ends the process. If sending, draining or passing
// fails, it returns and the server keeps running.
void cb_func_dl_fw(Ssvr_Context& server, _KV_CLIENT_CB_OBJ_* obj, const char*, int) {
  // The socket leaves the server: the status must be out before.
  if (!ssvr_send(server, obj->socket, obj->request, obj->request_length, ssvr_request_serial(obj)) ||
      libssvr_drain_replies(server.transport(), obj->socket, 5000) != SSVR_OK) {
    _PrintString("", "cb_func_dl_fw", "Report STA_UPR_RECEIVED Fail");
    return;
  }
  _PrintString("", "cb_func_dl_fw", "Report STA_UPR_RECEIVED Success");
  if (SendUtilityFD(obj->socket, int(ssvr_header(obj->request).client_id)) != 0) return;
  // The progress program has the PC now; the host ends here. Static
  // destructors would run under the server's live threads: flush and leave.
  std::cout.flush();
  // _exit skips the flushing that a normal exit does, so text still held in the stream buffers
  // would be lost; fflush with a null pointer covers all of C's output streams.
  std::cerr.flush();
  std::fflush(nullptr);
  _exit(0);
}
