/*
 * Carries the central-management commands over two registered connections. ConnectCMS opens a
 * command and a status socket, then handshakes and registers each, the command one first because
 * its reply supplies the client id for the other. After that, most commands fill a fixed record
 * with the client id in its header and go through _CmsRequest, which holds m_lock for one exchange
 * on the command socket and returns the result word. Package info runs its own exchange because
 * its reply varies in length. For commands, ERR_LOCAL_FAILURE stands for a request that was
 * refused here or got no usable reply.
 */
#include "KorXCMSConnection.h"

#include "KorXMessageIO.h"
#include "KorXObject.h"

#include <cstring>
#include <sys/socket.h>

#define KORX_CMS_LOG(...) _PrintString("KorXCMSConnection", __func__, __VA_ARGS__)

namespace {

// Records are sent as raw bytes, so clearing them first makes each field left unset travel as
// zero. T must be a plain record that memset may fill.
template <typename T>
T Zeroed() {
    T value;
    std::memset(&value, 0, sizeof(value));
    return value;
}

// Copies text into a field of size bytes: no terminator when it fills the
// field, zeros after it otherwise.
void CopyName(char* field, size_t size, const char* text) {
    std::memset(field, 0, size);
    if (text != nullptr) {
        std::memcpy(field, text, strnlen(text, size));
    }
}

// A record read through a uint32_t pointer at an odd offset such as 857 would be a misaligned
// access; memcpy has no such limit. The value is taken in the host's byte order.
uint32_t ReadUnaligned32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, sizeof(v));
    return v;
}

}  // namespace

// Returns the same object seen through its other interface, or null when connection is null or not
// a KorXCMSConnection. No new object is made, so there is nothing extra to release.
IIPCamXCmsConnection* IIPCamXCmsConnection::GetIIPCamXCmsConnection(IIPCamXConnection* connection) {
    KorXCMSConnection* cms = dynamic_cast<KorXCMSConnection*>(connection);
    return cms ? static_cast<IIPCamXCmsConnection*>(cms) : nullptr;
}

KorXCMSConnection::KorXCMSConnection(KorXObject* owner) : KorXConnection(owner) {}

KorXCMSConnection::~KorXCMSConnection() {}

int KorXCMSConnection::Disconnect(void* reserved) { return KorXConnection::Disconnect(reserved); }

// ---- connecting ----------------------------------------------------------------

unsigned int KorXCMSConnection::_CmsHandshake(int sock, KorxSession* session) {
    // Clearing the session leaves client_id 0, which the command registration then sends. The
    // session key must be in place before _CmsRegister, which enciphers with it.
    std::memset(session, 0, sizeof(*session));
    unsigned int r = _VsGetInitIdentify(sock, &session->kind, &session->version);
    if (r != ERR_OK) {
        return r;
    }
    return _VsGetVersion(sock, session->session_key);
}

// Registers one socket and returns the peer's result, or ERR_LOCAL_FAILURE when the exchange fails
// or the reply has the wrong sync word or command id. session must come from _CmsHandshake on the
// same socket, since each connection has its own key.
unsigned int KorXCMSConnection::_CmsRegister(int sock, uint32_t type, uint32_t a, uint32_t b,
                                             const uint8_t block8[8], KorxSession* session) {
    CMD_CMS_REGISTER_STRU request = Zeroed<CMD_CMS_REGISTER_STRU>();
    request.header = KorxRequestHeader(CMD_CMS_REGISTER, sizeof(request), session->client_id);
    // The block is enciphered in this copy, not in the caller's memory. ConnectCMS passes the same
    // plain block for both connections, and the second one must not start from enciphered bytes.
    std::memcpy(request.block, block8, sizeof(request.block));
    if (!KorxEncipher(session->session_key, KORX_SESSION_KEY_SIZE, request.block, sizeof(request.block))) {
        return ERR_LOCAL_FAILURE;
    }
    request.connection_type = type;
    request.value_a = a;
    request.value_b = b;
    REP_STANDARD reply;
    if (!_Rsend(sock, &request, sizeof(request), 0) || !_Rrecv(sock, &reply, sizeof(reply), 0)) {
        KORX_CMS_LOG("Register exchange failed");
        return ERR_LOCAL_FAILURE;
    }
    if (reply.header.sync != KORX_REPLY_SYNC || reply.header.id != CMD_CMS_REGISTER) {
        KORX_CMS_LOG("Register reply invalid");
        return ERR_LOCAL_FAILURE;
    }
    // Type 0, the command connection, takes the id from the reply. For type 3, 3 % 10 is 3, so the
    // status connection keeps the id it was given.
    if (reply.result == ERR_OK && type % 10 == 0) {
        session->client_id = reply.header.client_id;
    }
    return reply.result;
}

