/*
 * Carries camera lists between a connected PC, the GUI and the list files. A list set by the PC
 * moves in stages: the command handler starts or queues it, StartList works out windows and layout
 * and raises it to the GUI, cb_func_set_vtl_cam_info saves it under the path the GUI names and
 * raises it again, and cb_func_list_played reads the file back and answers the PC. One such list
 * runs at a time, held by the busy mark in Ssvr_ListState until its ListTicket is freed;
 * ssvr_run_waiting_lists then starts the next. Reading the list back also goes through the GUI,
 * while requests for the extra list are answered straight from a fixed file.
 */
#include "ssvr_camlist.h"

#include "ssvr_context.h"
#include "ssvr_reply.h"
#include "ssvr_utility.h"
#include "stream_server/libssvr.h"
#include "stream_server/SSVRConfig.h"
#include "stream_server/OXA_Stream_Server_Interface.h"

#include <KorOS/KorLog.h>
#include <oxa/records/korx_records.h>
#include <oxa/records/camera_list_file.h>
#include <oxa/records/utility_camera_list_records.h>
#include <oxa/records/utility_records.h>

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <memory>
#include <string>
#include <vector>

namespace {

const char* const kCamExtInfoList = oxa::kCamExtInfoListPath;
const int kMaxCameras = UTILITY_CAMERA_LIST_MAX;
const size_t kRecord = sizeof(VANTREL_CONNECT_STRU);
const size_t kExtra = sizeof(CameraExtraConnectDataST);

// The camera list both ways, and the extra list's two messages.
using CameraList = KORX_MESSAGE<UTILITY_CAMERA_LIST>;
using ExtraListRequest = KORX_MESSAGE<UTILITY_EXTRA_LIST_REQUEST>;
using ExtraListReply = KORX_MESSAGE<UTILITY_EXTRA_LIST_REPLY>;
// These records go out as raw bytes, so a struct change that alters their size must stop the build
// here.
static_assert(sizeof(CameraList) == 35520 && sizeof(ExtraListReply) == 24640, "camera-list messages");
// Where the records start in the requests.
const size_t kListRecordsAt = sizeof(REP_HEADER) + offsetof(UTILITY_CAMERA_LIST, cameras);
// The length checks add these offsets to count times the record size, so they must match where the
// arrays really start.
const size_t kExtraRecordsAt = sizeof(REP_HEADER) + offsetof(UTILITY_EXTRA_LIST_REQUEST, cameras);
static_assert(kListRecordsAt == 672 && kExtraRecordsAt == 28, "camera-list records");

// The bytes of the list request kept for the GUI's answer.
const size_t kKeptRequest = 148;

using ListPlan = Ssvr_ListState::Plan;
// Lists that may wait behind the one under way; the next gets the failure.
const size_t kMostWaitingLists = 16;

// A list under way, carried by its requests to the GUI: its plan and the
// file the GUI named. When the last of them is freed (answered, dropped, or
// never handed over), the next list may go.
struct ListTicket {
  explicit ListTicket(Ssvr_Context& s) : server(s) {}
  // Every way out of StartList and both callbacks ends here, so an early return there needs no
  // clearing of its own. The lock is released before the wake because the woken command thread
  // takes the same lock in ssvr_run_waiting_lists.
  ~ListTicket() {
    {
      Ssvr_ListState& lists = server.lists();
      std::lock_guard<std::mutex> l(lists.lock);
      lists.busy = false;
    }
    libssvr_wake(server.transport());  // the next list goes on the command thread
  }
  ListTicket(const ListTicket&) = delete;
  ListTicket& operator=(const ListTicket&) = delete;

