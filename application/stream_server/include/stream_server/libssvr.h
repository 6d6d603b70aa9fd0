// TCP core of the utility stream server: the listening socket and its accept
// thread, pending sockets, clients with their command, status and data
// sockets, and the viewer and audience lists of 16 channels x 2 streams.
#pragma once

#include "stream_server/VsBuffer.h"

#include <cstdint>
#include <string>

namespace oxa {
class Clock;
}

// Results of the libssvr_* entry points.
enum {
  SSVR_OK = 0,
  SSVR_ERR_NOT_RUNNING = -1,  // state other than running (or not initialised for start)
  SSVR_ERR_SOCKET = -2,
  SSVR_ERR_REUSEADDR = -3,
  SSVR_ERR_BIND = -4,
  SSVR_ERR_LISTEN = -5,
  SSVR_ERR_NO_COMMAND = -6,   // nothing within the time-out, or the read failed
  SSVR_ERR_NO_CLIENT = -7,
  SSVR_ERR_SEND = -8,
  SSVR_ERR_NOT_PENDING = -9,  // socket -1 or not in the pending list
  SSVR_ERR_RANGE = -10,       // channel, camera or stream outside the 16 x 2 lists
};

// Server states.
enum { SSVR_STATE_NONE = 0, SSVR_STATE_INIT, SSVR_STATE_STARTING, SSVR_STATE_RUNNING, SSVR_STATE_STOPPING };

enum : unsigned {
  SSVR_CHANNELS = 16,
  SSVR_STREAMS = 2,
  SSVR_CMD_BUFFER_SIZE = 65536,       // the command thread's buffer
  SSVR_MAX_PENDING = 128,  // accepted sockets not yet a client's, greeted or waiting
  // Greeted ones from one peer address: the 16 an attacker there may hold,
  // a PC's three and one more; as many more may wait ungreeted.
  SSVR_MAX_PENDING_PER_ADDRESS = 20,
  SSVR_IDLE_SECONDS = 60,
  SSVR_LOGIN_SECONDS = 60,              // a greeted socket must have logged in within this
  SSVR_QUIET_SECONDS = 5,               // a socket without a login under way may give way to its address after this
  SSVR_FD_RESERVE = 24,                 // descriptors kept free of connections for the host and the commands
  SSVR_OUTPUT_MAX = 256 * 1024,         // reply bytes a client may leave unread; past this it is dropped
  SSVR_PENDING_OUTPUT_MAX = 16 * 1024,  // the same for a socket that has not logged in
  SSVR_SEND_BUFFER = 64 * 1024,         // each connection's kernel send buffer (SO_SNDBUF)
  SSVR_DATA_SEND_BUFFER = 1024 * 1024,  // a client's data socket's, for its frames
  SSVR_KEEP_ALIVE_SECONDS = 15,
  SSVR_READ_DEADLINE_SECONDS = 10,  // a command must arrive whole within this
  SSVR_STA_QUEUE_MAX = 100,
};

// Fan-out types of libssvr_input_*.
enum { SSVR_VIDEO = 0, SSVR_AUDIO = 1, SSVR_ALL_CLIENTS = 2 };

// Everything of one server's transport (its lists, locks, listening socket
// and threads), made by the server that owns it: two servers in one process
// share nothing. Every entry point below takes it first.
struct Ssvr_Transport;
Ssvr_Transport* libssvr_create();
// Stops the transport first.
void libssvr_destroy(Ssvr_Transport* t);

// The connections' timers (idle drops, logins, keep-alives, read deadlines)
// run on the clock handed in, which must outlive the server's run; without
// one, on the system's monotonic clock.
int libssvr_init(Ssvr_Transport* t);
int libssvr_init(Ssvr_Transport* t, oxa::Clock& clock);
int libssvr_start(Ssvr_Transport* t, uint16_t port);
int libssvr_stop(Ssvr_Transport* t);
int libssvr_state(Ssvr_Transport* t);

// One whole command into buf (capacity bytes): its length word in *len and
// its socket in *sock. A command announcing more than capacity bytes, or one
// that does not arrive whole within the read deadline, drops its peer.
// Waits at most ms (-1: no limit of the caller's) and never past the next
// timer of the connections (idle drop, login time-out, keep-alive, read
// deadline); a new connection or a kick from another thread ends the wait.
int libssvr_wait_cmd(Ssvr_Transport* t, void* buf, unsigned* len, int ms, int* sock,
                     unsigned capacity = SSVR_CMD_BUFFER_SIZE);
