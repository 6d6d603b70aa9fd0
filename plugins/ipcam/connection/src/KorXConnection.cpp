/*
 * Runs one camera session over three TCP connections: one for commands and replies, one whose
 * thread reads status messages, and one for stream data that opens when video or audio first
 * starts. Connect moves m_state from disconnected through connecting and logging in to connected,
 * releasing m_lock while it waits on the network, and Disconnect takes it back. Methods that use
 * the logged-in command connection hold m_lock for the whole request and reply, so replies cannot
 * mix. The underscore helpers they call expect that lock to be held. A failed exchange sets
 * m_cmdStale, and the next send first discards what is left of the old reply.
 */
#include "KorXConnection.h"

#include "KorXMessageIO.h"
#include "KorXObject.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <sys/random.h>
#include <sys/socket.h>
#include <unistd.h>

#define KORX_LOG(...) _PrintString("KorXConnection", __func__, __VA_ARGS__)

namespace {

// Quiet period that ends the discarding of stale reply bytes.
const int kResyncQuietMs = 50;

// Reads the flags first so that only O_NONBLOCK changes and the other status flags survive. False
// means that fcntl failed.
bool SetBlocking(int sock, bool blocking) {
    int flags = fcntl(sock, F_GETFL, 0);
    if (flags < 0) {
        return false;
    }
    flags = blocking ? (flags & ~O_NONBLOCK) : (flags | O_NONBLOCK);
    return fcntl(sock, F_SETFL, flags) == 0;
}

// Bit n of a 32-bit mask, so 5 gives 32. From 32 up the result is 0, because shifting a 32-bit
// value by its width or more is undefined in C++.
uint32_t Bit(uint32_t n) { return n < 32 ? (1u << n) : 0; }

// Request records start from this, so fields and padding that the caller leaves unset go out as
// zeros and not as leftover stack bytes. T must be a plain record, since memset fills it.
template <typename T>
T Zeroed() {
    T value;
    std::memset(&value, 0, sizeof(value));
    return value;
}

// Goes through memcpy because offset need not suit the alignment of a uint32_t. The word is taken
// in the host's byte order, and the caller must keep offset + 4 within the record.
uint32_t ReadWord(const void* record, size_t offset) {
    uint32_t v;
    std::memcpy(&v, static_cast<const uint8_t*>(record) + offset, sizeof(v));
    return v;
}

uint8_t ReadByte(const void* record, size_t offset) { return static_cast<const uint8_t*>(record)[offset]; }

}  // namespace

// Leaves the object disconnected, with its wake-up socket and client key ready. The wake-up socket
// lives as long as the object and serves each Connect in turn. If the socket or the key cannot be
// made, construction fails with runtime_error.
KorXConnection::KorXConnection(KorXObject* owner)
    : m_staThread(nullptr),
      m_dataThread(nullptr),
      m_callbackThread(nullptr),
      m_cmdSock(-1),
      m_staSock(-1),
      m_dataSock(-1),
      m_wakeSock(-1),
      m_state(KORX_STATE_DISCONNECTED),
      m_owner(owner),
      m_videoOn(false),
      m_audioOn(false),
      m_videoCamera(-1),
      m_audioChannel(-1),
      m_bufferMsec(0),
      m_pacingRun(false),
      m_pacingWake(true, false),
      m_cmdStale(false),
      m_loginAborted(false) {
    _ResetDevice(&m_device);
    std::memset(&m_wakeAddr, 0, sizeof(m_wakeAddr));
    m_wakeSock = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (m_wakeSock < 0) {
        throw std::runtime_error("Can't create internal exit socket");
    }
    m_wakeAddr.sin_family = AF_INET;
    m_wakeAddr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel pick a free port. getsockname then writes the chosen port back into
    // m_wakeAddr, which gives _WakeConnect the address of this same socket.
    m_wakeAddr.sin_port = 0;
    socklen_t len = sizeof(m_wakeAddr);
    if (bind(m_wakeSock, reinterpret_cast<sockaddr*>(&m_wakeAddr), sizeof(m_wakeAddr)) != 0 ||
        getsockname(m_wakeSock, reinterpret_cast<sockaddr*>(&m_wakeAddr), &len) != 0) {
        // A destructor does not run for an object whose constructor throws, so the descriptor has
        // to be closed by hand here and again when the key fails.
        close(m_wakeSock);
        throw std::runtime_error("Can't bind internal exit socket");
    }
    SetBlocking(m_wakeSock, false);
    if (_RefreshClientKey() != ERR_OK) {
        close(m_wakeSock);
        throw std::runtime_error("Can't make client key");
    }
}

// Disconnect comes first because it joins the threads that use the sockets and queues. The wake-up
// socket must outlast it, since ending a pending connect needs that socket. Frames still queued
// are then freed under the queue lock.
KorXConnection::~KorXConnection() {
    Disconnect(nullptr);
    shutdown(m_wakeSock, SHUT_RDWR);
    close(m_wakeSock);
    m_queueLock.Lock();
    m_videoQueue.Clear();
    m_audioQueue.Clear();
    m_queueLock.Unlock();
}

// Fills m_clientKey from the kernel's random source. getrandom may return fewer bytes than asked
// for or be interrupted by a signal, so the loop continues at offset got until the key is full. On
// any other error the key may be partly overwritten.
unsigned int KorXConnection::_RefreshClientKey() {
    size_t got = 0;
    while (got < sizeof(m_clientKey)) {
        ssize_t n = getrandom(m_clientKey + got, sizeof(m_clientKey) - got, 0);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return ERR_LOCAL_FAILURE;
        }
        got += size_t(n);
    }
    return ERR_OK;
}

// The zero fill does more than clear old values: _EnterConnected copies host, user name and
// password without a terminator and relies on the zeros left here. Channel -1 stands for no
// channel chosen.
void KorXConnection::_ResetDevice(_DeviceInfo* device) {
    std::memset(device, 0, sizeof(*device));
    device->channel = -1;
}

uint32_t KorXConnection::State() { return m_state.load(); }

// Returns a copy made under the lock, so the caller never sees a record that Connect or Disconnect
// has half changed.
_DeviceInfo KorXConnection::GetDeviceInfo() {
    m_lock.Lock();
    _DeviceInfo copy = m_device;
    m_lock.Unlock();
    return copy;
}

// Requests carry the channel as an unsigned word, so the unset value -1 goes out as channel 0.
uint32_t KorXConnection::_ChannelWord() const { return uint32_t(m_device.channel < 0 ? 0 : m_device.channel); }

// Picks the request form for video and audio switching. The kinds listed here get a
// CMD_SWITCH2_STRU with a plain number and an on flag; the other kinds normally get a bit mask.
bool KorXConnection::_LaterServer() const {
    uint32_t kind = m_device.kind;
    return kind == 600 || kind == 601 || kind == 605 || kind == 608;
}

// The shutdown wakes a thread still blocked on the socket, which close alone does not promise.
// Setting the variable to -1 makes a second call harmless and marks the connection as absent for
// the tests elsewhere.
void KorXConnection::_CloseSocket(int* sock) {
    if (*sock >= 0) {
        shutdown(*sock, SHUT_RDWR);
        close(*sock);
        *sock = -1;
    }
}