  Ssvr_Context& server;
  // The -1 is empty_extra: the callback acts on it only from 0 up, so -1 means no forced reset of
  // the extra list.
  ListPlan plan = {false, -1, false, 0};
  std::string path;
};

// The hold is untyped, so this cast is right only for requests raised with a ListTicket, as those
// of the two list-setting callbacks are.
std::shared_ptr<ListTicket> TicketOf(const _KV_CLIENT_CB_OBJ_* obj) {
  return std::static_pointer_cast<ListTicket>(ssvr_request_hold(obj));
}

// Rounds a camera count up to a split the screen offers: 3 gives 4, 5 gives 6, 7 gives 8. Anything
// above 8 gives 9, so callers must wrap or drop what lies beyond nine.
int Split(int n) { return n <= 1 ? 1 : n <= 4 ? 4 : n <= 6 ? 6 : n <= 8 ? 8 : 9; }
// A split of 6 is sent as layout code 1005; for the other splits the code is the split itself.
uint32_t LayoutOfSplit(int split) { return split == 6 ? 1005 : uint32_t(split); }
bool KnownLayout(uint32_t code) {
  for (uint32_t k : {1u, 4u, 6u, 8u, 9u, 1004u, 1005u, 1006u})
    if (code == k) return true;
  return false;
}

// Stops at the first NUL or after n bytes, so leftovers behind a terminator make no difference and
// a field filled to its end needs no terminator.
bool TextEqual(const void* a, const void* b, size_t n) {
  return strncmp(static_cast<const char*>(a), static_cast<const char*>(b), n) == 0;
}

// Whole records of a list file, at most max; logs as the utility's replies
// do. A list that ends in a cut record is a wrong file and reads as empty.
int ReadRecords(const char* path, size_t size, int max, std::string* out) {
  // Callers copy all of the returned bytes into arrays of max records, so this limit is what keeps
  // those copies in bounds. On the failure returns below, out is left untouched and 0 comes back.
  const oxa::CameraListRead read = oxa::ReadCameraList(path, size, size_t(max));
  if (read.status != oxa::CameraListRead::kOk) {
    _PrintString("", "ReadRecords", "Open %s Fail\n", path);
    return 0;
  }
  if (read.tail != 0) {
    _PrintString("", "ReadRecords", "Wrong File %s\n", path);
    _PrintString("", "ReadRecords", "%s\n", read.Problem(path).c_str());
    return 0;
  }
  // A list that is not whole but has no cut record is logged and still used, with the records that
  // were read.
  if (!read.whole()) _PrintString("", "ReadRecords", "%s\n", read.Problem(path).c_str());
  _PrintString("", "ReadRecords", "Open %s Success\n", path);
  *out = read.records;
  return int(read.count());
}

bool SaveWhole(const char* path, const std::string& data, size_t size) {
  bool ok = oxa::WriteCameraList(path, data, size);
  if (!ok) _PrintString("", "SaveWhole", "Open %s Fail\n", path);
  // Asks the system to flush its file buffers before the caller goes on to reply or to remove
  // older lists.
  sync();
  return ok;
}

// A text field of the GUI's answer, cut at its size.
std::string Field(const char* p, size_t n) { return std::string(p, strnlen(p, n)); }

// The GUI's answer when it is a whole device-information record.
bool DeviceInfo(const char* answer, int length, UTILITY_DEVICE_INFO* info) {
  // Only an exact size match counts as an answer; otherwise info stays unset and must not be read.
  // The copy below also avoids relying on the alignment of the answer buffer.
  if (length != int(sizeof(*info))) return false;
  std::memcpy(info, answer, sizeof(*info));
  return true;
}

}  // namespace

// Hides the password of a URL for the log: "user:pw@cam/live" has its colon at 4, '@' at 7 and
// slash at 11, and becomes "user:***@cam/live". A URL without a user and password comes back
// unchanged.
std::string ssvr_masked_url(const std::string& url) {
  size_t scheme = url.find("://");
  size_t from = scheme == std::string::npos ? 0 : scheme + 3;
  size_t at = url.find('@', from);
  size_t slash = url.find('/', from);
  // An '@' behind the first slash is taken as part of the path, not as the end of a login.
  if (at == std::string::npos || (slash != std::string::npos && slash < at)) return url;
  size_t colon = url.find(':', from);
  // A first colon behind the '@' introduces the port, so there is a user name but no password to
  // hide.
  if (colon == std::string::npos || colon > at) return url;
  return url.substr(0, colon + 1) + "***" + url.substr(at);
}

// Tells whether two records describe the same camera. The window and in_use take no part, so a
// camera sent again for another window still counts as a duplicate in an append, and ListKept
// finds it whatever its window.
bool operator==(const VANTREL_CONNECT_STRU& a, const VANTREL_CONNECT_STRU& b) {
  // The MAC and the bytes after it, up to the stream mode, compare as one text.
  const size_t mac = offsetof(VANTREL_CONNECT_STRU, mac);
  const size_t mac_area = offsetof(VANTREL_CONNECT_STRU, stream_mode) - mac;
  return TextEqual(a.ip, b.ip, sizeof(a.ip)) && a.protocol == b.protocol &&
         TextEqual(a.user, b.user, sizeof(a.user)) && TextEqual(a.password, b.password, sizeof(a.password)) &&
         TextEqual(reinterpret_cast<const char*>(&a) + mac, reinterpret_cast<const char*>(&b) + mac, mac_area) &&
         a.port == b.port && a.camera_index == b.camera_index && a.stream_mode == b.stream_mode;
}

