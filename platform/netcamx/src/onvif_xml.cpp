/*
 * Builds the SOAP requests for a camera and reads its answers with pugixml. The body builders
 * return fragments that rely on the namespace prefixes Envelope declares, so they are valid only
 * inside it. The parsers start with Open, which checks the envelope, turns a fault into a
 * ParseResult and finds the expected response element; small helpers then read bounded text,
 * numbers and addresses. Elements are matched by local name, since each camera picks its own
 * prefixes. Results are written out only when an answer passes, so a refused one leaves the
 * caller's value as it was.
 */
#include "onvif_xml.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <pugixml.hpp>

namespace netcamx {

namespace {

// Receivers compare namespace names as plain strings, so these must stay exactly as they are,
// version numbers included.
constexpr const char* kSoapNs = "http://www.w3.org/2003/05/soap-envelope";
constexpr const char* kWsseNs =
    "http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-secext-1.0.xsd";
constexpr const char* kWsuNs =
    "http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-utility-1.0.xsd";
constexpr const char* kDigestType =
    "http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-username-token-profile-1.0#PasswordDigest";
constexpr const char* kNonceType =
    "http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-soap-message-security-1.0#Base64Binary";
constexpr const char* kDeviceNs = "http://www.onvif.org/ver10/device/wsdl";
constexpr const char* kMediaNs = "http://www.onvif.org/ver10/media/wsdl";
constexpr const char* kPtzNs = "http://www.onvif.org/ver20/ptz/wsdl";
constexpr const char* kSchemaNs = "http://www.onvif.org/ver10/schema";

// Elements visited by one search: bounds the work on a huge flat answer.
constexpr size_t kMaxVisited = 20000;

// The name without its namespace prefix.
const char* LocalName(const pugi::xml_node& node) {
  const char* name = node.name();
  const char* colon = std::strrchr(name, ':');
  return colon != nullptr ? colon + 1 : name;
}

bool Is(const pugi::xml_node& node, const char* local) {
  return node.type() == pugi::node_element && std::strcmp(LocalName(node), local) == 0;
}

pugi::xml_node Child(const pugi::xml_node& node, const char* local) {
  // Gives a null node when nothing matches. pugixml accepts null nodes everywhere, so nested calls
  // of Child need a check only at the end.
  for (pugi::xml_node c = node.first_child(); c; c = c.next_sibling())
    if (Is(c, local)) return c;
  return pugi::xml_node();
}

// First element below `node` with the local name, depth first, without
// recursion.
pugi::xml_node Descendant(const pugi::xml_node& node, const char* local) {
  size_t visited = 0;
  pugi::xml_node cur = node.first_child();
  // Counts every node, text included. When the limit is reached the element is reported as not
  // found.
  while (cur && visited++ < kMaxVisited) {
    if (Is(cur, local)) return cur;
    if (cur.first_child()) {
      cur = cur.first_child();
      continue;
    }
    while (cur && !cur.next_sibling() && cur != node) cur = cur.parent();
    // Being back at the start node means its whole subtree was searched; going on would wander
    // into its siblings. With children A(B) and C the walk is A, B, back up to A, C, back up to
    // the start, end.
    if (!cur || cur == node) break;
    cur = cur.next_sibling();
  }
  return pugi::xml_node();
}

// Text of an element, trimmed; false when longer than max_chars.
bool Text(const pugi::xml_node& node, size_t max_chars, std::string* out) {
  // A missing element reads as empty text and returns true, so callers that need the element must
  // test for it.
  std::string text = node.child_value();
  const size_t first = text.find_first_not_of(" \t\r\n");
  const size_t last = text.find_last_not_of(" \t\r\n");
  text = first == std::string::npos ? std::string() : text.substr(first, last - first + 1);
  // The limit applies after trimming, and longer text is refused, not cut; out then keeps its
  // value.
  if (text.size() > max_chars) return false;
  *out = text;
  return true;
}

bool Int(const pugi::xml_node& node, int low, int high, int* out) {
  std::string text;
  if (!node || !Text(node, 16, &text) || text.empty()) return false;
  errno = 0;
  char* end = nullptr;
  const long value = std::strtol(text.c_str(), &end, 10);
  // The whole text must be a number: "25" passes, "25fps" and "25.0" do not. The range is tested
  // on the long, before it is narrowed to int.
  if (errno != 0 || *end != '\0' || value < low || value > high) return false;
  *out = int(value);
  return true;
}

ParseResult Refuse(Answer answer, const std::string& reason) {
  ParseResult r;
  r.answer = answer;
  r.reason = reason;
  return r;
}

// Parses the envelope and finds the body's element named `response`.
ParseResult Open(const std::string& xml, pugi::xml_document* doc, const char* response,
                 pugi::xml_node* out) {
  // The nodes found here point into doc, so the caller has to keep doc alive while it uses them.
  if (xml.size() > kMaxAnswerBytes) return Refuse(Answer::kMalformed, "answer too large");
  // No DOCTYPE or entity expansion: pugixml expands only the predefined
  // entities and skips a DOCTYPE.
  const pugi::xml_parse_result parsed =
      doc->load_buffer(xml.data(), xml.size(), pugi::parse_default & ~pugi::parse_doctype,
                       pugi::encoding_utf8);
  if (!parsed) return Refuse(Answer::kMalformed, std::string("not XML: ") + parsed.description());
  const pugi::xml_node envelope = doc->document_element();
  if (!Is(envelope, "Envelope")) return Refuse(Answer::kMalformed, "not a SOAP envelope");
  const pugi::xml_node body = Child(envelope, "Body");
  if (!body) return Refuse(Answer::kMalformed, "SOAP envelope without a body");
  // Looked for before the response element, so that a refused account is reported as such and not
  // as a missing response.
  const pugi::xml_node fault = Child(body, "Fault");
  if (fault) {
    // Subcode values such as ter:NotAuthorized; SOAP 1.1 puts it in faultcode.
    size_t visited = 0;
    std::string codes;
    const pugi::xml_node code = Child(fault, "Code");
    // SOAP 1.2 nests a Subcode within the Code or another Subcode. Code "s:Sender" with Subcode
    // "ter:NotAuthorized" collects "s:Sender ter:NotAuthorized ". The limit of 16 levels bounds a
    // deeply nested fault.
    for (pugi::xml_node c = code; c && visited++ < 16; c = Child(c, "Subcode")) {
      std::string value;
      if (Text(Child(c, "Value"), 256, &value)) codes += value + " ";
    }
    std::string faultcode;
    if (Text(Child(fault, "faultcode"), 256, &faultcode)) codes += faultcode;
    // A substring search, because the camera chooses the prefix before the colon. kNotAuthorized
    // lets the login report a refused account instead of an unusable camera.
    if (codes.find("NotAuthorized") != std::string::npos ||
        codes.find("FailedAuthentication") != std::string::npos)
      return Refuse(Answer::kNotAuthorized, "account refused");
    std::string reason;
    const pugi::xml_node text = Descendant(fault, "Text");
    // A text over 200 characters is dropped whole, which keeps the log line short; the codes
    // remain.
    if (!text || !Text(text, 200, &reason)) reason.clear();
    return Refuse(Answer::kFault, "fault " + codes + reason);
  }
  *out = Child(body, response);
  if (!*out) return Refuse(Answer::kMalformed, std::string("no ") + response + " in the answer");
  return ParseResult{Answer::kOk, ""};
}

// An address the camera gives for one of its services or streams.
bool Address(const pugi::xml_node& node, std::string* out) {
  std::string text;
  if (!node || !Text(node, kMaxAddressChars, &text) || text.empty()) return false;
  // Spaces, control characters and bytes outside ASCII are refused, so the address can go into a
  // URL and a single log line unchanged.
  for (unsigned char c : text)
    if (c <= 0x20 || c >= 0x7f) return false;
  *out = text;
  return true;
}

// Only the text is escaped; prefix and name must be valid XML names already.
std::string Element(const char* prefix, const char* name, const std::string& text) {
  return std::string("<") + prefix + ":" + name + ">" + XmlEscape(text) + "</" + prefix + ":" +
         name + ">";
}

std::string Number(double v) {
  char buf[32];
  // Clamps to the range -1 to 1 and rounds to two decimals: 1.7 gives "1.00" and -0.256 gives
  // "-0.26".
  std::snprintf(buf, sizeof buf, "%.2f", std::max(-1.0, std::min(1.0, v)));
  return buf;
}

}  // namespace

std::string XmlEscape(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  // One pass over the input, so the ampersands it inserts are not escaped again. Covering both
  // kinds of quote makes the result fit for attribute values too.
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&apos;"; break;
      default: out += c;
    }
  }
  return out;
}