// Returns 0 when connected and 1 otherwise. The lock is held to claim the state and again to
// settle the outcome, but not during the network calls, so a disconnect can come in between.
// Claiming KORX_STATE_CONNECTING first makes a second call return at once.
int KorXCMSConnection::ConnectCMS(const char* host, unsigned short port, const char* user, const char* password,
                                  unsigned a, unsigned b, unsigned char* block8, unsigned long recv_ms,
                                  unsigned long send_ms, unsigned long connect_ms) {
    m_lock.Lock();
    if (m_state != KORX_STATE_DISCONNECTED) {
        KORX_CMS_LOG("Cur State is not disconnected");
        m_lock.Unlock();
        return 1;
    }
    if (host == nullptr || strnlen(host, sizeof(m_device.host)) >= sizeof(m_device.host) || block8 == nullptr) {
        KORX_CMS_LOG("Invalid host or registration block");
        m_lock.Unlock();
        return 1;
    }
    m_state = KORX_STATE_CONNECTING;
    m_lock.Unlock();

    _DrainWakeSocket();

    int cmd = -1;
    int sta = -1;
    bool handed = false;
    const char* failure = _OpenConnectionPair(&cmd, &sta, &handed, host, port, recv_ms, send_ms, connect_ms);
    KorxSession cmdSession;
    KorxSession staSession;
    std::memset(&cmdSession, 0, sizeof(cmdSession));
    std::memset(&staSession, 0, sizeof(staSession));
    if (failure == nullptr &&
        (_CmsHandshake(cmd, &cmdSession) != ERR_OK ||
         _CmsRegister(cmd, KORX_CONN_COMMAND, a, b, block8, &cmdSession) != ERR_OK)) {
        failure = "Command connection registration failed";
    }
    if (failure == nullptr) {
        if (_CmsHandshake(sta, &staSession) != ERR_OK) {
            failure = "STA connection handshake failed";
        } else {
            // The status session was cleared by its own handshake, so the id has to be copied
            // after that and before registering.
            staSession.client_id = cmdSession.client_id;
            if (_CmsRegister(sta, KORX_CONN_STATUS, a, b, block8, &staSession) != ERR_OK) {
                failure = "STA connection registration failed";
            }
        }
    }
    KorOS::KorThread* staThread = failure == nullptr ? new KorOS::KorThread() : nullptr;
    m_lock.Lock();
    // The state may have changed while the lock was free. The connection counts only if the state
    // is now KORX_STATE_LOGGING_IN and no abort was noted; otherwise both sockets are given up
    // even though registration succeeded.
    if (failure == nullptr && (m_state != KORX_STATE_LOGGING_IN || m_loginAborted)) {
        failure = "Registration interrupted by disconnect";
    }
    if (failure != nullptr) {
        KORX_CMS_LOG("%s", failure);
        delete staThread;
        _AbandonConnect(handed, &cmd, &sta);
        m_lock.Unlock();
        return 1;
    }
    m_device.channel = 0;
    _EnterConnected(cmdSession, host, port, user, password, recv_ms, send_ms, connect_ms, staThread);
    m_lock.Unlock();
    return 0;
}

// ---- requests ----------------------------------------------------------------

unsigned int KorXCMSConnection::_CmsRequest(const void* request, size_t length, void* reply, size_t reply_length) {
    // The lock covers sending and receiving, so two threads cannot mix up their replies. The
    // result word sits right behind the 16-byte header, so reply must hold at least 20 bytes. r
    // keeps ERR_LOCAL_FAILURE if there is no command socket or the exchange fails.
    m_lock.Lock();
    unsigned int r = ERR_LOCAL_FAILURE;
    if (m_cmdSock >= 0 && _CommandExchange(request, length, reply, reply_length)) {
        std::memcpy(&r, static_cast<const uint8_t*>(reply) + 16, sizeof(r));
    }
    m_lock.Unlock();
    return r;
}

unsigned int KorXCMSConnection::_CmsStandardRequest(const void* request, size_t length) {
    REP_STANDARD reply;
    return _CmsRequest(request, length, &reply, sizeof(reply));
}

