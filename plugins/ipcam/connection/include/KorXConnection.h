// Client side of the maker's camera protocol for one camera: command, status
// and data connections, login, commands, keep-alive and status relay.
#pragma once

#include "KorOS.h"
#include "KorXHandshake.h"
#include "KorXPacer.h"
#include "KorXProtocol.h"
#include "ipcamx/ipcamx.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <netinet/in.h>
#include <vector>

class KorXObject;

// What one connection keeps of its camera.
struct _DeviceInfo {
    uint32_t kind;                       // server kind from INIT_IDENTIFY
    uint32_t version;                    // protocol version from INIT_IDENTIFY
    uint8_t session_key[KORX_SESSION_KEY_SIZE];
    uint32_t client_id;
    device_capabilities2_stru capabilities;
    IPCAMX_STREAM_CODEC_INFO codec_info;
    char host[16];
    uint16_t port;
    char user[KORX_LOGIN_FIELD_SIZE];
    char password[KORX_LOGIN_FIELD_SIZE];
    bool login_flag;
    int32_t channel;                     // -1 when none
    uint32_t connect_ms;
    uint32_t recv_ms;
    uint32_t send_ms;
};
static_assert(sizeof(_DeviceInfo) == 5476, "_DeviceInfo");

// Connection states.
enum : uint32_t {
    KORX_STATE_DISCONNECTED = 1,
    KORX_STATE_CONNECTING = 2,
    KORX_STATE_LOGGING_IN = 3,
    KORX_STATE_CONNECTED = 4,
    KORX_STATE_DISCONNECTING = 5,
};

// Results of Connect: refused is the camera's own answer to the login (a
// wrong user name or password), failed anything else that kept it out.
enum : int {
    KORX_CONNECT_OK = 0,
    KORX_CONNECT_FAILED = 1,
    KORX_CONNECT_LOGIN_REFUSED = 2,
    KORX_CONNECT_ACCOUNT_NOT_INITIALIZED = 10
};

// Stream types: 37 + stream index.
enum : unsigned int { KORX_STREAM_TYPE_BASE = 37 };

class KorXConnection : public IIPCamXConnection {
public:
    // Throws std::runtime_error when the wake-up socket cannot be made.
    explicit KorXConnection(KorXObject* owner);
    ~KorXConnection() override;
    KorXConnection(const KorXConnection&) = delete;
    KorXConnection& operator=(const KorXConnection&) = delete;

    // 0 logged in; 1 failed or not disconnected; 10 the camera's account is
    // not yet initialized. Host is dotted IPv4 text of at most 15 characters;
    // user name and password at most 31 characters each.
    int Connect(const char* host, unsigned short port, const char* user, const char* password,
                unsigned short channel, bool login_flag, unsigned long recv_ms, unsigned long send_ms,
                unsigned long connect_ms);

    // IIPCamXConnection.
    int Disconnect(void*) override;
    int GetIPCamInfo(void*) override { return 0; }
    int GetIPCamInfo(device_capabilities2_stru& info, void*) override;
    int GetAccessPermission(void*) override { return 0; }
    int GetAccessPermission(access_permission2_stru& permission, void*) override;
    int KeepALive(void*) override { return 1; }
    int GetSupportFunction(support_func& functions, void*) override;
    int GetIPCamAttrAdj(unsigned int& value, int, void*) override;
    int Extend(int cmd, void* data, void* out) override;

    // Protocol result codes.
    unsigned int GetDomeInfo(dome_info_stru& dome);
    unsigned int SendRS485Cmd(unsigned char* bytes, unsigned long len);
    unsigned int StartStreaming(unsigned int type, unsigned int camera);
    unsigned int StopStreaming();
    unsigned int ChangeVideoStream(unsigned short stream);
    unsigned int EnableAudioStreaming(unsigned int channel);
    unsigned int DisableAudioStreaming();

    // Pacing buffer in milliseconds: 200 or more queues the frames for the
    // pacing thread, less delivers them on the data thread.
    void set_buffer_msec(int msec) { m_bufferMsec = msec; }
    int buffer_msec() const { return m_bufferMsec; }
    _DeviceInfo GetDeviceInfo();
    uint32_t State();

protected:
    static void* _StaThreadProc(void* self);
    static void* _DataThreadProc(void* self);
    static void* _CallbackThreadProc(void* self);
    static void _DeliverQueued(void* self, KorXQueuedFrame* frame);
    void _StartStreamThreads();
    void _StopPacing();

