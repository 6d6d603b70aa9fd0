#pragma once
// Flat key=value files: the status files under /tmp and wnd_ctrl.ini.
//
// A file is a sequence of whitespace-separated tokens, each "key=value" (a
// token without "=" is a key with an empty value; the last of equal keys
// wins). It is written as one "key=value\n" line per key in byte order of the
// keys; a set without keys deletes its file.

#include <map>
#include <string>

class Abstract_INI_FILE {
 public:
  typedef std::map<std::string, std::string> Key_Map;

  Abstract_INI_FILE();
  virtual ~Abstract_INI_FILE();

  virtual bool load();
  virtual bool load(const std::string& path);
  virtual void save();
  virtual void save(const std::string& path);
  virtual void reset();
  virtual void clear();
  virtual void print();

  std::string get_file_name() const;
  bool get_value(const std::string& key, std::string& value) const;
  void set_value(const std::string& key, const std::string& value);
  void clear_key(const std::string& key);
  void reset_key(const std::string& key);

  // The text format, both ways.
  static void parse_text(const std::string& text, Key_Map& map);
  static std::string format_text(const Key_Map& map);

  // Value texts.
  static std::string int_text(int value);
  static std::string flag_text(bool value);
  static std::string word_text(const std::string& text);  // first whitespace-free word
  // Integer read: leading blanks, sign, digits up to the first other
  // character; no number reads 0; out of range reads the nearest limit; an
  // empty (or blank) text leaves value untouched.
  static void read_int(const std::string& text, int& value);
  // Text read: the first whitespace-free word; a blank text leaves value untouched.
  static void read_word(const std::string& text, std::string& value);
  // A composed key, cut at its first whitespace character.
  static std::string cut_key(const std::string& key);

 protected:
  // Binds the file name once; it never changes afterwards.
  void bind_file_name(const std::string& path);

  std::string file_name;
  Key_Map key_map;
};

// text padded on the left with "0" to width characters.
std::string string_lead_zero(const std::string& text, unsigned width);
// The two-digit text of a number ("00", "08", "10", "100", "-1").
std::string string_lead_zero(int number);
