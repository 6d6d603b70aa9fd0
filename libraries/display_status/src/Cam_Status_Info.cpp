/*
 * Holds the display status as key/value sets mirrored in files under /tmp: one for the screen, one
 * for each channel and stream pair, and one camera list for each channel. The typed accessors
 * build a dotted key, convert the value with the base class helpers and touch only memory; load()
 * and save() move a whole set from or to its file. SingleTon_Cam_Status_Info creates these objects
 * once and hands out plain pointers to them. The accessors take no lock, so callers sharing the
 * objects hold SyncLock() across a load and its reads, or a change and its save.
 */
#include "Cam_Status_Info.h"

// ---------------------------------------------------------------- Screen_Info

const std::string Screen_Info::STR_PREFIX = "Screen";
const std::string Screen_Info::FILE_NAME = "/tmp/Screen_Info";

// Labels are made for all CHANNEL_COUNT channels whatever the division, so keys above the division
// can still be built for reading and clearing.
Screen_Info::Screen_Info(int division) : division(division) {
  for (int ch = 0; ch < SingleTon_Cam_Status_Info::CHANNEL_COUNT; ++ch)
    vec_str_ch.push_back(string_lead_zero(ch));
}

Screen_Info::~Screen_Info() = default;

bool Screen_Info::load() {
  bind_file_name(FILE_NAME);
  return load(file_name);
}

void Screen_Info::save() {
  bind_file_name(FILE_NAME);
  save(file_name);
}

// Limits updates only. load() does not change the division member, so reads check against
// vec_str_ch instead and can still reach a stored channel at or above it.
bool Screen_Info::is_valid_channel(int ch) const { return ch >= 0 && ch < division; }

// 0 is accepted and makes every channel invalid for updates; a rejected number leaves the old
// division in place.
bool Screen_Info::set_division(int d) {
  if (d < 0 || d > SingleTon_Cam_Status_Info::CHANNEL_COUNT) return false;
  division = d;
  return true;
}

// Channel 3 with "Loop" gives Screen.CH03.Loop. A channel with no label returns false and leaves
// key unchanged.
bool Screen_Info::get_str_ch_attr_key(int ch, const std::string& attr, std::string& key) const {
  if (ch < 0 || ch >= static_cast<int>(vec_str_ch.size())) return false;
  key = cut_key(STR_PREFIX + ".CH" + vec_str_ch[ch] + "." + attr);
  return true;
}

// True means the key exists, not that value was written: read_int() leaves value alone when the
// stored text is blank.
template <>
bool Screen_Info::get_screen_global<int>(const std::string& name, int& value) const {
  std::string text;
  if (!get_value(cut_key(STR_PREFIX + "." + name), text)) return false;
  read_int(text, value);
  return true;
}

template <>
bool Screen_Info::get_screen_channel<int>(const int& ch, const std::string& attr,
                                          int& value) const {
  std::string key, text;
  if (!get_str_ch_attr_key(ch, attr, key) || !get_value(key, text)) return false;
  read_int(text, value);
  return true;
}

template <>
bool Screen_Info::get_screen_channel<std::string>(const int& ch, const std::string& attr,
                                                  std::string& value) const {
  std::string key, text;
  if (!get_str_ch_attr_key(ch, attr, key) || !get_value(key, text)) return false;
  read_word(text, value);
  return true;
}

template <>
void Screen_Info::update_screen_global<int>(const std::string& name, const int& value) {
  set_value(cut_key(STR_PREFIX + "." + name), int_text(value));
}

template <>
void Screen_Info::set_str_ch_attr_value<int>(const std::string& key, const int& value) {
  set_value(key, int_text(value));
}

template <>
void Screen_Info::set_str_ch_attr_value<bool>(const std::string& key, const bool& value) {
  set_value(key, flag_text(value));
}

