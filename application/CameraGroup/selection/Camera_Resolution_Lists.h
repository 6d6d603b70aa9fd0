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
  // Loads "allow" into the allow list and "deny" into the deny list (both
  // emptied first). Done once, before any camera asks.
  void EnableSpeciallyResolution(const std::string& path = kCameraResolutionPath);

  // The list holds (w, h) and w x h is below 3840 x 2160.
  static bool CheckSpeciallyResolution(const Resolution_List& list, const Resolution_Pair& reso);
  bool IsBlackListResolution(uint32_t width, uint32_t height) const;
  bool IsWhiteListResolution(uint32_t width, uint32_t height) const;

  // Within 3840 x 2160: valid. Beyond: invalid on the deny list, else valid
  // exactly when on the allow list. Logs the list decisions with `ip`.
  bool IsValidResolution(const std::string& ip, uint32_t width, uint32_t height) const;

 protected:
  Resolution_List m_whitelist;
  Resolution_List m_blacklist;
};
