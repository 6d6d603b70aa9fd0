// The protocol's cipher: Blowfish-ECB over whole 8-byte blocks.
#include "KorXHandshake.h"

namespace {

bool Usable(const uint8_t* key, size_t key_length, size_t len) {
    return key != nullptr && key_length > 0 && len % 8 == 0;
}

}  // namespace

// Wired to CBlowFish once that library is part of the tree.
bool KorxEncipher(const uint8_t* key, size_t key_length, uint8_t* /*data*/, size_t len) {
    return Usable(key, key_length, len) && false;
}

bool KorxDecipher(const uint8_t* key, size_t key_length, uint8_t* /*data*/, size_t len) {
    return Usable(key, key_length, len) && false;
}
