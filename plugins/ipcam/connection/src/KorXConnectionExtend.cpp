// Extension commands of the connection: account change, port mapping, portal
// registration, stream codec information, resolutions and fisheye settings,
// and the encrypted commands behind them.
#include "KorXConnection.h"

#include "KorXMessageIO.h"

#include <cstring>

#define KORX_LOG(...) _PrintString("KorXConnection", __func__, __VA_ARGS__)

namespace {

// Parameter records of the resolution and fisheye extensions.
enum : size_t {
    // Byte offsets into the caller's record. For IPCAMX_EXTEND_GET_RESO2 the 16-bit stream number
    // is at 0, the result code at 36 and the resolution at 40. For IPCAMX_EXTEND_SET_RESO2 the
    // resolution is at 0 and the result at 32. The fisheye record has its 32-bit index at 0 and
    // the setting at 4.
    kGetReso2Result = 36,
    kGetReso2Resolution = 40,
    kSetReso2Result = 32,
    kFisheyeSetting = 4,
};

// Picks a single byte out of the capability record, so only flags that fit in 8 bits can be tested
// on it.
uint8_t FeatureFlags(const device_capabilities2_stru& capabilities) {
    return reinterpret_cast<const uint8_t*>(&capabilities)[KORX_CAPA_FEATURE_FLAGS];
}

// Copies the word out with memcpy because its offset need not be aligned for a direct 32-bit read.
// _GetReso2 and _SetReso2 take a zero word to mean the resolution commands are not supported.
uint32_t ResolutionWord(const device_capabilities2_stru& capabilities) {
    uint32_t v;
    std::memcpy(&v, reinterpret_cast<const uint8_t*>(&capabilities) + KORX_CAPA_RESOLUTION_WORD, sizeof(v));
    return v;
}

}  // namespace

// Turns the error codes of the methods below into 1 for ERR_OK and 0 for everything else. The type
// behind data depends on cmd, so the caller must pass the record that belongs to the command; out
// is used for port mapping alone. The methods called from here take m_lock themselves, so this one
// does not.
int KorXConnection::Extend(int cmd, void* data, void* out) {
    uint8_t* record = static_cast<uint8_t*>(data);
    switch (cmd) {
    case IPCAMX_EXTEND_UPDATE_USERNAME_PWD:
        if (!data) {
            KORX_LOG("IPCAMX_EXTEND_UPDATE_USERNAME_PWD, ExtendData is null");
            return 0;
        }
        return _UpdateUserPassword(*static_cast<_update_use_pwd_stru*>(data)) == ERR_OK ? 1 : 0;
    case IPCAMX_EXTEND_SET_PORT_MAPPING:
        if (!data) {
            KORX_LOG("IPCAMX_EXTEND_SET_PORT_MAPPING, ExtendData is null");
            return 0;
        }
        if (!out) {
            KORX_LOG("pData is null");
            return 0;
        }
        // The answer is written once the reply header has been accepted, even if the device's
        // result is not ERR_OK, so a return of 0 does not mean that out is unchanged.
        return _SetPortMapping(*static_cast<open_port_info*>(data), *static_cast<upnp_port_stru*>(out)) == ERR_OK
                   ? 1
                   : 0;
    case IPCAMX_EXTEND_REGISTER_PORTAL_INFO:
        if (!data) {
            KORX_LOG("IPCAMX_EXTEND_REGISTER_PORTAL_INFO, ExtendData is null");
            return 0;
        }
        return _RegisterPortal(*static_cast<_portal_info_stru*>(data)) == ERR_OK ? 1 : 0;
    case IPCAMX_EXTEND_GET_STREAM_CODEC_INFO:
        if (!data) {
            KORX_LOG("IPCAMX_EXTEND_GET_STREAM_CODEC_INFO, ExtendData is null");
            return 0;
        }
        // _GetStreamCodecInfo leaves its argument alone on failure, so clearing first gives the
        // caller zeros instead of old contents.
        std::memset(data, 0, sizeof(IPCAMX_STREAM_CODEC_INFO));
        return _GetStreamCodecInfo(*static_cast<IPCAMX_STREAM_CODEC_INFO*>(data)) == ERR_OK ? 1 : 0;
    case IPCAMX_EXTEND_GET_RESO2: {
        if (!data) {
            KORX_LOG("IPCAMX_EXTEND_GET_RESO2, ExtendData is null");
            return 0;
        }
        uint16_t stream;
        std::memcpy(&stream, record, sizeof(stream));
        camera_resolution_stru resolution;
        std::memset(&resolution, 0, sizeof(resolution));
        uint32_t r = _GetReso2(stream, resolution);
        // The result code goes back in both cases, which lets the caller tell an unsupported
        // camera from a bad stream number although the return value is 0 for both. The resolution
        // is copied on success only, so otherwise the bytes from offset 40 keep what the caller
        // had there.
        std::memcpy(record + kGetReso2Result, &r, sizeof(r));
        if (r == ERR_OK) {
            std::memcpy(record + kGetReso2Resolution, &resolution, sizeof(resolution));
        }
        return r == ERR_OK ? 1 : 0;
    }
    case IPCAMX_EXTEND_SET_RESO2: {
        if (!data) {
            return 0;
        }
        camera_resolution_stru resolution;
        std::memcpy(&resolution, record, sizeof(resolution));
        uint32_t r = _SetReso2(resolution);
        std::memcpy(record + kSetReso2Result, &r, sizeof(r));
        return r == ERR_OK ? 1 : 0;
    }
    case IPCAMX_EXTEND_GET_FISHEYE_SETTING: {
        if (!data) {
            return 0;
        }
        uint32_t index;
        std::memcpy(&index, record, sizeof(index));
        Tag_Fisheye_ParSet setting;
        uint32_t r = _GetFisheyeSetting(index, setting);
        // Copied without looking at r: _GetFisheyeSetting clears the setting before it does
        // anything else, so a failed query hands back zeros.
        std::memcpy(record + kFisheyeSetting, &setting, sizeof(setting));
        return r == ERR_OK ? 1 : 0;
    }
    default:
        KORX_LOG("Unknown exten command(%d)", cmd);
        return 0;
    }
}

