// The plug-in's exported functions: one handle per camera connection, a
// connect thread per handle, and the teardown that frees it all.
#include "KorOS.h"
#include "KorXCMSConnection.h"
#include "KorXConnection.h"
#include "KorXObject.h"
#include "KorXPTZ.h"
#include "KorXVideo.h"
#include "ipcamx/ipcamx.h"

#include <cstdio>
#include <cstring>
#include <map>
#include <stdexcept>

// As a macro it expands __func__ inside the function that logs. A helper that logs for another
// function needs the name passed in, as RefuseConnect does.
#define KORX_IPCAMX_LOG(...) _PrintString("IPCamX", __func__, __VA_ARGS__)

namespace {

const char kMsecError[] = "Recv & Send Timeout value Must BE 'MSEC'";
// Printed and thrown whole: the viewer's binding matches this exact text.
const char kSecondError[] = "IPCamXConnect: ConnectTimeout MUST BE 'SECOND'";

// State of one connection; its address doubles as the handle given to the caller. The record owns
// the thread and the object, which IPCamXDisconnect frees, while callback is borrowed and must
// outlive the connect thread.
struct KorXHandle {
    KorOS::KorSyncLock lock;
    KorOS::KorThread* thread = nullptr;
    CONNECT_INFO info;
    IIPCamXObject* object = nullptr;
    CIPCamConnectCallback* callback = nullptr;
    // Central-management connections only.
    bool cms = false;
    uint32_t cms_a = 0;
    uint32_t cms_b = 0;
    uint32_t cms_c0 = 0;
    uint16_t cms_c1 = 0;
};

// Guards Table(). Being a function-local static, it is built on first use and does not depend on
// the initialisation order of other files.
KorOS::KorSyncLock& TableLock() {
    static KorOS::KorSyncLock lock;
    return lock;
}

std::map<IPCAMX_HANDLE, KorXHandle*>& Table() {
    static std::map<IPCAMX_HANDLE, KorXHandle*> table;
    return table;
}

// Catches mixed-up units. Receive and send timeouts are milliseconds of at least 1000; the connect
// timeout is seconds, at most 100, and is multiplied by 1000 later. So 15 passes and becomes 15000
// ms, while 15000 is refused. info must not be null.
void CheckTimeouts(const CONNECT_INFO* info) {
    if (info->recv_timeout < 1000 || info->send_timeout < 1000) {
        std::printf("IPCamXConnect: %s\n", kMsecError);
        std::fflush(stdout);
        throw std::runtime_error(kMsecError);
    }
    if (info->connect_timeout > 100) {
        std::printf("%s\n", kSecondError);
        std::fflush(stdout);
        throw std::runtime_error(kSecondError);
    }
}

// The caller's record with its texts terminated inside their fields.
CONNECT_INFO CopyInfo(const CONNECT_INFO& info) {
    // The connect thread works from this copy, so the caller may drop its record once the connect
    // function returns. A text that fills its whole field loses its last character to the
    // terminator.
    CONNECT_INFO copy = info;
    copy.host[sizeof(copy.host) - 1] = '\0';
    copy.user[sizeof(copy.user) - 1] = '\0';
    copy.password[sizeof(copy.password) - 1] = '\0';
    return copy;
}

// Runs on the connect thread. The object is passed on failure as well as success, and block is
// deleted by the thread procedure right after this returns, so a receiver must copy what it wants
// to keep.
void ReportLogin(KorXHandle* h, const CONNECT_INFO& info, int result, ipcam_obj* block, bool cms) {
    if (h->callback == nullptr) {
        return;
    }
    KORX_IPCAMX_LOG(cms ? "Begin KorCmsConnect Login Result....%s" : "Begin KorXConnect Login Result....%s",
                    info.host);
    h->callback->LoginResult(result, 0, h->object, block);
    KORX_IPCAMX_LOG(cms ? "End KorCmsConnect Login Result....%s" : "End KorXConnect Login Result....%s", info.host);
}

// A handle without its connection object or with a command port outside
// 1..65535 gets a failed login; true then. Logged under the caller's name.
bool RefuseConnect(const char* caller, KorXHandle* h, const CONNECT_INFO& info, const void* conn, ipcam_obj* block,
                   bool cms) {
    // The range is tested before the callers narrow the port to 16 bits, where 65536 would turn
    // into 0.
    if (conn == nullptr) {
        _PrintString("IPCamX", caller, "Invalid NULL Conn Object");
    } else if (info.cmd_port < 1 || info.cmd_port > 65535) {
        _PrintString("IPCamX", caller, "Invalid Command Port Range : %d", int(info.cmd_port));
    } else {
        return false;
    }
    ReportLogin(h, info, KORX_CONNECT_FAILED, block, cms);
    return true;
}

void* _KorConnectThreadProc(void* arg) {
    // The record was filled before the thread started; the handle's lock is
    // held by a disconnect that waits for this thread.
    KorXHandle* h = static_cast<KorXHandle*>(arg);
    CONNECT_INFO info = h->info;
    IIPCamXObject* object = h->object;
    // Zeroed first, so that a refused or failed login reports an empty record.
    ipcam_obj* block = new ipcam_obj;
    std::memset(block, 0, sizeof(*block));
    KorXConnection* conn = static_cast<KorXConnection*>(object->connection);
    KorXPTZ* ptz = static_cast<KorXPTZ*>(object->ptz);
    if (RefuseConnect(__func__, h, info, conn, block, false)) {
        delete block;
        return nullptr;
    }
    KORX_IPCAMX_LOG("Begin KorXConnect....%s", info.host);
    // The remainder keeps the channel within 0..65534, so 65535 becomes 0. The connect timeout
    // goes from seconds to milliseconds here.
    int result = conn->Connect(info.host, (unsigned short)info.cmd_port, info.user, info.password,
                               (unsigned short)(info.channel % 65535), info.login_flag != 0, info.recv_timeout,
                               info.send_timeout, (unsigned long)info.connect_timeout * 1000);
    KORX_IPCAMX_LOG("End KorXConnect....%s", info.host);
    std::memset(block, 0, sizeof(*block));
    if (result == KORX_CONNECT_OK) {
        KORX_IPCAMX_LOG("Begin KorXConnect GetIPCamInfo & PTZ....%s", info.host);
        // The results of these two queries are not checked; the login is reported with the result
        // of Connect whatever they return.
        conn->GetIPCamInfo(block->capabilities, nullptr);
        conn->GetAccessPermission(block->permission, nullptr);
        dome_info_stru dome;
        std::memset(&dome, 0, sizeof(dome));
        // Without a readable dome record, or with none attached, the PTZ interface is removed.
        // This comes before ReportLogin, so LoginResult already sees a null ptz for such a camera.
        if (ptz != nullptr && (!ptz->GetPTZInfo(dome, int(info.channel), nullptr) || dome.present == 0)) {
            object->ptz = nullptr;
            delete ptz;
        }
        KORX_IPCAMX_LOG("End KorXConnect GetIPCamInfo & PTZ....%s", info.host);
    }
    ReportLogin(h, info, result, block, false);
    delete block;
    return nullptr;
}

// Counterpart of _KorConnectThreadProc for central management. It asks for no capabilities,
// permissions or dome, so the reported block stays all zero.
void* _KorCmsConnectThreadProc(void* arg) {
    KorXHandle* h = static_cast<KorXHandle*>(arg);
    CONNECT_INFO info = h->info;
    IIPCamXObject* object = h->object;
    uint8_t block8[8] = {};
    // Rebuilds the caller's six bytes in an eight-byte block: 1 2 3 4 5 6 becomes 1 2 3 4 5 6 0 0.
    std::memcpy(block8, &h->cms_c0, 4);
    std::memcpy(block8 + 4, &h->cms_c1, 2);
    uint32_t a = h->cms_a;
    uint32_t b = h->cms_b;
    ipcam_obj* block = new ipcam_obj;
    std::memset(block, 0, sizeof(*block));
    // A connection of another type gives null here, which RefuseConnect turns into a failed login.
    KorXCMSConnection* conn = dynamic_cast<KorXCMSConnection*>(object->connection);
    if (RefuseConnect(__func__, h, info, conn, block, true)) {
        delete block;
        return nullptr;
    }
    KORX_IPCAMX_LOG("Begin KorXCMSConnect....%s", info.host);
    int result = conn->ConnectCMS(info.host, (unsigned short)info.cmd_port, info.user, info.password, a, b, block8,
                                  info.recv_timeout, info.send_timeout, (unsigned long)info.connect_timeout * 1000);
    KORX_IPCAMX_LOG("End KorXCMSConnect....%s", info.host);
    ReportLogin(h, info, result, block, true);
    delete block;
    return nullptr;
}

// Registers the handle and starts its connect thread.
IPCAMX_HANDLE Start(KorXHandle* h, KorOS::KorThread::Proc proc) {
    IPCAMX_HANDLE handle = reinterpret_cast<IPCAMX_HANDLE>(h);
    // The table stays locked until Run has returned, so a disconnect cannot find a handle whose
    // thread is still being started. If Run throws, the entry is taken out again before the caller
    // frees the record.
    TableLock().Lock();
    Table()[handle] = h;
    try {
        h->thread->Run(proc, h);
    } catch (...) {
        Table().erase(handle);
        TableLock().Unlock();
        throw;
    }
    TableLock().Unlock();
    return handle;
}

// The PTZ, video and audio parts go before the connection because they work through it. Parts that
// were not created are null, and deleting null does nothing, so this also suits half-built and
// central-management objects.
void FreeObject(IIPCamXObject* object) {
    delete object->ptz;
    delete object->video;
    delete object->audio;
    delete object->connection;
    delete object;
}

// Frees a handle whose thread never ran (h may be null) and its object.
void DiscardHandle(KorXHandle* h, IIPCamXObject* object) {
    if (h) {
        delete h->thread;
        delete h;
    }
    FreeObject(object);
}

// Hands the object out and starts the handle's connect thread; a failed start
// frees both and passes the error on.
IPCAMX_HANDLE StartHandle(KorXHandle* h, IIPCamXObject* object, IIPCamXObject** out, KorOS::KorThread::Proc proc) {
    // Stored before the thread starts, because LoginResult may arrive before the connect function
    // has returned.
    if (out) {
        *out = object;
    }
    try {
        return Start(h, proc);
    } catch (...) {
        DiscardHandle(h, object);
        throw;
    }
}

}  // namespace

