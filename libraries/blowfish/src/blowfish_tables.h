/*
 * Declares the starting words that CBlowFish copies before mixing a key.
 */
#pragma once
#include <cstdint>

namespace korblowfish {

extern const uint32_t kInitialP[18];
extern const uint32_t kInitialS[4][256];

}  // namespace korblowfish
