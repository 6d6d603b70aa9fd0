/*
 * Runs the server's command thread, carries requests to the host and its answers back, and turns
 * the host's frames into wire frames. The thread waits for a command, executes it, then serves the
 * door, the overdue requests and the waiting lists, until the exit flag ends the loop. A request
 * with a call-back sits in m_pending, under m_pendingLock, before the host sees it. write_data
 * takes it out by its number and runs the call-back, or DropStaleRequests discards it after its
 * time limit. Frames skip this queue and go straight to the transport in the thread of the caller.
 */
#include "KOR_SSVR.h"
#include "ssvr_reply.h"

#include "ssvr_camlist.h"
#include "ssvr_cmd.h"
#include "ssvr_login.h"
#include "ssvr_utility.h"
#include "stream_server/SSVRConfig.h"
#include "stream_server/libssvr.h"

#include <KorOS/KorLog.h>
#include <oxa/records/korx_records.h>
#include <oxa/clock.h>
#include <vessant/STREAM_FRAME_FORMAT.h>

#include <sys/time.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <vector>

namespace {

void NowSecondsMs(uint32_t& seconds, uint16_t& ms) {
  timeval tv;
  gettimeofday(&tv, nullptr);
  seconds = uint32_t(tv.tv_sec);
  // The division drops the rest: 999999 microseconds give 999, so the value fits 16 bits.
  ms = uint16_t(tv.tv_usec / 1000);
}

// What the fan-out answers for a frame that reaches nobody.
int NoReceiverResult(Ssvr_Transport* t, int ch, int st) {
  // The state is judged before the numbers, so a stopped server reports SSVR_ERR_NOT_RUNNING even
  // for a channel out of range.
  if (libssvr_state(t) != SSVR_STATE_RUNNING) return SSVR_ERR_NOT_RUNNING;
  if (ch < 0 || ch >= int(SSVR_CHANNELS) || st < 0 || st >= int(SSVR_STREAMS)) return SSVR_ERR_RANGE;
  return SSVR_OK;
}

}  // namespace

KOR_SSVR::KOR_SSVR(const Ssvr_Seams& seams)
    : Ssvr_Context(seams), m_cmdThread(nullptr), m_exit(false), m_server(nullptr), m_cb(nullptr) {}

// The stop comes first because it joins the command thread, which also walks m_pending. Requests
// still waiting are then freed without their call-backs being run.
KOR_SSVR::~KOR_SSVR() {
  _PrintString("", "~KOR_SSVR", "In KOR_SSVR Destructor");
  set_svr_exit(true);
  kor_ssvr_stop();
  std::lock_guard<std::mutex> l(m_pendingLock);
  for (PendingRequest* n : m_pending) {
    ssvr_free_request(n->obj);
    delete n;
  }
  m_pending.clear();
}

int KOR_SSVR::kor_ssvr_init(int port) {
  ssvr_login_load_record(*this, uint16_t(port));
  if (libssvr_init(transport(), clock()) != SSVR_OK) {
    _PrintString("", "kor_ssvr_init", "libssvr_init() fail");
    return -1;
  }
  int r = libssvr_start(transport(), uint16_t(port));
  if (r != SSVR_OK) {
    _PrintString("", "kor_ssvr_init", "ZODORire starting failed. err=%d\n", r);
    return -1;
  }
  // An earlier stop leaves the flag set; without this the new thread would leave its loop at the
  // first test.
  set_svr_exit(false);
  m_cmdThread = new KorOS::KorThread();
  m_cmdThread->Run(CmdThreadProc, this);
  return 0;
}

void KOR_SSVR::kor_ssvr_stop() {
  _PrintString("", "kor_ssvr_stop", "In kor_ssvr_stop");
  if (m_cmdThread) {
    // The flag goes up before the wake. The other way round, the thread could wake, find the flag
    // still down and go back to waiting while Join blocks here. A second stop finds m_cmdThread
    // null and skips this part.
    set_svr_exit(true);
    libssvr_wake(transport());
    _PrintString("", "kor_ssvr_stop", "Wait pCmdThread Exit");
    m_cmdThread->Join();
    delete m_cmdThread;
    m_cmdThread = nullptr;
  }
  _PrintString("", "kor_ssvr_stop", "In kor_ssvr_stop libssvr_stop");
  libssvr_stop(transport());
  _PrintString("", "kor_ssvr_stop", "In kor_ssvr_stop libssvr_stop OK");
}

