// Any bytes, as a received answer, through the ProbeMatch reader.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "wsd_probe.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Fixed, unlike the random id of a real search, so that an input gives the same result on each
  // run.
  const std::string id = "urn:uuid:11111111-2222-4333-8444-555555555555";
  std::string xml(reinterpret_cast<const char*>(data), size);
  camscout::Device d;
  if (camscout::ParseProbeMatch(xml, id, &d)) {
    if (d.ip.empty() || d.ip.size() > 15) __builtin_trap();
    VANTREL_CONNECT_STRU r = camscout::MakeRecord(d);
    if (r.ip[sizeof r.ip - 1] != '\0' || r.name[sizeof r.name - 1] != '\0') __builtin_trap();
  }
  return 0;
}
