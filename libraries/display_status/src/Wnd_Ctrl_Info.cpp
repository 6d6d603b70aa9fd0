/*
 * Keeps a rotation and a flip setting per window as key and value text in one INI file. load() and
 * save() bind the fixed path first and then pass it to the base class. Getters and setters work on
 * the loaded map alone, so a change reaches the disk only when save() follows.
 */
#include "Wnd_Ctrl_Info.h"

const std::string Wnd_Ctrl_Info::FILE_NAME = "/opt/user/conf/wnd_ctrl.ini";

Wnd_Ctrl_Info::Wnd_Ctrl_Info() = default;
Wnd_Ctrl_Info::~Wnd_Ctrl_Info() = default;

bool Wnd_Ctrl_Info::load() {
  bind_file_name(FILE_NAME);
  return load(file_name);
}

void Wnd_Ctrl_Info::save() {
  bind_file_name(FILE_NAME);
  save(file_name);
}

std::string Wnd_Ctrl_Info::window_key(int window, const char* attr) {
  // Window 3 with ROTATE gives CH03.ROTATE.
  return cut_key("CH" + string_lead_zero(window) + "." + attr);
}

bool Wnd_Ctrl_Info::get_ar() const {
  std::string value;
  if (!get_value("KEEP_AR", value)) return false;
  return value == "1" || value == "true";
}

bool Wnd_Ctrl_Info::get_wnd_ctrl_rotate_value(int window, int& rotation) const {
  std::string value;
  // A missing key counts as success with rotation 0, while unlisted text such as "45" fails and
  // leaves the output alone.
  if (!get_value(window_key(window, "ROTATE"), value)) {
    rotation = 0;
    return true;
  }
  if (value == "0" || value == "90" || value == "180" || value == "270") {
    // The exact match above means stoi gets plain digits and cannot throw.
    rotation = std::stoi(value);
    return true;
  }
  return false;
}

bool Wnd_Ctrl_Info::get_wnd_ctrl_flip_value(int window, bool& horizontal, bool& vertical) const {
  static const struct {
    const char* word;
    bool horizontal;
    bool vertical;
  } kWords[] = {{"n", false, false}, {"normal", false, false},  {"h", true, false},
                {"horizontal", true, false}, {"v", false, true}, {"vertical", false, true},
                {"b", true, true},   {"both", true, true}};
  std::string value;
  if (!get_value(window_key(window, "FLIP"), value)) {
    horizontal = false;
    vertical = false;
    return true;
  }
  for (const auto& w : kWords) {
    if (value == w.word) {
      horizontal = w.horizontal;
      vertical = w.vertical;
      return true;
    }
  }
  return false;
}

bool Wnd_Ctrl_Info::set_wnd_ctrl_rotate_value(int window, const int& rotation) {
  set_value(window_key(window, "ROTATE"), int_text(rotation));
  return true;
}

bool Wnd_Ctrl_Info::set_wnd_ctrl_flip_value(int window, const bool& horizontal,
                                            const bool& vertical) {
  // Each letter is in kWords with the same two flags, so a saved flip reads back unchanged.
  const char* letter = horizontal ? (vertical ? "b" : "h") : (vertical ? "v" : "n");
  set_value(window_key(window, "FLIP"), letter);
  return true;
}