void* KOR_SSVR::CmdThreadProc(void* self) {
  KOR_SSVR* s = static_cast<KOR_SSVR*>(self);
  // One buffer serves each command in turn, so nothing may keep a pointer into it once
  // ssvrcmd_execute has returned.
  char* buf = static_cast<char*>(aligned_alloc(64, SSVR_CMD_BUFFER_SIZE));
  while (!s->is_svr_exit()) {
    unsigned len = 0;
    int sock = -1;
    // Until a command, or the next of its own timers (unanswered requests);
    // the connections' and the door's timers are the wait's.
    if (libssvr_wait_cmd(s->transport(), buf, &len, s->clock().wait_slice_ms(s->NextStaleMs()), &sock) == SSVR_OK) {
      if (ssvrcmd_execute(*s, buf, len, sock) == 0)
        libssvr_kick_socket(s->transport(), sock);
      else
        libssvr_touch_socket(s->transport(), sock);  // a long command read the peer's bytes itself
    }
    // These three run after each wait, also one that ended without a command, so that time limits
    // hold on an idle server.
    ssvr_run_door(*s);
    s->DropStaleRequests();
    ssvr_run_waiting_lists(*s);
  }
  std::free(buf);
  return nullptr;
}

void KOR_SSVR::reg_cb(void* server, Abstract_Stream_Server_CB* cb) {
  m_server = server;
  m_cb = cb;
}

void KOR_SSVR::event_cb(const std::string& text) {
  if (m_server && m_cb) m_cb->event_cb(m_server, text);
}

// Ownership of obj ends in one of three ways. With no host registered it is freed at once; without
// a call-back it is freed when the host returns, so the host must not keep the pointer; with a
// call-back it lives until it is answered or too old.
void KOR_SSVR::data_cb(_KV_CLIENT_CB_OBJ_* obj) {
  if (!m_server || !m_cb) {
    ssvr_free_request(obj);
    return;
  }
  if (!obj->callback) {
    m_cb->data_cb(m_server, obj, int(sizeof(*obj)));
    ssvr_free_request(obj);
    return;
  }
  PendingRequest* node =
      new PendingRequest{obj, ssvr_request_serial(obj), 0, clock().now_s(), false, false, false};
  {
    std::lock_guard<std::mutex> l(m_pendingLock);
    // Number 0 means "no number" in write_data, so the count goes from 0xFFFFFFFF to 1.
    if (++m_nextTag == 0) ++m_nextTag;
    node->tag = obj->tag = m_nextTag;
    // Queued before the host is called, because the host may answer from inside data_cb or from
    // another thread before it returns.
    m_pending.push_back(node);
  }
  m_cb->data_cb(m_server, obj, int(sizeof(*obj)));
  // An answer may have come while the host held the request: whichever side
  // finishes last frees it.
  bool last;
  {
    std::lock_guard<std::mutex> l(m_pendingLock);
    // If the host answers inside its data_cb, write_data finds handed still false and leaves the
    // node, and this side frees it. When last is false, another thread may free the node as soon
    // as the lock is released, so it must not be touched after this block.
    node->handed = true;
    last = node->answered && node->done;
  }
  libssvr_wake(transport());  // a new time limit for the command thread
  if (last) {
    ssvr_free_request(obj);
    delete node;
  }
}

void KOR_SSVR::write_data(const char* buf, int len) {
  if (!buf || len < 24) return;
  uint32_t payload, code, tag;
  std::memcpy(&payload, buf + 8, 4);
  std::memcpy(&code, buf + 12, 4);
  std::memcpy(&tag, buf + KV_CLIENT_TAG_OFFSET, 4);
  // The test for at least 24 bytes above keeps this difference from going negative. An answer of
  // 40 bytes has room for 16: one that announces 17 is dropped, one that announces 10 is passed on
  // with 10.
  if (payload > uint32_t(len - 24)) {
    _PrintString("", "write_data", "answer 0x%X announces %u bytes, has %d", code, payload, len - 24);
    return;
  }
  // The answer goes to the request whose number it carries. One without a
  // number is taken only when a single request of its code waits: an answer
  // that was lost must not shift every later one onto the wrong request.
  PendingRequest* node = nullptr;
  size_t candidates = 0;
  {
    std::lock_guard<std::mutex> l(m_pendingLock);
    auto found = m_pending.end();
    for (auto it = m_pending.begin(); it != m_pending.end(); ++it) {
      if ((*it)->obj->code != code) continue;
      // With a number, the first match ends the search. Without one, found stays on the first
      // request of the code while candidates goes on counting; two waiting requests give 2, and
      // the answer is dropped below.
      if (tag != 0 ? (*it)->tag == tag : ++candidates == 1) found = it;
      if (tag != 0 && found != m_pending.end()) break;
    }
    if (found != m_pending.end() && (tag != 0 || candidates == 1)) {
      node = *found;
      // Taken out under the same lock as the search, so neither a second answer nor
      // DropStaleRequests can get hold of the same node.
      m_pending.erase(found);
      node->answered = true;
    }
  }
  if (!node) {
    _PrintString("", "write_data", "answer 0x%X (request %u) matches no waiting request, dropped", code, tag);
    return;
  }
  _KV_CLIENT_CB_OBJ_* obj = node->obj;
  bool same = true;
  // A socket number can be given to a new connection once the old one has closed; the serial noted
  // in data_cb tells the two apart. A request with a negative socket belongs to no connection and
  // skips the test.
  if (obj->socket >= 0) {
    uint64_t serial = 0;
    int r = libssvr_socket_owner(transport(), obj->socket, &serial, nullptr);
    same = (r == SSVR_OK || r == SSVR_ERR_NOT_PENDING) && serial == node->serial;
  }
  if (same) {
    // Runs without m_pendingLock, so a call-back may raise a new request through data_cb without
    // locking itself out.
    obj->callback(obj, buf + 24, int(payload));
  } else {
    _PrintString("", "write_data", "answer 0x%X for a connection that is gone, dropped", code);
    // A judged login counts against its address all the same.
    if (code == UTILITY_UPDATE_LOGIN) ssvr_login_unheard(*this, node->serial, obj, buf + 24, int(payload));
  }
  bool last;
  {
    std::lock_guard<std::mutex> l(m_pendingLock);
    node->done = true;
    // False while data_cb is still inside the host; that side then sees done and frees the node.
    last = node->handed;
  }
  if (last) {
    ssvr_free_request(obj);
    delete node;
  }
}

