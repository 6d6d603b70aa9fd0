// Character-set conversions through iconv. "Ansi" is the locale's character
// set (nl_langinfo(CODESET) at each call), "Unicode" UTF-32 in a wstring,
// "Unicode16" UTF-16 code units. A failed conversion gives an empty string.
#pragma once

#include "KorOS/KorOSConfig.h"

#include <cstdint>
#include <string>

#if KOR_OS_HAS_CONVERSIONS
// Converts in_len bytes of in into out; out_room is the room in out and is
// lowered by what was written. Prints "iconv err1/err2 errid:<errno>" and
// returns false on failure.
bool Iconvert(char* in, unsigned in_len, char* out, unsigned& out_room, const char* from, const char* to);

namespace KorOS {

typedef std::basic_string<uint16_t> Unicode16String;

std::wstring Ansi2Unicode(std::string in);
std::string Unicode2Ansi(std::wstring in);
std::string Unicode2UTF8(std::wstring in);
std::wstring UTF82Unicode(std::string in);
std::string Ansi2UTF8(std::string in);
std::string UTF82Ansi(std::string in);
Unicode16String Unicode2Unicode16(std::wstring in);
Unicode16String Ansi2Unicode16(std::string in);
std::wstring Unicode16toUnicode(Unicode16String in);
std::string Unicode16toAnsi(Unicode16String in);

}  // namespace KorOS
#endif