// Removes wake-up bytes left over from an earlier attempt, which would otherwise end the next
// connect at once. The loop stops when recv reports an error, which on an empty non-blocking read
// is the normal end. A datagram of length 0 also counts as read.
void KorXConnection::_DrainWakeSocket() {
    uint8_t byte;
    while (recv(m_wakeSock, &byte, 1, MSG_DONTWAIT) >= 0) {
    }
}

// Sends one byte from the wake-up socket to its own address. The poll in _CreateVsConnection0
// watches that socket and gives up its connect when the byte arrives.
void KorXConnection::_WakeConnect() {
    uint8_t zero = 0;
    sendto(m_wakeSock, &zero, 1, 0, reinterpret_cast<const sockaddr*>(&m_wakeAddr), sizeof(m_wakeAddr));
}

// ---- opening a connection -------------------------------------------------

unsigned int KorXConnection::_CreateVsConnection0(int* sock, const char* host, unsigned short port,
                                                  unsigned long recv_ms, unsigned long send_ms,
                                                  unsigned long connect_ms) {
    *sock = -1;
    // Opens a TCP connection within connect_ms and hands it back in blocking mode with both
    // timeouts set. On failure *sock stays -1 and nothing is left open. The host must be a numeric
    // IPv4 address, since inet_pton looks up no names.
    sockaddr_in addr;
    std::memset(&addr, 0, sizeof(addr));
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    if (host == nullptr || inet_pton(AF_INET, host, &addr.sin_addr) != 1) {
        KORX_LOG("connect error");
        return ERR_LOCAL_FAILURE;
    }
    int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0) {
        KORX_LOG("Create socket failed");
        return ERR_LOCAL_FAILURE;
    }
    // Non-blocking mode makes connect return at once with EINPROGRESS, so that the wait can happen
    // in poll, where it can be timed and interrupted.
    SetBlocking(s, false);
    KORX_LOG("Begin Connect...socket %d", s);
    bool connected = connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0;
    if (!connected && errno != EINPROGRESS) {
        KORX_LOG("connect error");
        close(s);
        return ERR_LOCAL_FAILURE;
    }
    if (!connected) {
        // Wait for the connect, or for a byte on the wake-up socket.
        uint32_t start = GetTickCount();
        for (;;) {
            // Unsigned subtraction gives the right elapsed time even when the tick counter wraps.
            // The remainder is worked out anew on each turn, so a signal does not restart the full
            // wait: with connect_ms 5000 and 1200 ms gone, poll waits at most 3800 ms.
            uint32_t elapsed = GetTickCount() - start;
            if (elapsed >= connect_ms) {
                KORX_LOG("connect error");
                break;
            }
            pollfd fds[2] = {{s, POLLOUT, 0}, {m_wakeSock, POLLIN, 0}};
            int ready = poll(fds, 2, int(connect_ms - elapsed));
            if (ready < 0) {
                if (errno == EINTR) {
                    continue;
                }
                KORX_LOG("connect error");
                break;
            }
            if (ready == 0) {
                KORX_LOG("connect error");
                break;
            }
            // Tested before the TCP socket, so a disconnect request wins even if the connect
            // completes at the same moment. One byte is taken off here; others that may have been
            // sent are removed by _DrainWakeSocket at the next Connect.
            if (fds[1].revents & POLLIN) {
                uint8_t byte;
                recv(m_wakeSock, &byte, 1, MSG_DONTWAIT);
                KORX_LOG("connect exit signal");
                break;
            }
            if (fds[0].revents & (POLLOUT | POLLERR | POLLHUP)) {
                int error = 0;
                socklen_t len = sizeof(error);
                // A socket becomes writable when its connect has ended, whether well or badly.
                // SO_ERROR tells which, so POLLOUT alone does not count as success.
                if (getsockopt(s, SOL_SOCKET, SO_ERROR, &error, &len) == 0 && error == 0 &&
                    !(fds[0].revents & (POLLERR | POLLHUP))) {
                    connected = true;
                } else {
                    KORX_LOG("connect error");
                }
                break;
            }
        }
    }
    if (!connected) {
        shutdown(s, SHUT_RDWR);
        close(s);
        return ERR_LOCAL_FAILURE;
    }
    // Back to blocking mode, because the receive and send timeouts set below limit blocking calls
    // only.
    SetBlocking(s, true);
    KORX_LOG("End Connect...");
    _SetSocketRecvTimeout(s, recv_ms);
    _SetSocketSendTimeout(s, send_ms);
    *sock = s;
    return ERR_OK;
}

unsigned int KorXConnection::_CreateVsConnection1(int sock, const char* user, const char* password, bool login_flag,
                                                  uint32_t connection_type, uint32_t client_id, KorxSession* session,
                                                  bool* refused) {
    // Logs in on a connected socket and turns the stage that KorxClientLogin reports into a log
    // line. The command connection passes client id 0, while the status and data connections pass
    // the id that the command login returned. The socket stays open on failure and is the caller's
    // to close.
    KorxLoginStage stage;
    uint32_t result = KorxClientLogin(sock, user, password, login_flag, connection_type, client_id, session, &stage);
    // Separates a camera that answered with a refusal from a broken exchange, which the result
    // code alone does not do. Callers that do not need the difference pass no pointer.
    if (refused != nullptr) {
        *refused = stage == KORX_LOGIN_REFUSED;
    }
    switch (stage) {
    case KORX_LOGIN_DONE:
        if (connection_type == KORX_CONN_COMMAND) {
            KORX_LOG("Login Success");
        }
        break;
    case KORX_LOGIN_FIELD_TOO_LONG: KORX_LOG("Login fields too long"); break;
    case KORX_LOGIN_RECV_IDENTIFY: KORX_LOG("Recv SVR INIT_IDENTIFY failed"); break;
    case KORX_LOGIN_BAD_IDENTIFY: KORX_LOG("Invalid INIT_IDENTIFY: sync error"); break;
    case KORX_LOGIN_SEND_VERSION: KORX_LOG("Send CMD_GET_VERSION failed"); break;
    case KORX_LOGIN_RECV_VERSION: KORX_LOG("Recv REP_GET_VERSION Failed"); break;
    case KORX_LOGIN_BAD_VERSION: KORX_LOG("REP_GET_VERSION content invalid"); break;
    case KORX_LOGIN_CIPHER: KORX_LOG("Login fields cannot be enciphered"); break;
    case KORX_LOGIN_SEND_LOGIN: KORX_LOG("Send CMD_LOGIN failed."); break;
    case KORX_LOGIN_RECV_RESULT: KORX_LOG("RECV LOGIN Result failed"); break;
    case KORX_LOGIN_BAD_RESULT: KORX_LOG("Login Result Invalid Content"); break;
    case KORX_LOGIN_REFUSED:
        if (result == ERR_ACCOUNT_NOT_INITIALIZED) {
            KORX_LOG("Need Change Login Account Erorr: 0x%x", result);
        } else {
            KORX_LOG("Login Failed Error: %d", int(result));
        }
        break;
    }
    if (result != ERR_OK) {
        KORX_LOG("Login failed.Err: 0x%x", result);
    }
    return result;
}

