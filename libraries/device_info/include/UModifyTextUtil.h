#pragma once
// Text helpers of the configuration files.

#include <string>
#include <vector>

class UModifyTextUtil {
 public:
  virtual ~UModifyTextUtil();

  // Without leading and trailing blank, \f, \n, \t, \r and \v.
  static std::string trim(std::string text);
  // Splits at the first "=" (see the source for lines without one).
  static void getkeyvalue(std::string& line, std::string& key, std::string& value);
  static char* mystrtok(char* text, const char* delims, char** state);
  static void convertFromInt(std::string& out, int value);
  // The decimal number at the start of the text; 0 when there is none.
  static void convertFromString(int& out, const std::string& text);
  // Tokens between runs of delimiters (no empty tokens); at most 8191
  // characters of the text are looked at.
  static std::vector<std::string> split(std::string text, const char* delims, int& count);
  static std::vector<int> splitToInt(std::string text, const char* delims, int& count);
};