// Only the first word is kept, since a blank inside a value would be read back as the start of
// another key.
template <>
void Screen_Info::set_str_ch_attr_value<std::string>(const std::string& key,
                                                     const std::string& value) {
  set_value(key, word_text(value));
}

// A channel outside the division is dropped silently; callers get no result to check.
template <>
void Screen_Info::update_screen_channel<int>(const int& ch, const std::string& attr,
                                             const int& value) {
  std::string key;
  if (is_valid_channel(ch) && get_str_ch_attr_key(ch, attr, key))
    set_str_ch_attr_value(key, value);
}

template <>
void Screen_Info::update_screen_channel<std::string>(const int& ch, const std::string& attr,
                                                     const std::string& value) {
  std::string key;
  if (is_valid_channel(ch) && get_str_ch_attr_key(ch, attr, key))
    set_str_ch_attr_value(key, value);
}

void Screen_Info::clear_screen_global(const std::string& name) {
  clear_key(cut_key(STR_PREFIX + "." + name));
}

// Not limited by the division: update_division() relies on this reaching channels that
// is_valid_channel() already rejects.
void Screen_Info::clear_screen_channel(const int& ch, const std::string& attr) {
  std::string key;
  if (get_str_ch_attr_key(ch, attr, key)) clear_key(key);
}

// These are the four attributes the update_ch_ methods write; one added there must be cleared here
// too, or it would outlive a smaller division.
void Screen_Info::clear_ch(int ch) {
  clear_screen_channel(ch, "SelectCam");
  clear_screen_channel(ch, "TotalCam");
  clear_screen_channel(ch, "Loop");
  clear_screen_channel(ch, "Status");
}

// The fallback is returned for a missing key and for a blank value, as both leave value untouched;
// text without digits gives 0.
int Screen_Info::get_global_or(const std::string& name, int fallback) const {
  int value = fallback;
  get_screen_global(name, value);
  return value;
}

int Screen_Info::get_division() const { return get_global_or("Division", 1); }
// This and the getters below return -1 when their key is missing, which is the state the close_
// methods leave.
int Screen_Info::get_fullscreen_ch() const { return get_global_or("FullScreen", -1); }
int Screen_Info::get_speakout_ch() const { return get_global_or("Speaker", -1); }
int Screen_Info::get_ptz_ch() const { return get_global_or("PTZ", -1); }
int Screen_Info::get_dewarp_ch() const { return get_global_or("Dewarp", -1); }
int Screen_Info::get_extendscreen_ch() const { return get_global_or("ExtendScreen", -1); }

// Camera numbers count from 1 here: Stream_Status_Reader subtracts 1 to get the list index. 0 is
// also the answer when nothing is stored.
int Screen_Info::get_ch_select_cam(int ch) const {
  int n = 0;
  get_screen_channel(ch, "SelectCam", n);
  return n;
}

// Looping is the default: a missing or blank entry gives true, and so does any non-zero number.
bool Screen_Info::get_ch_loop(int ch) const {
  int loop = 1;
  if (!get_screen_channel(ch, "Loop", loop)) return true;
  return loop != 0;
}

// Turns the stored word back into its position in SCREEN_CH_STR_STATUS; a missing entry or a word
// not in the table gives SCREEN_CH_STATUS_NONE.
SCREEN_CH_STATUS Screen_Info::get_ch_connect_status(int ch) const {
  std::string word;
  if (!get_screen_channel(ch, "Status", word)) return SCREEN_CH_STATUS_NONE;
  for (int i = 0; i < SCREEN_CH_STATUS_COUNT; ++i)
    if (word == SCREEN_CH_STR_STATUS[i]) return static_cast<SCREEN_CH_STATUS>(i);
  return SCREEN_CH_STATUS_NONE;
}

// set_division() runs first so that a bad count changes no key. Going to 4 clears channels 4 and
// up, so a later larger division does not bring their old entries back.
bool Screen_Info::update_division(int d) {
  if (!set_division(d)) return false;
  update_screen_global("Division", d);
  for (int ch = d; ch < SingleTon_Cam_Status_Info::CHANNEL_COUNT; ++ch) clear_ch(ch);
  return true;
}

