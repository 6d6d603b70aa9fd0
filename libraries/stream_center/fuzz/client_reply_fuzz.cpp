// The stream center's replies as every client reads them from the reply
// queue, and the refusals among them as the center's table reads them. A stand-in center answers each request of the client with the next
// reply of the input (replies are parted by 0x1e); once they run out it
// stays silent, as a lost center does. The first byte picks the client.
// Pages and semaphores of a real grid exist in the private box, so replies
// that name them reach the attach paths.
#include <dirent.h>
#include <fcntl.h>
#include <semaphore.h>
#include <sys/ipc.h>
#include <sys/msg.h>

#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "private_box.h"
#include "vessant.h"

namespace {

const char kCenterConfig[] = R"({
  "System": {"ROOT_PATH": "/dev/shm", "SHM_PATH": "shm", "SEM_PATH": "sem"},
  "Stream": [{"index": 0, "page_size": 4096}, {"index": 1, "page_size": 4096}],
  "Distributor": [{"name": "LOOP", "channel": 2, "stream": [0, 1]}],
  "Receiver": [{"name": "PLAYER", "channel": 2, "stream": [0, 1]}]
})";

OXA_SHM_CONFIG* g_config = nullptr;
SHM_Stream_Transmission_Manager* g_manager = nullptr;
// The answering thread runs until the process ends: what it reads is never
// destroyed, or exit's destructors would free it under the thread.
std::mutex& g_lock = *new std::mutex;
std::vector<std::string>& g_replies = *new std::vector<std::string>;
size_t g_next = 0;

void Answer()
{
    const int request_q = OXA_MSG_Q::open(SHM_CENTER_REQUEST_PROJ);
    const int reply_q = OXA_MSG_Q::open(SHM_CENTER_REPLY_PROJ);
    // As a center that starts: the clients' requests from now on are its.
    OXA_MSG_Q(request_q).mark_reader();
    OXA_SHM_MSG msg;
    for (;;) {
        if (msgrcv(request_q, &msg, sizeof(msg.text), 0, MSG_NOERROR) < 0)
            continue;
        Json::Value request;
        Json::Reader reader;
        if (!reader.parse(msg.text, request, false) || !request["pid"].isInt())
            __builtin_trap(); // the client's own request must parse
        std::string reply;
        {
            std::lock_guard<std::mutex> guard(g_lock);
            if (g_next >= g_replies.size())
                continue;
            reply = g_replies[g_next++];
        }
        OXA_SHM_MSG out;
        std::memset(&out, 0, sizeof(out));
        out.mtype = request["pid"].asInt();
        const size_t len = reply.size() < sizeof(out.text) ? reply.size() : sizeof(out.text);
        std::memcpy(out.text, reply.data(), len);
        msgsnd(reply_q, &out, len, IPC_NOWAIT);
    }
}

void SetReplies(const uint8_t* data, size_t size)
{
    std::vector<std::string> replies;
    std::string cur;
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == 0x1e) {
            replies.push_back(cur);
            cur.clear();
        } else {
            cur.push_back(static_cast<char>(data[i]));
        }
    }
    replies.push_back(cur);
    std::lock_guard<std::mutex> guard(g_lock);
    g_replies.swap(replies);
    g_next = 0;
}

// Every input starts with the grid's semaphores at zero: counts left by the
// receivers of earlier inputs would keep the next ones reading without end.
void DrainSemaphores()
{
    DIR* dir = opendir("/dev/shm");
    if (!dir)
        return;
    while (dirent* entry = readdir(dir)) {
        if (std::strncmp(entry->d_name, "sem.", 4) != 0)
            continue;
        const std::string name = std::string("/") + (entry->d_name + 4);
        sem_t* sem = sem_open(name.c_str(), 0);
        if (sem == SEM_FAILED)
            continue;
        while (sem_trywait(sem) == 0) {
        }
        sem_close(sem);
    }
    closedir(dir);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    oxa_fuzz::EnterPrivateBox();
    oxa_fuzz::QuietStdout();
    g_config = new OXA_SHM_CONFIG;
    if (!g_config->parse_config_with_json(kCenterConfig) || !g_config->verify_config())
        __builtin_trap();
    // The pages and semaphores of the grid, without the broker's thread.
    g_manager = new SHM_Stream_Transmission_Manager(g_config);
    OXA_SHM_CLIENT_BASE::set_reply_timeout(2, 1);
    std::thread(Answer).detach();
    return 0;
}

// A refusal the clients read back through the center's table is the one the
// center writes for what it read: the reason's bytes again.
void CheckRefusalReadsBack()
{
    std::vector<std::string> replies;
    {
        std::lock_guard<std::mutex> guard(g_lock);
        replies = g_replies;
    }
    for (const std::string& text : replies) {
        Json::Value reply;
        Json::Reader reader;
        SHM_Center_Refusal refusal;
        if (!reader.parse(text, reply, false) || !SHM_Center_Refusal::read(reply, &refusal))
            continue;
        if (SHM_Center_Refusal::reason(refusal.kind, refusal.members) != reply["reason"].asString() ||
            !refusal.fits(refusal.members))
            __builtin_trap();
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    DrainSemaphores();
    SetReplies(data + 1, size - 1);
    CheckRefusalReadsBack();
    // The clients log every refused or missing reply.
    oxa_fuzz::QuietStderr quiet;
    // The clients report a refusal by throwing its text.
    try {
        switch (data[0] % 4) {
        case 0: {
            OXA_SHM_CLIENT_DISTRIBUTOR client("LOOP", true);
            client.get_distributor(1, 1);
            break;
        }
        case 1: {
            OXA_SHM_CLIENT_RECEIVER client("PLAYER", "LOOP");
            client.get_receiver(1, 0);
            client.pair_src("LOOP");
            break;
        }
        case 2: {
            OXA_SHM_CLEINT_SINGLE_DISTRIBUTOR client("LOOP", true);
            client.get_distributor();
            break;
        }
        default: {
            OXA_SHM_SINGLE_CLIENT_RECEIVER client("PLAYER", "LOOP");
            client.is_register();
            client.pair_src("NONE");
            break;
        }
        }
    } catch (const char*) {
    }
    return 0;
}