// The body goes in as it is, so its values must be escaped beforehand, as Element does. A null
// token leaves out the header, which the clock request needs because it comes before the offset is
// known.
std::string Envelope(const std::string& body, const UsernameToken* token) {
  std::string xml = std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>") +
                    "<s:Envelope xmlns:s=\"" + kSoapNs + "\" xmlns:tds=\"" + kDeviceNs +
                    "\" xmlns:trt=\"" + kMediaNs + "\" xmlns:tptz=\"" + kPtzNs +
                    "\" xmlns:tt=\"" + kSchemaNs + "\">";
  if (token != nullptr) {
    // Nonce and Created must be the very values the digest was made from, since the camera
    // computes it again from them and its own copy of the password. mustUnderstand makes a camera
    // that cannot process the header answer with a fault.
    xml += std::string("<s:Header><wsse:Security s:mustUnderstand=\"1\" xmlns:wsse=\"") + kWsseNs +
           "\" xmlns:wsu=\"" + kWsuNs + "\"><wsse:UsernameToken>" +
           Element("wsse", "Username", token->user) + "<wsse:Password Type=\"" + kDigestType +
           "\">" + XmlEscape(token->digest) + "</wsse:Password><wsse:Nonce EncodingType=\"" +
           kNonceType + "\">" + XmlEscape(token->nonce) + "</wsse:Nonce>" +
           Element("wsu", "Created", token->created) +
           "</wsse:UsernameToken></wsse:Security></s:Header>";
  }
  xml += "<s:Body>" + body + "</s:Body></s:Envelope>";
  return xml;
}