void Screen_Info::update_fullscreen(int ch) { update_screen_global("FullScreen", ch); }
void Screen_Info::update_speaker(int ch) { update_screen_global("Speaker", ch); }
void Screen_Info::update_dewarp(int ch) { update_screen_global("Dewarp", ch); }
void Screen_Info::update_ptz(int ch) { update_screen_global("PTZ", ch); }
void Screen_Info::update_extendscreen(int ch) { update_screen_global("ExtendScreen", ch); }
void Screen_Info::close_fullscreen() { clear_screen_global("FullScreen"); }
void Screen_Info::close_speaker() { clear_screen_global("Speaker"); }
void Screen_Info::close_dewarp() { clear_screen_global("Dewarp"); }
void Screen_Info::close_ptz() { clear_screen_global("PTZ"); }
void Screen_Info::close_extendscreen() { clear_screen_global("ExtendScreen"); }

void Screen_Info::update_ch_select_cam(int ch, int n) { update_screen_channel(ch, "SelectCam", n); }

void Screen_Info::update_ch_total_cam(int ch, int n) { update_screen_channel(ch, "TotalCam", n); }

// Repeats the checks of update_screen_channel(), which has no bool form here; the bool setter
// stores 1 or 0.
void Screen_Info::update_ch_loop(int ch, bool loop) {
  std::string key;
  if (is_valid_channel(ch) && get_str_ch_attr_key(ch, "Loop", key))
    set_str_ch_attr_value(key, loop);
}

void Screen_Info::update_ch_connect_status(int ch, const std::string& word) {
  update_screen_channel(ch, "Status", word);
}

void Screen_Info::update_ch_connect_status(int ch, SCREEN_CH_STATUS status) {
  // The check must come before the table lookup, because status is used as the index.
  if (!is_valid_screen_ch_status(status)) return;
  update_screen_channel(ch, "Status", SCREEN_CH_STR_STATUS[status]);
}

// ------------------------------------------------------------- CH_Stream_Info

CH_Stream_Info::CH_Stream_Info(int channel, int stream)
    : channel(channel), stream(stream), str_ch(string_lead_zero(channel)) {}

CH_Stream_Info::~CH_Stream_Info() = default;

std::string CH_Stream_Info::get_ch_stream_file_name() const {
  return get_ch_stream_file_name(channel, stream);
}

// Channel 2, stream 1 gives /tmp/CH02_Stream1_Info.
std::string CH_Stream_Info::get_ch_stream_file_name(int channel, int stream) {
  return "/tmp/CH" + string_lead_zero(channel) + "_Stream" + std::to_string(stream) + "_Info";
}

// These words are what the file holds and what Stream_Status_Writer compares to detect a codec
// change; unlisted ids become NONE.
std::string CH_Stream_Info::codec_text(unsigned codec_id) {
  switch (codec_id) {
    case STATUS_CODEC_H264: return "H264";
    case STATUS_CODEC_H265: return "HEVC";
    case STATUS_CODEC_MJPEG: return "MJPG";
    default: return "NONE";
  }
}

bool CH_Stream_Info::load() {
  bind_file_name(get_ch_stream_file_name());
  return load(file_name);
}

void CH_Stream_Info::save() {
  bind_file_name(get_ch_stream_file_name());
  save(file_name);
}

std::string CH_Stream_Info::attr_key(const std::string& attr) const {
  return cut_key("CH" + str_ch + ".Stream" + std::to_string(stream) + "." + attr);
}

template <>
bool CH_Stream_Info::get_attr<int>(const std::string& attr, int& value) const {
  std::string text;
  if (!get_value(attr_key(attr), text)) return false;
  read_int(text, value);
  return true;
}