// Orders by window alone: two cameras in the same window rank as equivalent here even where ==
// tells them apart.
bool operator<(const VANTREL_CONNECT_STRU& a, const VANTREL_CONNECT_STRU& b) { return a.window < b.window; }

// Gives the position of the lowest set bit, counted from 1: 0x8 gives 4 and 0xC gives 3. Zero is
// returned for an empty mask, which is why the count does not start at 0.
int Bitmask2BitNumber(unsigned mask) {
  for (int i = 0; i < 32; ++i)
    if (mask & (1u << i)) return i + 1;
  return 0;
}

// A count of 0 succeeds without touching the file; removing old lists is left to remove_cam_list
// in the callback.
bool Save_Cam_Info(int count, const VANTREL_CONNECT_STRU* records, const char* path) {
  if (count == 0) return true;
  if (count < 0 || count > kMaxCameras) return false;
  std::string data;
  // The first record decides for the whole list: if it is not in use, data stays empty and the
  // file is written with no records. ListKept relies on the same rule.
  if (records[0].in_use != 0) data.assign(reinterpret_cast<const char*>(records), size_t(count) * kRecord);
  return SaveWhole(path, data, kRecord);
}

// Differs from Save_Cam_Info in one case: a count of 0 is a failure here, not a success.
bool Save_Cam_Info_Serial(int count, const VANTREL_CONNECT_STRU* records, const char* path) {
  return count != 0 && Save_Cam_Info(count, records, path);
}

int get_extra_cam_info_num() {
  size_t tail = 0;
  const size_t n = oxa::CameraListCount(kCamExtInfoList, kExtra, &tail);
  if (tail != 0) {
    // Counts as no match, so the list is rewritten whole.
    _PrintString("", "get_extra_cam_info_num", "Wrong File %s\n", kCamExtInfoList);
    return 0;
  }
  return int(n);
}

// Writes count zeroed records so that the extra list has as many entries as the camera list; a
// count of 0 leaves a file without records.
bool Save_Empty_Extra_Cam_Info(int count) {
  if (count < 0 || count > kMaxCameras) return false;
  return SaveWhole(kCamExtInfoList, std::string(size_t(count) * kExtra, '\0'), kExtra);
}

bool Save_Extra_Cam_Info(int count, const CameraExtraConnectDataST* records, const char* path) {
  // Unlike Save_Cam_Info, a count of 0 is refused here; the command handler answers that case
  // before calling.
  if (count <= 0 || count > kMaxCameras) return false;
  for (int i = 0; i < count; ++i)
    if (records[i].sub_rtsp_url[0])
      _PrintString("", "Save_Extra_Cam_Info", "Recv ExtraInfo at Index %d, RTSP : %s\n", i,
                   ssvr_masked_url(Field(records[i].sub_rtsp_url, sizeof(records[i].sub_rtsp_url))).c_str());
  return SaveWhole(path, std::string(reinterpret_cast<const char*>(records), size_t(count) * kExtra), kExtra);
}

// Camera list from the PC.