void KOR_SSVR::DropStaleRequests() {
  int64_t now = clock().now_s();
  std::vector<PendingRequest*> stale;
  {
    std::lock_guard<std::mutex> l(m_pendingLock);
    for (auto it = m_pending.begin(); it != m_pending.end();) {
      // Only handed requests may go, since until then the host is still using obj. A request
      // raised at second 100 with a limit of 300 stays at 399 and is dropped at 400.
      if ((*it)->handed && now - (*it)->raised >= PendingSeconds((*it)->obj->code)) {
        stale.push_back(*it);
        it = m_pending.erase(it);
      } else {
        ++it;
      }
    }
  }
  // Freed outside the lock; the nodes are already off the list, so no answer can find them. Their
  // call-backs are not run.
  for (PendingRequest* n : stale) {
    _PrintString("", "DropStaleRequests", "request 0x%X not answered, dropped", n->obj->code);
    ssvr_free_request(n->obj);
    delete n;
  }
}

int64_t KOR_SSVR::PendingSeconds(uint32_t code) {
  switch (code) {
    case UTILITY_UPDATE_PLAY_EXTRA_CAM:
    case UTILITY_UPDATE_FW_RECEIVED:
      return 300;
    default:
      return PENDING_REQUEST_SECONDS;
  }
}

// Gives the earliest time limit in milliseconds, so that the command thread wakes for it: raised
// at second 100 with a limit of 300 gives 400000. With nothing handed over it stays at
// kNoDeadline.
int64_t KOR_SSVR::NextStaleMs() {
  std::lock_guard<std::mutex> l(m_pendingLock);
  int64_t due = oxa::Clock::kNoDeadline;
  for (PendingRequest* n : m_pending) {
    // One not yet handed over is judged when its handing ends the wait.
    if (n->handed) due = std::min(due, (n->raised + PendingSeconds(n->obj->code)) * 1000);
  }
  return due;
}

size_t KOR_SSVR::PendingCount() {
  std::lock_guard<std::mutex> l(m_pendingLock);
  return m_pending.size();
}

// "action=update_list&ch=3" gives two entries. A value runs to the next '&' and may itself hold
// '=', a repeated key keeps its last value, and nothing is unescaped.
std::map<std::string, std::string> KOR_SSVR::parse_command(const std::string& text) {
  std::map<std::string, std::string> m;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t eq = text.find('=', pos);
    if (eq == std::string::npos) break;
    size_t amp = text.find('&', eq + 1);
    std::string key = text.substr(pos, eq - pos);
    std::string value = text.substr(eq + 1, amp == std::string::npos ? std::string::npos : amp - eq - 1);
    m[key] = value;
    if (amp == std::string::npos) break;
    pos = amp + 1;
  }
  return m;
}

void KOR_SSVR::get_value(const std::map<std::string, std::string>& m, const std::string& key, std::string& out) {
  auto it = m.find(key);
  if (it == m.end()) return;
  std::istringstream in(it->second);
  // Extraction takes the first word only: " up now" gives "up" and a blank value gives an empty
  // string. A missing key leaves out as it was.
  std::string v;
  in >> v;
  out = v;
}

void KOR_SSVR::get_value(const std::map<std::string, std::string>& m, const std::string& key, int& out) {
  auto it = m.find(key);
  if (it == m.end()) return;
  std::istringstream in(it->second);
  int v;
  // Text that does not start with a number leaves out alone, so the caller's preset serves as the
  // default.
  if (in >> v) out = v;
}