// ---- encrypted commands ------------------------------------------------------------

unsigned int KorXConnection::_VsSendEncryptCommand(uint32_t cipher_flags, const void* inner, size_t length) {
    // Both keys are passed in, and cipher_flags says which of them apply. An empty message means
    // that building it failed, and this is reported in the same way as a failed send. No lock is
    // taken here; _VsSendRecordCommand already holds m_lock when it calls.
    std::vector<uint8_t> message = KorxBuildEncryptCommand(m_device.client_id, cipher_flags, inner, length,
                                                           m_clientKey, sizeof(m_clientKey), m_device.session_key);
    if (message.empty() || !_CommandSend(message.data(), message.size())) {
        KORX_LOG("Send to device fail. errno = %d", errno);
        return ERR_LOCAL_FAILURE;
    }
    return ERR_OK;
}

unsigned int KorXConnection::_VsRecvEncryptResponse(std::vector<uint8_t>* payload, size_t* length) {
    uint32_t r = KorxRecvEncryptResponse(m_cmdSock, m_clientKey, sizeof(m_clientKey), m_device.session_key, payload,
                                         length);
    // Only a local failure marks the command connection stale. Other codes are passed on unchanged
    // and leave the connection in use.
    if (r == ERR_LOCAL_FAILURE) {
        _MarkCommandStale();
    }
    return r;
}

// Sends m_clientKey to the device as a command of its own. It goes out under the session key
// alone, since the client key is the very thing being delivered; later records use both keys.
unsigned int KorXConnection::_VsUpdateClientKey() {
    CMD_ENC_SET_CLIENT_KEY_STRU inner;
    std::memset(&inner, 0, sizeof(inner));
    inner.header = KorxRequestHeader(CMD_ENC_SET_CLIENT_KEY, sizeof(inner), m_device.client_id);
    inner.key_length = sizeof(inner.key);
    std::memcpy(inner.key, m_clientKey, sizeof(inner.key));
    unsigned int r = _VsSendEncryptCommand(KORX_CIPHER_SESSION_KEY, &inner, sizeof(inner));
    std::memset(&inner, 0, sizeof(inner));
    if (r != ERR_OK) {
        return r;
    }
    std::vector<uint8_t> payload;
    size_t length;
    // The payload is thrown away, but the response still has to be read. Left on the socket, it
    // would be taken for the answer to the next command.
    return _VsRecvEncryptResponse(&payload, &length);
}

namespace {

// Records sent after a request header in an encrypted command.
constexpr size_t kLargestRecord = KORX_UPDATE_PWD_SIZE > KORX_PORTAL_INFO_SIZE ? KORX_UPDATE_PWD_SIZE : KORX_PORTAL_INFO_SIZE;

}  // namespace

