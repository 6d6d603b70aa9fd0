/*
 * Joins a camera's device type and hardware address into one text and mixes its bytes into a
 * 32-bit number with wrapping unsigned arithmetic.
 */
#include "Camera_Hash.h"

uint32_t GetCameraDeviceTypeMacHash(const char* text) {
  if (text == nullptr || *text == '\0') return 0;
  uint32_t h = 0;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p) {
    h += *p;
    h += h << 10;
    h ^= h >> 7;
  }
  h += h << 3;
  h ^= h >> 13;
  h += h << 15;
  return h;
}

// Type 12 and "AA:BB" give "#12AA:BB".
std::string CameraIdentityText(uint32_t device_type, const std::string& hw_address) {
  return "#" + std::to_string(device_type) + hw_address;
}

uint32_t CameraDeviceHash(uint32_t device_type, const std::string& hw_address) {
  return GetCameraDeviceTypeMacHash(CameraIdentityText(device_type, hw_address).c_str());
}
