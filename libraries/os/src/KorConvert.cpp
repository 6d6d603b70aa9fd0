/*
 * Converts text between the locale's character set, UTF-8, UTF-16 and UTF-32 through iconv. The
 * public functions pick the two character sets and the buffer size, Convert owns the buffer and
 * trims the result, and Iconvert opens and closes a descriptor for a single call. No state is kept
 * between calls.
 */
#include "KorOS/KorConvert.h"

#include <cerrno>
#include <cstdio>
#include <iconv.h>
#include <langinfo.h>
#include <vector>

static_assert(sizeof(wchar_t) == 4, "Unicode text is UTF-32 in a wstring");

bool Iconvert(char* in, unsigned in_len, char* out, unsigned& out_room, const char* from, const char* to) {
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        printf("iconv err1 errid:%d", errno);
        return false;
    }
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    size_t in_left = in_len;
    size_t out_left = out_room;
    const size_t rc = iconv(cd, &in, &in_left, &out, &out_left);
    // Saved at once, because the printf and iconv_close that follow may change errno.
    const int err = errno;
    // Updated on failure too, as iconv may have written part of the text before it stopped.
    out_room = static_cast<unsigned>(out_left);
    if (rc == static_cast<size_t>(-1)) {
        printf("iconv err2 errid:%d", err);
        iconv_close(cd);
        return false;
    }
    iconv_close(cd);
    return true;
}

namespace KorOS {

namespace {

const char kUtf8[] = "UTF-8";
const char kUtf16[] = "UTF-16";
const char kUtf32[] = "UTF-32";

// Follows the program's setlocale; until that is called the C locale applies.
const char* Codeset() { return nl_langinfo(CODESET); }

// Converts n units of in into a zero-filled buffer of room_bytes and returns
// the units written up to the first zero unit; empty when iconv fails.
template <typename Out, typename In>
std::basic_string<Out> Convert(std::basic_string<In>& in, const char* from, const char* to, size_t room_bytes) {
    std::vector<Out> buffer(room_bytes / sizeof(Out), Out());
    unsigned room = static_cast<unsigned>(buffer.size() * sizeof(Out));
    const unsigned total = room;
    if (!Iconvert(reinterpret_cast<char*>(&in[0]), static_cast<unsigned>(in.size() * sizeof(In)),
                  reinterpret_cast<char*>(buffer.data()), room, from, to)) {
        return std::basic_string<Out>();
    }
    // Iconvert lowers room to what is left, so 60 bytes of room with 40 left means 20 written, or
    // 5 units of 4 bytes.
    const size_t written = (total - room) / sizeof(Out);
    size_t len = 0;
    // A zero character inside the text ends the result there, even if more was converted.
    while (len < written && buffer[len] != Out()) {
        ++len;
    }
    return std::basic_string<Out>(buffer.data(), len);
}

}  // namespace

std::wstring Ansi2Unicode(std::string in) {
    return Convert<wchar_t>(in, Codeset(), kUtf32, (in.size() + 10) * 4);
}

std::string Unicode2Ansi(std::wstring in) {
    // Two bytes a character plus 20 spare: 5 characters get 30 bytes. Text that needs more makes
    // iconv fail, and the result is empty.
    return Convert<char>(in, kUtf32, Codeset(), (in.size() + 10) * 2);
}

std::string Unicode2UTF8(std::wstring in) {
    // UTF-8 takes at most 4 bytes a character, so this room is enough for any length.
    return Convert<char>(in, kUtf32, kUtf8, (in.size() + 10) * 4);
}

std::wstring UTF82Unicode(std::string in) {
    return Convert<wchar_t>(in, kUtf8, kUtf32, (in.size() + 10) * 4);
}

std::string Ansi2UTF8(std::string in) {
    return Convert<char>(in, Codeset(), kUtf8, (in.size() + 10) * 4);
}

std::string UTF82Ansi(std::string in) {
    return Convert<char>(in, kUtf8, Codeset(), (in.size() + 10) * 2);
}

Unicode16String Unicode2Unicode16(std::wstring in) {
    return Convert<uint16_t>(in, kUtf32, kUtf16, (in.size() + 10) * 2);
}

Unicode16String Ansi2Unicode16(std::string in) { return Unicode2Unicode16(Ansi2Unicode(in)); }

std::wstring Unicode16toUnicode(Unicode16String in) {
    return Convert<wchar_t>(in, kUtf16, kUtf32, (in.size() + 10) * 4);
}

std::string Unicode16toAnsi(Unicode16String in) { return Unicode2Ansi(Unicode16toUnicode(in)); }

}  // namespace KorOS
