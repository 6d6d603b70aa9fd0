#pragma once
// The GUI's commands to the event service ("server_video"): one framed
// message each (the 24-byte header, then the payload), sent through
// SocketEventClient. Results are the write's byte count, or -1 when the
// command was dropped.

#include <cstddef>
#include <cstdint>

#include "ipc_message/IPC_Header.h"
#include "oxa/records/camera_records.h"

extern const char kServerVideo[];       // "server_video"
extern const char kUtilityServer[];     // "ui_utility_server"

// The window count of the layout command: 1, 4, 4, 6, 6, 8, 9 for types 0-6,
// 0 for anything else.
uint32_t layout_window_count(unsigned type);

int send_camera_connect_data(unsigned window, const CameraConnectDataST& record);
int send_play_layout_change(unsigned type);
int send_camera_screenshot(unsigned code, unsigned window);
int send_play_status_change(unsigned position, unsigned window);
int send_camera_extra_connect_data(unsigned window, const CameraExtraConnectDataST& record);
int send_dewarp_mouse_event(VIDEO_CMD_TYPE code, int x, int y, int z, int dx, int dy, unsigned window);
int send_dewarp_enable(unsigned window, unsigned camera);
int send_ptz_command(int direction, int speed, unsigned window);
int send_PIP_move_command(int x, int y, unsigned window);
int send_video_rotate_command(int rotation, unsigned window);
int sned_video_flip_command(int flip, unsigned window);
int send_play_command(unsigned code, unsigned value);
int send_volume_change(unsigned code, unsigned value);
int send_dewarp_command(VIDEO_CMD_TYPE code, unsigned value);
