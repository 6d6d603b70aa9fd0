/*
 * Loads exceptions to the supported stream size from a JSON file and decides whether a camera's
 * size is accepted. EnableSpeciallyResolution reads the file once per list, and IsValidResolution
 * consults the lists only for sizes beyond the supported width or height. The lists have no lock,
 * so loading has to finish before other threads query them.
 */
#include "Camera_Resolution_Lists.h"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <fstream>

#include <glog/logging.h>
#include <json/json.h>


bool ReadResolutionList(const std::string& path, const char* key, Resolution_List& list) {
  std::ifstream file(path, std::ios::binary);
  Json::Value root;
  Json::Reader reader;
  bool parsed = false;
  if (file) {
    try {
      parsed = reader.parse(file, root);
    } catch (const std::exception&) {  // nesting beyond the reader's depth limit
      parsed = false;
    }
  }
  if (!parsed) {
    std::fprintf(stderr, "The file %s is not exist.\n", path.c_str());
    return false;
  }
  if (!root.isObject()) return true;
  // The const overload of operator[] yields a null value for a missing key, where the non-const
  // one would insert it. Null is no array, so an absent list counts as success.
  const Json::Value& array = static_cast<const Json::Value&>(root)[key];
  if (!array.isArray()) return true;
  for (const Json::Value& element : array) {
    if (!element.isObject()) {
      std::fputs("Json::objectValue\n", stdout);
      std::fputs("json file fault\n", stderr);
      return false;
    }
    const Json::Value& width = element["width"];
    const Json::Value& height = element["height"];
    // isUInt keeps each value within its 32-bit field.
    if (!width.isUInt() || !height.isUInt()) {
      std::fputs("json file fault\n", stderr);
      return false;
    }
    list.emplace_back(width.asUInt(), height.asUInt());
  }
  return true;
}

void Camera_Resolution_Lists::EnableSpeciallyResolution(const std::string& path) {
  m_whitelist.clear();
  m_blacklist.clear();
  // Both results are ignored: an unreadable file leaves the lists empty, and a faulty "allow"
  // element does not keep "deny" from loading.
  ReadResolutionList(path, "allow", m_whitelist);
  ReadResolutionList(path, "deny", m_blacklist);
  LOG(INFO) << "camera resolution lists: " << m_whitelist.size() << " allowed, "
            << m_blacklist.size() << " denied";
}

bool Camera_Resolution_Lists::CheckSpeciallyResolution(const Resolution_List& list,
                                                       const Resolution_Pair& reso) {
  if (list.empty()) return false;
  if (std::find(list.begin(), list.end(), reso) == list.end()) return false;
  // Widened before multiplying, so two 32-bit values cannot wrap.
  const uint64_t pixels = uint64_t(reso.first) * reso.second;
  // A listed 4096x2160 (8,847,360) is not below 8,294,400 and has no effect; a listed 4096x1080
  // (4,423,680) has.
  return pixels < uint64_t(kMaxSupportWidth) * kMaxSupportHeight;
}

bool Camera_Resolution_Lists::IsBlackListResolution(uint32_t width, uint32_t height) const {
  return CheckSpeciallyResolution(m_blacklist, {width, height});
}

bool Camera_Resolution_Lists::IsWhiteListResolution(uint32_t width, uint32_t height) const {
  return CheckSpeciallyResolution(m_whitelist, {width, height});
}

bool Camera_Resolution_Lists::IsValidResolution(const std::string& ip, uint32_t width,
                                                uint32_t height) const {
  if (width <= kMaxSupportWidth && height <= kMaxSupportHeight) return true;
  // Deny is asked first, so a size on both lists is refused.
  if (IsBlackListResolution(width, height)) {
    LOG(INFO) << "Camera " << ip << " the Resolution " << width << "x" << height
              << " in blacklist.";
    return false;
  }
  if (IsWhiteListResolution(width, height)) {
    LOG(INFO) << "Camera " << ip << " the Resolution " << width << "x" << height
              << " in whitelist.";
    return true;
  }
  return false;
}
