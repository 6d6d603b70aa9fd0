#pragma once
// The writing side of the status files (the camera viewer). Every status
// operation is one transaction under the holder's mutex: change the object in
// memory, rewrite its whole file. Results: 1, or 0 for a refused call.

#include <cstddef>
#include <mutex>
#include <string>

#include "Cam_Status_Info.h"
#include "Wnd_Ctrl_Info.h"

struct _Screen_CH_Info_ {
  int ch;          // 0 to 8
  int select_cam;  // from 1
  int total_cam;
  int status;      // SCREEN_CH_STATUS, 0 to 8
};
static_assert(sizeof(_Screen_CH_Info_) == 16, "_Screen_CH_Info_ layout");
static_assert(offsetof(_Screen_CH_Info_, status) == 12, "_Screen_CH_Info_ layout");

struct _Cam_Attr_Info_ {
  int ch;  // 0 to 8
  int total_cam;
  int cam_index;  // from 0
  bool support_ptz;
  int stream_mode;  // 2: main and sub stream
  std::string protocol;
};
static_assert(offsetof(_Cam_Attr_Info_, cam_index) == 8, "_Cam_Attr_Info_ layout");
static_assert(offsetof(_Cam_Attr_Info_, support_ptz) == 12, "_Cam_Attr_Info_ layout");
static_assert(offsetof(_Cam_Attr_Info_, stream_mode) == 16, "_Cam_Attr_Info_ layout");

class Stream_Status_Writer {
 public:
  Stream_Status_Writer();
  ~Stream_Status_Writer();
  Stream_Status_Writer(const Stream_Status_Writer&) = delete;
  Stream_Status_Writer& operator=(const Stream_Status_Writer&) = delete;

  int clear();
  int update_ch_stream_info(int ch, int k, const int& width, const int& height,
                            const unsigned& codec);
  int clear_ch_stream_info(int ch, int k);
  int update_screen_channel_select_cam(int ch, int n);
  int update_ch_select_cam(int ch, int n);
  int update_screen_channel_total_cam(int ch, int n);
  int update_screen_channel_loop(int ch, bool loop);
  int update_screen_channel_info(_Screen_CH_Info_& info);
  int update_screen_division(int d);
  int update_screen_ptz(int ch);
  int update_screen_speaker(int ch);
  int update_screen_fullscreen(int ch);
  int update_screen_extendscreen(int ch);
  int update_cam_list_total_cam(int ch, int n);
  int update_cam_list_info(_Cam_Attr_Info_& info);
  // wnd_ctrl.ini: 0 when the file cannot be loaded (it is never created here).
  int set_ch_wnd_rotate(int ch, const int& degrees);
  int set_ch_wnd_flip(int ch, const bool& horizontal, const bool& vertical);

 private:
  SingleTon_Cam_Status_Info* holder;
  Wnd_Ctrl_Info* wnd_ctrl;
  std::mutex wnd_ctrl_lock;
};
