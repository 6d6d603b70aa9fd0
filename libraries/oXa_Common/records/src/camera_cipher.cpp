/*
 * Enciphers and deciphers one fixed-length credential field with libbfcrypt. Each call builds its
 * own keyed block, which is freed on return, so calls share no block.
 */
#include "oxa/records/camera_cipher.h"

#include <cstdlib>

#include "bfcrypt.h"

namespace {

// One libbfcrypt block for one call, keyed on construction.
class KeyedBlock {
 public:
  explicit KeyedBlock(const uint8_t (&key)[kCameraKeyLength])
      : b_(static_cast<CBLOWFISH_BLOCK*>(std::calloc(1, sizeof(CBLOWFISH_BLOCK)))) {
    // After a failed allocation get() returns null, which both functions below report as false.
    if (b_ == nullptr) return;
    // The zeroed block has no function pointers yet, so Constructor is set by hand; Initialize can
    // be called only once it has run.
    b_->Constructor = CBlowFish_Constructor;
    b_->Destructor = CBlowFish_Destructor;
    b_->Constructor(b_);
    b_->Initialize(b_, reinterpret_cast<const char*>(key), kCameraKeyLength);
  }
  ~KeyedBlock() {
    if (b_ == nullptr) return;
    b_->Destructor(b_);
    std::free(b_);
  }
  // A copy would free the same block twice.
  KeyedBlock(const KeyedBlock&) = delete;
  KeyedBlock& operator=(const KeyedBlock&) = delete;

  CBLOWFISH_BLOCK* get() const { return b_; }

 private:
  CBLOWFISH_BLOCK* b_;
};

}  // namespace

bool EncipherCredentialField(const uint8_t (&key)[kCameraKeyLength],
                             const uint8_t (&plain)[kCredentialFieldLength],
                             uint8_t (&out)[kCredentialFieldLength]) {
  KeyedBlock block(key);
  if (block.get() == nullptr) return false;
  return block.get()->Encode(block.get(), plain, out, kCredentialFieldLength) == kCredentialFieldLength;
}

// Needs room for kCredentialFieldLength bytes at out; no terminator is added here.
bool DecipherCredentialField(const uint8_t (&key)[kCameraKeyLength],
                             const uint8_t (&field)[kCredentialFieldLength], char* out) {
  KeyedBlock block(key);
  if (block.get() == nullptr) return false;
  block.get()->Decode(block.get(), field, reinterpret_cast<unsigned char*>(out), kCredentialFieldLength);
  return true;
}