    unsigned int _CreateVsConnection0(int* sock, const char* host, unsigned short port, unsigned long recv_ms,
                                      unsigned long send_ms, unsigned long connect_ms);
    unsigned int _CreateVsConnection1(int sock, const char* user, const char* password, bool login_flag,
                                      uint32_t connection_type, uint32_t client_id, KorxSession* session,
                                      bool* refused = nullptr);
    unsigned int _VsQueryCapa2(device_capabilities2_stru& info);
    unsigned int _VsGetPermission(access_permission2_stru& permission);
    unsigned int _VsStartVideo(unsigned int camera);
    unsigned int _VsStopVideo();
    unsigned int _InitStreamDataReceiving();
    unsigned int _VsChooseCameraCodec(unsigned short stream);
    unsigned int _VsChangeVideoStream(unsigned short stream);
    unsigned int _VsAudioEnable(bool on, unsigned int channel);
    unsigned int _VsTransmitAudio(bool on, unsigned int channel);
    unsigned int _VsGetRESO2(unsigned short stream, camera_resolution_stru& resolution);
    unsigned int _VsSetRESO2(const camera_resolution_stru& resolution);
    unsigned int _VsGetFisheyeSetting(uint32_t index, Tag_Fisheye_ParSet& setting);
    unsigned int _VsUpdateClientKey();
    unsigned int _VsSendEncryptCommand(uint32_t cipher_flags, const void* inner, size_t length);
    unsigned int _VsRecvEncryptResponse(std::vector<uint8_t>* payload, size_t* length);
    // An encrypted command of one record after its request header, and its
    // response; the message is wiped once sent.
    unsigned int _VsSendRecordCommand(uint32_t command, const void* record, size_t size);
    unsigned int _VsGetHostDetailInfo(std::vector<uint8_t>* info);
    unsigned int _VsGetInitIdentify(int sock, uint32_t* kind, uint32_t* version);
    unsigned int _VsGetVersion(int sock, uint8_t key[KORX_SESSION_KEY_SIZE]);

    unsigned int _UpdateUserPassword(const _update_use_pwd_stru& account);
    unsigned int _SetPortMapping(const open_port_info& request, upnp_port_stru& answer);
    unsigned int _RegisterPortal(const _portal_info_stru& portal);
    unsigned int _GetStreamCodecInfo(IPCAMX_STREAM_CODEC_INFO& info);
    unsigned int _GetReso2(unsigned short stream, camera_resolution_stru& resolution);
    unsigned int _SetReso2(const camera_resolution_stru& resolution);
    unsigned int _GetFisheyeSetting(uint32_t index, Tag_Fisheye_ParSet& setting);
    unsigned int _RefreshClientKey();

    // One request and its fixed-length reply on the command connection; the
    // connection lock must be held. A failure leaves the connection marked
    // for resynchronisation before the next request.
    bool _CommandSend(const void* request, size_t length);
    bool _CommandRecv(void* reply, size_t length);
    bool _CommandExchange(const void* request, size_t request_length, void* reply, size_t reply_length);
    unsigned int _CommandRecvVariable(void* reply, unsigned max);
    void _MarkCommandStale() { m_cmdStale = true; }
    bool _ResyncCommand();

    // Steps of a connect shared by the camera and the CMS connection.
    // Opens the command and STA connections and hands them to the members
    // while the state is still connecting; the failure text or nullptr.
    const char* _OpenConnectionPair(int* cmd, int* sta, bool* handed, const char* host, unsigned short port,
                                    unsigned long recv_ms, unsigned long send_ms, unsigned long connect_ms);
    // A failed connect: closes its sockets and leaves the state disconnected
    // (a connect a disconnect took over is left to it); lock held.
    void _AbandonConnect(bool handed, int* cmd, int* sta);
    // A logged-in connect: the device record from the command session, then
    // connected with the STA thread running; lock held.
    void _EnterConnected(const KorxSession& session, const char* host, unsigned short port, const char* user,
                         const char* password, unsigned long recv_ms, unsigned long send_ms,
                         unsigned long connect_ms, KorOS::KorThread* staThread);
    void _DeliverStatus(uint32_t status, const uint8_t* message, uint32_t length);
    void _ResetDevice(_DeviceInfo* device);
    void _WakeConnect();
    void _DrainWakeSocket();
    void _CloseSocket(int* sock);
    uint32_t _ChannelWord() const;
    bool _LaterServer() const;

    KorOS::KorSyncLock m_lock;
    KorOS::KorThread* m_staThread;
    KorOS::KorThread* m_dataThread;
    KorOS::KorThread* m_callbackThread;
    int m_cmdSock;
    int m_staSock;
    int m_dataSock;
    int m_wakeSock;
    sockaddr_in m_wakeAddr;
    _DeviceInfo m_device;
    std::atomic<uint32_t> m_state;
    KorXObject* m_owner;
    bool m_videoOn;
    bool m_audioOn;
    int32_t m_videoCamera;
    int32_t m_audioChannel;
    uint8_t m_clientKey[KORX_CLIENT_KEY_SIZE];
    KorOS::KorSyncLock m_queueLock;
    KorXFrameQueue m_videoQueue;
    KorXFrameQueue m_audioQueue;
    std::atomic<int> m_bufferMsec;
    std::atomic<bool> m_pacingRun;  // false once Disconnect removes the data thread
    KorOS::KorEvent m_pacingWake;   // cuts the pacing thread's sleep short
    bool m_cmdStale;
    bool m_loginAborted;  // a Disconnect ended the login in progress
};
