/*
 * Grades password strength and makes random alphanumeric keys from the kernel's random source.
 */
#include "PasswordUtil.h"

#include <cctype>
#include <cerrno>
#include <sys/random.h>

#include "calvorn_log.h"

// Returns 0 for under 6 characters or fewer than three character classes, 2 for at least 9
// characters with a special one, otherwise 1. "Abc123" gives 1 and "Abc123!xy" gives 2.
int get_pwd_level(const std::string& password) {
  if (password.size() <= 5) return 0;
  bool upper = false, lower = false, digit = false, special = false;
  for (char ch : password) {
    unsigned char c = static_cast<unsigned char>(ch);
    if (std::isupper(c)) {
      upper = true;
    } else if (std::islower(c)) {
      lower = true;
    } else if (c >= '0' && c <= '9') {
      digit = true;
    }
    if (c == ' ' || (c >= 0x21 && c <= 0x2F) || (c >= 0x3A && c <= 0x40) ||
        (c >= 0x5B && c <= 0x60) || (c >= 0x7B && c <= 0x7E)) {
      special = true;
    }
  }
  int classes = upper + lower + digit + special;
  if (classes < 3) return 0;
  return (password.size() >= 9 && special) ? 2 : 1;
}

void create_encrypt_key(std::string& key, int n) {
  static const char kAlphabet[] =
      "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
  key.clear();
  if (n <= 0) return;
  // Bytes of 248 and above are dropped so that every character is equally likely.
  unsigned char buf[64];
  while (static_cast<int>(key.size()) < n) {
    // A call may return fewer bytes than asked, and some are dropped, so the outer loop draws
    // until n characters stand.
    ssize_t got = ::getrandom(buf, sizeof buf, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      calvorn::LogError("getrandom failed (errno %d); no key made", errno);
      // Clearing leaves an empty key on failure, not a short one.
      key.clear();
      return;
    }
    for (ssize_t i = 0; i < got && static_cast<int>(key.size()) < n; ++i) {
      // 248 is 4 * 62, so each remainder comes from exactly four byte values.
      if (buf[i] < 248) key.push_back(kAlphabet[buf[i] % 62]);
    }
  }
}
