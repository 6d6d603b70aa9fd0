// The protocol's cipher: Blowfish-ECB over whole 8-byte blocks.
#include "KorXHandshake.h"

#include "CBlowFish.h"

#include <climits>

namespace {

// Checks come before any change, so a refused call leaves data as it was. A length of 20 is
// refused (20 % 8 is 4), while 0 passes.
bool Apply(const uint8_t* key, size_t key_length, uint8_t* data, size_t len, bool encipher) {
    if (key == nullptr || key_length == 0 || key_length > INT_MAX || len % 8 != 0) {
        return false;
    }
    // A new cipher object per call means no key state is shared between calls or threads.
    CBlowFish cipher;
    cipher.Initialize(const_cast<uint8_t*>(key), int(key_length));
    if (encipher) {
        cipher.Encode(data, data, (unsigned long)len);
    } else {
        cipher.Decode(data, data, (unsigned long)len);
    }
    return true;
}

}  // namespace

bool KorxEncipher(const uint8_t* key, size_t key_length, uint8_t* data, size_t len) {
    return Apply(key, key_length, data, len, true);
}

bool KorxDecipher(const uint8_t* key, size_t key_length, uint8_t* data, size_t len) {
    return Apply(key, key_length, data, len, false);
}