namespace {

// Works out a list from the lists as they are now and hands it to the GUI;
// the list is under way (the lists' busy mark set) until the ticket made
// here goes.
int StartList(Ssvr_Context& server, const char* req, unsigned length, int sock) {
  // Made before anything can return, so that a refused list also clears the busy mark its caller
  // has set.
  const auto ticket = std::make_shared<ListTicket>(server);
  // The windows and in_use marks are changed in this record, while req stays as received for the
  // replies.
  const std::unique_ptr<CameraList> owned = ssvr_new_record<CameraList>(req, length);
  CameraList* list = owned.get();
  Ssvr_ListState& lists = server.lists();
  bool appending;  // an append sequence goes on
  int lastAppended;
  {
    // Copied out so that the file reading and logging below run without holding the lock.
    std::lock_guard<std::mutex> l(lists.lock);
    appending = lists.appendFlag;
    lastAppended = lists.lastAppendWindow;
  }
  ListPlan plan = {false, -1, false, lastAppended};
  const int32_t count = list->body.count;
  const uint32_t mode = list->body.layout;
  // The records the count announces must have arrived.
  if (count >= 1 && count <= kMaxCameras && length < kListRecordsAt + size_t(count) * kRecord) {
    _PrintString("", "H_OXA_CMD_SET_VANTREL_CAM_INFO", "%d cameras announced, %u bytes received", count, length);
    return ssvr_std_reply(server, sock, req, ERR_INVALID_REQUEST) ? 1 : 0;
  }
  VANTREL_CONNECT_STRU* rec = list->body.cameras;
  uint32_t layout = 0;
  int n = count;
  if (count < 1 || count > kMaxCameras) {
    _PrintString("", "H_OXA_CMD_SET_VANTREL_CAM_INFO", "No ip cam, Remove all cam list");
    plan.clear_folder = true;
    layout = 1;
    n = 0;
    // Removing all cameras in append mode keeps a running sequence going, with the last window
    // unchanged, but does not start one.
    plan.append_sequence = mode == UTILITY_LIST_MODE_APPEND && appending;
  } else {
    _PrintString("", "H_OXA_CMD_SET_VANTREL_CAM_INFO", "There are %ld ipcam\n", long(count));
    if (mode == UTILITY_LIST_MODE_APPEND) {
      // The first append starts a fresh list.
      const bool first = !appending;
      // With -1, the sum (lastWindow + 1) below gives window 0, so a fresh list starts at the
      // first window.
      const int lastWindow = first ? -1 : lastAppended;
      plan.clear_folder = first;
      plan.append_sequence = true;
      _PrintString("", "H_OXA_CMD_SET_VANTREL_CAM_INFO", "Append Cam, is first %d, last append idx %d\n",
                   first ? 1 : 0, lastWindow);
      std::vector<VANTREL_CONNECT_STRU> stored(kMaxCameras);
      // Within a sequence the stored cameras are joined with the new ones; the first append
      // ignores whatever is stored.
      const int old = first ? 0 : server.config().load_cam_connect_info(stored.data(), kMaxCameras);
      stored.resize(size_t(old));
      const int total = old + count;
      const int split = Split(total);
      // Goes on behind the last window filled: with 3 stored, 2 new and last window 2, the total
      // is 5, the split 6 and the next window 3, so the new cameras take 3 and 4. A single camera
      // is put in window 0.
      const int next = total == 1 ? 0 : (lastWindow + 1) % split;
      _PrintString("", "H_OXA_CMD_SET_VANTREL_CAM_INFO", "old %d, new %d, total %d, split %d, next layout idx %d\n",
                   old, count, total, split, next);
      int duplicates = 0;
      // New cameras are compared with the stored ones, not with each other. Clearing in_use is the
      // mark that makes the copy loop below skip a duplicate.
      for (int i = 0; i < count; ++i)
        for (int j = 0; j < old; ++j)
          if (rec[i] == stored[size_t(j)]) {
            _PrintString("", "H_OXA_CMD_SET_VANTREL_CAM_INFO", "Get Duplicate Cam %s at idx %d\n",
                         Field(rec[i].ip, sizeof(rec[i].ip)).c_str(), j);
            rec[i].in_use = 0;
            ++duplicates;
            break;
          }
      std::vector<VANTREL_CONNECT_STRU> all = stored;
      int k = 0;
      // Stays at the old window if every new camera is skipped, so the next append continues from
      // the same place.
      plan.append_window = lastWindow;
      for (int i = 0; i < count; ++i) {
        if (rec[i].in_use == 0) continue;
        VANTREL_CONNECT_STRU r = rec[i];
        // k counts only the cameras really copied, so duplicates leave no gap. The remainder wraps
        // around: from window 3 in a split of 4, two cameras get 3 and 0.
        r.window = (next + k) % split;
        plan.append_window = r.window;
        _PrintString("", "H_OXA_CMD_SET_VANTREL_CAM_INFO", "copy new cam %d, and change to layout %d\n", i, r.window);
        all.push_back(r);
        ++k;
      }
      const int total_n = int(all.size());
      // Keeps at most nine, dropping the oldest: with 11 cameras the split is 9, so keep is 9 and
      // copying starts at index 2. Up to nine, all are kept.
      const int keep = total_n < Split(total_n) ? total_n : Split(total_n);
      const int from = total_n - keep;
      _PrintString("", "H_OXA_CMD_SET_VANTREL_CAM_INFO", "Create %d list, with duplicate %d, copy from %d to %d, total %d\n",
                   keep, duplicates, from, total_n - 1, total_n);
      // rec points into this same array, so it can be cleared only now that the new cameras have
      // been copied to all. Otherwise records beyond keep could stay behind in the message.
      std::memset(list->body.cameras, 0, sizeof(list->body.cameras));
      for (int i = 0; i < keep; ++i) rec[i] = all[size_t(from + i)];
      n = keep;
      layout = LayoutOfSplit(Split(keep));
      // An append resets the extra list even when its count would still match, because the cameras
      // may have moved to other indexes.
      plan.empty_extra = keep;
    } else if (mode == UTILITY_LIST_MODE_AUTO) {
      const int split = Split(count);
      layout = LayoutOfSplit(split);
      _PrintString("", "H_OXA_CMD_SET_VANTREL_CAM_INFO", "After auto calculate, Cam Count %d, Split %d\n", count, split);
      for (int i = 0; i < count; ++i) {
        // Beyond nine cameras the windows are shared: with 12 cameras, index 9 goes back to window
        // 0.
        rec[i].window = i % split;
        _PrintString("", "H_OXA_CMD_SET_VANTREL_CAM_INFO", "Set cam %d, layoutindex %d\n", i, rec[i].window);
      }
    } else if (KnownLayout(mode)) {
      // With an explicit layout code the windows sent by the PC are used as they are.
      layout = mode;
    } else if (mode == UTILITY_LIST_MODE_RENUMBER) {
      std::map<int32_t, int32_t> renumbered;
      for (int i = 0; i < count; ++i) {
        auto it = renumbered.find(rec[i].window);
        int32_t to;
        if (it != renumbered.end()) {
          to = it->second;
        } else {
          // Windows are numbered in order of first appearance, and cameras sharing a window stay
          // together: 5, 5, 2 become 0, 0, 1, and the two distinct windows give layout 4. From the
          // tenth distinct window on, the new number is 0. The number must be taken before the
          // insertion below, which grows the map.
          to = renumbered.size() < 9 ? int32_t(renumbered.size()) : 0;
          renumbered[rec[i].window] = to;
        }
        if (to != rec[i].window)
          _PrintString("", "H_OXA_CMD_SET_VANTREL_CAM_INFO", "Change idx %d, layout from %d to %d\n", i,
                       rec[i].window, to);
        rec[i].window = to;
      }
      layout = LayoutOfSplit(Split(int(renumbered.size())));
    } else {
      _PrintString("", "H_OXA_CMD_SET_VANTREL_CAM_INFO", "Unsupported Layout Style");
      layout = 0;
    }
  }
  list->body.count = n;
  UTILITY_DEVICE_INFO info = {};
  info.layout_code = layout;
  // Must be stored before the raise, since the callback takes its plan from the ticket.
  ticket->plan = plan;
  server.raise(sock, list, uint32_t(sizeof(*list)), UTILITY_UPDATE_SET_CAM_INFO, &info, sizeof(info),
               cb_func_set_vtl_cam_info, ticket);
  return 1;
}

// The cameras of the list (those in use) are in the list file at path.
bool ListKept(const std::string& path, const CameraList& list) {
  const int count = list.body.count;
  // Mirrors Save_Cam_Info: with no cameras, or the first one not in use, no records were written,
  // so there is nothing to look for.
  if (count <= 0 || list.body.cameras[0].in_use == 0) return true;  // nothing was to be saved
  std::string data;
  const int n = ReadRecords(path.c_str(), kRecord, kMaxCameras, &data);
  std::vector<VANTREL_CONNECT_STRU> saved(static_cast<size_t>(n));
  if (n) std::memcpy(saved.data(), data.data(), data.size());
  for (int i = 0; i < count && i < kMaxCameras; ++i) {
    const VANTREL_CONNECT_STRU& r = list.body.cameras[i];
    if (r.in_use == 0) continue;
    // Order and window do not matter here, since == leaves the window out; each camera in use just
    // has to be found somewhere in the file.
    if (std::none_of(saved.begin(), saved.end(), [&](const VANTREL_CONNECT_STRU& s) { return s == r; })) {
      _PrintString("", "cb_func_list_played", "camera %d (%s) of the list is not in %s", i,
                   Field(r.ip, sizeof(r.ip)).c_str(), path.c_str());
      return false;
    }
  }
  return true;
}

}  // namespace