// Reads the greeting that the camera sends first. kind and version are written only after the sync
// word has matched, so a failed call leaves the caller's values alone.
unsigned int KorXConnection::_VsGetInitIdentify(int sock, uint32_t* kind, uint32_t* version) {
    INIT_IDENTIFY identify;
    if (!_Rrecv(sock, &identify, sizeof(identify), 0)) {
        KORX_LOG("Recv SVR INIT_IDENTIFY failed");
        return ERR_LOCAL_FAILURE;
    }
    if (identify.sync != KORX_REPLY_SYNC) {
        KORX_LOG("Invalid INIT_IDENTIFY: sync error");
        return ERR_LOCAL_FAILURE;
    }
    *kind = identify.kind;
    *version = identify.version;
    return ERR_OK;
}

// Asks for the version reply and takes the session key from it. It works on the socket passed in
// and bypasses _CommandSend, so m_cmdStale plays no part; key is written only when both the sync
// word and the echoed id match.
unsigned int KorXConnection::_VsGetVersion(int sock, uint8_t key[KORX_SESSION_KEY_SIZE]) {
    CMD_HEADER request = KorxRequestHeader(CMD_GET_VERSION, sizeof(CMD_HEADER), 0);
    REP_GET_VERSION reply;
    if (!_Rsend(sock, &request, sizeof(request), 0) || !_Rrecv(sock, &reply, sizeof(reply), 0)) {
        KORX_LOG("Recv REP_GET_VERSION Failed");
        return ERR_LOCAL_FAILURE;
    }
    if (reply.header.sync != KORX_REPLY_SYNC || reply.header.id != CMD_GET_VERSION) {
        KORX_LOG("REP_GET_VERSION content invalid");
        return ERR_LOCAL_FAILURE;
    }
    std::memcpy(key, reply.session_key, KORX_SESSION_KEY_SIZE);
    return ERR_OK;
}

// ---- connect and disconnect -----------------------------------------------

const char* KorXConnection::_OpenConnectionPair(int* cmd, int* sta, bool* handed, const char* host,
                                                unsigned short port, unsigned long recv_ms, unsigned long send_ms,
                                                unsigned long connect_ms) {
    // Both TCP connections first, while a disconnect can wake the connect;
    // the handshakes come after, on sockets a disconnect can shut down.
    if (_CreateVsConnection0(cmd, host, port, recv_ms, send_ms, connect_ms) != ERR_OK) {
        return "Create command connection failed";
    }
    // If this second connection fails, the first one is still open in *cmd. The caller closes it
    // through _AbandonConnect.
    if (_CreateVsConnection0(sta, host, port, recv_ms, send_ms, connect_ms) != ERR_OK) {
        return "Create STA socket failed";
    }
    const char* failure = nullptr;
    m_lock.Lock();
    // State and sockets change together under the lock. From here on Disconnect finds the sockets
    // in the members and can shut them down, and *handed tells the caller that its local copies no
    // longer own them.
    if (m_state == KORX_STATE_CONNECTING) {
        m_state = KORX_STATE_LOGGING_IN;
        m_cmdSock = *cmd;
        m_staSock = *sta;
        *handed = true;
    } else {
        failure = "Connect interrupted";
    }
    m_lock.Unlock();
    return failure;
}

// Undoes a failed Connect and must run with m_lock held. Before the hand-over the sockets exist
// only in the caller's variables; after it the members own them. Closing the wrong pair would
// either leak descriptors or leave dead numbers in the members.
void KorXConnection::_AbandonConnect(bool handed, int* cmd, int* sta) {
    if (!handed) {
        _CloseSocket(cmd);
        _CloseSocket(sta);
        if (m_state == KORX_STATE_CONNECTING) {
            m_state = KORX_STATE_DISCONNECTED;
        }
    } else {
        _CloseSocket(&m_cmdSock);
        _CloseSocket(&m_staSock);
        // Cleared here so that an abort aimed at this login does not also end the next one. The
        // state then returns to disconnected, which is what a waiting Disconnect looks for.
        m_loginAborted = false;
        m_state = KORX_STATE_DISCONNECTED;
    }
}

// Records the session and starts the status thread, with m_lock held by the caller. The record is
// filled before the state changes and the thread starts, because the thread uses the client id and
// the channel from it. The thread object now belongs to the connection, and Disconnect deletes it.
void KorXConnection::_EnterConnected(const KorxSession& session, const char* host, unsigned short port,
                                     const char* user, const char* password, unsigned long recv_ms,
                                     unsigned long send_ms, unsigned long connect_ms, KorOS::KorThread* staThread) {
    m_device.kind = session.kind;
    m_device.version = session.version;
    std::memcpy(m_device.session_key, session.session_key, KORX_SESSION_KEY_SIZE);
    m_device.client_id = session.client_id;
    // Copies at most one character less than the field holds, so the last byte keeps its zero from
    // _ResetDevice and ends the string. The length checks in Connect make sure that nothing is
    // cut.
    std::memcpy(m_device.host, host, strnlen(host, sizeof(m_device.host) - 1));
    m_device.port = port;
    if (user) {
        std::memcpy(m_device.user, user, strnlen(user, KORX_LOGIN_TEXT_MAX));
    }
    if (password) {
        std::memcpy(m_device.password, password, strnlen(password, KORX_LOGIN_TEXT_MAX));
    }
    m_device.connect_ms = uint32_t(connect_ms);
    m_device.recv_ms = uint32_t(recv_ms);
    m_device.send_ms = uint32_t(send_ms);
    m_cmdStale = false;
    m_state = KORX_STATE_CONNECTED;
    m_staThread = staThread;
    m_staThread->Run(&KorXConnection::_StaThreadProc, this);
}