template <>
bool CH_Stream_Info::get_attr<std::string>(const std::string& attr, std::string& value) const {
  std::string text;
  if (!get_value(attr_key(attr), text)) return false;
  read_word(text, value);
  return true;
}

template <>
void CH_Stream_Info::update_attr<int>(const std::string& attr, const int& value) {
  set_value(attr_key(attr), int_text(value));
}

template <>
void CH_Stream_Info::update_attr<std::string>(const std::string& attr, const std::string& value) {
  set_value(attr_key(attr), word_text(value));
}

// Matches a literal of four letters such as "H264", which with its ending zero is a char[5]; other
// lengths need their own form.
template <>
void CH_Stream_Info::update_attr<char[5]>(const std::string& attr, const char (&value)[5]) {
  set_value(attr_key(attr), word_text(std::string(value)));
}

void CH_Stream_Info::update_reso(int width, int height, const std::string& codec) {
  update_attr("Reso.Width", width);
  update_attr("Reso.Height", height);
  update_attr("Codec", codec);
}

void CH_Stream_Info::update_reso(int width, int height, unsigned codec_id) {
  update_reso(width, height, codec_text(codec_id));
}

// All three are read before the results are combined, so one missing key does not stop the others
// from being filled in. A false result means at least one is missing.
bool CH_Stream_Info::get_reso(int& width, int& height, std::string& codec) const {
  bool w = get_attr("Reso.Width", width);
  bool h = get_attr("Reso.Height", height);
  bool c = get_attr("Codec", codec);
  return w && h && c;
}

// -------------------------------------------------------------- Cam_List_Info

Cam_List_Info::Cam_List_Info(int ch) : channel(-1), camera_num(0) { set_channel(ch); }

Cam_List_Info::~Cam_List_Info() = default;

std::string Cam_List_Info::get_cam_list_file_name() const { return "/tmp/CH" + str_ch + "_List_Info"; }

std::string Cam_List_Info::get_cam_list_file_name(int channel) {
  return "/tmp/CH" + string_lead_zero(channel) + "_List_Info";
}

bool Cam_List_Info::load() {
  bind_file_name(get_cam_list_file_name());
  return load(file_name);
}

void Cam_List_Info::save() {
  bind_file_name(get_cam_list_file_name());
  save(file_name);
}

// channel and str_ch must change together, as keys and the default file name use str_ch. A
// negative channel is ignored; the constructor starts from -1 so that 0 counts as a change.
void Cam_List_Info::set_channel(int ch) {
  if (ch < 0 || ch == channel) return;
  channel = ch;
  str_ch = string_lead_zero(ch);
}

// Keeps camera_num equal to the size of vec_str_cam, which is what makes vec_str_cam[index] in
// cam_key() valid after is_valid_cam_index().
bool Cam_List_Info::set_camera_num(int n) {
  if (n < 0) return false;
  if (n == static_cast<int>(vec_str_cam.size())) return true;
  camera_num = n;
  vec_str_cam.clear();
  for (int i = 0; i < n; ++i) vec_str_cam.push_back(string_lead_zero(i));
  return true;
}

bool Cam_List_Info::is_valid_cam_index(int index) const { return index >= 0 && index < camera_num; }

// Channel 2, camera 5 with "Protocol" gives CH02.Cam05.Protocol. load() does not set camera_num,
// so an index beyond it is formatted directly and gives the same text.
std::string Cam_List_Info::cam_key(int index, const std::string& attr) const {
  const std::string mm = is_valid_cam_index(index) ? vec_str_cam[index] : string_lead_zero(index);
  return cut_key("CH" + str_ch + ".Cam" + mm + "." + attr);
}

// Reads take any index; the update forms below store nothing unless the index is under camera_num,
// so set_camera_num() has to come first.
template <>
bool Cam_List_Info::get_cam_attr<int>(int index, const std::string& attr, int& value) const {
  std::string text;
  if (!get_value(cam_key(index, attr), text)) return false;
  read_int(text, value);
  return true;
}