std::string GetSystemDateAndTimeBody() { return "<tds:GetSystemDateAndTime/>"; }

std::string GetCapabilitiesBody() {
  return "<tds:GetCapabilities><tds:Category>All</tds:Category></tds:GetCapabilities>";
}

std::string GetProfilesBody() { return "<trt:GetProfiles/>"; }

// Asks for unicast over RTSP; the session later accepts only an rtsp address as the answer.
std::string GetStreamUriBody(const std::string& profile) {
  return "<trt:GetStreamUri><trt:StreamSetup><tt:Stream>RTP-Unicast</tt:Stream>"
         "<tt:Transport><tt:Protocol>RTSP</tt:Protocol></tt:Transport></trt:StreamSetup>" +
         Element("trt", "ProfileToken", profile) + "</trt:GetStreamUri>";
}

std::string ContinuousMoveBody(const std::string& profile, double pan, double tilt, double zoom) {
  std::string xml = "<tptz:ContinuousMove>" + Element("tptz", "ProfileToken", profile) +
                    "<tptz:Velocity>";
  // Pan and tilt share one element, so pan 0.5 with tilt 0 sends x "0.50" and y "0.00". An axis
  // left out is not part of the request. No time-out is sent, so how long a move lasts without a
  // Stop is up to the camera.
  if (pan != 0 || tilt != 0)
    xml += "<tt:PanTilt x=\"" + Number(pan) + "\" y=\"" + Number(tilt) + "\"/>";
  if (zoom != 0) xml += "<tt:Zoom x=\"" + Number(zoom) + "\"/>";
  return xml + "</tptz:Velocity></tptz:ContinuousMove>";
}

// Names both axes, so one request ends any move ContinuousMoveBody started.
std::string StopBody(const std::string& profile) {
  return "<tptz:Stop>" + Element("tptz", "ProfileToken", profile) +
         "<tptz:PanTilt>true</tptz:PanTilt><tptz:Zoom>true</tptz:Zoom></tptz:Stop>";
}

std::string GotoPresetBody(const std::string& profile, const std::string& preset) {
  return "<tptz:GotoPreset>" + Element("tptz", "ProfileToken", profile) +
         Element("tptz", "PresetToken", preset) + "</tptz:GotoPreset>";
}

// Sending a token asks the camera to store its present position under that preset, not to create
// one with a token of its own.
std::string SetPresetBody(const std::string& profile, const std::string& preset) {
  return "<tptz:SetPreset>" + Element("tptz", "ProfileToken", profile) +
         Element("tptz", "PresetToken", preset) + "</tptz:SetPreset>";
}

std::string GotoHomePositionBody(const std::string& profile) {
  return "<tptz:GotoHomePosition>" + Element("tptz", "ProfileToken", profile) +
         "</tptz:GotoHomePosition>";
}

ParseResult ParseSystemDateAndTime(const std::string& xml, CameraTime* out) {
  pugi::xml_document doc;
  pugi::xml_node response;
  ParseResult r = Open(xml, &doc, "GetSystemDateAndTimeResponse", &response);
  if (!r.ok()) return r;
  // Searched at any depth because it lies inside the SystemDateAndTime element. If it is missing,
  // the null node makes the first Int fail and the answer is refused.
  const pugi::xml_node utc = Descendant(response, "UTCDateTime");
  const pugi::xml_node date = Child(utc, "Date");
  const pugi::xml_node time = Child(utc, "Time");
  CameraTime t;
  // The day is not checked against the month, and 60 seconds allows for a leap second; timegm
  // carries such values over in Login.
  if (!Int(Child(date, "Year"), 1970, 2200, &t.year) ||
      !Int(Child(date, "Month"), 1, 12, &t.month) || !Int(Child(date, "Day"), 1, 31, &t.day) ||
      !Int(Child(time, "Hour"), 0, 23, &t.hour) || !Int(Child(time, "Minute"), 0, 59, &t.minute) ||
      !Int(Child(time, "Second"), 0, 60, &t.second))
    return Refuse(Answer::kMalformed, "no valid UTC date and time");
  *out = t;
  return r;
}