int H_OXA_CMD_SET_VANTREL_CAM_INFO(Ssvr_Context& server, const char* req, unsigned length, int sock) {
  _PrintString("", "H_OXA_CMD_SET_VANTREL_CAM_INFO", "In H_OXA_CMD_SET_VANTREL_CAM_INFO");
  Ssvr_ListState& lists = server.lists();
  bool full = false;
  {
    std::lock_guard<std::mutex> l(lists.lock);
    // The queue must be empty too: with busy just cleared but lists still waiting, starting this
    // one at once would let it overtake them.
    if (!lists.busy && lists.waiting.empty()) {
      lists.busy = true;
    } else if (lists.waiting.size() >= kMostWaitingLists) {
      // Only noted here, so that the reply is sent after the lock has been released.
      full = true;
    } else {
      uint64_t serial = 0;
      // The serial identifies the connection behind the socket number, so that a number reused by
      // another PC is noticed when the list's turn comes.
      libssvr_socket_owner(server.transport(), sock, &serial, nullptr);
      lists.waiting.push_back({sock, serial, std::vector<char>(req, req + length)});
      _PrintString("", "H_OXA_CMD_SET_VANTREL_CAM_INFO", "the list of sk(%d) waits for the one before it", sock);
      // No reply goes out yet; the PC gets its answer once the list has had its turn.
      return 1;
    }
  }
  if (full) {
    _PrintString("", "H_OXA_CMD_SET_VANTREL_CAM_INFO", "%u lists wait already: refused", unsigned(kMostWaitingLists));
    return ssvr_std_reply(server, sock, req, ERR_FAILURE) ? 1 : 0;
  }
  return StartList(server, req, length, sock);
}

