#pragma once
// The reading side of the status files (the utility stream server). Every
// query takes the holder's mutex and reads its file again.

#include <map>
#include <string>

#include "Cam_Status_Info.h"

struct _Display_Screen_CH_Status_ {
  int select_cam;  // from 1, 0 when absent
  int status;      // SCREEN_CH_STATUS
  bool loop;
};

struct _Display_Screen_Status_ {
  std::map<int, _Display_Screen_CH_Status_> ch_status;  // channels below the division
  int fullscreen_ch;
  int speakout_ch;
  int ptz_ch;
  int dewarp_ch;
  int extendscreen_ch;
};

class Stream_Status_Reader {
 public:
  Stream_Status_Reader();
  ~Stream_Status_Reader();
  Stream_Status_Reader(const Stream_Status_Reader&) = delete;
  Stream_Status_Reader& operator=(const Stream_Status_Reader&) = delete;

  // d = 1, then Screen.Division when the file loads.
  int get_screen_division(int& d);
  // Stream mode of the channel's shown camera (-1 when unknown); mode stays
  // when a file is missing. 0 for a channel outside 0 to 8.
  int get_ch_select_cam_mode(int ch, int& mode);
  // 1 only when width, height and codec were all read; 0 when the file is
  // missing or ch/k is outside 0-8/0-1.
  int get_ch_stream_info(int ch, int k, int& width, int& height, std::string& codec);
  int get_screen_info(_Display_Screen_Status_& status);

 private:
  SingleTon_Cam_Status_Info* holder;
};
