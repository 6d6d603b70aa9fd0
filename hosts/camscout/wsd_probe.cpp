/*
 * Builds the text of the discovery probe and turns one answer into a Device, then into a camera
 * record. Answers are searched as plain text, not run through an XML parser: ParseProbeMatch picks
 * out elements with ElementText, takes the address through HttpHost and the name through
 * NameScope. Nothing is kept between calls, so the id given to MakeProbe must be given again to
 * ParseProbeMatch to tie an answer to its probe.
 */
#include "wsd_probe.h"

#include <arpa/inet.h>

#include <cstdio>
#include <cstring>

namespace camscout {

// The id goes into the XML unescaped, so it must hold no markup characters.
std::string MakeProbe(const std::string& id) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
         "<s:Envelope xmlns:s=\"http://www.w3.org/2003/05/soap-envelope\""
         " xmlns:a=\"http://schemas.xmlsoap.org/ws/2004/08/addressing\""
         " xmlns:d=\"http://schemas.xmlsoap.org/ws/2005/04/discovery\""
         " xmlns:dn=\"http://www.onvif.org/ver10/network/wsdl\">"
         "<s:Header>"
         "<a:Action s:mustUnderstand=\"1\">http://schemas.xmlsoap.org/ws/2005/04/discovery/Probe</a:Action>"
         "<a:MessageID>" + id + "</a:MessageID>"
         "<a:To s:mustUnderstand=\"1\">urn:schemas-xmlsoap-org:ws:2005:04:discovery</a:To>"
         "</s:Header>"
         "<s:Body><d:Probe><d:Types>dn:NetworkVideoTransmitter</d:Types></d:Probe></s:Body>"
         "</s:Envelope>";
}

namespace {

// The text of the first element with this local name (any prefix), trimmed.
bool ElementText(const std::string& xml, const char* local, size_t from, std::string* text,
                 size_t* end = nullptr) {
  const size_t n = std::strlen(local);
  for (size_t p = xml.find('<', from); p != std::string::npos; p = xml.find('<', p + 1)) {
    size_t q = p + 1;
    if (q < xml.size() && (xml[q] == '/' || xml[q] == '?' || xml[q] == '!')) continue;
    // A tag may end its name with a space, a slash or the bracket: <d:XAddrs> gives d:XAddrs here,
    // and XAddrs once the prefix is cut.
    size_t name_end = xml.find_first_of(" \t\r\n/>", q);
    if (name_end == std::string::npos) return false;
    std::string name = xml.substr(q, name_end - q);
    size_t colon = name.find(':');
    if (colon != std::string::npos) name = name.substr(colon + 1);
    if (name.size() != n || name.compare(0, n, local) != 0) continue;
    size_t open_end = xml.find('>', name_end);
    if (open_end == std::string::npos) return false;
    // A self-closed element counts as found, with empty text, so callers must still check for an
    // empty value.
    if (xml[open_end - 1] == '/') {
      text->clear();
      if (end) *end = open_end + 1;
      return true;
    }
    // The text runs to the next closing tag, whichever element it belongs to. That suits elements
    // holding only text; one with children would return their markup too.
    size_t close = xml.find("</", open_end + 1);
    if (close == std::string::npos) return false;
    std::string t = xml.substr(open_end + 1, close - open_end - 1);
    size_t b = t.find_first_not_of(" \t\r\n");
    size_t e = t.find_last_not_of(" \t\r\n");
    *text = b == std::string::npos ? std::string() : t.substr(b, e - b + 1);
    if (end) *end = close;
    return true;
  }
  return false;
}

// Host of an http URL when it is a dotted IPv4 address.
bool HttpHost(const std::string& url, std::string* ip) {
  const std::string scheme = "http://";
  if (url.compare(0, scheme.size(), scheme) != 0) return false;
  size_t start = scheme.size();
  size_t end = url.find_first_of(":/", start);
  std::string host = url.substr(start, end == std::string::npos ? std::string::npos : end - start);
  in_addr a;
  if (host.size() > 15 || inet_pton(AF_INET, host.c_str(), &a) != 1) return false;
  *ip = host;
  return true;
}

std::string Unescape(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    // Both digits must be there: Front%20door becomes "Front door", while a % too near the end is
    // copied as it stands.
    if (s[i] == '%' && i + 2 < s.size() && isxdigit(static_cast<unsigned char>(s[i + 1])) &&
        isxdigit(static_cast<unsigned char>(s[i + 2]))) {
      out += static_cast<char>(std::stoi(s.substr(i + 1, 2), nullptr, 16));
      // Steps over the two digits so that decoded text is not decoded again: %2541 gives %41.
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

std::string NameScope(const std::string& scopes) {
  const std::string tag = "onvif://www.onvif.org/name/";
  size_t p = scopes.find(tag);
  if (p == std::string::npos) return std::string();
  // The tag holds no white space, so a separator found from p lies at or after the tag's end and
  // the length below cannot go under zero.
  size_t e = scopes.find_first_of(" \t\r\n", p);
  return Unescape(scopes.substr(p + tag.size(), e == std::string::npos ? std::string::npos : e - p - tag.size()));
}

}  // namespace

// Writes to *device only on success; a refused answer leaves the caller's value untouched.
bool ParseProbeMatch(const std::string& xml, const std::string& id, Device* device) {
  std::string action, relates, match, xaddrs, endpoint, scopes;
  if (!ElementText(xml, "Action", 0, &action) || action.find("/ProbeMatches") == std::string::npos) return false;
  if (!ElementText(xml, "RelatesTo", 0, &relates) || relates != id) return false;
  // The bracket in the pattern keeps the enclosing ProbeMatches element from passing as a
  // ProbeMatch.
  size_t match_at = xml.find("ProbeMatch>");
  if (match_at == std::string::npos) return false;
  if (!ElementText(xml, "XAddrs", 0, &xaddrs)) return false;
  Device d;
  for (size_t p = 0; p < xaddrs.size();) {
    size_t e = xaddrs.find_first_of(" \t\r\n", p);
    std::string url = xaddrs.substr(p, e == std::string::npos ? std::string::npos : e - p);
    if (!url.empty() && HttpHost(url, &d.ip)) break;
    if (e == std::string::npos) break;
    p = xaddrs.find_first_not_of(" \t\r\n", e);
    if (p == std::string::npos) break;
  }
  if (d.ip.empty()) return false;
  if (ElementText(xml, "Address", 0, &endpoint)) d.endpoint = endpoint;
  // Falls back to the address, so a Device returned with true has a non-empty endpoint.
  if (d.endpoint.empty()) d.endpoint = d.ip;
  if (ElementText(xml, "Scopes", 0, &scopes)) d.name = NameScope(scopes);
  *device = d;
  return true;
}

VANTREL_CONNECT_STRU MakeRecord(const Device& device) {
  VANTREL_CONNECT_STRU r;
  // Fields not set below go out as zero instead of whatever was on the stack.
  std::memset(&r, 0, sizeof r);
  const std::string& name = device.name.empty() ? device.ip : device.name;
  // Cuts a name too long for the field and still ends it with a null.
  std::snprintf(r.name, sizeof r.name, "%s", name.c_str());
  std::snprintf(r.ip, sizeof r.ip, "%s", device.ip.c_str());
  r.is_third_party = 1;
  r.camera_type = 218;
  r.protocol = 2;
  r.port = kOnvifPort;
  return r;
}

}  // namespace camscout