// Normally starts one list and returns on the next pass, because busy is still set. If StartList
// refuses a list at once, its ticket has cleared the mark and the loop goes straight on to the
// next.
void ssvr_run_waiting_lists(Ssvr_Context& server) {
  Ssvr_ListState& lists = server.lists();
  for (;;) {
    Ssvr_ListState::Waiting w;
    {
      std::lock_guard<std::mutex> l(lists.lock);
      if (lists.busy || lists.waiting.empty()) return;
      w = std::move(lists.waiting.front());
      lists.waiting.pop_front();
      // Set under the same lock as the removal from the queue, so that no newly arriving list can
      // slip in between.
      lists.busy = true;
    }
    uint64_t serial = 0;
    if (libssvr_socket_owner(server.transport(), w.sock, &serial, nullptr) != SSVR_OK || serial != w.serial) {
      std::lock_guard<std::mutex> l(lists.lock);
      // No ticket exists for this list yet, so the mark has to be cleared by hand or no later list
      // would start.
      lists.busy = false;  // its PC went meanwhile
      continue;
    }
    // A 0 from StartList means that its reply could not be sent; the stored serial ties the kick
    // to the connection that sent the request.
    if (StartList(server, w.request.data(), unsigned(w.request.size()), w.sock) == 0)
      libssvr_kick_socket(server.transport(), w.sock, w.serial);
  }
}

