// The box's Blowfish as tests check it against a reference (OpenSSL): ECB,
// each 8-byte block as two little-endian 32-bit halves. The test program
// links OpenSSL::Crypto.
#pragma once

#ifndef OPENSSL_SUPPRESS_DEPRECATED
#define OPENSSL_SUPPRESS_DEPRECATED
#endif
#include <openssl/blowfish.h>

#include <string>

namespace testproc {

// data enciphered (enc BF_ENCRYPT) or deciphered (BF_DECRYPT) under key; a
// part block at the end stays zero.
inline std::string BoxBlowfish(const std::string& key, const std::string& data, int enc) {
  BF_KEY k;
  BF_set_key(&k, static_cast<int>(key.size()), reinterpret_cast<const unsigned char*>(key.data()));
  std::string out(data.size(), '\0');
  for (size_t i = 0; i + 8 <= data.size(); i += 8) {
    unsigned char in[8], res[8];
    for (int h = 0; h < 8; h += 4)
      for (int j = 0; j < 4; ++j) in[h + j] = static_cast<unsigned char>(data[i + h + 3 - j]);
    BF_ecb_encrypt(in, res, &k, enc);
    for (int h = 0; h < 8; h += 4)
      for (int j = 0; j < 4; ++j) out[i + h + j] = static_cast<char>(res[h + 3 - j]);
  }
  return out;
}

}  // namespace testproc
