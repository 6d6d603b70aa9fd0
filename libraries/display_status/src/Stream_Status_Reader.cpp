/*
 * Answers status queries by reloading the shared objects from their files and copying the keys
 * into the caller's variables. Each query holds the status lock from load to last read, because
 * load() replaces the keys of an object other threads may use. A missing file still returns 1 for
 * the screen and camera mode queries, which then leave defaults or the caller's value; 0 is
 * returned for an unknown channel, and for stream details that are missing or incomplete.
 */
#include "Stream_Status_Reader.h"

#include <algorithm>

#include "Status_Lock.h"

typedef SingleTon_Cam_Status_Info Holder;

Stream_Status_Reader::Stream_Status_Reader() : holder(Holder::acquireInstance()) {}

Stream_Status_Reader::~Stream_Status_Reader() { Holder::destroyInstance(); }

int Stream_Status_Reader::get_screen_division(int& d) {
  d = 1;
  Status_Lock lock;
  Screen_Info* screen = Holder::get_Screen_Info();
  if (screen->load()) d = screen->get_division();
  return 1;
}

int Stream_Status_Reader::get_ch_select_cam_mode(int ch, int& mode) {
  Cam_List_Info* list = Holder::get_Cam_List(ch);
  if (!list) return 0;
  Status_Lock lock;
  Screen_Info* screen = Holder::get_Screen_Info();
  if (!screen->load()) return 1;
  const int n = screen->get_ch_select_cam(ch);
  if (!list->load()) return 1;
  // Selection 3 reads camera index 2. Selection 0 gives index -1, for which no update stores a
  // key, so mode becomes -1.
  mode = list->get_stream_mode(n - 1);
  return 1;
}

int Stream_Status_Reader::get_ch_stream_info(int ch, int k, int& width, int& height,
                                             std::string& codec) {
  CH_Stream_Info* stream = Holder::get_Ch_Stream(ch, k);
  if (!stream) return 0;
  Status_Lock lock;
  if (!stream->load()) return 0;
  return stream->get_reso(width, height, codec) ? 1 : 0;
}

int Stream_Status_Reader::get_screen_info(_Display_Screen_Status_& status) {
  status.ch_status.clear();
  status.fullscreen_ch = -1;
  status.speakout_ch = -1;
  status.ptz_ch = -1;
  status.dewarp_ch = -1;
  status.extendscreen_ch = -1;
  Status_Lock lock;
  Screen_Info* screen = Holder::get_Screen_Info();
  // The fields were reset beforehand, so this early return hands back an empty status.
  if (!screen->load()) return 1;
  // Windows above 8 have no status; a garbled division cannot make the map grow past them.
  const int d = std::min(screen->get_division(), static_cast<int>(Holder::CHANNEL_COUNT));
  for (int ch = 0; ch < d; ++ch) {
    _Display_Screen_CH_Status_ entry;
    entry.select_cam = screen->get_ch_select_cam(ch);
    entry.status = screen->get_ch_connect_status(ch);
    entry.loop = screen->get_ch_loop(ch);
    status.ch_status[ch] = entry;
  }
  status.fullscreen_ch = screen->get_fullscreen_ch();
  status.speakout_ch = screen->get_speakout_ch();
  status.ptz_ch = screen->get_ptz_ch();
  status.dewarp_ch = screen->get_dewarp_ch();
  status.extendscreen_ch = screen->get_extendscreen_ch();
  return 1;
}