// Works in three phases: it claims the connecting state under the lock, opens and logs in both
// sockets without the lock, then takes the lock again to commit or undo. Leaving the lock free in
// the middle lets Disconnect act during a slow network wait. A call in any state other than
// disconnected fails without touching the existing session.
int KorXConnection::Connect(const char* host, unsigned short port, const char* user, const char* password,
                            unsigned short channel, bool login_flag, unsigned long recv_ms, unsigned long send_ms,
                            unsigned long connect_ms) {
    m_lock.Lock();
    if (m_state != KORX_STATE_DISCONNECTED) {
        KORX_LOG("Cur State is not disconnected");
        m_lock.Unlock();
        return KORX_CONNECT_FAILED;
    }
    // The device record holds 15 host characters and 31 of user name and
    // password: refuse what does not fit rather than cut it.
    if (host == nullptr || strnlen(host, sizeof(m_device.host)) >= sizeof(m_device.host) ||
        (user && strnlen(user, KORX_LOGIN_FIELD_SIZE) > KORX_LOGIN_TEXT_MAX) ||
        (password && strnlen(password, KORX_LOGIN_FIELD_SIZE) > KORX_LOGIN_TEXT_MAX)) {
        KORX_LOG("Host, user name or password too long");
        m_lock.Unlock();
        return KORX_CONNECT_FAILED;
    }
    m_state = KORX_STATE_CONNECTING;
    m_lock.Unlock();

    // Runs after the state change, so it could also swallow a byte from a Disconnect that has just
    // begun. Nothing is lost by that, because Disconnect sends another byte every 100 ms while the
    // state is still connecting.
    _DrainWakeSocket();

    int result = KORX_CONNECT_FAILED;
    int cmd = -1;
    int sta = -1;
    KorxSession cmdSession;
    KorxSession staSession;
    std::memset(&cmdSession, 0, sizeof(cmdSession));
    std::memset(&staSession, 0, sizeof(staSession));
    bool handed = false;  // the sockets belong to the members from here on
    const char* failure = _OpenConnectionPair(&cmd, &sta, &handed, host, port, recv_ms, send_ms, connect_ms);
    if (failure == nullptr) {
        bool refused = false;
        uint32_t r =
            _CreateVsConnection1(cmd, user, password, login_flag, KORX_CONN_COMMAND, 0, &cmdSession, &refused);
        // This case gets its own result, so the caller can tell an account that still has to be
        // set up from a wrong login. A lost connection keeps the general failure value.
        if (r == ERR_ACCOUNT_NOT_INITIALIZED) {
            failure = "Command Login failed, account not yet initialized";
            result = KORX_CONNECT_ACCOUNT_NOT_INITIALIZED;
        } else if (r != ERR_OK) {
            failure = "Command Login failed";
            // The camera answered and said no: its caller tells the user so.
            if (refused) {
                result = KORX_CONNECT_LOGIN_REFUSED;
            }
        }
    }
    if (failure == nullptr &&
        _CreateVsConnection1(sta, user, password, login_flag, KORX_CONN_STATUS, cmdSession.client_id, &staSession) !=
            ERR_OK) {
        failure = "STA Login failed";
    }

    KorOS::KorThread* staThread = nullptr;
    if (failure == nullptr) {
        // Only created here and not yet running. The failure path below deletes it, and
        // _EnterConnected takes it over on success.
        staThread = new KorOS::KorThread();
    }
    m_lock.Lock();
    // Disconnect may have stepped in after the last login reply was read. The login then looks
    // successful although its sockets have been shut down, so the state and the flag are checked
    // again under the lock.
    if (failure == nullptr && (m_state != KORX_STATE_LOGGING_IN || m_loginAborted)) {
        failure = "Login interrupted by disconnect";
    }
    if (failure != nullptr) {
        KORX_LOG("%s", failure);
        delete staThread;
        _AbandonConnect(handed, &cmd, &sta);
        m_lock.Unlock();
        return result;
    }
    m_device.channel = channel;
    m_device.login_flag = login_flag;
    _EnterConnected(cmdSession, host, port, user, password, recv_ms, send_ms, connect_ms, staThread);
    // The status thread is already running, but its keep-alive exchange needs m_lock and so waits
    // until these requests are done. A failed capability query does not fail Connect; it only
    // means that the key update is skipped.
    if (_VsQueryCapa2(m_device.capabilities) == ERR_OK &&
        (ReadByte(&m_device.capabilities, KORX_CAPA_FEATURE_FLAGS) & KORX_FEATURE_ENCRYPT)) {
        _VsUpdateClientKey();
    }
    m_lock.Unlock();
    return KORX_CONNECT_OK;
}

// Returns 1 once the connection is down, including when it was down already or another thread took
// it down. While a connect, a login or another disconnect is in progress it releases the lock,
// sleeps 100 ms and looks again. After 99 such rounds, about 9.9 seconds of sleep, it gives up and
// returns 0.
int KorXConnection::Disconnect(void*) {
    KORX_LOG("Start...");
    for (int round = 0; round < 99; ++round) {
        m_lock.Lock();
        uint32_t state = m_state;
        if (state == KORX_STATE_DISCONNECTED) {
            KORX_LOG("Already disconnected.");
            m_lock.Unlock();
            return 1;
        }
        if (state == KORX_STATE_DISCONNECTING) {
            KORX_LOG("Another thread disconnecting now...");
            m_lock.Unlock();
            usleep(100 * 1000);
            continue;
        }
        if (state == KORX_STATE_CONNECTING) {
            KORX_LOG("current connecting now. Send 'Exit' to Internal Socket");
            _WakeConnect();
            m_lock.Unlock();
            usleep(100 * 1000);
            continue;
        }
        if (state == KORX_STATE_LOGGING_IN) {
            // The login runs unlocked on these sockets: end it and let it
            // close them, then look again.
            KORX_LOG("current logging in now. Shut down its sockets");
            for (int sock : {m_staSock, m_cmdSock}) {
                if (sock >= 0) {
                    shutdown(sock, SHUT_RDWR);
                }
            }
            // The shutdown alone could come too late, after the last login reply has been read.
            // The flag makes Connect abandon the session in that case as well.
            m_loginAborted = true;
            m_lock.Unlock();
            usleep(100 * 1000);
            continue;
        }
        KORX_LOG("Step 1: disconnecting state");
        // This state makes the public camera requests refuse and sends other disconnecting threads
        // into the waiting branch. That matters because the lock is released several times below
        // while the teardown is only half done.
        m_state = KORX_STATE_DISCONNECTING;
        KORX_LOG("Step 2: shut down the sockets");
        // Shut down but not yet closed: this ends blocking reads in the threads, while the
        // descriptor numbers stay reserved. Closing before the joins could let the kernel give a
        // number to another socket that a thread would then read.
        for (int sock : {m_staSock, m_cmdSock, m_dataSock}) {
            if (sock >= 0) {
                shutdown(sock, SHUT_RDWR);
            }
        }
        KORX_LOG("Step 3: join the status thread");
        KorOS::KorThread* threads[3] = {m_staThread, m_dataThread, m_callbackThread};
        m_staThread = nullptr;
        m_dataThread = nullptr;
        for (KorOS::KorThread* t : {threads[0], threads[1]}) {
            if (t) {
                // The status thread takes m_lock to answer a keep-alive, so joining it with the
                // lock held could wait forever.
                m_lock.Unlock();
                t->Join();
                m_lock.Lock();
                delete t;
            }
        }
        KORX_LOG("Step 4: join the pacing thread");
        // The data thread, which fills the frame queues, has been joined by now, so no new frames
        // arrive while the pacing thread is being ended.
        _StopPacing();
        if (threads[2]) {
            m_lock.Unlock();
            threads[2]->Join();
            m_lock.Lock();
            delete threads[2];
        }
        m_callbackThread = nullptr;
        KORX_LOG("Step 5: close the sockets");
        _CloseSocket(&m_staSock);
        _CloseSocket(&m_cmdSock);
        _CloseSocket(&m_dataSock);
        KORX_LOG("Step 6: reset the device record");
        // Also wipes the user name, the password and the session key of the ended session.
        _ResetDevice(&m_device);
        m_videoOn = false;
        m_audioOn = false;
        m_videoCamera = -1;
        m_audioChannel = -1;
        m_cmdStale = false;
        m_state = KORX_STATE_DISCONNECTED;
        m_lock.Unlock();
        KORX_LOG("Disconnect success");
        return 1;
    }
    KORX_LOG("retry count over 10 sec");
    return 0;
}