// Shared path of _UpdateUserPassword and _RegisterPortal. It takes m_lock itself and keeps it from
// the state check to the response, so that no other command using the lock can slip between a
// request and its answer. The state, feature and size checks come before anything is sent.
unsigned int KorXConnection::_VsSendRecordCommand(uint32_t command, const void* record, size_t size) {
    m_lock.Lock();
    unsigned int r;
    if (m_state != KORX_STATE_CONNECTED) {
        KORX_LOG("Not connected state. cur state: %d", int(m_state.load()));
        r = ERR_LOCAL_FAILURE;
    } else if (!(FeatureFlags(m_device.capabilities) & KORX_FEATURE_ENCRYPT)) {
        KORX_LOG("Not support encrypt command");
        r = ERR_NOT_SUPPORTED;
    } else if (size > kLargestRecord) {
        // Keeps the copy into the fixed inner buffer within bounds. A new, larger record type must
        // be added to kLargestRecord or it ends up here.
        r = ERR_LOCAL_FAILURE;
    } else {
        // The record below is encrypted with the client key as well as the session key, so the key
        // exchange has to come before it.
        _VsUpdateClientKey();
        uint8_t inner[sizeof(CMD_HEADER) + kLargestRecord];
        // Counts the bytes really used, not the size of the buffer, so the smaller record type is
        // sent without padding. The same figure goes into the header's length field.
        size_t length = sizeof(CMD_HEADER) + size;
        CMD_HEADER header = KorxRequestHeader(command, uint32_t(length), m_device.client_id);
        std::memcpy(inner, &header, sizeof(header));
        std::memcpy(inner + sizeof(header), record, size);
        r = _VsSendEncryptCommand(KORX_CIPHER_CLIENT_KEY | KORX_CIPHER_SESSION_KEY, inner, length);
        std::memset(inner, 0, sizeof(inner));
        if (r != ERR_OK) {
            KORX_LOG("Send encrypt command fail");
        } else {
            std::vector<uint8_t> payload;
            size_t received;
            r = _VsRecvEncryptResponse(&payload, &received);
            // Only local failures are logged here; an error code from the response simply becomes
            // the return value.
            if (r == ERR_LOCAL_FAILURE) {
                KORX_LOG("Recv encrypt response fail");
            }
        }
    }
    m_lock.Unlock();
    return r;
}

unsigned int KorXConnection::_UpdateUserPassword(const _update_use_pwd_stru& account) {
    // The structure is sent byte for byte, so its memory layout is the wire format. These checks
    // stop the build if a changed field alters its size.
    static_assert(sizeof(CMD_HEADER) + sizeof(account) == KORX_ENC_UPDATE_USER_PWD_SIZE, "inner 2564");
    static_assert(sizeof(account) == KORX_UPDATE_PWD_SIZE, "_update_use_pwd_stru");
    return _VsSendRecordCommand(CMD_ENC_UPDATE_USER_PWD, &account, sizeof(account));
}

unsigned int KorXConnection::_RegisterPortal(const _portal_info_stru& portal) {
    static_assert(sizeof(CMD_HEADER) + sizeof(portal) == KORX_ENC_REGISTER_PORTAL_SIZE, "inner 2563");
    static_assert(sizeof(portal) == KORX_PORTAL_INFO_SIZE, "_portal_info_stru");
    return _VsSendRecordCommand(CMD_ENC_REGISTER_PORTAL, &portal, sizeof(portal));
}