// The GUI has named the list file: the new list is saved whole before
// anything else of the old lists goes. Without that answer (a GUI that is
// absent returns the request, with no file named) the PC hears of the
// failure and every list stays.
void cb_func_set_vtl_cam_info(Ssvr_Context& server, _KV_CLIENT_CB_OBJ_* obj, const char* answer, int length) {
  _PrintString("", "cb_func_set_vtl_cam_info", "In cb_func_set_vtl_cam_info");
  // Its destructor may take the lists' lock, so this reference must outlive the locked block below
  // and not be released inside it.
  const std::shared_ptr<ListTicket> ticket = TicketOf(obj);
  if (!ticket || obj->request_length != sizeof(CameraList)) return;
  const ListPlan plan = ticket->plan;
  const std::unique_ptr<CameraList> owned = ssvr_new_record<CameraList>(obj->request, obj->request_length);
  const CameraList& list = *owned;
  UTILITY_DEVICE_INFO info;
  const std::string path = DeviceInfo(answer, length, &info) ? Field(info.list_path, sizeof(info.list_path)) : "";
  if (path.empty()) {
    _PrintString("", "cb_func_set_vtl_cam_info", "The GUI did not take the list; the lists are kept");
    ssvr_std_reply(server, obj->socket, obj->request, ERR_FAILURE, ssvr_request_serial(obj));
    return;
  }
  const int count = list.body.count;
  if (!Save_Cam_Info(count, list.body.cameras, path.c_str())) {
    ssvr_std_reply(server, obj->socket, obj->request, ERR_FAILURE, ssvr_request_serial(obj));
    return;
  }
  // Must come after the save. The file just written has to survive this, since cb_func_list_played
  // reads it back, so its path is passed along; an empty string stands for a list with no cameras.
  if (plan.clear_folder) server.config().remove_cam_list(count > 0 ? path : std::string());
  if (plan.empty_extra >= 0) Save_Empty_Extra_Cam_Info(plan.empty_extra);
  {
    Ssvr_ListState& lists = server.lists();
    std::lock_guard<std::mutex> l(lists.lock);
    // Changed only once the list is saved, so a failed list leaves the sequence as it was. A list
    // in another mode ends the sequence, and the next append then starts fresh.
    lists.appendFlag = plan.append_sequence;
    if (plan.append_sequence) lists.lastAppendWindow = plan.append_window;
  }
  const int extra = get_extra_cam_info_num();
  // The extra list is kept only if it has one record per camera: with 4 extra records and 6
  // cameras, it is replaced by 6 zeroed ones.
  if (count == extra) {
    _PrintString("", "cb_func_set_vtl_cam_info", "Cam Num Match (%d, %ld)\n", extra, long(count));
  } else {
    _PrintString("", "cb_func_set_vtl_cam_info", "Cam Num not match (%d, %ld)\n", extra, long(count));
    Save_Empty_Extra_Cam_Info(count);
  }
  ticket->path = path;
  // Passing the same ticket on keeps the list under way until this second request is finished too;
  // the PC is answered only then.
  server.raise(obj->socket, obj->request, obj->request_length, UTILITY_UPDATE_PLAY_EXTRA_CAM, nullptr, 0,
               cb_func_list_played, ticket, ssvr_request_serial(obj));
  _PrintString("", "cb_func_set_vtl_cam_info", "Send GUI UTILITY_UPDATE_PLAY_EXTRA_CAM");
}

void cb_func_list_played(Ssvr_Context& server, _KV_CLIENT_CB_OBJ_* obj, const char*, int) {
  const std::shared_ptr<ListTicket> ticket = TicketOf(obj);
  if (obj->request_length != sizeof(CameraList)) return;
  const std::unique_ptr<CameraList> list = ssvr_new_record<CameraList>(obj->request, obj->request_length);
  // The GUI's answer itself is not looked at: the reply depends on what the file holds. Without a
  // ticket there is no path to check, and the PC gets a failure.
  const bool kept = ticket && ListKept(ticket->path, *list);
  ssvr_std_reply(server, obj->socket, obj->request, kept ? ERR_OK : ERR_FAILURE, ssvr_request_serial(obj));
}

// Camera list to the PC.

int H_OXA_CMD_GET_VANTREL_CAM_INFO(Ssvr_Context& server, const char* req, unsigned length, int sock) {
  _PrintString("", "H_OXA_CMD_GET_VANTREL_CAM_INFO", "In H_OXA_CMD_GET_VANTREL_CAM_INFO");
  std::vector<char> kept(kKeptRequest, 0);
  // A shorter request is padded with zeros and a longer one cut: 100 bytes arrive as 100 plus 48
  // zeros. The callback builds its reply from these bytes.
  std::memcpy(kept.data(), req, length < kept.size() ? length : kept.size());
  server.raise(sock, kept.data(), uint32_t(kept.size()), UTILITY_UPDATE_GET_CAM_INFO, nullptr, 0,
               cb_func_get_vtl_cam_info);
  return 1;
}

