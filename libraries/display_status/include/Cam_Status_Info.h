/*
 * Gives typed access to flat key=value status files through objects that hold the keys in memory.
 * Abstract_INI_FILE supplies the map and the text format; the three classes derived from it add
 * accessors for the screen, one channel's stream and one channel's camera list.
 * SingleTon_Cam_Status_Info keeps the shared objects and the mutex for them. A writer locks,
 * changes an object and saves its whole file; a reader locks, loads and then asks the object,
 * since without a load it sees only what memory last held.
 */
#pragma once
// The status files under /tmp and the process-wide holder over them:
//   /tmp/Screen_Info                 Screen_Info
//   /tmp/CH<nn>_Stream<k>_Info       CH_Stream_Info, channels 0-8, streams 0-1
//   /tmp/CH<nn>_List_Info            Cam_List_Info, channels 0-8

#include <pthread.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "Abstract_INI_FILE.h"

// The values double as indexes into SCREEN_CH_STR_STATUS, so 6 gives "Video_Lost" and 8 gives
// "TooManyUser". A new state goes before SCREEN_CH_STATUS_COUNT with its word at the same position
// in the array; a forgotten last word would leave an empty string there without a compile error.
enum SCREEN_CH_STATUS : int {
  SCREEN_CH_STATUS_NONE = 0,
  SCREEN_CH_STATUS_CONNECTED = 1,
  SCREEN_CH_STATUS_CONNECTING = 2,
  SCREEN_CH_STATUS_DISCONNECT = 3,
  SCREEN_CH_STATUS_CODEC_ERROR = 4,
  SCREEN_CH_STATUS_RESO_ERROR = 5,
  SCREEN_CH_STATUS_VIDEO_LOST = 6,
  SCREEN_CH_STATUS_LOGIN_FAILED = 7,
  SCREEN_CH_STATUS_TOO_MANY_USER = 8,
  SCREEN_CH_STATUS_COUNT = 9
};

// Status words indexed by SCREEN_CH_STATUS; each unit using it holds its own copy.
static const std::string SCREEN_CH_STR_STATUS[SCREEN_CH_STATUS_COUNT] = {
    "NONE",       "Connected",   "Connecting",   "Disconnect",  "Codec_Error",
    "Reso_Error", "Video_Lost",  "Login_Failed", "TooManyUser"};

// Takes a plain int so that a number can be checked before it is cast or used as an index: 0
// (NONE) and 8 pass, -1 and 9 do not.
inline bool is_valid_screen_ch_status(int status) {
  return status >= 0 && status < SCREEN_CH_STATUS_COUNT;
}

// Frame codec identifiers as the stream files name them.
enum {
  // The enum has no name, so these act as plain constants and convert to the unsigned codec_id
  // that codec_text() and CH_Stream_Info::update_reso() take.
  STATUS_CODEC_OTHER = 0xAF0001,
  STATUS_CODEC_H264 = 0xAF0002,
  STATUS_CODEC_MJPEG = 0xAF0003,
  STATUS_CODEC_H265 = 0xAF0004
};

class Screen_Info : public Abstract_INI_FILE {
 public:
  static const std::string STR_PREFIX;  // "Screen"
  static const std::string FILE_NAME;   // "/tmp/Screen_Info"

  explicit Screen_Info(int division);
  ~Screen_Info() override;

  using Abstract_INI_FILE::load;
  using Abstract_INI_FILE::save;
  // An override of load() or save() alone would hide the base overloads that take a path; the
  // using lines above keep both forms callable on this type. Only the forms without a path are
  // overridden here, so load(path) and save(path) still run the base's code.
  bool load() override;
  void save() override;

  bool is_valid_channel(int ch) const;
  bool set_division(int d);
  bool get_str_ch_attr_key(int ch, const std::string& attr, std::string& key) const;

  template <typename T>
  bool get_screen_global(const std::string& name, T& value) const;
  template <typename T>
  bool get_screen_channel(const int& ch, const std::string& attr, T& value) const;
  template <typename T>
  void update_screen_global(const std::string& name, const T& value);
  template <typename T>
  void update_screen_channel(const int& ch, const std::string& attr, const T& value);
  template <typename T>
  void set_str_ch_attr_value(const std::string& key, const T& value);

  void clear_screen_global(const std::string& name);
  void clear_screen_channel(const int& ch, const std::string& attr);
  void clear_ch(int ch);

