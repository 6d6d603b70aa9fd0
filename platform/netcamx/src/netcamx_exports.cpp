// The library's exported functions: one handle per camera, a connect thread
// per handle that logs in and reports the result once.

#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>

#include <glog/logging.h>

#include "Camera_Failure.h"
#include "netcamx_camera.h"

namespace {

// One connection, owned by g_table until IPCamXDisconnect takes it out. connect_thread must be
// joined before a Handle is destroyed, because destroying a joinable std::thread ends the process.
struct Handle {
  std::unique_ptr<netcamx::NetXObject> object;
  CIPCamConnectCallback* callback = nullptr;
  std::thread connect_thread;
  bool central = false;
};

std::mutex g_table_lock;
std::map<IPCAMX_HANDLE, std::unique_ptr<Handle>> g_table;

void CheckTimeouts(const CONNECT_INFO* info) {
  // Tells the units apart by size: a recv_timeout of 5 is taken for seconds and refused while 1000
  // passes; a connect_timeout of 10000 is taken for milliseconds and refused while 100 passes.
  if (info->recv_timeout < 1000 || info->send_timeout < 1000) {
    std::printf("IPCamXConnect: Recv & Send Timeout value Must BE 'MSEC'\n");
    throw std::runtime_error("Recv & Send Timeout value Must BE 'MSEC'");
  }
  if (info->connect_timeout > 100) {
    std::printf("IPCamXConnect: ConnectTimeout MUST BE 'SECOND'\n");
    throw std::runtime_error("IPCamXConnect: ConnectTimeout MUST BE 'SECOND'");
  }
}

void ConnectThread(Handle* handle) {
  netcamx::NetXObject* object = handle->object.get();
  // strnlen bounds the read when host fills its array without a terminating zero.
  const std::string host(object->info().host, strnlen(object->info().host, sizeof object->info().host));
  int result = netcamx::kLoginUnreachable;
  // A central connection never logs in: result keeps kLoginUnreachable, and the call-back reports
  // that.
  if (handle->central) {
    LOG(WARNING) << oxa::CameraFailureLine<oxa::CameraReason::kOnvifNoCentral>(
        oxa::OnvifSubject(host, object->info().cmd_port));
  } else {
    LOG(INFO) << "Begin NetXConnect...." << host;
    result = object->Login();
    LOG(INFO) << "End NetXConnect...." << host << " result " << result;
  }
  // Stays all zero after a failed login. It lives on this thread's stack, so the call-back must
  // copy what it wants to keep.
  ipcam_obj block;
  std::memset(&block, 0, sizeof(block));
  if (result == netcamx::kLoginOk) {
    object->connection->GetIPCamInfo(block.capabilities, nullptr);
    object->connection->GetAccessPermission(block.permission, nullptr);
  }
  if (handle->callback != nullptr) handle->callback->LoginResult(result, 0, object, &block);
}

IPCAMX_HANDLE Start(const CONNECT_INFO* info, CIPCamConnectCallback* cb, IIPCamXObject** out,
                    bool central) {
  if (info == nullptr) throw std::runtime_error("CONNECT_INFO is NULL");
  CheckTimeouts(info);
  std::unique_ptr<Handle> handle(new Handle);
  handle->object.reset(new netcamx::NetXObject(*info));
  handle->callback = cb;
  handle->central = central;
  if (central) {
    handle->object->video = nullptr;
    handle->object->audio = nullptr;
    handle->object->ptz = nullptr;
  }
  // Set before the thread starts, so the caller's pointer is filled in by the time LoginResult
  // runs. The Handle keeps ownership, and the object dies in IPCamXDisconnect.
  if (out != nullptr) *out = handle->object.get();
  Handle* raw = handle.get();
  const IPCAMX_HANDLE id = reinterpret_cast<IPCAMX_HANDLE>(raw);
  // Held until the thread is assigned, so that IPCamXDisconnect cannot take the handle while
  // connect_thread is still empty. Moving the unique_ptr leaves raw and id valid, since the Handle
  // itself stays put.
  std::lock_guard<std::mutex> hold(g_table_lock);
  g_table[id] = std::move(handle);
  raw->connect_thread = std::thread(ConnectThread, raw);
  return id;
}

}  // namespace

extern "C" IPCAMX_EXPORT IPCAMX_HANDLE IPCamXConnect(const CONNECT_INFO* info,
                                                     CIPCamConnectCallback* cb,
                                                     IIPCamXObject** out) {
  return Start(info, cb, out, false);
}

extern "C" IPCAMX_EXPORT IPCAMX_HANDLE IPCamXConnectCMS(const CONNECT_INFO* info, unsigned int,
                                                        unsigned int, const unsigned char*,
                                                        CIPCamConnectCallback* cb,
                                                        IIPCamXObject** out) {
  return Start(info, cb, out, true);
}

extern "C" IPCAMX_EXPORT int IPCamXSetInfo() { return 0; }

extern "C" IPCAMX_EXPORT void IPCamXDisconnect(IPCAMX_HANDLE id) {
  std::unique_ptr<Handle> handle;
  {
    std::lock_guard<std::mutex> hold(g_table_lock);
    auto it = g_table.find(id);
    if (it == g_table.end()) {
      LOG(WARNING) << "Invalid Handle";
      return;
    }
    handle = std::move(it->second);
    g_table.erase(it);
  }
  // handle->callback is not cleared: LoginResult may still arrive until the join below, so the
  // login call-back must outlive this call.
  handle->object->RegCallback(nullptr);
  handle->object->Shutdown();  // cancels a login in progress
  // Done outside the table lock, so a slow camera does not hold up the others. LoginResult runs on
  // this thread and must not call IPCamXDisconnect for its own handle, as a thread cannot join
  // itself.
  if (handle->connect_thread.joinable()) handle->connect_thread.join();
  handle->object->Shutdown();  // a stream a late start may have opened
}
