/*
 * Changes the display status in two ways. Screen, stream and camera list updates edit the shared
 * keys under Status_Lock and then write the whole set out, without loading the file first, so keys
 * held in memory win over what the file says; the camera count alone stays in memory. Window
 * rotate and flip settings live in a separate object with its own mutex and are loaded, changed
 * and saved on each call.
 */
#include "Stream_Status_Writer.h"

#include <sys/stat.h>

#include <string>

#include "Status_Lock.h"

typedef SingleTon_Cam_Status_Info Holder;

Stream_Status_Writer::Stream_Status_Writer()
    : holder(Holder::acquireInstance()), wnd_ctrl(new Wnd_Ctrl_Info()) {}

Stream_Status_Writer::~Stream_Status_Writer() {
  Holder::destroyInstance();
  delete wnd_ctrl;
}

int Stream_Status_Writer::clear() {
  Status_Lock lock;
  // Emptied sets have no file, so the save that follows removes the files; one lock covers both
  // steps.
  Holder::clear();
  Holder::save();
  return 1;
}

int Stream_Status_Writer::update_ch_stream_info(int ch, int k, const int& width,
                                                const int& height, const unsigned& codec) {
  CH_Stream_Info* stream = Holder::get_Ch_Stream(ch, k);
  if (!stream) return 0;
  Status_Lock lock;
  // Every key frame brings its size: the file is rewritten only when the
  // size or codec changes (or the file is gone).
  int old_width = 0, old_height = 0;
  std::string old_codec;
  struct stat st;
  // The comparison is with the keys in memory, and with the codec as text because that is how it
  // is stored. The stat() comes last, so a changed size skips it.
  if (stream->get_reso(old_width, old_height, old_codec) && old_width == width && old_height == height &&
      old_codec == CH_Stream_Info::codec_text(codec) &&
      ::stat(stream->get_ch_stream_file_name().c_str(), &st) == 0)
    return 1;
  stream->update_reso(width, height, codec);
  stream->save();
  return 1;
}

int Stream_Status_Writer::clear_ch_stream_info(int ch, int k) {
  CH_Stream_Info* stream = Holder::get_Ch_Stream(ch, k);
  if (!stream) return 0;
  Status_Lock lock;
  stream->clear();
  stream->save();
  return 1;
}

int Stream_Status_Writer::update_screen_channel_select_cam(int ch, int n) {
  Status_Lock lock;
  Screen_Info* screen = Holder::get_Screen_Info();
  // A channel at or above the division is left unchanged, yet the save still runs and 1 is
  // returned.
  screen->update_ch_select_cam(ch, n);
  screen->save();
  return 1;
}

int Stream_Status_Writer::update_ch_select_cam(int ch, int n) {
  return update_screen_channel_select_cam(ch, n);
}

int Stream_Status_Writer::update_screen_channel_total_cam(int ch, int n) {
  Status_Lock lock;
  Screen_Info* screen = Holder::get_Screen_Info();
  screen->update_ch_total_cam(ch, n);
  screen->save();
  return 1;
}

int Stream_Status_Writer::update_screen_channel_loop(int ch, bool loop) {
  Status_Lock lock;
  Screen_Info* screen = Holder::get_Screen_Info();
  screen->update_ch_loop(ch, loop);
  screen->save();
  return 1;
}

int Stream_Status_Writer::update_screen_channel_info(_Screen_CH_Info_& info) {
  // Tested before the table lookup that uses status as an index; a bad status changes nothing.
  if (!is_valid_screen_ch_status(info.status)) return 0;
  const std::string word = SCREEN_CH_STR_STATUS[info.status];
  Status_Lock lock;
  Screen_Info* screen = Holder::get_Screen_Info();
  screen->update_ch_select_cam(info.ch, info.select_cam);
  screen->update_ch_total_cam(info.ch, info.total_cam);
  screen->update_ch_connect_status(info.ch, word);
  screen->save();
  return 1;
}

int Stream_Status_Writer::update_screen_division(int d) {
  Status_Lock lock;
  Screen_Info* screen = Holder::get_Screen_Info();
  screen->update_division(d);
  screen->save();
  return 1;
}

int Stream_Status_Writer::update_screen_ptz(int ch) {
  Status_Lock lock;
  Screen_Info* screen = Holder::get_Screen_Info();
  // -1 stands for no channel: the key is removed, and get_ptz_ch() returns -1 for a missing key.
  // The three methods below follow the same rule.
  if (ch == -1)
    screen->close_ptz();
  else
    screen->update_ptz(ch);
  screen->save();
  return 1;
}

int Stream_Status_Writer::update_screen_speaker(int ch) {
  Status_Lock lock;
  Screen_Info* screen = Holder::get_Screen_Info();
  if (ch == -1)
    screen->close_speaker();
  else
    screen->update_speaker(ch);
  screen->save();
  return 1;
}

int Stream_Status_Writer::update_screen_fullscreen(int ch) {
  Status_Lock lock;
  Screen_Info* screen = Holder::get_Screen_Info();
  if (ch == -1)
    screen->close_fullscreen();
  else
    screen->update_fullscreen(ch);
  screen->save();
  return 1;
}

int Stream_Status_Writer::update_screen_extendscreen(int ch) {
  Status_Lock lock;
  Screen_Info* screen = Holder::get_Screen_Info();
  if (ch == -1)
    screen->close_extendscreen();
  else
    screen->update_extendscreen(ch);
  screen->save();
  return 1;
}

int Stream_Status_Writer::update_cam_list_total_cam(int ch, int n) {
  Cam_List_Info* list = Holder::get_Cam_List(ch);
  if (!list) return 0;
  Status_Lock lock;
  // No key holds the count, so there is nothing to save; it sets which camera indexes later
  // updates accept.
  list->set_camera_num(n);
  return 1;
}

int Stream_Status_Writer::update_cam_list_info(_Cam_Attr_Info_& info) {
  Cam_List_Info* list = Holder::get_Cam_List(info.ch);
  if (!list) return 0;
  Status_Lock lock;
  // Must precede the updates, which skip an index not below the count: with 4 cameras, index 3 is
  // stored and 4 is not.
  list->set_camera_num(info.total_cam);
  list->update_ptz(info.cam_index, info.support_ptz);
  list->update_stream_mode(info.cam_index, info.stream_mode);
  list->update_protocol(info.cam_index, info.protocol);
  list->save();
  return 1;
}

int Stream_Status_Writer::set_ch_wnd_rotate(int ch, const int& degrees) {
  if (!wnd_ctrl) return 0;
  // wnd_ctrl is not part of the shared holder, so it is guarded by this mutex and not by
  // Status_Lock.
  std::lock_guard<std::mutex> lock(wnd_ctrl_lock);
  if (!wnd_ctrl->load()) return 0;
  int result = wnd_ctrl->set_wnd_ctrl_rotate_value(ch, degrees) ? 1 : 0;
  wnd_ctrl->save();
  return result;
}

int Stream_Status_Writer::set_ch_wnd_flip(int ch, const bool& horizontal, const bool& vertical) {
  if (!wnd_ctrl) return 0;
  std::lock_guard<std::mutex> lock(wnd_ctrl_lock);
  if (!wnd_ctrl->load()) return 0;
  int result = wnd_ctrl->set_wnd_ctrl_flip_value(ch, horizontal, vertical) ? 1 : 0;
  // The save runs whatever the setter returned, and the result reports the setter alone.
  wnd_ctrl->save();
  return result;
}