// ---- command connection exchanges ------------------------------------------

bool KorXConnection::_ResyncCommand() {
    // Does nothing unless an earlier exchange failed. If draining fails the flag stays set, so no
    // request goes out until a later attempt has cleared the stream.
    if (!m_cmdStale) {
        return true;
    }
    // Bytes of an earlier reply that was not read whole must not be taken as
    // the start of the next one.
    if (m_cmdSock < 0 || !KorxDrainSocket(m_cmdSock, kResyncQuietMs)) {
        return false;
    }
    m_cmdStale = false;
    return true;
}

bool KorXConnection::_CommandSend(const void* request, size_t length) {
    // A send that fails may have put part of a request on the wire, so it too leaves the
    // connection marked stale.
    if (!_ResyncCommand() || !_Rsend(m_cmdSock, request, int(length), 0)) {
        m_cmdStale = true;
        return false;
    }
    return true;
}

bool KorXConnection::_CommandRecv(void* reply, size_t length) {
    // Replies are read by fixed size. After a short read the rest may still arrive later, and the
    // flag has the next _CommandSend discard it.
    if (!_Rrecv(m_cmdSock, reply, int(length), 0)) {
        m_cmdStale = true;
        return false;
    }
    return true;
}

// One request and its fixed-size reply, under m_lock. It checks only that all bytes were moved;
// testing the reply's header or result is left to the caller.
bool KorXConnection::_CommandExchange(const void* request, size_t request_length, void* reply,
                                      size_t reply_length) {
    return _CommandSend(request, request_length) && _CommandRecv(reply, reply_length);
}

// Counterpart of _CommandRecv for replies whose length varies, with max as the room in reply. Any
// result other than ERR_OK marks the connection stale, since the number of bytes still to come is
// then unknown.
unsigned int KorXConnection::_CommandRecvVariable(void* reply, unsigned max) {
    uint32_t r = _VsRepRecv(m_cmdSock, reply, max, 0);
    if (r != ERR_OK) {
        m_cmdStale = true;
    }
    return r;
}

// ---- capabilities, permission and codec information ------------------------

unsigned int KorXConnection::_VsQueryCapa2(device_capabilities2_stru& info) {
    // Fills info, then refreshes m_device.codec_info if the camera reports that it has codec
    // details. The second part happens even when info is the caller's own record. If a codec
    // request fails, the result is a failure although info has already been filled.
    CMD_HEADER request = KorxRequestHeader(CMD_QUERY_CAPABILITIES2, sizeof(CMD_HEADER), m_device.client_id);
    REP_QUERY_CAPABILITIES2* reply = new REP_QUERY_CAPABILITIES2;
    if (!_CommandExchange(&request, sizeof(request), reply, sizeof(*reply))) {
        delete reply;
        return ERR_LOCAL_FAILURE;
    }
    std::memcpy(&info, reply->capabilities, sizeof(info));
    // Worked out before the reply is deleted, because both tests read from it.
    bool codecInfo = ReadWord(reply->capabilities, KORX_CAPA_RESOLUTION_WORD) != 0 &&
                     (reply->capabilities[KORX_CAPA_FEATURE_FLAGS] & KORX_FEATURE_CODEC_INFO);
    delete reply;
    if (!codecInfo) {
        return ERR_OK;
    }
    IPCAMX_STREAM_CODEC_INFO& codec = m_device.codec_info;
    std::memset(&codec, 0, sizeof(codec));
    CMD_CODEC_QUERY_STRU query = Zeroed<CMD_CODEC_QUERY_STRU>();
    query.header = KorxRequestHeader(CMD_GET_STREAM_CODEC_INFO, sizeof(query), m_device.client_id);
    query.channel = _ChannelWord();
    REP_GET_STREAM_CODEC_INFO streams;
    if (!_CommandExchange(&query, sizeof(query), &streams, sizeof(streams))) {
        return ERR_LOCAL_FAILURE;
    }
    // The record has room for 8 streams of 6 entries each.
    uint32_t count = streams.stream_count;
    // The count comes from the network and sets how far the loop below writes, so it is cut to
    // what the record can hold.
    if (count > KORX_MAX_STREAMS) {
        count = KORX_MAX_STREAMS;
    }
    uint8_t* bytes = reinterpret_cast<uint8_t*>(&codec);
    // The record is packed: byte 0 holds the stream count, bytes 1 to 8 the entry count of each
    // stream, and from byte 9 each stream has 336 bytes for its entries. Stream 2 therefore starts
    // at 9 + 672 = 681. Streams not reached after a failure keep the entry count 0 from the
    // memset.
    bytes[0] = uint8_t(count);
    for (uint32_t i = 0; i < count; ++i) {
        query.header = KorxRequestHeader(CMD_GET_CODEC_DETAIL3, sizeof(query), m_device.client_id);
        query.stream_index = i;
        REP_GET_CODEC_DETAIL3 detail;
        if (!_CommandExchange(&query, sizeof(query), &detail, sizeof(detail))) {
            return ERR_LOCAL_FAILURE;
        }
        uint32_t entries = detail.entry_count;
        if (entries > KORX_MAX_CODEC_ENTRIES) {
            entries = KORX_MAX_CODEC_ENTRIES;
        }
        bytes[1 + i] = uint8_t(entries);
        std::memcpy(bytes + 9 + 336 * i, detail.entries, entries * KORX_CODEC_ENTRY_SIZE);
    }
    return ERR_OK;
}

int KorXConnection::GetIPCamInfo(device_capabilities2_stru& info, void*) {
    m_lock.Lock();
    int ok = m_state == KORX_STATE_CONNECTED && _VsQueryCapa2(info) == ERR_OK;
    m_lock.Unlock();
    return ok ? 1 : 0;
}

unsigned int KorXConnection::_VsGetPermission(access_permission2_stru& permission) {
    CMD_HEADER request = KorxRequestHeader(CMD_GET_PERMISSION2, sizeof(CMD_HEADER), m_device.client_id);
    REP_GET_PERMISSION2 reply;
    if (!_CommandSend(&request, sizeof(request))) {
        return ERR_LOCAL_FAILURE;
    }
    if (!_CommandRecv(&reply, sizeof(reply))) {
        KORX_LOG("Recv repPermission failed");
        return ERR_LOCAL_FAILURE;
    }
    // A whole reply of the right size can still belong to something else. Marking the connection
    // stale makes the next request start by draining, and permission is left untouched.
    if (reply.header.sync != KORX_REPLY_SYNC || reply.header.id != CMD_GET_PERMISSION2) {
        _MarkCommandStale();
        return ERR_LOCAL_FAILURE;
    }
    std::memcpy(&permission, reply.permission, sizeof(permission));
    return ERR_OK;
}

int KorXConnection::GetAccessPermission(access_permission2_stru& permission, void*) {
    m_lock.Lock();
    int ok = m_state == KORX_STATE_CONNECTED && _VsGetPermission(permission) == ERR_OK;
    m_lock.Unlock();
    return ok ? 1 : 0;
}

