/*
 * Encrypts and decrypts buffers and strings with the Blowfish cipher of libbfcrypt. Every call
 * builds its own keyed CipherBlock and destroys it on return, so no key state is shared between
 * calls. The std::string functions size their own output, while the pointer functions write into
 * memory the caller provides.
 */
#include "BlowfishUtil.h"

#include <cstdlib>
#include <vector>

#include "bfcrypt.h"
#include "calvorn_log.h"

namespace {

// One cipher block of libbfcrypt for one call, keyed on construction.
class CipherBlock {
 public:
  // The block comes from malloc with its members unset, so CBlowFish_Constructor has to run before
  // Initialize is called through it. When malloc fails b_ stays null, Encode returns 0 and Decode
  // leaves the output untouched.
  CipherBlock(const char* key, unsigned key_length)
      : b_(static_cast<CBLOWFISH_BLOCK*>(std::malloc(sizeof(CBLOWFISH_BLOCK)))) {
    if (!b_) return;
    b_->Constructor = CBlowFish_Constructor;
    b_->Destructor = CBlowFish_Destructor;
    CBlowFish_Constructor(b_);
    b_->Initialize(b_, key, key_length);
  }
  ~CipherBlock() {
    if (!b_) return;
    b_->Destructor(b_);
    std::free(b_);
  }
  // The block is owned by one object; a copy would destroy and free it twice.
  CipherBlock(const CipherBlock&) = delete;
  CipherBlock& operator=(const CipherBlock&) = delete;

  unsigned Encode(const unsigned char* in, unsigned char* out, unsigned length) {
    return b_ ? b_->Encode(b_, in, out, length) : 0;
  }
  void Decode(const unsigned char* in, unsigned char* out, unsigned length) {
    if (b_) b_->Decode(b_, in, out, length);
  }

 private:
  CBLOWFISH_BLOCK* b_;
};

const unsigned char* Bytes(const std::string& s) {
  return reinterpret_cast<const unsigned char*>(s.data());
}

}  // namespace

std::string BlowfishEncrypt(const std::string& data, const std::string& key) {
  unsigned n = static_cast<unsigned>(data.size());
  std::vector<unsigned char> out(GetOutputLength(n));
  if (out.empty()) return std::string();
  CipherBlock cipher(key.data(), static_cast<unsigned>(key.size()));
  // The result is cut to the count Encode reports, so a failed allocation gives an empty string.
  unsigned len = cipher.Encode(Bytes(data), out.data(), n);
  return std::string(reinterpret_cast<const char*>(out.data()), len);
}

std::string BlowfishDecrypt(const std::string& data, const std::string& key) {
  if (data.size() % 8 != 0) {
    calvorn::LogError("Blowfish: %zu bytes of ciphertext are not whole 8-byte blocks; ignored",
                      data.size());
    return std::string();
  }
  if (data.empty()) return std::string();
  // Zero-filled, so that if Decode writes nothing the scan below ends at once and the result is
  // empty.
  std::vector<unsigned char> out(data.size(), 0);
  CipherBlock cipher(key.data(), static_cast<unsigned>(key.size()));
  cipher.Decode(Bytes(data), out.data(), static_cast<unsigned>(data.size()));
  // The plain text ends at the first zero byte, so this function suits text and not binary data.
  size_t end = 0;
  while (end < out.size() && out[end] != 0) ++end;
  return std::string(reinterpret_cast<const char*>(out.data()), end);
}

void blowfish_encode(const unsigned char* input, unsigned input_length, const char* key,
                     unsigned key_length, unsigned char* output, int& output_length) {
  CipherBlock cipher(key, key_length);
  output_length = static_cast<int>(cipher.Encode(input, output, input_length));
}

void blowfish_decode(const unsigned char* input, const char* key, unsigned key_length,
                     unsigned char* output, int length) {
  // A negative length would turn into a huge unsigned count in the cast below.
  if (length <= 0) return;
  CipherBlock cipher(key, key_length);
  cipher.Decode(input, output, static_cast<unsigned>(length));
}

// length is the number of input bytes given to the cipher; no terminator is added here, and output
// is returned whatever Encode reports.
char* str_crypt(char* output, unsigned length, const char* input, const char* key,
                unsigned key_length) {
  CipherBlock cipher(key, key_length);
  cipher.Encode(reinterpret_cast<const unsigned char*>(input),
                reinterpret_cast<unsigned char*>(output), length);
  return output;
}

char* str_decrypt(char* output, unsigned length, const char* input, const char* key,
                  unsigned key_length) {
  CipherBlock cipher(key, key_length);
  cipher.Decode(reinterpret_cast<const unsigned char*>(input),
                reinterpret_cast<unsigned char*>(output), length);
  return output;
}
