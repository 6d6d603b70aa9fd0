// Fuzzes the reading of a camera's SOAP answers: the first byte picks the
// answer kind, the rest is the answer. Every result must respect the bounds.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "onvif_session.h"
#include "onvif_xml.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const std::string xml(reinterpret_cast<const char*>(data + 1), size - 1);
  switch (data[0] % 6) {
    case 0: {
      netcamx::CameraTime t;
      netcamx::ParseSystemDateAndTime(xml, &t);
      break;
    }
    case 1: {
      netcamx::Capabilities c;
      if (netcamx::ParseCapabilities(xml, &c).ok()) {
        if (c.media_address.size() > netcamx::kMaxAddressChars) std::abort();
        netcamx::OnvifSession::ServiceUrl(c.media_address, "10.0.0.1");
      }
      break;
    }
    case 2: {
      std::vector<netcamx::Profile> profiles;
      if (netcamx::ParseProfiles(xml, &profiles).ok()) {
        if (profiles.size() > netcamx::kMaxStreams) std::abort();
        for (const auto& p : profiles)
          if (p.token.empty() || p.token.size() > netcamx::kMaxTokenChars || p.width < 1 ||
              p.width > netcamx::kMaxPictureSide || p.height < 1 ||
              p.height > netcamx::kMaxPictureSide || p.codec == netcamx::VideoCodec::kOther)
            std::abort();
      }
      break;
    }
    case 3: {
      std::string uri;
      if (netcamx::ParseStreamUri(xml, &uri).ok()) {
        const std::string url = netcamx::OnvifSession::StreamUrl(uri, "10.0.0.1");
        // The camera never chooses the host the stream is fetched from.
        if (!url.empty() && url.compare(0, 16, "rtsp://10.0.0.1:") != 0) std::abort();
      }
      break;
    }
    case 4:
      netcamx::ParseEmptyResponse(xml, "StopResponse");
      break;
    default: {
      const std::string url = netcamx::OnvifSession::ServiceUrl(xml, "10.0.0.1");
      if (!url.empty() && url.compare(0, 16, "http://10.0.0.1:") != 0) std::abort();
    }
  }
  return 0;
}