// Unlike the account and portal commands, this request goes out unencrypted and needs no feature
// flag. The early returns unlock by hand, so a new one must do the same.
unsigned int KorXConnection::_SetPortMapping(const open_port_info& request, upnp_port_stru& answer) {
    m_lock.Lock();
    if (m_state != KORX_STATE_CONNECTED) {
        KORX_LOG("Not connected state. cur state: %d", int(m_state.load()));
        m_lock.Unlock();
        return ERR_LOCAL_FAILURE;
    }
    CMD_SET_PORT_MAPPING_STRU message;
    static_assert(sizeof(request) == KORX_OPEN_PORT_SIZE, "open_port_info");
    message.header = KorxRequestHeader(CMD_SET_PORT_MAPPING, sizeof(message), m_device.client_id);
    std::memcpy(message.open_port, &request, sizeof(request));
    if (!_CommandSend(&message, sizeof(message))) {
        KORX_LOG("send command fail. errno: %d", errno);
        m_lock.Unlock();
        return ERR_LOCAL_FAILURE;
    }
    // Allocated on the heap and freed once after the chain of branches. A return added inside that
    // chain would leak the reply and leave m_lock held.
    REP_SET_PORT_MAPPING* reply = new REP_SET_PORT_MAPPING;
    unsigned int r = ERR_LOCAL_FAILURE;
    if (!_CommandRecv(reply, sizeof(*reply))) {
        KORX_LOG("recv response fail. errno: %d", errno);
    } else if (reply->header.sync != KORX_REPLY_SYNC) {
        KORX_LOG("Response sync invalid");
        _MarkCommandStale();
    } else if (reply->header.client_id != m_device.client_id) {
        KORX_LOG("Response client id not match");
        _MarkCommandStale();
    } else if (reply->header.id != CMD_SET_PORT_MAPPING) {
        KORX_LOG("Response rep_id not match");
        _MarkCommandStale();
    } else {
        static_assert(sizeof(answer) == KORX_UPNP_PORT_SIZE, "upnp_port_stru");
        std::memcpy(&answer, reply->answer, sizeof(answer));
        r = reply->result;
    }
    delete reply;
    m_lock.Unlock();
    return r;
}

// Asks the device nothing: the answer is a copy of the codec information already held in m_device.
unsigned int KorXConnection::_GetStreamCodecInfo(IPCAMX_STREAM_CODEC_INFO& info) {
    m_lock.Lock();
    unsigned int r;
    if (m_state != KORX_STATE_CONNECTED) {
        r = ERR_LOCAL_FAILURE;
    } else if (!(FeatureFlags(m_device.capabilities) & KORX_FEATURE_CODEC_INFO)) {
        r = ERR_NOT_SUPPORTED;
    } else {
        std::memcpy(&info, &m_device.codec_info, sizeof(info));
        r = ERR_OK;
    }
    m_lock.Unlock();
    return r;
}

// The order of the checks decides which code is returned. Stream 8 gives ERR_OUT_OF_RANGE on a
// connected camera but ERR_LOCAL_FAILURE when not connected; streams 0 to 7 go on to the
// capability test.
unsigned int KorXConnection::_GetReso2(unsigned short stream, camera_resolution_stru& resolution) {
    m_lock.Lock();
    unsigned int r;
    if (m_state != KORX_STATE_CONNECTED) {
        r = ERR_LOCAL_FAILURE;
    } else if (stream > 7) {
        r = ERR_OUT_OF_RANGE;
    } else if (ResolutionWord(m_device.capabilities) == 0) {
        r = ERR_NOT_SUPPORTED;
    } else {
        r = _VsGetRESO2(stream, resolution);
    }
    m_lock.Unlock();
    return r;
}

// Called by _GetReso2 with m_lock held. The device can answer in two forms, a standard reply with
// just a result code or a longer one with the resolution, so the reply is read at variable length
// and told apart afterwards.
unsigned int KorXConnection::_VsGetRESO2(unsigned short stream, camera_resolution_stru& resolution) {
    CMD_GET_CAMERA_RESO2_STRU request;
    std::memset(&request, 0, sizeof(request));
    request.header = KorxRequestHeader(CMD_GET_CAMERA_RESO2, sizeof(request), m_device.client_id);
    request.channel = uint16_t(_ChannelWord());
    request.stream_index = stream;
    if (!_CommandSend(&request, sizeof(request))) {
        return ERR_LOCAL_FAILURE;
    }
    uint8_t reply[KORX_RESO2_REPLY_MAX] = {};
    uint32_t r = _CommandRecvVariable(reply, sizeof(reply));
    if (r != ERR_OK) {
        return r;
    }
    uint32_t length;
    std::memcpy(&length, reply + 4, sizeof(length));
    // Offset 16 holds the result code in the short form and the start of the resolution in the
    // long form, so the length at offset 4 must be tested first. In the short form resolution is
    // not written, and a caller such as Extend keeps the zeros it put there.
    if (length == sizeof(REP_STANDARD)) {
        uint32_t result;
        std::memcpy(&result, reply + 16, sizeof(result));
        return result;
    }
    static_assert(sizeof(camera_resolution_stru) == KORX_RESOLUTION_SIZE, "camera_resolution_stru");
    std::memcpy(&resolution, reply + 16, sizeof(resolution));
    return ERR_OK;
}

