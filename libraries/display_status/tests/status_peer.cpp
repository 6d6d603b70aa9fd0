// A second process for the display status tests.
//   status_peer write     a fixed set of writer calls
//   status_peer read      every reader call, one line each
//   status_peer loop <ms> reader calls in a loop, checking each result
//                         against what the stress writers write
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>

#include "Stream_Status_Reader.h"
#include "Stream_Status_Writer.h"
#include "Wnd_Ctrl_Info.h"

namespace {

// Plays one side of the display status exchange in a process of its own, chosen by the first
// argument. One mode stores a fixed set of values through the writer, one prints what the readers
// return as text to be compared line by line, and one repeats a consistency check until its time
// is up. The modes meet only in the files behind the writer and the readers; standard output and
// the exit code carry the result to the starting process.
int do_write() {
  Stream_Status_Writer writer;
  writer.clear();
  writer.update_screen_division(4);
  writer.update_screen_fullscreen(2);
  writer.update_screen_speaker(1);
  writer.update_screen_ptz(3);
  writer.update_screen_extendscreen(0);
  for (int ch = 0; ch < 4; ++ch) {
    _Screen_CH_Info_ info{ch, ch % 2 + 1, 2, ch + 1};
    writer.update_screen_channel_info(info);
  }
  writer.update_screen_channel_loop(1, false);
  _Screen_CH_Info_ above{5, 1, 1, 1};  // above the division: ignored
  writer.update_screen_channel_info(above);
  writer.update_ch_stream_info(0, 0, 1920, 1080, 0xAF0002u);
  writer.update_ch_stream_info(0, 1, 640, 360, 0xAF0004u);
  writer.update_ch_stream_info(2, 1, 1280, 720, 0xAF0003u);
  // Channel 1 selects camera 2 above but gets a record for index 0 alone, and the process test
  // expects mode -1 for it. Channels 2 and 3 have no camera record, and their mode output stays as
  // it was.
  _Cam_Attr_Info_ cams[] = {{0, 2, 0, false, 1, "Korvane"},
                            {0, 2, 1, true, 2, "ONVIF"},
                            {1, 1, 0, true, 2, "RTSP"}};
  for (auto& cam : cams) writer.update_cam_list_info(cam);
  // Without an existing wnd_ctrl.ini the setters return 0 and this mode exits with 2, so the file
  // must be there first.
  if (writer.set_ch_wnd_rotate(1, 180) != 1) return 2;
  if (writer.set_ch_wnd_flip(1, true, true) != 1) return 2;
  return 0;
}

std::string read_all() {
  std::ostringstream out;
  Stream_Status_Reader reader;
  // The -7 presets here and below lie outside the expected answers, so an output that a reader
  // left untouched shows up in the text.
  int d = -7;
  int ret = reader.get_screen_division(d);
  out << "division " << ret << " " << d << "\n";
  _Display_Screen_Status_ status;
  ret = reader.get_screen_info(status);
  out << "screen " << ret << " full=" << status.fullscreen_ch << " speak=" << status.speakout_ch
      << " ptz=" << status.ptz_ch << " dewarp=" << status.dewarp_ch
      << " ext=" << status.extendscreen_ch << "\n";
  for (const auto& kv : status.ch_status)
    out << "ch " << kv.first << " sel=" << kv.second.select_cam << " status=" << kv.second.status
        << " loop=" << kv.second.loop << "\n";
  for (int ch = 0; ch < 9; ++ch) {
    int mode = -7;
    ret = reader.get_ch_select_cam_mode(ch, mode);
    out << "mode " << ch << " " << ret << " " << mode << "\n";
  }
  for (int ch = 0; ch < 9; ++ch) {
    for (int k = 0; k < 2; ++k) {
      int w = -7, h = -7;
      std::string codec = "-";
      ret = reader.get_ch_stream_info(ch, k, w, h, codec);
      // A stream that was not written returns 0 and keeps -7, so it gets no line: after a write
      // run 3 of the 18 combinations are printed.
      if (ret != 0 || w != -7) out << "stream " << ch << " " << k << " " << ret << " " << w << " "
                                   << h << " " << codec << "\n";
    }
  }
  Wnd_Ctrl_Info wnd;
  out << "wnd " << wnd.load() << " ar=" << wnd.get_ar() << "\n";
  for (int w = 0; w < 3; ++w) {
    int r = -7;
    bool h = false, v = false;
    bool rok = wnd.get_wnd_ctrl_rotate_value(w, r);
    bool fok = wnd.get_wnd_ctrl_flip_value(w, h, v);
    out << "wnd " << w << " " << rok << " " << r << " " << fok << " " << h << v << "\n";
  }
  return out.str();
}

// What the stress writers keep true in every file at every moment.
std::string check_once(Stream_Status_Reader& reader) {
  std::ostringstream bad;
  int d = 0;
  reader.get_screen_division(d);
  if (d != 9) bad << "division " << d << "; ";
  _Display_Screen_Status_ s;
  reader.get_screen_info(s);
  if (s.ch_status.size() != 9) bad << "channels " << s.ch_status.size() << "; ";
  for (const auto& kv : s.ch_status) {
    const auto& c = kv.second;
    if (kv.first < 8) {
      // The stress writers pass the same number for camera and status in one call: 2 and 2 is a
      // whole record, while 1 and 2 would mix two updates.
      if ((c.select_cam != 1 && c.select_cam != 2) || c.status != c.select_cam)
        bad << "ch " << kv.first << " sel " << c.select_cam << " status " << c.status << "; ";
    } else if (c.select_cam != 0 || c.status != 0 || !c.loop) {
      // Division 9 includes channel 8, but no stress thread writes it, so it must keep camera 0,
      // status 0 and looping on.
      bad << "ch 8 touched; ";
    }
  }
  if (s.fullscreen_ch < -1 || s.fullscreen_ch > 7) bad << "fullscreen " << s.fullscreen_ch << "; ";
  for (int ch = 0; ch < 8; ++ch) {
    int mode = -7;
    if (reader.get_ch_select_cam_mode(ch, mode) != 1 || (mode != 1 && mode != 2))
      bad << "mode " << ch << " " << mode << "; ";
    for (int k = 0; k < 2; ++k) {
      int w = 0, h = 0;
      std::string codec;
      int ret = reader.get_ch_stream_info(ch, k, w, h, codec);
      // Every stress write stores a height of twice the width, such as 107 and 214, so another
      // ratio means parts of two writes.
      if (ret != 1 || h != 2 * w || codec != (k ? "HEVC" : "H264"))
        bad << "stream " << ch << "/" << k << " " << ret << " " << w << "x" << h << " " << codec
            << "; ";
    }
  }
  Wnd_Ctrl_Info wnd;
  if (!wnd.load()) {
    bad << "wnd_ctrl.ini not loaded; ";
  } else {
    std::string v;
    // The stress writers change none of these keys, so a missing one was lost in a rewrite of the
    // file. The header line counts as a key too.
    if (!wnd.get_ar() || !wnd.get_value("CH015.ROTATE", v) || !wnd.get_value("[General]", v))
      bad << "wnd_ctrl.ini keys lost; ";
    for (int w = 0; w < 8; ++w) {
      int r = -7;
      bool h, vv;
      if (!wnd.get_wnd_ctrl_rotate_value(w, r) || !wnd.get_wnd_ctrl_flip_value(w, h, vv))
        bad << "wnd " << w << "; ";
    }
  }
  return bad.str();
}

// The time is looked at after each check, so even 0 ms gives one read, and the last read may end
// past the limit.
int do_loop(int ms) {
  Stream_Status_Reader reader;
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  long reads = 0, bad = 0;
  std::string first_bad;
  do {
    std::string b = check_once(reader);
    ++reads;
    if (!b.empty()) {
      if (bad++ == 0) first_bad = b;
    }
  } while (std::chrono::steady_clock::now() < end);
  std::printf("reads=%ld bad=%ld %s\n", reads, bad, first_bad.c_str());
  return bad == 0 && reads > 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "write") return do_write();
  if (mode == "read") {
    std::fputs(read_all().c_str(), stdout);
    return 0;
  }
  if (mode == "loop" && argc > 2) return do_loop(std::atoi(argv[2]));
  std::fprintf(stderr, "usage: status_peer write | read | loop <ms>\n");
  return 2;
}