  int get_division() const;
  int get_fullscreen_ch() const;
  int get_speakout_ch() const;
  int get_ptz_ch() const;
  int get_dewarp_ch() const;
  int get_extendscreen_ch() const;
  int get_ch_select_cam(int ch) const;
  bool get_ch_loop(int ch) const;
  SCREEN_CH_STATUS get_ch_connect_status(int ch) const;

  bool update_division(int d);
  void update_fullscreen(int ch);
  void update_speaker(int ch);
  void update_dewarp(int ch);
  void update_ptz(int ch);
  void update_extendscreen(int ch);
  void close_fullscreen();
  void close_speaker();
  void close_dewarp();
  void close_ptz();
  void close_extendscreen();
  void update_ch_select_cam(int ch, int n);
  void update_ch_total_cam(int ch, int n);
  void update_ch_loop(int ch, bool loop);
  void update_ch_connect_status(int ch, const std::string& word);
  // A value outside the nine is ignored.
  void update_ch_connect_status(int ch, SCREEN_CH_STATUS status);

 private:
  int get_global_or(const std::string& name, int fallback) const;

  int division;
  std::vector<std::string> vec_str_ch;  // "00" to "08"
};

// Explicit specialisations must be declared before any use that would instantiate the template, so
// they stand here, where each including unit sees them. The member templates have no body in this
// header: for another type, a call compiles but needs a definition from elsewhere to link.
template <> bool Screen_Info::get_screen_global<int>(const std::string&, int&) const;
template <> bool Screen_Info::get_screen_channel<int>(const int&, const std::string&, int&) const;
template <> bool Screen_Info::get_screen_channel<std::string>(const int&, const std::string&,
                                                              std::string&) const;
template <> void Screen_Info::update_screen_global<int>(const std::string&, const int&);
template <> void Screen_Info::update_screen_channel<int>(const int&, const std::string&, const int&);
template <> void Screen_Info::update_screen_channel<std::string>(const int&, const std::string&,
                                                                 const std::string&);
template <> void Screen_Info::set_str_ch_attr_value<int>(const std::string&, const int&);
template <> void Screen_Info::set_str_ch_attr_value<bool>(const std::string&, const bool&);
template <> void Screen_Info::set_str_ch_attr_value<std::string>(const std::string&,
                                                                 const std::string&);

class CH_Stream_Info : public Abstract_INI_FILE {
 public:
  CH_Stream_Info(int channel, int stream);
  ~CH_Stream_Info() override;

  using Abstract_INI_FILE::load;
  using Abstract_INI_FILE::save;
  bool load() override;
  void save() override;

  std::string get_ch_stream_file_name() const;
  static std::string get_ch_stream_file_name(int channel, int stream);
  static std::string codec_text(unsigned codec_id);

  template <typename T>
  bool get_attr(const std::string& attr, T& value) const;
  template <typename T>
  void update_attr(const std::string& attr, const T& value);

  void update_reso(int width, int height, const std::string& codec);
  void update_reso(int width, int height, unsigned codec_id);
  bool get_reso(int& width, int& height, std::string& codec) const;

 private:
  std::string attr_key(const std::string& attr) const;

  int channel;
  int stream;
  std::string str_ch;
};

template <> bool CH_Stream_Info::get_attr<int>(const std::string&, int&) const;
template <> bool CH_Stream_Info::get_attr<std::string>(const std::string&, std::string&) const;
template <> void CH_Stream_Info::update_attr<int>(const std::string&, const int&);
template <> void CH_Stream_Info::update_attr<std::string>(const std::string&, const std::string&);
// Serves string literals of four characters: with "H264", T is deduced as char[5], the fifth
// element being the terminating zero, and not as std::string. A literal of another length, such as
// "MJPEG", deduces char[6] and does not match this one, so wrap it in std::string.
template <> void CH_Stream_Info::update_attr<char[5]>(const std::string&, const char (&)[5]);

class Cam_List_Info : public Abstract_INI_FILE {
 public:
  explicit Cam_List_Info(int channel);
  ~Cam_List_Info() override;

  using Abstract_INI_FILE::load;
  using Abstract_INI_FILE::save;
  bool load() override;
  void save() override;

  std::string get_cam_list_file_name() const;
  static std::string get_cam_list_file_name(int channel);

