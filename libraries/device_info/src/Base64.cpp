/*
 * Converts between raw bytes and Base64 text, in the standard alphabet and in the URL form that
 * uses '-' and '_' and drops the padding. The extern "C" functions work on buffers the caller has
 * sized with the matching _len function. The std::string functions wrap them and size the buffers
 * themselves. Decoding and checking both rest on one lookup table built from the alphabet, and the
 * URL functions translate the text and then reuse the standard ones.
 */
#include "Base64.h"

#include <vector>

namespace {

const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// 0-63 for alphabet characters, 64 for every other byte.
struct DecodeTable {
  unsigned char v[256];
  // Every slot starts at 64, one above the largest real value, so a single comparison with 64
  // tells members from other bytes.
  DecodeTable() {
    for (auto& x : v) x = 64;
    for (int i = 0; i < 64; ++i) v[static_cast<unsigned char>(kAlphabet[i])] = static_cast<unsigned char>(i);
  }
};
const DecodeTable kDecode;

// The cast keeps bytes of 0x80 and above from becoming negative indexes where char is signed.
bool InAlphabet(char c) {
  return kDecode.v[static_cast<unsigned char>(c)] < 64;
}

// NUL is outside the alphabet, so the run ends at the terminator at the latest; the text must have
// one.
int LeadingRun(const char* text) {
  int m = 0;
  while (InAlphabet(text[m])) ++m;
  return m;
}

}  // namespace

// Each started group of three bytes takes four characters, plus one for the NUL: 4 bytes need (4 +
// 2) / 3 * 4 + 1 = 9.
extern "C" int Base64encode_len(int n) {
  return (n + 2) / 3 * 4 + 1;
}

extern "C" int Base64encode(char* output, const char* input, int n) {
  const auto* in = reinterpret_cast<const unsigned char*>(input);
  char* p = output;
  int i = 0;
  for (; i + 2 < n; i += 3) {
    *p++ = kAlphabet[in[i] >> 2];
    *p++ = kAlphabet[((in[i] & 0x03) << 4) | (in[i + 1] >> 4)];
    *p++ = kAlphabet[((in[i + 1] & 0x0F) << 2) | (in[i + 2] >> 6)];
    *p++ = kAlphabet[in[i + 2] & 0x3F];
  }
  // One or two bytes are left. The single byte 'M' (0x4D) gives indexes 19 and 16, so "TQ==".
  if (i < n) {
    *p++ = kAlphabet[in[i] >> 2];
    if (i + 1 == n) {
      *p++ = kAlphabet[(in[i] & 0x03) << 4];
      *p++ = '=';
    } else {
      *p++ = kAlphabet[((in[i] & 0x03) << 4) | (in[i + 1] >> 4)];
      *p++ = kAlphabet[(in[i + 1] & 0x0F) << 2];
    }
    *p++ = '=';
  }
  *p++ = '\0';
  // The count includes the NUL, which is why EncodeBase64 takes one off.
  return static_cast<int>(p - output);
}

// An upper bound with room for the NUL: a run of 6 characters reserves 7 bytes, while Base64decode
// writes 4 and the NUL.
extern "C" int Base64decode_len(const char* text) {
  int m = LeadingRun(text);
  return (m + 3) / 4 * 3 + 1;
}

extern "C" int Base64decode(char* output, const char* text) {
  int m = LeadingRun(text);
  const auto* in = reinterpret_cast<const unsigned char*>(text);
  auto* out = reinterpret_cast<unsigned char*>(output);
  int n = 0, i = 0;
  for (; i + 3 < m; i += 4) {
    unsigned v = kDecode.v[in[i]] << 18 | kDecode.v[in[i + 1]] << 12 | kDecode.v[in[i + 2]] << 6 |
                 kDecode.v[in[i + 3]];
    out[n++] = static_cast<unsigned char>(v >> 16);
    out[n++] = static_cast<unsigned char>(v >> 8);
    out[n++] = static_cast<unsigned char>(v);
  }
  // Two leftover characters hold one byte and three hold two; a single one carries only 6 bits and
  // is dropped.
  int rest = m - i;
  if (rest >= 2) {
    unsigned v = kDecode.v[in[i]] << 18 | kDecode.v[in[i + 1]] << 12;
    if (rest == 3) v |= kDecode.v[in[i + 2]] << 6;
    out[n++] = static_cast<unsigned char>(v >> 16);
    if (rest == 3) out[n++] = static_cast<unsigned char>(v >> 8);
  }
  out[n] = '\0';
  return n;
}

std::string EncodeBase64(const std::string& data) {
  std::vector<char> buf(static_cast<size_t>(Base64encode_len(static_cast<int>(data.size()))));
  int n = Base64encode(buf.data(), data.data(), static_cast<int>(data.size()));
  return std::string(buf.data(), static_cast<size_t>(n - 1));
}

std::string DecodeBase64(const std::string& text) {
  // The decoder stops at the first character outside the alphabet, NUL too.
  std::vector<char> buf(static_cast<size_t>(Base64decode_len(text.c_str())));
  int n = Base64decode(buf.data(), text.c_str());
  return std::string(buf.data(), static_cast<size_t>(n));
}

std::string EncodeBase64Url(const std::string& data) {
  std::string text = EncodeBase64(data);
  for (char& c : text) {
    if (c == '/') c = '_';
    else if (c == '+') c = '-';
  }
  while (!text.empty() && text.back() == '=') text.pop_back();
  return text;
}

namespace {

// Padding back to a multiple of four lets isBase64 apply its length test: "QQ" becomes "QQ==".
std::string FromUrlAlphabet(const std::string& text) {
  std::string t = text;
  for (char& c : t) {
    if (c == '-') c = '+';
    else if (c == '_') c = '/';
  }
  while (t.size() % 4 != 0) t.push_back('=');
  return t;
}

}  // namespace

std::string DecodeBase64Url(const std::string& text) {
  return DecodeBase64(FromUrlAlphabet(text));
}

bool isBase64(const std::string& text) {
  // ^([A-Za-z0-9+/]{4})*([A-Za-z0-9+/]{3}=|[A-Za-z0-9+/]{2}==)?$
  size_t n = text.size();
  if (n % 4 != 0) return false;
  if (n == 0) return true;
  // Stops before the last group, the one place where '=' may stand.
  for (size_t i = 0; i + 4 < n; ++i) {
    if (!InAlphabet(text[i])) return false;
  }
  const char* last = text.data() + n - 4;
  if (!InAlphabet(last[0]) || !InAlphabet(last[1])) return false;
  if (InAlphabet(last[2])) return InAlphabet(last[3]) || last[3] == '=';
  return last[2] == '=' && last[3] == '=';
}

// '+' and '/' pass through the translation unchanged, so standard Base64 text is accepted too.
bool isBase64Url(const std::string& text) {
  return isBase64(FromUrlAlphabet(text));
}
