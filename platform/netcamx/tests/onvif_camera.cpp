#include "onvif_camera.h"

namespace {

std::vector<std::string> OnvifCameraArgs(const std::vector<std::string>& options) {
  // Its reported addresses name a host the box cannot reach: the box must
  // use the camera's own address, as behind an address translation.
  std::vector<std::string> args = {NETCAMX_PYTHON, ONVIFCAM_PROGRAM, "--port", "0", "--advertise", "192.0.2.10"};
  args.insert(args.end(), options.begin(), options.end());
  return args;
}

}  // namespace

// Generous wait: a loaded machine.
OnvifCamera::OnvifCamera(const std::vector<std::string>& options) : CuedPeer(OnvifCameraArgs(options), {}, 60000, "onvifcam") {}