template <>
void Cam_List_Info::update_cam_attr<int>(int index, const std::string& attr, const int& value) {
  if (is_valid_cam_index(index)) set_value(cam_key(index, attr), int_text(value));
}

template <>
void Cam_List_Info::update_cam_attr<std::string>(int index, const std::string& attr,
                                                 const std::string& value) {
  if (is_valid_cam_index(index)) set_value(cam_key(index, attr), word_text(value));
}

template <>
void Cam_List_Info::update_cam_attr<bool>(int index, const std::string& attr, const bool& value) {
  if (is_valid_cam_index(index)) set_value(cam_key(index, attr), flag_text(value));
}

template <>
void Cam_List_Info::update_cam_stream_attr<int>(int index, int stream, const std::string& attr,
                                                const int& value) {
  if (is_valid_cam_index(index))
    update_cam_attr(index, "Stream" + std::to_string(stream) + "." + attr, value);
}

template <>
void Cam_List_Info::update_cam_stream_attr<std::string>(int index, int stream,
                                                        const std::string& attr,
                                                        const std::string& value) {
  if (is_valid_cam_index(index))
    update_cam_attr(index, "Stream" + std::to_string(stream) + "." + attr, value);
}

int Cam_List_Info::get_stream_mode(int index) const {
  int mode = -1;
  get_cam_attr(index, "StreamMode", mode);
  return mode;
}

void Cam_List_Info::update_stream_mode(int index, int mode) {
  update_cam_attr(index, "StreamMode", mode);
}

void Cam_List_Info::update_protocol(int index, const std::string& protocol) {
  update_cam_attr(index, "Protocol", protocol);
}

void Cam_List_Info::update_ptz(int index, bool ptz) { update_cam_attr(index, "Support.PTZ", ptz); }

void Cam_List_Info::update_fisheye(int index, bool fisheye) {
  update_cam_attr(index, "Support.FishEye", fisheye);
}

void Cam_List_Info::update_fps(int index, int stream, int fps) {
  update_cam_stream_attr(index, stream, "FPS", fps);
}

void Cam_List_Info::update_reso(int index, int stream, int width, int height,
                                const std::string& codec) {
  if (!is_valid_cam_index(index)) return;
  update_cam_stream_attr(index, stream, "Reso.Width", width);
  update_cam_stream_attr(index, stream, "Reso.Height", height);
  update_cam_stream_attr(index, stream, "Codec", codec);
}

// -------------------------------------------------- SingleTon_Cam_Status_Info

SingleTon_Cam_Status_Info::SingleTon_Cam_Status_Info()
    : screen_info(new Screen_Info(CHANNEL_COUNT)), m_users(0) {
  // The maps are filled once, here. Later code looks entries up without adding or erasing, so
  // finding a pointer needs no lock, while using the object does.
  for (int ch = 0; ch < CHANNEL_COUNT; ++ch)
    for (int k = 0; k < STREAM_COUNT; ++k)
      map_ch_stream_info[std::make_pair(ch, k)] = new CH_Stream_Info(ch, k);
  for (int ch = 0; ch < CHANNEL_COUNT; ++ch) map_cam_list_info[ch] = new Cam_List_Info(ch);
  // These are default mutexes, so a thread that already holds one must not lock it again.
  // m_syncLock guards the status objects and m_userLock the user count.
  pthread_mutex_init(&m_syncLock, nullptr);
  pthread_mutex_init(&m_userLock, nullptr);
}

SingleTon_Cam_Status_Info* SingleTon_Cam_Status_Info::getInstance() {
  // Created once, thread-safe, and never freed: every pointer handed out
  // stays valid until the process ends.
  static SingleTon_Cam_Status_Info* const instance = new SingleTon_Cam_Status_Info();
  return instance;
}

