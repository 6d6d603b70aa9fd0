#pragma once
// Per-window rotation and flip and the keep-aspect-ratio flag in
// /opt/user/conf/wnd_ctrl.ini. Getters and setters work on the loaded map:
// load() first, then read; or load(), set, save().

#include <string>

#include "Abstract_INI_FILE.h"

class Wnd_Ctrl_Info : public Abstract_INI_FILE {
 public:
  static const std::string FILE_NAME;  // "/opt/user/conf/wnd_ctrl.ini"

  Wnd_Ctrl_Info();
  ~Wnd_Ctrl_Info() override;

  using Abstract_INI_FILE::load;
  using Abstract_INI_FILE::save;
  bool load() override;
  void save() override;

  // KEEP_AR is exactly "1" or "true".
  bool get_ar() const;
  // Absent: 0 and true; "0", "90", "180", "270": that and true; else false, rotation untouched.
  bool get_wnd_ctrl_rotate_value(int window, int& rotation) const;
  // n/normal, h/horizontal, v/vertical, b/both; absent: no flip; else false, flags untouched.
  bool get_wnd_ctrl_flip_value(int window, bool& horizontal, bool& vertical) const;
  bool set_wnd_ctrl_rotate_value(int window, const int& rotation);
  bool set_wnd_ctrl_flip_value(int window, const bool& horizontal, const bool& vertical);

 private:
  static std::string window_key(int window, const char* attr);
};