void cb_func_get_vtl_cam_info(Ssvr_Context& server, _KV_CLIENT_CB_OBJ_* obj, const char* answer, int length) {
  _PrintString("", "cb_func_get_vtl_cam_info", "In cb_func_get_vtl_cam_info");
  UTILITY_DEVICE_INFO info;
  if (!DeviceInfo(answer, length, &info) || obj->request_length < sizeof(KORX_MESSAGE<UTILITY_LIST_QUERY>)) return;
  const std::unique_ptr<CameraList> rep = ssvr_new_reply_record<CameraList>(obj->request, CMD_GET_VANTREL_CAM_INFO);
  UTILITY_CAMERA_LIST& list = rep->body;
  list.request_word = ssvr_body<UTILITY_LIST_QUERY>(obj->request, obj->request_length).word;
  static_assert(sizeof(list.device_name) == sizeof(info.device_name) && sizeof(list.mac) == sizeof(info.mac) &&
                    sizeof(list.ip) == sizeof(info.ip),
                "device information fields");
  std::memcpy(list.device_name, info.device_name, sizeof(list.device_name));
  list.firmware_version = info.firmware_version;
  list.device_type = info.device_type;
  std::memcpy(list.mac, info.mac, sizeof(list.mac));
  std::memcpy(list.ip, info.ip, sizeof(list.ip));
  list.max_cameras = uint32_t(kMaxCameras);
  list.extend_screen = server.config().extendScreenEnabled() ? 1 : 0;
  list.extend_loop_time = uint32_t(server.config().extendScreenLoopTime());
  list.fixed_616 = 1;
  const uint32_t layout = info.layout_code;
  // A code outside the known set is logged and not passed on to the PC as a layout.
  if (KnownLayout(layout)) {
    list.layout = layout;
  } else {
    _PrintString("", "cb_func_get_vtl_cam_info", "Unsupported Layout Style %d\n", int(layout));
  }
  list.screen_width = info.screen_width;
  list.screen_height = info.screen_height;
  std::string records;
  // A list file that cannot be opened or ends in a cut record gives 0 cameras; the device fields
  // filled in above are still sent.
  const int n = ReadRecords(Field(info.list_path, sizeof(info.list_path)).c_str(), kRecord, kMaxCameras, &records);
  list.count = n;
  if (n) std::memcpy(list.cameras, records.data(), records.size());
  ssvr_send_record(server, obj->socket, *rep, ssvr_request_serial(obj));
}

// The extra list (sub-stream URLs).

int H_OXA_CMD_SET_VANTREL_EXTRA_CAM_INFO(Ssvr_Context& server, const char* req, unsigned length, int sock) {
  const std::unique_ptr<ExtraListRequest> request = ssvr_new_record<ExtraListRequest>(req, length);
  const int32_t count = request->body.count;
  _PrintString("", "H_OXA_CMD_SET_VANTREL_EXTRA_CAM_INFO", "In H_OXA_CMD_SET_VANTREL_EXTRA_CAM_INFO dwCamCount %ld\n",
               long(count));
  // An empty extra list is accepted without touching the file.
  if (count == 0) return ssvr_std_reply(server, sock, req, ERR_OK) ? 1 : 0;
  // The test for a negative count must come before the conversion to size_t, which would turn it
  // into a huge number.
  if (count < 0 || count > kMaxCameras || length < kExtraRecordsAt + size_t(count) * kExtra) {
    _PrintString("", "H_OXA_CMD_SET_VANTREL_EXTRA_CAM_INFO", "%ld records announced, %u bytes received", long(count),
                 length);
    return ssvr_std_reply(server, sock, req, ERR_INVALID_REQUEST) ? 1 : 0;
  }
  if (!Save_Extra_Cam_Info(count, request->body.cameras, kCamExtInfoList))
    return ssvr_std_reply(server, sock, req, ERR_FAILURE) ? 1 : 0;
  _PrintString("", "H_OXA_CMD_SET_VANTREL_EXTRA_CAM_INFO", "UTILITY_UPDATE_SET_VTL_EXTRA_CAM_INFO Success");
  return ssvr_std_reply(server, sock, req, ERR_OK) ? 1 : 0;
}

int H_OXA_CMD_GET_VANTREL_EXTRA_CAM_INFO(Ssvr_Context& server, const char* req, unsigned length, int sock) {
  const std::unique_ptr<ExtraListReply> rep = ssvr_new_reply_record<ExtraListReply>(req, CMD_GET_VANTREL_EXTRA_INFO);
  rep->body.result = ERR_OK;
  rep->body.request_word = ssvr_body<UTILITY_LIST_QUERY>(req, length).word;
  rep->body.fixed_24 = 1;
  std::string records;
  // An unreadable extra list is reported as ERR_OK with a count of 0, so the PC sees it as an
  // empty list.
  const int n = ReadRecords(kCamExtInfoList, kExtra, kMaxCameras, &records);
  rep->body.count = uint32_t(n);
  if (n) std::memcpy(rep->body.cameras, records.data(), records.size());
  return ssvr_send_record(server, sock, *rep) ? 1 : 0;
}