// Reads the reply in two steps under one lock: a standard reply first, whose length word tells how
// much follows, then the rest. On a completed exchange record receives the buffer whatever the
// result code says, so the caller must release it with FreeMemory even after an error code. length
// is the number of bytes received, not the size allocated.
unsigned int KorXCMSConnection::GetPkgInfo(_rep_cms_get_current_package_info_stru** record, unsigned long* length) {
    if (record) {
        *record = nullptr;
    }
    if (length) {
        *length = 0;
    }
    CMD_HEADER request = KorxRequestHeader(CMD_CMS_GET_CURRENT_PACKAGE_INFO, sizeof(CMD_HEADER), 0);
    m_lock.Lock();
    request.client_id = m_device.client_id;
    if (m_cmdSock < 0) {
        m_lock.Unlock();
        return ERR_LOCAL_FAILURE;
    }
    REP_STANDARD head;
    if (!_CommandExchange(&request, sizeof(request), &head, sizeof(head))) {
        m_lock.Unlock();
        return ERR_LOCAL_FAILURE;
    }
    // The length word must hold the head and stay within what we take.
    if (head.header.length < sizeof(head) || head.header.length > KORX_CMS_MAX_PACKAGE_INFO) {
        KORX_CMS_LOG("Invalid package info length %u", head.header.length);
        // With an unusable length nobody can tell where the next reply starts, so the command
        // connection cannot simply be used further.
        _MarkCommandStale();
        m_lock.Unlock();
        return ERR_LOCAL_FAILURE;
    }
    uint32_t total = head.header.length;
    // Room for the fixed part even when the reply is shorter.
    size_t room = total < sizeof(_rep_cms_get_current_package_info_stru) ? sizeof(_rep_cms_get_current_package_info_stru)
                                                                          : total;
    // The buffer is zeroed, so fields beyond a short reply read as zero. A 108-byte reply still
    // gets 384 bytes, the head plus one file entry, while length stays 108.
    uint8_t* buffer = new uint8_t[room]();
    std::memcpy(buffer, &head, sizeof(head));
    if (total > sizeof(head) && !_CommandRecv(buffer + sizeof(head), total - sizeof(head))) {
        delete[] buffer;
        m_lock.Unlock();
        return ERR_LOCAL_FAILURE;
    }
    m_lock.Unlock();
    if (record) {
        *record = reinterpret_cast<_rep_cms_get_current_package_info_stru*>(buffer);
        if (length) {
            *length = total;
        }
    } else {
        // Even when the caller wants no record, the reply was read to its end so that the next one
        // starts at the right byte.
        delete[] buffer;
    }
    return head.result;
}

// Outputs are cleared first and stay zero if the reply is too short, even when the returned result
// is ERR_OK. name may be null; otherwise it needs 64 bytes, for at most 63 characters and the
// terminator.
unsigned int KorXCMSConnection::GetPkgInfo(char* name, unsigned long& value88, unsigned long& value92,
                                           long long& value96, unsigned long& file_count, unsigned long& value84) {
    value88 = value92 = file_count = value84 = 0;
    value96 = 0;
    if (name) {
        name[0] = '\0';
    }
    _rep_cms_get_current_package_info_stru* record = nullptr;
    unsigned long length = 0;
    unsigned int r = GetPkgInfo(&record, &length);
    // The named fields only from a reply long enough to hold them.
    if (record != nullptr && length >= KORX_CMS_PACKAGE_INFO_HEAD) {
        if (name) {
            size_t n = strnlen(record->package, sizeof(record->package) - 1);
            std::memcpy(name, record->package, n);
            name[n] = '\0';
        }
        value84 = record->value84;
        value88 = record->value88;
        value92 = record->value92;
        value96 = record->value96;
        file_count = record->file_count;
    }
    FreeMemory(record);
    return r;
}

// Matches the new uint8_t[] in GetPkgInfo, so it must be given only such buffers. Null is allowed,
// which the overload above relies on when no record came back.
void KorXCMSConnection::FreeMemory(void* memory) { delete[] static_cast<uint8_t*>(memory); }

// info stays zeroed after a local failure. With any other result the whole reply is copied, so the
// caller must check the result before using the firmware bytes.
unsigned int KorXCMSConnection::GetFirmwareInfo(_REP_CMS_GET_FIRMWARE_INFO_STRU& info) {
    std::memset(&info, 0, sizeof(info));
    CMD_HEADER request = KorxRequestHeader(CMD_CMS_GET_FIRMWARE_INFO, sizeof(CMD_HEADER), m_device.client_id);
    _REP_CMS_GET_FIRMWARE_INFO_STRU reply;
    unsigned int r = _CmsRequest(&request, sizeof(request), &reply, sizeof(reply));
    if (r != ERR_LOCAL_FAILURE) {
        info = reply;
    }
    return r;
}

// Overwrites the header in the caller's record and sends the payload as it stands.
unsigned int KorXCMSConnection::ReportStatus(_cmd_cms_report_status_stru& status) {
    status.header = KorxRequestHeader(CMD_CMS_REPORT_STATUS, sizeof(status), m_device.client_id);
    return _CmsStandardRequest(&status, sizeof(status));
}

unsigned int KorXCMSConnection::ReportTransStatus(_STA_CMS_TRANS_STATUS_STRU& status) {
    status.header = KorxRequestHeader(CMD_CMS_TRANS_STATUS, sizeof(status), m_device.client_id);
    return _CmsStandardRequest(&status, sizeof(status));
}

