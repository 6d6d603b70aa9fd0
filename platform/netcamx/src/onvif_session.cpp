/*
 * Logs in to one ONVIF camera over SOAP, then fetches stream addresses and sends PTZ requests.
 * Requests go through Call, which adds the token, posts the envelope, logs failures and reduces
 * the result to an Outcome. Login must come first: it fills the clock offset, service URLs and
 * profiles that the other calls depend on, and these take no lock, so other threads must wait
 * until it has returned. Addresses reported by the camera keep only their port and path; the host
 * stays the constructor's. Cancel is final, as nothing resets m_cancel.
 */
#include "onvif_session.h"

#include <cctype>
#include <ctime>

#include <glog/logging.h>

#include "Camera_Failure.h"
#include "ws_security.h"

namespace netcamx {

namespace {

// Splits "scheme://[user@]host[:port]/path" into port and path.
bool SplitAddress(const std::string& address, const std::string& scheme, unsigned default_port,
                  unsigned* port, std::string* path) {
  const std::string prefix = scheme + "://";
  if (address.compare(0, prefix.size(), prefix) != 0) return false;
  const size_t start = prefix.size();
  // An address without a slash is authority to its end and gets the path "/".
  size_t slash = address.find('/', start);
  if (slash == std::string::npos) slash = address.size();
  std::string authority = address.substr(start, slash - start);
  // The last @ counts, so a user part that itself contains one is still dropped whole.
  const size_t at = authority.rfind('@');
  if (at != std::string::npos) authority.erase(0, at + 1);
  *port = default_port;
  size_t colon = authority.rfind(':');
  // Inside brackets the colons belong to the address. For "[a::b]" the plain search above would
  // take "b" as the port, so only a colon right after the closing bracket counts.
  if (!authority.empty() && authority[0] == '[') {  // [IPv6]:port
    const size_t close = authority.find(']');
    colon = close != std::string::npos && close + 1 < authority.size() && authority[close + 1] == ':'
                ? close + 1
                : std::string::npos;
  }
  if (colon != std::string::npos) {
    const std::string digits = authority.substr(colon + 1);
    // At most five digits keeps stoul far from overflow; a value such as 70000 then fails the
    // range check. A colon with nothing after it is refused too.
    if (digits.empty() || digits.size() > 5 || digits.find_first_not_of("0123456789") != std::string::npos)
      return false;
    *port = unsigned(std::stoul(digits));
    if (*port == 0 || *port > 65535) return false;
  }
  *path = slash < address.size() ? address.substr(slash) : "/";
  return true;
}

// "GetProfiles" of "http://www.onvif.org/ver10/media/wsdl/GetProfiles".
std::string ActionName(const char* action) {
  const std::string text = action;
  const size_t slash = text.rfind('/');
  return slash == std::string::npos ? text : text.substr(slash + 1);
}

}  // namespace

OnvifSession::OnvifSession(const std::string& host, unsigned port, const std::string& user,
                           const std::string& password, const HttpLimits& limits)
    : m_host(host),
      m_subject(oxa::OnvifSubject(host, port)),
      m_device_url("http://" + host + ":" + std::to_string(port) + "/onvif/device_service"),
      m_user(user),
      m_password(password),
      m_limits(limits) {}

bool OnvifSession::ValidHost(const std::string& host) {
  // 253 is the longest DNS name. Letters, digits, dots and hyphens alone are let through, so the
  // host cannot bring its own port, path or user part into the URLs built from it; a bare IPv6
  // address is refused.
  if (host.empty() || host.size() > 253) return false;
  for (char c : host)
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-')) return false;
  return true;
}

std::string OnvifSession::ServiceUrl(const std::string& address, const std::string& host) {
  unsigned port = 0;
  std::string path;
  // A service address without a port means 80, even when the session itself was opened on another
  // port.
  if (!SplitAddress(address, "http", 80, &port, &path)) return "";
  return "http://" + host + ":" + std::to_string(port) + path;
}

std::string OnvifSession::StreamUrl(const std::string& address, const std::string& host) {
  unsigned port = 0;
  std::string path;
  if (!SplitAddress(address, "rtsp", 554, &port, &path)) return "";
  return "rtsp://" + host + ":" + std::to_string(port) + path;
}

template <typename Parse>
OnvifSession::Outcome OnvifSession::Call(const std::string& url, const std::string& body,
                                         const char* action, bool secure, Parse parse) {
  // Stops the later steps of a login after Cancel, which would otherwise each start a new request.
  if (m_cancel.load()) return Outcome::kUnreachable;
  UsernameToken token;
  // Made anew for each request, with its time shifted to the camera's clock by m_offset_s.
  if (secure) token = MakeToken(m_user, m_password, m_offset_s);
  const std::string envelope = Envelope(body, secure ? &token : nullptr);
  const HttpAnswer answer =
      PostSoap(url, envelope, action, m_user, m_password, m_limits, &m_cancel);
  // A PTZ request fails without the camera's video failing: its lines are
  // no camera failure.
  const bool ptz = &url == &m_ptz_url;
  // The reason comes as a tag object because CameraFailureLine needs it as a template argument,
  // known at compile time.
  auto failed = [&](auto reason, const auto&... detail) {
    if (ptz)
      LOG(WARNING) << m_subject.word << " PTZ " << ActionName(action) << ": "
                   << oxa::CameraReasonWords(reason, detail...);
    else
      LOG(WARNING) << oxa::CameraFailureLine<decltype(reason)::value>(m_subject, detail...);
  };
  switch (answer.result) {
    case HttpAnswer::kOk:
      break;
    case HttpAnswer::kTooLarge:
      failed(oxa::CameraReasonTag<oxa::CameraReason::kOnvifTooLarge>(), std::to_string(kMaxAnswerBytes));
      return Outcome::kBad;
    case HttpAnswer::kCancelled:
      // Not logged: the request was ended on our side, and the camera did not fail.
      return Outcome::kUnreachable;
    default:
      failed(oxa::CameraReasonTag<oxa::CameraReason::kOnvifUnreachable>(), answer.error);
      // kUnreachable and kTimedOut mean no usable answer came; kFailed covers the other curl
      // errors and ends up as kLoginUnusable.
      return answer.result == HttpAnswer::kFailed ? Outcome::kBad : Outcome::kUnreachable;
  }
  // Tested before parsing, since such an answer may carry no SOAP at all. Other statuses go on to
  // the parser: a SOAP fault usually comes with HTTP 400 or 500 and holds the real reason.
  if (answer.status == 401 || answer.status == 403) {
    failed(oxa::CameraReasonTag<oxa::CameraReason::kOnvifRefusedHttp>(), std::to_string(answer.status));
    return Outcome::kRefused;
  }
  const ParseResult parsed = parse(answer.body);
  if (parsed.answer == Answer::kNotAuthorized) {
    failed(oxa::CameraReasonTag<oxa::CameraReason::kOnvifRefused>());
    return Outcome::kRefused;
  }
  if (!parsed.ok()) {
    failed(oxa::CameraReasonTag<oxa::CameraReason::kOnvifBadAnswer>(),
           ActionName(action) + " (HTTP " + std::to_string(answer.status) + "): " + parsed.reason);
    return Outcome::kBad;
  }
  return Outcome::kOk;
}

int OnvifSession::Login() {
  if (!ValidHost(m_host)) {
    LOG(WARNING) << oxa::CameraFailureLine<oxa::CameraReason::kOnvifAddress>(m_subject);
    return kLoginUnusable;
  }
  auto code = [](Outcome o) {
    switch (o) {
      case Outcome::kOk: return kLoginOk;
      case Outcome::kUnreachable: return kLoginUnreachable;
      case Outcome::kRefused: return kLoginRefused;
      default: return kLoginUnusable;
    }
  };
  // The camera's clock, unauthenticated: the token's time must be its time.
  CameraTime time;
  const Outcome clock = Call(m_device_url, GetSystemDateAndTimeBody(),
                             "http://www.onvif.org/ver10/device/wsdl/GetSystemDateAndTime", false,
                             [&](const std::string& xml) { return ParseSystemDateAndTime(xml, &time); });
  // With no answer from the device service the rest of the login would only wait for more
  // time-outs. A refused or unreadable clock does not end it: the offset stays 0 and the token
  // uses our own time.
  if (clock == Outcome::kUnreachable) return kLoginUnreachable;
  if (clock == Outcome::kOk) {
    struct tm t = {};
    t.tm_year = time.year - 1900;
    t.tm_mon = time.month - 1;
    t.tm_mday = time.day;
    t.tm_hour = time.hour;
    t.tm_min = time.minute;
    t.tm_sec = time.second;
    // timegm reads the fields as UTC, whatever the local time zone. A camera at 12:00:30 when we
    // have 12:00:00 gives +30.
    m_offset_s = long(timegm(&t) - std::time(nullptr));
  }

  Capabilities caps;
  Outcome o = Call(m_device_url, GetCapabilitiesBody(),
                   "http://www.onvif.org/ver10/device/wsdl/GetCapabilities", true,
                   [&](const std::string& xml) { return ParseCapabilities(xml, &caps); });
  if (o != Outcome::kOk) return code(o);
  if (caps.media_address.empty()) {
    LOG(WARNING) << oxa::CameraFailureLine<oxa::CameraReason::kOnvifNoMedia>(m_subject);
    return kLoginUnusable;
  }
  m_media_url = ServiceUrl(caps.media_address, m_host);
  if (m_media_url.empty()) {
    LOG(WARNING) << oxa::CameraFailureLine<oxa::CameraReason::kOnvifMediaNotHttp>(m_subject);
    return kLoginUnusable;
  }
  // An address that is not http leaves m_ptz_url empty, which means a camera without PTZ and not a
  // failed login.
  if (!caps.ptz_address.empty()) m_ptz_url = ServiceUrl(caps.ptz_address, m_host);

  o = Call(m_media_url, GetProfilesBody(), "http://www.onvif.org/ver10/media/wsdl/GetProfiles", true,
           [&](const std::string& xml) { return ParseProfiles(xml, &m_profiles); });
  if (o != Outcome::kOk) return code(o);
  // The list may be empty here: a camera with no usable profile still logs in, and StreamUri then
  // returns "" for any index.
  LOG(INFO) << m_host << " ONVIF camera: " << m_profiles.size() << " H.264/H.265 profile(s)"
            << (has_ptz() ? ", PTZ" : "");
  return kLoginOk;
}

bool OnvifSession::has_ptz() const {
  // Needs both halves: a PTZ service to send to and at least one profile with a PTZ configuration.
  if (m_ptz_url.empty()) return false;
  for (const Profile& p : m_profiles)
    if (p.ptz) return true;
  return false;
}

std::string OnvifSession::StreamUri(size_t index) {
  if (index >= m_profiles.size()) return "";
  {
    // Released before the request, so that a slow camera does not block readers of addresses
    // already known. Two threads may then ask for the same profile at once, and the later answer
    // is kept.
    std::lock_guard<std::mutex> hold(m_uri_lock);
    auto it = m_uris.find(index);
    if (it != m_uris.end()) return it->second;
  }
  std::string address;
  const Outcome o =
      Call(m_media_url, GetStreamUriBody(m_profiles[index].token),
           "http://www.onvif.org/ver10/media/wsdl/GetStreamUri", true,
           [&](const std::string& xml) { return ParseStreamUri(xml, &address); });
  // Failures are not stored, so the next call asks the camera again.
  if (o != Outcome::kOk) return "";
  const std::string url = StreamUrl(address, m_host);
  if (url.empty()) {
    LOG(WARNING) << oxa::CameraFailureLine<oxa::CameraReason::kOnvifStreamNotRtsp>(m_subject,
                                           std::to_string(index));
    return "";
  }
  LOG(INFO) << m_host << " ONVIF profile " << index << " streams at " << url;
  std::lock_guard<std::mutex> hold(m_uri_lock);
  m_uris[index] = url;
  return url;
}

bool OnvifSession::Ptz(size_t profile_index, const std::string& body, const char* response) {
  // The index is only checked here; body must already carry the token of that profile.
  if (m_ptz_url.empty() || profile_index >= m_profiles.size()) return false;
  std::string action = std::string("http://www.onvif.org/ver20/ptz/wsdl/") + response;
  // The SOAP action is the response name without its ending: "ContinuousMoveResponse" becomes
  // "ContinuousMove".
  if (action.size() > 8 && action.compare(action.size() - 8, 8, "Response") == 0)
    action.resize(action.size() - 8);
  return Call(m_ptz_url, body, action.c_str(), true, [&](const std::string& xml) {
           return ParseEmptyResponse(xml, response);
         }) == Outcome::kOk;
}

}  // namespace netcamx
