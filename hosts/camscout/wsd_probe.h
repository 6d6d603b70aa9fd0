#pragma once
// WS-Discovery for camscout: the probe it sends and what it takes from a
// ProbeMatch answer.

#include <cstddef>
#include <string>

#include "oxa/records/camera_records.h"

namespace camscout {

constexpr char kDiscoveryGroup[] = "239.255.255.250";
constexpr int kDiscoveryPort = 3702;
constexpr size_t kMaxAnswer = 16384;  // longer answers are ignored
constexpr int kOnvifPort = 80;

// The probe for network video transmitters, with message id `id`
// ("urn:uuid:...").
std::string MakeProbe(const std::string& id);

struct Device {
  std::string endpoint;  // the device's endpoint reference address
  std::string ip;        // IPv4 host of its first http service address
  std::string name;      // from an onvif://www.onvif.org/name/ scope, unescaped
};

// Reads a ProbeMatch answer to the probe `id`: false for anything else
// (another message, another probe's answer, no usable IPv4 service address).
bool ParseProbeMatch(const std::string& xml, const std::string& id, Device* device);

// The camera record the GUI reads for a device: ONVIF, the default port.
VANTREL_CONNECT_STRU MakeRecord(const Device& device);

}  // namespace camscout