SingleTon_Cam_Status_Info* SingleTon_Cam_Status_Info::acquireInstance() {
  SingleTon_Cam_Status_Info* holder = getInstance();
  pthread_mutex_lock(&holder->m_userLock);
  ++holder->m_users;
  pthread_mutex_unlock(&holder->m_userLock);
  return holder;
}

// Frees nothing: when the last user leaves, the contents are emptied in memory and the files stay.
// m_userLock is taken before m_syncLock, so a thread holding SyncLock() must not call this.
void SingleTon_Cam_Status_Info::destroyInstance() {
  SingleTon_Cam_Status_Info* holder = getInstance();
  pthread_mutex_lock(&holder->m_userLock);
  if (holder->m_users > 0) --holder->m_users;
  if (holder->m_users == 0) {
    pthread_mutex_lock(&holder->m_syncLock);
    holder->reset_objects();
    pthread_mutex_unlock(&holder->m_syncLock);
  }
  pthread_mutex_unlock(&holder->m_userLock);
}

// The division goes back to CHANNEL_COUNT explicitly because clear() drops only keys, and a
// smaller division left behind would block updates for the next user. The caller must hold
// m_syncLock.
void SingleTon_Cam_Status_Info::reset_objects() {
  screen_info->clear();
  screen_info->set_division(CHANNEL_COUNT);
  for (auto& kv : map_ch_stream_info) kv.second->clear();
  for (auto& kv : map_cam_list_info) {
    kv.second->clear();
    kv.second->set_camera_num(0);
  }
}

Screen_Info* SingleTon_Cam_Status_Info::get_Screen_Info() { return getInstance()->screen_info; }

// An unknown channel or stream gives nullptr, which callers must test.
CH_Stream_Info* SingleTon_Cam_Status_Info::get_Ch_Stream(int channel, int stream) {
  auto& map = getInstance()->map_ch_stream_info;
  auto it = map.find(std::make_pair(channel, stream));
  return it == map.end() ? nullptr : it->second;
}

Cam_List_Info* SingleTon_Cam_Status_Info::get_Cam_List(int channel) {
  auto& map = getInstance()->map_cam_list_info;
  auto it = map.find(channel);
  return it == map.end() ? nullptr : it->second;
}

// Drops keys only: division and camera counts stay, and so do the files until save(). The loop
// bounds are those of the constructor, so no lookup here returns nullptr.
void SingleTon_Cam_Status_Info::clear() {
  get_Screen_Info()->clear();
  for (int ch = 0; ch < CHANNEL_COUNT; ++ch) {
    for (int k = 0; k < STREAM_COUNT; ++k) get_Ch_Stream(ch, k)->clear();
    get_Cam_List(ch)->clear();
  }
}

// Objects left empty remove their files, so clear() followed by save() deletes the whole set.
void SingleTon_Cam_Status_Info::save() {
  get_Screen_Info()->save();
  for (int ch = 0; ch < CHANNEL_COUNT; ++ch) {
    for (int k = 0; k < STREAM_COUNT; ++k) get_Ch_Stream(ch, k)->save();
    get_Cam_List(ch)->save();
  }
}

void SingleTon_Cam_Status_Info::clear_all_ch_stream() {
  for (auto& kv : getInstance()->map_ch_stream_info) kv.second->clear();
}

void SingleTon_Cam_Status_Info::save_all_ch_stream() {
  for (auto& kv : getInstance()->map_ch_stream_info) kv.second->save();
}

void SingleTon_Cam_Status_Info::clear_all_cam_list() {
  for (auto& kv : getInstance()->map_cam_list_info) kv.second->clear();
}

void SingleTon_Cam_Status_Info::save_all_cam_list() {
  for (auto& kv : getInstance()->map_cam_list_info) kv.second->save();
}

void SingleTon_Cam_Status_Info::SyncLock() { pthread_mutex_lock(&getInstance()->m_syncLock); }

void SingleTon_Cam_Status_Info::SyncUnLock() { pthread_mutex_unlock(&getInstance()->m_syncLock); }