// data must be followed in memory by the extra bytes it announces: a length word of 100 sends 936
// + 100 = 1036 bytes from data on. The limit is checked before the sum, so total cannot wrap. The
// header is rewritten in place, well before byte 857.
unsigned int KorXCMSConnection::ReportGenderAgeData(_CMD_CMS_REPORT_GENDAER_AGE_DATA_STRU* data) {
    if (data == nullptr) {
        return ERR_LOCAL_FAILURE;
    }
    uint32_t extra = ReadUnaligned32(reinterpret_cast<const uint8_t*>(data) + KORX_CMS_GENDER_AGE_LENGTH_OFFSET);
    if (extra > KORX_CMS_MAX_GENDER_AGE_DATA) {
        KORX_CMS_LOG("Gender/age data too long: %u", extra);
        return ERR_LOCAL_FAILURE;
    }
    uint32_t total = uint32_t(sizeof(*data)) + extra;
    data->header = KorxRequestHeader(CMD_CMS_REPORT_GENDER_AGE_DATA, total, m_device.client_id);
    return _CmsStandardRequest(data, total);
}

// Only asks for the file; its content arrives later as frames for
// DownloadTaskArg::HandleStaFsData, which itself calls this for each following file with first 0
// and the task id as second. A null name is sent as an empty field.
unsigned int KorXCMSConnection::StartTransPackageFile(const char* package, unsigned long value, const char* file,
                                                      unsigned first, unsigned second) {
    CMD_CMS_START_TRANS_PACKAGE_FILE_STRU request = Zeroed<CMD_CMS_START_TRANS_PACKAGE_FILE_STRU>();
    request.header = KorxRequestHeader(CMD_CMS_START_TRANS_PACKAGE_FILE, sizeof(request), m_device.client_id);
    CopyName(request.package, sizeof(request.package), package);
    request.package_value = uint32_t(value);
    CopyName(request.file, sizeof(request.file), file);
    request.first = first;
    request.second = second;
    return _CmsStandardRequest(&request, sizeof(request));
}

// Returns the serial and second word of a data frame to the peer. It goes out on the command
// socket and waits for a reply, and HandleStaFsData treats any result but ERR_OK as a failed
// transfer.
unsigned int KorXCMSConnection::AckTransPackageFile(unsigned long serial, unsigned long second) {
    CMD_CMS_ACK_STRU request = Zeroed<CMD_CMS_ACK_STRU>();
    request.header = KorxRequestHeader(CMD_CMS_ACK_TRANS_PACKAGE_FILE, sizeof(request), m_device.client_id);
    request.serial = uint32_t(serial);
    request.second = uint32_t(second);
    return _CmsStandardRequest(&request, sizeof(request));
}

unsigned int KorXCMSConnection::StopTransPackageFile(unsigned value) {
    CMD_CMS_STOP_STRU request = Zeroed<CMD_CMS_STOP_STRU>();
    request.header = KorxRequestHeader(CMD_CMS_STOP_TRANS_PACKAGE_FILE, sizeof(request), m_device.client_id);
    request.value = value;
    return _CmsStandardRequest(&request, sizeof(request));
}

// Unlike the package request it names no package, and the file name may fill all 260 bytes without
// a terminator. Both numbers are cut to 32 bits.
unsigned int KorXCMSConnection::StartTransFirmwareFile(const char* file, unsigned long first, unsigned long second) {
    CMD_CMS_START_TRANS_FIRMWARE_FILE_STRU request = Zeroed<CMD_CMS_START_TRANS_FIRMWARE_FILE_STRU>();
    request.header = KorxRequestHeader(CMD_CMS_START_TRANS_FIRMWARE_FILE, sizeof(request), m_device.client_id);
    CopyName(request.file, sizeof(request.file), file);
    request.first = uint32_t(first);
    request.second = uint32_t(second);
    return _CmsStandardRequest(&request, sizeof(request));
}

unsigned int KorXCMSConnection::AckTransFirmwareFile(unsigned long serial, unsigned long second) {
    CMD_CMS_ACK_STRU request = Zeroed<CMD_CMS_ACK_STRU>();
    request.header = KorxRequestHeader(CMD_CMS_ACK_TRANS_FIRMWARE_FILE, sizeof(request), m_device.client_id);
    request.serial = uint32_t(serial);
    request.second = uint32_t(second);
    return _CmsStandardRequest(&request, sizeof(request));
}

// Sends the same record as StopTransPackageFile; only the command id tells the peer which kind of
// transfer to stop.
unsigned int KorXCMSConnection::StopTransFirmwareFile(unsigned value) {
    CMD_CMS_STOP_STRU request = Zeroed<CMD_CMS_STOP_STRU>();
    request.header = KorxRequestHeader(CMD_CMS_STOP_TRANS_FIRMWARE_FILE, sizeof(request), m_device.client_id);
    request.value = value;
    return _CmsStandardRequest(&request, sizeof(request));
}