// A fixed answer that is the same for every camera and state, so it needs neither the lock nor a
// connection.
int KorXConnection::GetSupportFunction(support_func& functions, void*) {
    static const uint8_t flags[8] = {1, 0, 1, 0, 1, 0, 0, 0};
    std::memcpy(&functions, flags, sizeof(flags));
    return 1;
}

int KorXConnection::GetIPCamAttrAdj(unsigned int& value, int, void*) {
    value = 0;
    return 1;
}

// ---- status connection -------------------------------------------------------

void KorXConnection::_DeliverStatus(uint32_t status, const uint8_t* message, uint32_t length) {
    // Passes one status message to the registered call-back. The call-back lock is held during the
    // call, so RegCallback cannot replace the object while it is in use. The record and the
    // message belong to this call, so a handler that wants them later must copy them.
    if (m_owner == nullptr) {
        return;
    }
    tagVR_STA_CALLBACK_INFO info;
    std::memset(&info, 0, sizeof(info));
    info.object = m_owner;
    info.channel = m_device.channel;
    info.status = status;
    info.message = message;
    info.length = message ? length : 0;
    GetLocalTime(&info.time);
    m_owner->CallbackLock().Lock();
    if (CIPCamXObjectCallback* cb = m_owner->Callback()) {
        cb->EventCallback(&info, nullptr);
    }
    m_owner->CallbackLock().Unlock();
}

// Reads status messages until a read or a keep-alive exchange fails. It changes neither the state
// nor the sockets when it ends; that is left to Disconnect, which joins it. m_staSock stays valid
// throughout, because it is closed only after the join.
void* KorXConnection::_StaThreadProc(void* self) {
    KorXConnection* c = static_cast<KorXConnection*>(self);
    std::vector<uint8_t> message;
    for (;;) {
        REP_HEADER header;
        KorxReadResult r = KorxRecvStatusMessage(c->m_staSock, message, &header);
        if (header.id != STA_QUIET) {
            _PrintString("KorXConnection", "_StaThreadProc", "STA Type: %04x", header.id);
        }
        if (r != KORX_READ_OK) {
            if (r == KORX_READ_BAD_LENGTH) {
                _PrintString("KorXConnection", "_StaThreadProc", "Invalid status length %u", header.length);
            }
            break;
        }
        // The request arrives on the status connection but is answered on the command connection,
        // hence m_lock. The message is also passed on as an event afterwards, once the lock has
        // been released, so a slow handler does not hold up command callers.
        if (header.id == STA_KEEP_ALIVE) {
            c->m_lock.Lock();
            CMD_HEADER request = KorxRequestHeader(CMD_KEEP_ALIVE, sizeof(CMD_HEADER), c->m_device.client_id);
            REP_STANDARD reply;
            bool ok = c->m_cmdSock >= 0 && c->_CommandExchange(&request, sizeof(request), &reply, sizeof(reply));
            c->m_lock.Unlock();
            if (!ok) {
                break;
            }
        }
        c->_DeliverStatus(header.id, message.data(), header.length);
    }
    std::vector<uint8_t>().swap(message);
    // In the disconnecting state the end of the loop is expected and stays silent. In the
    // connected state it means that the link was lost, and this event tells the caller so.
    if (c->m_state == KORX_STATE_CONNECTED) {
        c->_DeliverStatus(STA_RECEIVE_ERROR, nullptr, 0);
    }
    return nullptr;
}

// ---- video -------------------------------------------------------------------

unsigned int KorXConnection::StartStreaming(unsigned int /*type*/, unsigned int camera) {
    // The state is tested under the same lock as the exchange, so Disconnect cannot shut the
    // sockets down between the two. The other public camera requests follow the same pattern.
    m_lock.Lock();
    unsigned int r = m_state == KORX_STATE_CONNECTED ? _VsStartVideo(camera) : ERR_LOCAL_FAILURE;
    m_lock.Unlock();
    return r;
}

unsigned int KorXConnection::_VsStartVideo(unsigned int camera) {
    KORX_LOG("Start Video of Camera %d(1-based).", int(camera) + 1);
    // The data connection is opened on first use and shared by video and audio. It stays open if
    // the request below fails, so a later start does not have to log in again.
    if (m_dataSock < 0) {
        unsigned int r = _InitStreamDataReceiving();
        if (r != ERR_OK) {
            return r;
        }
    }
    REP_STANDARD reply;
    // The mask form has room for 32 numbers only, so a channel word of 32 or more uses the
    // numbered form whatever the server kind. In the mask form camera 3 is sent as 8.
    if (_LaterServer() || _ChannelWord() >= 32) {
        CMD_SWITCH2_STRU request = Zeroed<CMD_SWITCH2_STRU>();
        request.header = KorxRequestHeader(CMD_SET_TRANSMITTED_CAMERA2, sizeof(request), m_device.client_id);
        request.number = camera;
        request.on = 1;
        if (!_CommandExchange(&request, sizeof(request), &reply, sizeof(reply))) {
            KORX_LOG("recv CMD_SET_TRANSMITTED_CAMERA2 failed");
            return ERR_LOCAL_FAILURE;
        }
    } else {
        CMD_SET_TRANSMITTED_CAMERA_STRU request = Zeroed<CMD_SET_TRANSMITTED_CAMERA_STRU>();
        request.header = KorxRequestHeader(CMD_SET_TRANSMITTED_CAMERA, sizeof(request), m_device.client_id);
        request.camera_mask = Bit(camera);
        if (!_CommandExchange(&request, sizeof(request), &reply, sizeof(reply))) {
            KORX_LOG("recv CMD_SET_TRANSMITTED_CAMERA failed");
            return ERR_LOCAL_FAILURE;
        }
    }
    // Stored only after the exchange has succeeded. Stopping and changing the stream read the
    // camera number from here.
    m_videoCamera = int32_t(camera);
    m_videoOn = true;
    // Asks for the audio again if it was already on. The result is not passed on, so the return
    // value speaks for the video only.
    if (m_audioOn) {
        _VsTransmitAudio(true, uint32_t(m_audioChannel));
    }
    KORX_LOG("End...");
    return ERR_OK;
}

unsigned int KorXConnection::StopStreaming() {
    m_lock.Lock();
    unsigned int r = ERR_LOCAL_FAILURE;
    if (m_state == KORX_STATE_CONNECTED) {
        // Stopping when no video runs counts as success and sends nothing to the camera.
        r = m_videoOn ? _VsStopVideo() : ERR_OK;
    }
    m_lock.Unlock();
    return r;
}

