#pragma once
// The camera hash: a 32-bit identifier of a camera from its device type and
// hardware address, 0 meaning "no hash".

#include <cstdint>
#include <string>

// Shift-and-add hash over the text's bytes taken unsigned; 0 for an empty
// text or null.
uint32_t GetCameraDeviceTypeMacHash(const char* text);

// "#", the device type in decimal, then the hardware-address text.
std::string CameraIdentityText(uint32_t device_type, const std::string& hw_address);

// The hash of CameraIdentityText(device_type, hw_address).
uint32_t CameraDeviceHash(uint32_t device_type, const std::string& hw_address);
