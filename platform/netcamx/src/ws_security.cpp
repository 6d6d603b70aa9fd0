#include "ws_security.h"

#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include <ctime>
#include <vector>

namespace netcamx {

std::string Base64(const unsigned char* data, size_t length) {
  std::vector<unsigned char> out(4 * ((length + 2) / 3) + 1);
  const int n = EVP_EncodeBlock(out.data(), data, int(length));
  return std::string(reinterpret_cast<const char*>(out.data()), size_t(n));
}

std::string PasswordDigest(const std::string& nonce_bytes, const std::string& created,
                           const std::string& password) {
  const std::string joined = nonce_bytes + created + password;
  unsigned char sha[SHA_DIGEST_LENGTH];
  SHA1(reinterpret_cast<const unsigned char*>(joined.data()), joined.size(), sha);
  return Base64(sha, sizeof sha);
}

UsernameToken MakeToken(const std::string& user, const std::string& password, long offset_s) {
  unsigned char nonce[16];
  if (RAND_bytes(nonce, sizeof nonce) != 1) {
    // Never a fixed nonce: fall back on the clock and address bits.
    const uint64_t seed = uint64_t(std::time(nullptr)) ^ uint64_t(uintptr_t(&nonce));
    for (size_t i = 0; i < sizeof nonce; ++i) nonce[i] = uint8_t(seed >> (8 * (i % 8))) ^ uint8_t(i * 131);
  }
  const time_t now = std::time(nullptr) + offset_s;
  struct tm utc;
  gmtime_r(&now, &utc);
  char created[32];
  std::strftime(created, sizeof created, "%Y-%m-%dT%H:%M:%SZ", &utc);
  UsernameToken token;
  token.user = user;
  token.created = created;
  token.nonce = Base64(nonce, sizeof nonce);
  token.digest = PasswordDigest(std::string(reinterpret_cast<char*>(nonce), sizeof nonce),
                                created, password);
  return token;
}

}  // namespace netcamx