unsigned int KorXConnection::_VsStopVideo() {
    KORX_LOG("Stop Video of Camera %d(1-based).", m_videoCamera + 1);
    REP_STANDARD reply;
    if (_LaterServer()) {
        CMD_SWITCH2_STRU request = Zeroed<CMD_SWITCH2_STRU>();
        request.header = KorxRequestHeader(CMD_SET_TRANSMITTED_CAMERA2, sizeof(request), m_device.client_id);
        request.number = uint32_t(m_videoCamera);
        request.on = 0;
        if (!_CommandExchange(&request, sizeof(request), &reply, sizeof(reply))) {
            KORX_LOG("Recv _VsStopVideo failed");
            return ERR_LOCAL_FAILURE;
        }
    } else {
        CMD_SET_TRANSMITTED_CAMERA_STRU request = Zeroed<CMD_SET_TRANSMITTED_CAMERA_STRU>();
        request.header = KorxRequestHeader(CMD_SET_TRANSMITTED_CAMERA, sizeof(request), m_device.client_id);
        request.camera_mask = 0;
        if (!_CommandExchange(&request, sizeof(request), &reply, sizeof(reply))) {
            KORX_LOG("recv CMD_SET_TRANSMITTED_CAMERA failed");
            return ERR_LOCAL_FAILURE;
        }
    }
    // Only the flags change here. The data connection and its threads keep running, since audio
    // may still use them and a later start can reuse them. After a failed exchange the flags stay
    // set, so the stop can be tried again.
    m_videoOn = false;
    m_videoCamera = -1;
    return ERR_OK;
}

unsigned int KorXConnection::ChangeVideoStream(unsigned short stream) {
    m_lock.Lock();
    unsigned int r = m_state == KORX_STATE_CONNECTED ? _VsChangeVideoStream(stream) : ERR_LOCAL_FAILURE;
    m_lock.Unlock();
    return r;
}

unsigned int KorXConnection::_VsChangeVideoStream(unsigned short stream) {
    CMD_CODEC_QUERY_STRU query = Zeroed<CMD_CODEC_QUERY_STRU>();
    query.header = KorxRequestHeader(CMD_GET_STREAM_CODEC_INFO, sizeof(query), m_device.client_id);
    query.channel = _ChannelWord();
    REP_GET_STREAM_CODEC_INFO streams;
    if (!_CommandExchange(&query, sizeof(query), &streams, sizeof(streams))) {
        KORX_LOG("Recv CAMERA_STREAM_STRU failed");
        return ERR_LOCAL_FAILURE;
    }
    // The index counts from 0, so with two streams 0 and 1 are accepted and 2 is refused before
    // anything running is interrupted.
    if (stream >= streams.stream_count) {
        return ERR_NOT_SUPPORTED;
    }
    unsigned int r;
    if (m_videoOn) {
        // Stopping resets both members to -1, so the values needed for the restart have to be
        // saved first. Audio is switched off as well and restored after the video. The value
        // returned is that of the codec choice, not of the stops and restarts.
        int32_t camera = m_videoCamera;
        bool audio = m_audioOn;
        int32_t audioChannel = m_audioChannel;
        _VsStopVideo();
        if (audio) {
            _VsTransmitAudio(false, uint32_t(audioChannel));
        }
        r = _VsChooseCameraCodec(stream);
        _VsStartVideo(uint32_t(camera));
        if (audio) {
            _VsTransmitAudio(true, uint32_t(audioChannel));
        }
    } else if (m_audioOn) {
        int32_t audioChannel = m_audioChannel;
        _VsTransmitAudio(false, uint32_t(audioChannel));
        r = _VsChooseCameraCodec(stream);
        _VsTransmitAudio(true, uint32_t(audioChannel));
    } else {
        r = _VsChooseCameraCodec(stream);
    }
    return r;
}

// Sends one request for each of the two stream types: the chosen one with other set to 0, the
// remaining one with 1. For stream 1 the base type gets 1 and the next type gets 0. If the first
// exchange fails, the second request is not sent.
unsigned int KorXConnection::_VsChooseCameraCodec(unsigned short stream) {
    for (uint32_t type = KORX_STREAM_TYPE_BASE; type <= KORX_STREAM_TYPE_BASE + 1; ++type) {
        CMD_CHOOSE_CAMERA_CODEC_STRU request = Zeroed<CMD_CHOOSE_CAMERA_CODEC_STRU>();
        request.header = KorxRequestHeader(CMD_CHOOSE_CAMERA_CODEC, sizeof(request), m_device.client_id);
        request.channel = _ChannelWord();
        request.stream_type = type;
        request.other = type == KORX_STREAM_TYPE_BASE + stream ? 0 : 1;
        KORX_LOG("iStream(%d) Enable %d", int(type - KORX_STREAM_TYPE_BASE), request.other ? 0 : 1);
        REP_STANDARD reply;
        if (!_CommandExchange(&request, sizeof(request), &reply, sizeof(reply))) {
            KORX_LOG("recv CMD_CHOOSE_CAMERA_CODEC failed");
            return ERR_LOCAL_FAILURE;
        }
    }
    return ERR_OK;
}

// ---- data connection -----------------------------------------------------------

unsigned int KorXConnection::_InitStreamDataReceiving() {
    // Opens the data connection in a fixed order: announce it on the command connection, connect
    // and log in the new socket under the same client id, then ask for the start on the command
    // connection. The caller holds m_lock throughout, so Disconnect has to wait and the stored
    // timeouts limit how long this can take.
    if (m_dataSock >= 0) {
        return ERR_LOCAL_DATA_OPEN;
    }
    CMD_HEADER request = KorxRequestHeader(CMD_CONNECT_VIDEO, sizeof(CMD_HEADER), m_device.client_id);
    if (!_CommandSend(&request, sizeof(request))) {
        return ERR_LOCAL_FAILURE;
    }
    REP_CONNECT_VIDEO_STREAM reply;
    if (!_CommandRecv(&reply, sizeof(reply))) {
        KORX_LOG("recv REP_CONNECT_VIDEO_STREAM failed");
        return ERR_LOCAL_FAILURE;
    }
    // Several result words let the opening go on, not just ERR_OK. Any other is returned to the
    // caller as the camera sent it.
    if (reply.result != ERR_OK && reply.result != 0 && reply.result != ERR_LOCAL_DATA_OPEN &&
        reply.result != ERR_VIDEO_ACCEPTED) {
        return reply.result;
    }
    int sock = -1;
    unsigned int r = _CreateVsConnection0(&sock, m_device.host, m_device.port, m_device.recv_ms, m_device.send_ms,
                                          m_device.connect_ms);
    if (r != ERR_OK) {
        KORX_LOG("Create Data Socket failed...");
        return r;
    }
    KorxSession session;
    r = _CreateVsConnection1(sock, m_device.user, m_device.password, m_device.login_flag, KORX_CONN_DATA,
                             m_device.client_id, &session);
    if (r != ERR_OK) {
        _CloseSocket(&sock);
        KORX_LOG("Data Socket Login failed...");
        return r;
    }
    CMD_HEADER start = KorxRequestHeader(CMD_START_VIDEO, sizeof(CMD_HEADER), m_device.client_id);
    if (!_CommandSend(&start, sizeof(start))) {
        _CloseSocket(&sock);
        return ERR_LOCAL_FAILURE;
    }
    REP_STANDARD started;
    if (!_CommandRecv(&started, sizeof(started))) {
        KORX_LOG("recv CMD_START_VIDEO failed");
        _CloseSocket(&sock);
        return ERR_LOCAL_FAILURE;
    }
    // The member is set only after the last reply has arrived, and the failures after the connect
    // close the local socket. m_dataSock therefore stays -1 after a failed try, and the next start
    // begins afresh. It has to be set before the threads that read the stream are started.
    m_dataSock = sock;
    _StartStreamThreads();
    return ERR_OK;
}