void KOR_SSVR::write_cmd(const std::string& text) {
  auto m = parse_command(text);
  std::string action;
  int ch = -1, value = -1;
  get_value(m, "action", action);
  get_value(m, "ch", ch);
  get_value(m, "value", value);
  if (action == "update_status") {
    const auto sta = ssvr_channel_sta(*this, ch, 0);
    libssvr_send_sta_global(transport(), &sta, sizeof(sta));
  } else if (action == "update_list") {
    KORX_MESSAGE<SSVR_LIST_STA_BODY> sta;
    // Clears the reserved bytes too, as the whole record is sent as it lies in memory.
    std::memset(&sta, 0, sizeof(sta));
    sta.header = {KORX_REPLY_SYNC, uint32_t(sizeof(sta)), STA_LIST_UPDATE, 0};
    sta.body.result = ERR_OK;
    libssvr_send_sta_global(transport(), &sta, sizeof(sta));
  }
}

int KOR_SSVR::write_video_stream(int channel, int stream, const STREAM_FRAME_FORMAT* frame) {
  uint32_t len = frame->length;
  if (len && !frame->payload) return -1;
  // A window nobody watches costs nothing.
  if (!libssvr_has_receivers(transport(), channel, stream, SSVR_VIDEO))
    return NoReceiverResult(transport(), channel, stream);
  // Header and extension lie back to back and go out as one piece; the assertion below refuses any
  // padding between them.
  struct {
    KORX_FRAME_HEADER h;
    KORX_FRAME_EXTENSION e;
  } head;
  static_assert(sizeof(head) == sizeof(KORX_FRAME_HEADER) + sizeof(KORX_FRAME_EXTENSION), "frame head");
  std::memset(&head.e, 0, sizeof(head.e));
  KORX_FRAME_HEADER& h = head.h;
  ssvr_frame_start(h, KORX_FRAME_STREAM_DATA, len + unsigned(sizeof(head)));
  h.channel = uint16_t(channel);
  h.data_type = frame->codec_id == OXA_CODEC_H264 ? 25 : frame->codec_id == OXA_CODEC_H265 ? 29 : 0;
  h.serial = frame->serial;
  NowSecondsMs(h.seconds, h.milliseconds);
  h.size_index = KORX_SIZE_INDEX_EXTENDED;
  // The key flag is used twice: frame_kind tells the peer (0 for a key frame, 1 otherwise), and
  // the last argument tells the transport.
  bool key = frame->key_frame != 0;
  h.frame_kind = key ? 0 : 1;
  head.e.width = uint32_t(frame->width);
  head.e.height = uint32_t(frame->height);
  head.e.stream = uint32_t(stream);
  // Sent from the caller's payload; copied only for a client that must wait.
  const iovec pieces[2] = {{&head, sizeof(head)}, {frame->payload, len}};
  return libssvr_input_frame(transport(), channel, stream, pieces, 2, SSVR_VIDEO, key ? 1 : 0);
}

int KOR_SSVR::write_audio_stream(int channel, int stream, const STREAM_FRAME_FORMAT* frame) {
  uint32_t len = frame->length;
  if (len && !frame->payload) return -1;
  if (!libssvr_has_receivers(transport(), channel, stream, SSVR_AUDIO))
    return NoReceiverResult(transport(), channel, stream);
  // Audio goes without the extension, so its stream number is not sent. The header is not cleared
  // here; a field set neither below nor by ssvr_frame_start would go out undefined.
  KORX_FRAME_HEADER h;
  ssvr_frame_start(h, KORX_FRAME_STREAM_DATA, len + unsigned(sizeof(h)));
  h.channel = uint16_t(channel);
  h.data_type = 7;
  NowSecondsMs(h.seconds, h.milliseconds);
  h.audio_format = 1;
  h.frame_kind = 4;
  const iovec pieces[2] = {{&h, sizeof(h)}, {frame->payload, len}};
  return libssvr_input_frame(transport(), channel, stream, pieces, 2, SSVR_AUDIO, 0);
}

int KOR_SSVR::write_event_stream(int channel, int stream, const STREAM_FRAME_FORMAT* frame) {
  // Other event codes return 0 and send nothing.
  if (frame->event_code != OXA_EVENT_CODE_1) return 0;
  _PrintString("", "write_event_stream", "Recv SHM_EVENT_SWITCH_CAM, %d, %d\n", channel, stream);
  const REP_STANDARD sta = {{KORX_REPLY_SYNC, sizeof(REP_STANDARD), STA_SWITCH_CAMERA, 0}, ERR_OK};
  return libssvr_send_vs_buffer_sta(transport(), channel, stream, new VsBuffer(&sta, sizeof(sta)));
}
