#pragma once
// The viewer child's command server on /tmp/sd_event2cameraloop: the event
// service connects, sends the GUI's commands as IPC_Header frames and reads
// the viewer's replies on the same connection.

#include <atomic>
#include <csignal>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "CameraPTZ.h"
#include "PTZ_Move_Mapper.h"
#include "ipc_message/FrameAssembler.h"
#include "ipc_message/IPC_Header.h"
#include "ipc_message/UDomainSocket.h"
#include "oxa/records/socket_paths.h"

class MosaicView;

constexpr char kLoopVideoRequest[] = "event=list&request=loopvideo";
// Largest payload of a command (0xF0001 carries 1024 bytes).
constexpr uint32_t kCommandPayloadMax = 2048;

// Set by SIGINT or SIGTERM: ends the parent's watchdog loop and the child's
// command server.
extern volatile sig_atomic_t bExitFlag;
// Sets bExitFlag and wakes the command server's wait; safe in a signal handler.
void NoteExitRequest();

// One accepted connection and the bytes of its frame not yet complete.
struct Command_Connection {
  std::unique_ptr<UStreamSocket> socket;
  FrameAssembler frames{IPC_HEADER_SIZE + kCommandPayloadMax};
  // Whether a whole frame has come on it; first_frame runs before that
  // frame is handled.
  bool sent = false;
  std::function<void()> first_frame;
};

// Serves path until bExitFlag is set; -1 when the socket cannot be made.
// Every connection is read; replies go to the newest connection that has
// sent a frame, or the newest one while none has.
int CameraProcessCommand(MosaicView* viewer, const char* path, bool restart, const char* name);

// Reads what is waiting on the connection and handles every whole message;
// -1 when the peer has closed the connection, else 0.
int ui_command_parser(MosaicView* viewer, Command_Connection& conn);
// One whole frame (header and payload) of the connection.
void ui_frame_parser(MosaicView* viewer, const unsigned char* frame, uint32_t length);
// A message without payload.
int ui_header_command_parser(MosaicView* viewer, const IPC_Header& header);
// A message with a payload; -1 for an empty payload or a negative window.
int ui_headerExtraCommand_parser(MosaicView* viewer, const IPC_Header& header,
                                 const unsigned char* payload, unsigned length);
// A PTZ command; 0 when handled, -1 when dropped or not recognised.
int ui_ptz_command(MosaicView* viewer, const IPC_Header& header, PTZ_MOVE_Packet* packet);

// The result of 0xF0205: true when the records match the announced number.
bool start_check(int cameras, int extras, int announced);