  void set_channel(int ch);
  bool set_camera_num(int n);
  bool is_valid_cam_index(int index) const;

  template <typename T>
  bool get_cam_attr(int index, const std::string& attr, T& value) const;
  template <typename T>
  void update_cam_attr(int index, const std::string& attr, const T& value);
  template <typename T>
  void update_cam_stream_attr(int index, int stream, const std::string& attr, const T& value);

  int get_stream_mode(int index) const;
  void update_stream_mode(int index, int mode);
  void update_protocol(int index, const std::string& protocol);
  void update_ptz(int index, bool ptz);
  void update_fisheye(int index, bool fisheye);
  void update_fps(int index, int stream, int fps);
  void update_reso(int index, int stream, int width, int height, const std::string& codec);

 private:
  std::string cam_key(int index, const std::string& attr) const;

  int channel;
  int camera_num;
  std::string str_ch;
  std::vector<std::string> vec_str_cam;
};

// T is deduced as the argument's exact type, with no conversion between these versions:
// update_cam_attr() with true picks the bool one and with 2 the int one. A variable's type
// therefore decides which specialisation handles the value.
template <> bool Cam_List_Info::get_cam_attr<int>(int, const std::string&, int&) const;
template <> void Cam_List_Info::update_cam_attr<int>(int, const std::string&, const int&);
template <> void Cam_List_Info::update_cam_attr<std::string>(int, const std::string&,
                                                            const std::string&);
template <> void Cam_List_Info::update_cam_attr<bool>(int, const std::string&, const bool&);
template <> void Cam_List_Info::update_cam_stream_attr<int>(int, int, const std::string&,
                                                           const int&);
template <> void Cam_List_Info::update_cam_stream_attr<std::string>(int, int, const std::string&,
                                                                   const std::string&);

// The status holder of a process. Its objects and its mutex are created once
// and never freed, so a pointer taken from it stays valid for the life of the
// process; writers and readers register as users, and when the last one goes
// every status object is set back to its fresh state.
class SingleTon_Cam_Status_Info {
 public:
  static SingleTon_Cam_Status_Info* getInstance();
  // Registers one user of the holder (writers and readers).
  static SingleTon_Cam_Status_Info* acquireInstance();
  // Drops one user; when none is left, every status object is emptied and
  // set back to its fresh state (files untouched).
  static void destroyInstance();

  static Screen_Info* get_Screen_Info();
  static CH_Stream_Info* get_Ch_Stream(int channel, int stream);  // null outside 0-8 / 0-1
  static Cam_List_Info* get_Cam_List(int channel);                // null outside 0-8

  static void clear();
  static void save();
  static void clear_all_ch_stream();
  static void save_all_ch_stream();
  static void clear_all_cam_list();
  static void save_all_cam_list();

  // The caller pairs the two calls itself. Nothing in this interface releases the mutex at the end
  // of a scope, so every way out between them, early returns included, needs its own SyncUnLock().
  static void SyncLock();
  static void SyncUnLock();

  static constexpr int CHANNEL_COUNT = 9;
  static constexpr int STREAM_COUNT = 2;

 private:
  SingleTon_Cam_Status_Info();
  // With the destructor deleted, the holder can be neither a local nor a static variable and
  // cannot be passed to delete. It has to be made with new, so it is not torn down at process exit
  // while other threads or static destructors may still use its pointers.
  ~SingleTon_Cam_Status_Info() = delete;
  SingleTon_Cam_Status_Info(const SingleTon_Cam_Status_Info&) = delete;
  SingleTon_Cam_Status_Info& operator=(const SingleTon_Cam_Status_Info&) = delete;

  void reset_objects();

  Screen_Info* screen_info;
  // Keyed by (channel, stream) and ordered by channel first, so a walk goes (0,0), (0,1), (1,0)
  // and so on, 18 entries for 9 channels of 2 streams. Look keys up with find(): operator[] would
  // insert a null pointer for an absent pair, which later walks would meet.
  std::map<std::pair<int, int>, CH_Stream_Info*> map_ch_stream_info;
  std::map<int, Cam_List_Info*> map_cam_list_info;
  // Belongs to this process's holder, so it orders the threads of one process; it does not hold
  // off another process that opens the same files.
  pthread_mutex_t m_syncLock;
  pthread_mutex_t m_userLock;  // guards m_users and the reset of the objects
  int m_users;
};