ParseResult ParseCapabilities(const std::string& xml, Capabilities* out) {
  pugi::xml_document doc;
  pugi::xml_node response;
  ParseResult r = Open(xml, &doc, "GetCapabilitiesResponse", &response);
  if (!r.ok()) return r;
  const pugi::xml_node caps = Child(response, "Capabilities");
  if (!caps) return Refuse(Answer::kMalformed, "no Capabilities in the answer");
  Capabilities c;
  const pugi::xml_node media = Child(caps, "Media");
  // A missing Media element is let through with an empty address, which Login reports in its own
  // words; one that is present with a bad address makes the answer malformed.
  if (media && !Address(Child(media, "XAddr"), &c.media_address))
    return Refuse(Answer::kMalformed, "media service without a valid address");
  const pugi::xml_node ptz = Child(caps, "PTZ");
  if (ptz && !Address(Child(ptz, "XAddr"), &c.ptz_address))
    c.ptz_address.clear();  // PTZ is optional: a bad address means none
  *out = c;
  return r;
}

ParseResult ParseProfiles(const std::string& xml, std::vector<Profile>* out) {
  pugi::xml_document doc;
  pugi::xml_node response;
  ParseResult r = Open(xml, &doc, "GetProfilesResponse", &response);
  if (!r.ok()) return r;
  std::vector<Profile> profiles;
  size_t seen = 0;
  for (pugi::xml_node p = response.first_child(); p; p = p.next_sibling()) {
    if (!Is(p, "Profiles")) continue;
    // Counts unusable profiles too, and going over the limit refuses the whole answer.
    if (++seen > kMaxProfiles) return Refuse(Answer::kMalformed, "too many profiles");
    Profile profile;
    const std::string token = p.attribute("token").value();
    // From here on a profile we cannot use is skipped and the others still count, so a JPEG
    // profile does not spoil an H.264 one beside it.
    if (token.empty() || token.size() > kMaxTokenChars) continue;
    profile.token = token;
    const pugi::xml_node encoder = Child(p, "VideoEncoderConfiguration");
    std::string encoding;
    if (!encoder || !Text(Child(encoder, "Encoding"), 16, &encoding)) continue;
    if (encoding == "H264") profile.codec = VideoCodec::kH264;
    else if (encoding == "H265" || encoding == "HEVC") profile.codec = VideoCodec::kH265;
    else continue;
    const pugi::xml_node resolution = Child(encoder, "Resolution");
    if (!Int(Child(resolution, "Width"), 1, kMaxPictureSide, &profile.width) ||
        !Int(Child(resolution, "Height"), 1, kMaxPictureSide, &profile.height))
      continue;
    const pugi::xml_node rate = Child(encoder, "RateControl");
    // The frame rate is optional: 0 means it was missing or not usable.
    if (!Int(Child(rate, "FrameRateLimit"), 0, 1000, &profile.frame_rate)) profile.frame_rate = 0;
    profile.ptz = bool(Child(p, "PTZConfiguration"));
    profiles.push_back(profile);
  }
  // Largest picture first: 1920x1080 (2073600) comes before 640x480 (307200), and equal sizes keep
  // the camera's order. This order is what the profile index of StreamUri and Ptz refers to. The
  // int64_t keeps the product from overflowing int.
  std::stable_sort(profiles.begin(), profiles.end(), [](const Profile& a, const Profile& b) {
    return int64_t(a.width) * a.height > int64_t(b.width) * b.height;
  });
  // Done after sorting, so the smallest pictures are the ones dropped.
  if (profiles.size() > kMaxStreams) profiles.resize(kMaxStreams);
  *out = profiles;
  return r;
}

ParseResult ParseStreamUri(const std::string& xml, std::string* uri) {
  pugi::xml_document doc;
  pugi::xml_node response;
  ParseResult r = Open(xml, &doc, "GetStreamUriResponse", &response);
  if (!r.ok()) return r;
  // A missing MediaUri gives a null node, which Address refuses just like a bad address.
  if (!Address(Child(Child(response, "MediaUri"), "Uri"), uri))
    return Refuse(Answer::kMalformed, "no valid stream address");
  return r;
}

// For requests where a fault-free answer is all that matters: the response element must be there,
// and its content is ignored.
ParseResult ParseEmptyResponse(const std::string& xml, const char* response) {
  pugi::xml_document doc;
  pugi::xml_node node;
  return Open(xml, &doc, response, &node);
}

}  // namespace netcamx
