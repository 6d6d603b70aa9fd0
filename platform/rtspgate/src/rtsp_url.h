#pragma once
// URL text handling: credentials go into the user information of the URL,
// percent-encoded; what is logged never carries them.

#include <string>

namespace rtspgate {

// Percent-encodes everything but the unreserved characters.
std::string PercentEncode(const std::string& text);

// url with its user information replaced by user[:password] when either is
// non-empty; otherwise url as given. A URL without a scheme gets "rtsp://".
std::string UrlWithCredentials(const std::string& url, const std::string& user,
                               const std::string& password);

// url without its user information, for log lines.
std::string UrlForLog(const std::string& url);

}  // namespace rtspgate
