#pragma once
// The ONVIF exchanges with one camera: login (clock, capabilities,
// profiles), stream addresses and PTZ requests.

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "Camera_Failure.h"
#include "onvif_http.h"
#include "onvif_xml.h"

namespace netcamx {

// Login results, as the IPCamX login call-back reports them.
enum LoginCode : int {
  kLoginOk = 0,
  kLoginUnreachable = 1,    // no answer, or the attempt was cancelled
  kLoginRefused = 2,        // the camera refused the account
  kLoginUnusable = 3,       // it answered, but not as an ONVIF camera we can use
};

class OnvifSession {
 public:
  OnvifSession(const std::string& host, unsigned port, const std::string& user,
               const std::string& password, const HttpLimits& limits);

  // Clock offset, capabilities and profiles; one of LoginCode.
  int Login();
  // Ends every request in progress and refuses new ones.
  void Cancel() { m_cancel.store(true); }

  const std::vector<Profile>& profiles() const { return m_profiles; }
  bool has_ptz() const;
  // The RTSP address of a profile (asked once, then kept), host set to the
  // camera's; empty on failure.
  std::string StreamUri(size_t index);
  // One PTZ request on the profile's PTZ configuration; true when the camera
  // answered without a fault.
  bool Ptz(size_t profile_index, const std::string& body, const char* response);
  const std::string& host() const { return m_host; }
  // The camera as its failures are logged: "onvif://host:port".
  const oxa::OnvifAddress& subject() const { return m_subject; }

  // "http://H[:P]/path" of a service, with the host replaced by `host`;
  // empty when it is no http address.
  static std::string ServiceUrl(const std::string& address, const std::string& host);
  // "rtsp://[user@]H[:P]/path" with the user part dropped and the host
  // replaced; empty when it is no rtsp address.
  static std::string StreamUrl(const std::string& address, const std::string& host);
  // A host name or IPv4 address that can stand in a URL.
  static bool ValidHost(const std::string& host);

 private:
  enum class Outcome { kOk, kUnreachable, kRefused, kBad };
  // One request with a fresh security token; `parse` reads a 2xx or fault
  // answer.
  template <typename Parse>
  Outcome Call(const std::string& url, const std::string& body, const char* action, bool secure,
               Parse parse);

  std::string m_host;
  oxa::OnvifAddress m_subject;
  std::string m_device_url;
  std::string m_user;
  std::string m_password;
  HttpLimits m_limits;
  std::atomic<bool> m_cancel{false};
  long m_offset_s = 0;  // camera clock minus ours
  std::string m_media_url;
  std::string m_ptz_url;
  std::vector<Profile> m_profiles;
  std::mutex m_uri_lock;
  std::map<size_t, std::string> m_uris;
};

}  // namespace netcamx
