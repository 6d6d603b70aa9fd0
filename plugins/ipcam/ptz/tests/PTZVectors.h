// The table of PTZ frame vectors shared by the generator and plug-in tests.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

// One input and its expected result. Each entry of frames is a frame in spaced hex, in sending
// order; an empty list means the action yields no frame.
struct PTZVector {
    const char* dome;
    uint32_t address;
    int action;
    int param;
    std::vector<const char*> frames;
    uint32_t delay_ms;
    bool accepted;
};

// Built once, on the first call, and shared by later callers through the reference. The .inc file
// is pasted inside the initializer, so it must hold only rows, each ending in a comma.
inline const std::vector<PTZVector>& PTZVectors() {
    static const std::vector<PTZVector> rows = {
#include "PTZVectors.inc"
        // Vectors given with the frame layouts.
        {"Pelco_D", 1, 2, 0x30000, {"FF 01 00 04 1F 00 24"}, 50, true},
        {"Pelco_D", 1, 0, 0x900, {"FF 01 00 08 00 1F 28"}, 50, true},
        {"Pelco_D", 1, 9, 300, {"FF 01 00 07 00 2C 34"}, 50, true},
        {"pelco_d", 1, 2, 0x30000, {"FF 01 00 04 1F 00 24"}, 50, true},
        {"Pelco_P", 1, 2, 0x10000, {"A0 01 00 04 1C 00 AF 16"}, 50, true},
        {"Korvane_PelcoD", 0, 0, 0x301, {"FF 01 00 28 00 18 41"}, 100, true},
        {"Korvane_PelcoD", 0, 0, 0x3FF, {"FF 01 00 48 00 18 61"}, 100, true},
    };
    return rows;
}

inline std::vector<uint8_t> PTZHex(const char* text) {
    std::vector<uint8_t> bytes;
    char* end = nullptr;
    for (const char* p = text; *p; p = end) {
        unsigned long v = std::strtoul(p, &end, 16);
        // strtoul leaves end at p when it finds no digits, as with trailing blanks or a stray
        // letter; without this break the loop would never advance.
        if (end == p) break;
        bytes.push_back(uint8_t(v));
    }
    return bytes;
}

// Writes two upper-case digits per byte with single spaces between, so 0x1F 0x00 gives "1F 00".
// The rows' text passes through PTZHex and back, so their spacing and case do not matter.
inline std::string PTZHexText(const uint8_t* data, size_t n) {
    static const char* digits = "0123456789ABCDEF";
    std::string s;
    for (size_t i = 0; i < n; ++i) {
        if (i) s += ' ';
        s += digits[data[i] >> 4];
        s += digits[data[i] & 15];
    }
    return s;
}
