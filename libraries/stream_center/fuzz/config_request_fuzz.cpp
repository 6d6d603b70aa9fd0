// Configuration files and broker requests: JSON from outside the process.
// Each request is carried out by a broker of its own, inside a private box,
// and every reply it queues must be one a client can take in.
#include <sys/ipc.h>
#include <sys/msg.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <string>

#include "private_box.h"
#include "vessant.h"

namespace {

// Two channels of two streams, small pages.
const char kCenterConfig[] = R"({
  "System": {"ROOT_PATH": "/dev/shm", "SHM_PATH": "shm", "SEM_PATH": "sem"},
  "Stream": [{"index": 0, "page_size": 4096}, {"index": 1, "page_size": 4096}],
  "Distributor": [{"name": "LOOP", "channel": 2, "stream": [0, 1]}],
  "Receiver": [{"name": "PLAYER", "channel": 2, "stream": [0, 1]}]
})";

OXA_SHM_CONFIG* g_config = nullptr;
OXA_SHM_CENTER* g_center = nullptr;

// Takes every queued reply; traps on one a client could not read whole or parse.
void CheckReplies()
{
    const int qid = g_center->get_reply_q()->get_qid();
    OXA_SHM_MSG msg;
    for (;;) {
        ssize_t n = msgrcv(qid, &msg, sizeof(msg.text), 0, IPC_NOWAIT | MSG_NOERROR);
        if (n < 0)
            return;
        if (n > SHM_CENTER_REPLY_TEXT_MAX)
            __builtin_trap();
        Json::Value reply;
        Json::Reader reader;
        if (!reader.parse(std::string(msg.text, static_cast<size_t>(n)), reply, false) || !reply.isObject() ||
            !reply["command"].isString() || !reply["status"].isString())
            __builtin_trap();
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    oxa_fuzz::EnterPrivateBox();
    // The parsers and the broker print a line for most inputs.
    oxa_fuzz::QuietStdout();
    g_config = new OXA_SHM_CONFIG;
    if (!g_config->parse_config_with_json(kCenterConfig) || !g_config->verify_config())
        __builtin_trap();
    OXA_SHM_CENTER::set_send_timeout(0);
    g_center = new OXA_SHM_CENTER(g_config);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string text(reinterpret_cast<const char*>(data), size);
    OXA_SHM_CONFIG config;
    if (config.parse_config_with_json(text) && !config.verify_config())
        config.clear_config();
    for (const auto* list : {&config.distributor, &config.receiver})
        for (const auto* e : *list)
            if (!std::memchr(e->name, '\0', sizeof(e->name)))
                __builtin_trap();

    // As the request thread does with a request read from the queue.
    std::unique_ptr<SHM_CENTER_ACTION> action(Factory_Shm_Center_Action(text, g_center));
    if (action) {
        try {
            action->execute(text);
        } catch (const std::exception&) {
        }
    }
    CheckReplies();
    return 0;
}