extern "C" {

// Returns once the connect thread is started; the outcome of the login comes through cb. Bad
// timeouts throw before anything is allocated.
IPCAMX_EXPORT IPCAMX_HANDLE IPCamXConnect(const CONNECT_INFO* info, CIPCamConnectCallback* cb, IIPCamXObject** out) {
    CheckTimeouts(info);
    KorXObject* object = new KorXObject();
    KorXHandle* h = nullptr;
    try {
        // Each part is stored in the object as soon as it exists, so that the handler below can
        // free whatever was built when a later allocation throws.
        KorXConnection* conn = new KorXConnection(object);
        object->connection = conn;
        object->ptz = new KorXPTZ(object);
        object->video = new KorXVideo(conn);
        object->audio = new KorXAudio(conn);
        h = new KorXHandle();
        h->thread = new KorOS::KorThread();
    } catch (...) {
        DiscardHandle(h, object);
        throw;
    }
    h->lock.Lock();
    h->info = CopyInfo(*info);
    h->object = object;
    h->callback = cb;
    h->lock.Unlock();
    return StartHandle(h, object, out, &_KorConnectThreadProc);
}

// Builds an object with a connection only; video, audio and ptz are not created. c may be null,
// otherwise six bytes are read from it.
IPCAMX_EXPORT IPCAMX_HANDLE IPCamXConnectCMS(const CONNECT_INFO* info, unsigned int a, unsigned int b,
                                             const unsigned char* c, CIPCamConnectCallback* cb, IIPCamXObject** out) {
    CheckTimeouts(info);
    KorXObject* object = new KorXObject();
    KorXHandle* h = nullptr;
    try {
        KorXCMSConnection* conn = new KorXCMSConnection(object);
        object->connection = conn;
        h = new KorXHandle();
        h->thread = new KorOS::KorThread();
    } catch (...) {
        DiscardHandle(h, object);
        throw;
    }
    h->lock.Lock();
    h->info = CopyInfo(*info);
    h->object = object;
    h->callback = cb;
    h->cms = true;
    h->cms_a = a;
    h->cms_b = b;
    if (c != nullptr) {
        std::memcpy(&h->cms_c0, c, 4);
        std::memcpy(&h->cms_c1, c + 4, 2);
    }
    h->lock.Unlock();
    return StartHandle(h, object, out, &_KorCmsConnectThreadProc);
}

IPCAMX_EXPORT int IPCamXSetInfo() { return 0; }

// Ends a connection and frees everything behind the handle, including the object given out at
// connect. It waits for the connect thread, on which LoginResult runs, so it must be called from
// another thread.
IPCAMX_EXPORT void IPCamXDisconnect(IPCAMX_HANDLE handle) {
    TableLock().Lock();
    auto it = Table().find(handle);
    if (it == Table().end()) {
        KORX_IPCAMX_LOG("Invalid Handle");
        TableLock().Unlock();
        return;
    }
    KORX_IPCAMX_LOG("Valid Handle");
    KorXHandle* h = it->second;
    // Removing the entry under the lock lets one caller alone do the teardown; a second call with
    // the same handle ends at the lookup. The table is released before the wait below, so other
    // connections are not held up.
    Table().erase(it);
    TableLock().Unlock();

    IIPCamXObject* object = h->object;
    // The order matters: the receiver is detached and the connection closed first, and nothing is
    // freed until the connect thread, which still uses the object and the handle, has ended.
    object->RegCallback(nullptr);
    object->connection->Disconnect(nullptr);
    // The connect thread does not take this lock, so holding it during the join cannot block that
    // thread.
    h->lock.Lock();
    if (h->thread) {
        KORX_IPCAMX_LOG("Waiting Connecting Thread Exit...");
        h->thread->Join();
        delete h->thread;
        h->thread = nullptr;
    }
    // The lock is a member of the handle, so it has to be released before the handle is deleted.
    h->lock.Unlock();
    FreeObject(object);
    delete h;
}

}  // extern "C"
