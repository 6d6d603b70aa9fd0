#pragma once
// The box's answers to the PC utility's server ("ui_utility_server"): the
// device-information record and the login status.

#include "oxa/records/utility_records.h"

// The record filled from the box: device type, firmware, screen, name, MAC,
// address, the layout of the marker, the list path.
UTILITY_DEVICE_INFO make_localhost_info();
// The record zero except the camera-list path the utility writes.
UTILITY_DEVICE_INFO make_camera_list_info();

// To "ui_utility_server" (no caller in the GUI).
int send_firmware_upgrade_percentage();
int send_camera_list_to_utility();
int send_localhost_info_to_utility();
int send_login_status_to_utility(int status);