// Has no range check on a stream, because the resolution record is passed on to the device as it
// stands.
unsigned int KorXConnection::_SetReso2(const camera_resolution_stru& resolution) {
    m_lock.Lock();
    unsigned int r;
    if (m_state != KORX_STATE_CONNECTED) {
        r = ERR_LOCAL_FAILURE;
    } else if (ResolutionWord(m_device.capabilities) == 0) {
        r = ERR_NOT_SUPPORTED;
    } else {
        r = _VsSetRESO2(resolution);
    }
    m_lock.Unlock();
    return r;
}

unsigned int KorXConnection::_VsSetRESO2(const camera_resolution_stru& resolution) {
    CMD_SET_CAMERA_RESO2_STRU request;
    std::memset(&request, 0, sizeof(request));
    request.header = KorxRequestHeader(CMD_SET_CAMERA_RESO2, sizeof(request), m_device.client_id);
    std::memcpy(request.resolution, &resolution, sizeof(resolution));
    request.channel = uint16_t(_ChannelWord());
    REP_STANDARD reply;
    if (!_CommandExchange(&request, sizeof(request), &reply, sizeof(reply))) {
        return ERR_LOCAL_FAILURE;
    }
    // Once the exchange succeeds, the device's own verdict is returned, so a refused resolution is
    // reported with the device's code.
    return reply.result;
}

unsigned int KorXConnection::_GetFisheyeSetting(uint32_t index, Tag_Fisheye_ParSet& setting) {
    // Comes before the state check so that the setting is defined on all paths; Extend copies it
    // to the caller even after a failure.
    std::memset(&setting, 0, sizeof(setting));
    m_lock.Lock();
    unsigned int r = m_state == KORX_STATE_CONNECTED ? _VsGetFisheyeSetting(index, setting) : ERR_LOCAL_FAILURE;
    m_lock.Unlock();
    return r;
}

unsigned int KorXConnection::_VsGetFisheyeSetting(uint32_t index, Tag_Fisheye_ParSet& setting) {
    CMD_CODEC_QUERY_STRU request;
    std::memset(&request, 0, sizeof(request));
    request.header = KorxRequestHeader(CMD_GET_FISHEYE_SETTING, sizeof(request), m_device.client_id);
    // The caller's index travels in the channel field. The resolution requests fill theirs from
    // _ChannelWord() instead.
    request.channel = index;
    if (!_CommandSend(&request, sizeof(request))) {
        return ERR_LOCAL_FAILURE;
    }
    uint8_t reply[KORX_FISHEYE_REPLY_MAX] = {};
    uint32_t r = _CommandRecvVariable(reply, sizeof(reply));
    if (r == ERR_OK) {
        static_assert(sizeof(Tag_Fisheye_ParSet) == KORX_FISHEYE_SIZE, "Tag_Fisheye_ParSet");
        std::memcpy(&setting, reply + 16, sizeof(setting));
    }
    return r;
}

// Reads the reply in two steps, the fixed header first and then as many bytes as the header
// announces. It takes no lock itself, and info is empty whenever it fails.
unsigned int KorXConnection::_VsGetHostDetailInfo(std::vector<uint8_t>* info) {
    info->clear();
    CMD_HEADER request = KorxRequestHeader(CMD_GET_HOST_DETAIL_INFO, sizeof(CMD_HEADER), m_device.client_id);
    REP_HEADER header;
    if (!_CommandExchange(&request, sizeof(request), &header, sizeof(header))) {
        return ERR_LOCAL_FAILURE;
    }
    // A length below the header size would make the subtraction below wrap round to a huge value,
    // and the upper limit bounds the allocation. The body is still unread at this point, so the
    // connection is marked stale.
    if (header.length < sizeof(header) || header.length > KORX_MAX_STATUS_LENGTH) {
        _MarkCommandStale();
        return ERR_LOCAL_FAILURE;
    }
    info->resize(header.length - sizeof(header));
    // A reply of just a header is a success with empty info, and the second read is then skipped.
    // If that read fails, the partly filled buffer is cleared so that it cannot pass for data.
    if (!info->empty() && !_CommandRecv(info->data(), info->size())) {
        info->clear();
        return ERR_LOCAL_FAILURE;
    }
    return ERR_OK;
}
