// The camera lists the PC utility reads and writes: /opt/user/log/CamInfoList
// (544-byte records) and /opt/user/log/CamExtInfoList (384-byte records).
#pragma once

#include <oxa/records/camera_records.h>

#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

class Ssvr_Context;
struct _KV_CLIENT_CB_OBJ_;

// One server's camera lists from the PC: one is worked out and saved at a
// time, from the lists as the one before it left them; the others wait in
// the order they came. And the append sequence.
class Ssvr_ListState {
 public:
  // What a list from the PC changes besides the list file, done only once
  // the GUI has named the file and the new list is saved whole: until then
  // every list stays as it was.
  struct Plan {
    bool clear_folder;     // every list of /opt/user/log goes (count 0, a first append)
    int empty_extra;       // the extra list becomes this many empty records; -1: left to the count check
    bool append_sequence;  // an append sequence goes on (else it ends)
    int append_window;     // the window of the last appended record
  };
  // A list that came while another was under way.
  struct Waiting {
    int sock;
    uint64_t serial;  // its connection's
    std::vector<char> request;
  };

  std::mutex lock;
  bool busy = false;  // a list is under way, until its PC has its answer or its request is dropped
  std::deque<Waiting> waiting;
  // The append sequence: whether one goes on, and the window of its last
  // appended record.
  bool appendFlag = false;
  int lastAppendWindow = 0;
};

int H_OXA_CMD_SET_VANTREL_CAM_INFO(Ssvr_Context& server, const char* req, unsigned length, int sock);
int H_OXA_CMD_GET_VANTREL_CAM_INFO(Ssvr_Context& server, const char* req, unsigned length, int sock);
int H_OXA_CMD_SET_VANTREL_EXTRA_CAM_INFO(Ssvr_Context& server, const char* req, unsigned length, int sock);
int H_OXA_CMD_GET_VANTREL_EXTRA_CAM_INFO(Ssvr_Context& server, const char* req, unsigned length, int sock);

void cb_func_get_vtl_cam_info(Ssvr_Context& server, _KV_CLIENT_CB_OBJ_* obj, const char* answer, int length);
void cb_func_set_vtl_cam_info(Ssvr_Context& server, _KV_CLIENT_CB_OBJ_* obj, const char* answer, int length);
// The GUI has restarted the live view from the lists: the PC hears "saved"
// when every camera of its list is in the saved list, else the failure.
void cb_func_list_played(Ssvr_Context& server, _KV_CLIENT_CB_OBJ_* obj, const char* answer, int length);

// Starts the next list that waits, once none is under way (the command
// thread, each pass).
void ssvr_run_waiting_lists(Ssvr_Context& server);

// File helpers; each file is rewritten whole (temporary file and rename).
bool Save_Cam_Info(int count, const VANTREL_CONNECT_STRU* records, const char* path);
bool Save_Cam_Info_Serial(int count, const VANTREL_CONNECT_STRU* records, const char* path);
int get_extra_cam_info_num();
bool Save_Empty_Extra_Cam_Info(int count);
bool Save_Extra_Cam_Info(int count, const CameraExtraConnectDataST* records, const char* path);
bool operator==(const VANTREL_CONNECT_STRU& a, const VANTREL_CONNECT_STRU& b);
bool operator<(const VANTREL_CONNECT_STRU& a, const VANTREL_CONNECT_STRU& b);
int Bitmask2BitNumber(unsigned mask);

// An RTSP URL for the log: the password of its user part masked.
std::string ssvr_masked_url(const std::string& url);
