#pragma once
// The box's local sockets between the event service and the processes it
// routes for, named once for both ends of each.

// The camera viewer's command server (stream; the viewer listens, the event
// service connects).
constexpr char kCameraLoopSocket[] = "/tmp/sd_event2cameraloop";
// The outside camera recorder's (stream; the recorder listens).
constexpr char kCameraRecordSocket[] = "/tmp/sd_event2camerarecord";
// The utility stream server's host (stream; the host listens).
constexpr char kStreamServerSocket[] = "/tmp/sd_event2streamserver";
// The event service's datagram socket for text commands such as
// "event=list&request=loopvideo".
constexpr char kEventCommandSocket[] = "/tmp/event_command";
// The outside media player's datagram socket for text commands.
constexpr char kMediaPlayerSocket[] = "/tmp/IPC_STREAM_MEDIA_PLAYER";
// The GUI's side: the event service connects to server_ui, the GUI to
// server_video.
constexpr char kUiSocket[] = "/tmp/server_ui";
constexpr char kUiVideoSocket[] = "/tmp/server_video";
