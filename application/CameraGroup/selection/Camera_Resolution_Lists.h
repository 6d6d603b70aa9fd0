#pragma once
// Allow and deny lists for stream sizes beyond the supported 3840 x 2160, read
// once at start from the box's camera_resolution.json.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

constexpr const char* kCameraResolutionPath = "/opt/box/config/camera_resolution.json";
constexpr uint32_t kMaxSupportWidth = 3840;
constexpr uint32_t kMaxSupportHeight = 2160;

using Resolution_Pair = std::pair<uint32_t, uint32_t>;  // width, height
using Resolution_List = std::vector<Resolution_Pair>;

// Appends the {"width", "height"} pairs of the array `key` of the JSON file
// to `list`, in file order, up to the first faulty element. False when the
// file cannot be read or parsed, or an element is faulty.
bool ReadResolutionList(const std::string& path, const char* key, Resolution_List& list);

class Camera_Resolution_Lists {
 public:
  // Loads "allow" into ms_whitelist_ and "deny" into ms_blacklist_ (both
  // emptied first).
  static void EnableSpeciallyResolution(const std::string& path = kCameraResolutionPath);

  // The list holds (w, h) and w x h is below 3840 x 2160.
  static bool CheckSpeciallyResolution(const Resolution_List& list, const Resolution_Pair& reso);
  static bool IsBlackListResolution(uint32_t width, uint32_t height);
  static bool IsWhiteListResolution(uint32_t width, uint32_t height);

  // Within 3840 x 2160: valid. Beyond: invalid on the deny list, else valid
  // exactly when on the allow list. Logs the list decisions with `ip`.
  static bool IsValidResolution(const std::string& ip, uint32_t width, uint32_t height);

 protected:
  static Resolution_List ms_whitelist_;
  static Resolution_List ms_blacklist_;
};