// Ends the command thread's wait at once (a timer of its own changed).
void libssvr_wake(Ssvr_Transport* t);
// Sends a reply without ever blocking: what the peer's socket does not take
// now waits in the connection's own queue, which the command thread's wait
// drains; a client that leaves more than SSVR_OUTPUT_MAX bytes unread (a
// socket that has not logged in: SSVR_PENDING_OUTPUT_MAX) is dropped (-8).
// Bytes of one connection keep their order. With `serial` (see
// libssvr_socket_owner) the bytes go only to that connection: -7, and nothing
// sent, once the socket is no longer it (a reply of another thread's, after a
// wait, must not reach whoever holds the number now).
int libssvr_reply_cmd(Ssvr_Transport* t, const void* p, unsigned size, int sock, uint64_t serial = 0);
// Waits up to ms for the connection's queued reply bytes to go out (for a
// socket about to leave the server); 0 once none wait, -8 otherwise.
int libssvr_drain_replies(Ssvr_Transport* t, int sock, int ms);

// `serial` (see libssvr_socket_owner), when not 0: the connection meant. A
// call made after a wait on another thread (an answer of the GUI's) names
// it: the socket's number may have gone to a newer connection meanwhile,
// which the call then leaves alone (-9 for new_client and set_client_*).
int libssvr_new_client(Ssvr_Transport* t, uint32_t id, int sock, uintptr_t data, uint64_t serial = 0);
int libssvr_get_client(Ssvr_Transport* t, uint32_t id, uintptr_t* data);
int libssvr_set_client_sta(Ssvr_Transport* t, uint32_t id, int sock, uint64_t serial = 0);
int libssvr_set_client_data(Ssvr_Transport* t, uint32_t id, int sock, uint64_t serial = 0);
int libssvr_kick_socket(Ssvr_Transport* t, int sock, uint64_t serial = 0);
// The connection's peer sent something: it counts as active now (a command
// that held the command thread for a long time read its bytes itself).
int libssvr_touch_socket(Ssvr_Transport* t, int sock);
int libssvr_kick_client(Ssvr_Transport* t, uint32_t id);
// The client key of the client whose command socket this is (set by its
// enciphered command 2562); 0, -7 when the socket is no client's.
int libssvr_set_client_key(Ssvr_Transport* t, int sock, const std::string& key);
int libssvr_get_client_key(Ssvr_Transport* t, int sock, std::string* key);
// The connection behind a socket: its serial (unique per accepted connection,
// so a reused socket number is told apart), and the client whose command
// socket it is. 0, -9 for a pending socket (serial set, no client), -7 when
// the socket is neither.
int libssvr_socket_owner(Ssvr_Transport* t, int sock, uint64_t* serial, uint32_t* client_id);

int libssvr_send_sta(Ssvr_Transport* t, const void* p, unsigned len, uint32_t id);
int libssvr_send_sta_global(Ssvr_Transport* t, const void* p, unsigned len);
// Takes over the caller's reference in every case.
int libssvr_send_vs_buffer_sta(Ssvr_Transport* t, int ch, int st, IVS_BUFFER* buf);

// camera counts from 1 (0: none).
int libssvr_video_stream_enable(Ssvr_Transport* t, int camera, int stream, uint32_t id, int enable);
int libssvr_audio_stream_enable(Ssvr_Transport* t, int camera, int stream, uint32_t id, int enable);
int libssvr_specify_stream(Ssvr_Transport* t, uint32_t id, int ch, int st);
// Viewers of the channel's two streams in the lists the client is linked
// into (0 for a list it is not in); -7 when there is no such client.
int libssvr_cam_viewer_count(Ssvr_Transport* t, uint32_t id, int ch);

// Takes over the caller's reference in every case.
int libssvr_input_vs_buffer_stream(Ssvr_Transport* t, int ch, int st, IVS_BUFFER* buf, int type, int key);
int libssvr_input_stream(Ssvr_Transport* t, int ch, int st, const void* p, unsigned len, int type, int key);
// A frame in pieces (at most four) that stay the caller's: written at once to
// each receiver whose data socket is idle, copied once for those that must
// queue it.
int libssvr_input_frame(Ssvr_Transport* t, int ch, int st, const iovec* pieces, int count, int type, int key);
// True when a frame of this type on (ch, st) would reach any client now.
bool libssvr_has_receivers(Ssvr_Transport* t, int ch, int st, int type);
// For a host that reads frames only while a PC client receives them: cb is
// called with 1 when the first client starts receiving any channel's video
// or audio, with 0 when the last one stops, and once at once with the
// present state. It runs with the transport's lock held: it must be short
// and must not call the server. Null turns it off.
void libssvr_watch(Ssvr_Transport* t, void (*cb)(void* arg, int watched), void* arg);

// Socket helpers. _Rsend, _Rrecv, _SetSocketRecvTimeout and
// _SetSocketSendTimeout come with the protocol framing (KorXMessageIO.h).
int Rsend(int sock, const void* data, int len, int flags);
int Rrecv(int sock, void* buf, int len, int flags);
int _SetSocketBlockingMode(int sock, int on);