// ---- audio ---------------------------------------------------------------------

unsigned int KorXConnection::EnableAudioStreaming(unsigned int channel) {
    m_lock.Lock();
    if (m_state != KORX_STATE_CONNECTED) {
        KORX_LOG("Not connected now.");
        m_lock.Unlock();
        return ERR_LOCAL_FAILURE;
    }
    // The enabling request goes first and its result is not used. What the caller gets is the
    // result of the transmit request.
    _VsAudioEnable(true, channel);
    unsigned int r = _VsTransmitAudio(true, channel);
    m_lock.Unlock();
    return r;
}

unsigned int KorXConnection::DisableAudioStreaming() {
    m_lock.Lock();
    unsigned int r = ERR_LOCAL_FAILURE;
    if (m_state == KORX_STATE_CONNECTED) {
        r = m_audioOn ? _VsTransmitAudio(false, uint32_t(m_audioChannel)) : 0;
    }
    m_lock.Unlock();
    return r;
}

unsigned int KorXConnection::_VsAudioEnable(bool on, unsigned int channel) {
    // This request names channels by bit only, so with a device channel word of 32 or more nothing
    // is sent and the step counts as done.
    if (_ChannelWord() >= 32) {
        return ERR_OK;
    }
    CMD_AUDIO_ENABLE_STRU request = Zeroed<CMD_AUDIO_ENABLE_STRU>();
    request.header = KorxRequestHeader(CMD_AUDIO_ENABLE, sizeof(request), m_device.client_id);
    request.audio_mask = Bit(channel);
    request.on = on ? 1 : 0;
    REP_AUDIO_ENABLE reply;
    if (!_CommandExchange(&request, sizeof(request), &reply, sizeof(reply))) {
        KORX_LOG("recv REP_AUDIO_ENABLE failed");
        return ERR_LOCAL_FAILURE;
    }
    return ERR_OK;
}

unsigned int KorXConnection::_VsTransmitAudio(bool on, unsigned int channel) {
    if (m_dataSock < 0) {
        // Without a data connection no audio can be flowing, so switching off is already done, and
        // opening a connection just for that would be pointless. Switching on opens it, as
        // starting video does.
        if (!on) {
            return ERR_OK;
        }
        unsigned int r = _InitStreamDataReceiving();
        if (r != ERR_OK) {
            return r;
        }
    }
    REP_STANDARD reply;
    bool ok;
    if (_LaterServer()) {
        CMD_SWITCH2_STRU request = Zeroed<CMD_SWITCH2_STRU>();
        request.header = KorxRequestHeader(CMD_SET_TRANSMIT_AUDIO2, sizeof(request), m_device.client_id);
        request.number = channel;
        request.on = on ? 1 : 0;
        ok = _CommandExchange(&request, sizeof(request), &reply, sizeof(reply));
    } else {
        CMD_SET_TRANSMIT_AUDIO_STRU request = Zeroed<CMD_SET_TRANSMIT_AUDIO_STRU>();
        request.header = KorxRequestHeader(CMD_SET_TRANSMIT_AUDIO, sizeof(request), m_device.client_id);
        // Switching off sends an empty mask, so the channel number matters only when switching on:
        // channel 2 is sent as 4.
        request.audio_mask = on ? Bit(channel) : 0;
        ok = _CommandExchange(&request, sizeof(request), &reply, sizeof(reply));
    }
    if (!ok) {
        KORX_LOG("recv CMD_SET_TRANSMIT_AUDIO2 failed");
        return ERR_LOCAL_FAILURE;
    }
    m_audioOn = on;
    // -1 marks that no channel is active. Code that switches audio off and on again must save the
    // number before this call.
    m_audioChannel = on ? int32_t(channel) : -1;
    // The camera's own result word is returned, while ERR_LOCAL_FAILURE above means that no whole
    // reply was received.
    return reply.result;
}

// ---- dome and RS-485 -------------------------------------------------------------

unsigned int KorXConnection::GetDomeInfo(dome_info_stru& dome) {
    KORX_LOG("Start...");
    m_lock.Lock();
    if (m_state != KORX_STATE_CONNECTED) {
        m_lock.Unlock();
        return ERR_LOCAL_FAILURE;
    }
    // The request names the channel chosen at Connect. dome is written only after the whole reply
    // has been read, so a failure leaves the caller's record as it was.
    CMD_CHANNEL_STRU request = Zeroed<CMD_CHANNEL_STRU>();
    request.header = KorxRequestHeader(CMD_GET_DOME, sizeof(request), m_device.client_id);
    request.channel = _ChannelWord();
    REP_GET_DOME reply;
    if (!_CommandSend(&request, sizeof(request))) {
        KORX_LOG("Sending CMD_GET_DOME failed");
        m_lock.Unlock();
        return ERR_LOCAL_FAILURE;
    }
    if (!_CommandRecv(&reply, sizeof(reply))) {
        KORX_LOG("Recving REP_GET_DOME failed");
        m_lock.Unlock();
        return ERR_LOCAL_FAILURE;
    }
    // The copy below takes sizeof(dome) bytes from the reply field, so a change to the structure
    // has to stop the build rather than read past that field.
    static_assert(sizeof(dome_info_stru) == KORX_DOME_INFO_SIZE, "dome_info_stru");
    std::memcpy(&dome, reply.dome, sizeof(dome));
    m_lock.Unlock();
    KORX_LOG("End...");
    return ERR_OK;
}

unsigned int KorXConnection::SendRS485Cmd(unsigned char* bytes, unsigned long len) {
    m_lock.Lock();
    // Not during a login, which owns the command connection unlocked. The
    // message is built in a 256-byte buffer: longer frames are refused.
    if (m_state != KORX_STATE_CONNECTED || len > KORX_RS485_MAX_BYTES ||
        (bytes == nullptr && len > 0)) {
        m_lock.Unlock();
        return ERR_LOCAL_FAILURE;
    }
    uint8_t* buffer = new uint8_t[KORX_RS485_BUFFER_SIZE]();
    // 16 bytes of header, 4 bytes of channel and then the caller's bytes: 7 bytes give a total of
    // 27. The header carries this total, and only that much of the buffer is sent. With len 0 the
    // message is just the 20 leading bytes, and bytes may be null.
    uint32_t total = uint32_t(20 + len);
    CMD_HEADER header = KorxRequestHeader(CMD_RS485_PASSTHROUGH, total, m_device.client_id);
    uint32_t channel = _ChannelWord();
    std::memcpy(buffer, &header, sizeof(header));
    std::memcpy(buffer + 16, &channel, sizeof(channel));
    if (len > 0) {
        std::memcpy(buffer + 20, bytes, len);
    }
    REP_STANDARD reply;
    bool ok = _CommandExchange(buffer, total, &reply, sizeof(reply));
    delete[] buffer;
    m_lock.Unlock();
    // ERR_OK says that the request was sent and a whole reply was read. The reply's result word is
    // not examined.
    return ok ? ERR_OK : ERR_LOCAL_FAILURE;
}
