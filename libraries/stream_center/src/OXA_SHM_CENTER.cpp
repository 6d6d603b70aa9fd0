/*
 * Answers stream requests that clients put on a System V message queue. A detached thread takes
 * one request at a time, turns its command into an action object and runs it, which leads back
 * into a method of the center. Those methods check the request against the configuration, change
 * the manager's tables and send a JSON reply addressed by the client's pid. The manager has no
 * lock of its own, so each use of it after construction happens under m_table_lock. The request
 * thread may start only when the manager and both queues exist.
 */
#include "vessant/OXA_SHM_CENTER.h"

#include <pthread.h>
#include <sys/ipc.h>
#include <sys/msg.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <iostream>

#include "vessant/IPC_SHM_CTRL_INFO.h"
#include "vessant/SHM_Center_Refusal.h"

namespace {

// Atomic because set_send_timeout may run in one thread while the request thread is waiting in
// send_q.
std::atomic<int> g_send_timeout_ms{1000};

// Accepts only a JSON object, since looking up a member by name in an array or a plain value is an
// error in the JSON library.
bool parse_text(const std::string& text, Json::Value& root)
{
    try {
        Json::Reader reader;
        return reader.parse(text, root, false) && root.isObject();
    } catch (const std::exception&) {
        return false; // nesting beyond the reader's limit
    }
}

using Request = SHM_Center_Request;

// Text that does not parse yields a default Request, so the callers' checks on type decide what
// happens to it.
Request read_request(const std::string& text)
{
    Json::Value root;
    return parse_text(text, root) ? Request::read(root) : Request();
}

std::string write_tab(const Json::Value& value)
{
    Json::StreamWriterBuilder builder;
    builder["indentation"] = "\t";
    return Json::writeString(builder, value);
}

bool is_single(int channel, int stream)
{
    return channel == SHM_SINGLE_STREAM_CHANNEL && stream == SHM_SINGLE_STREAM_STREAM;
}

// Whether an entry serves the channel and stream: the single stream always,
// otherwise a channel below its count and a stream below its stream list.
bool accepts(const _SHM_DIST_RECV_CONFIG_* entry, int channel, int stream)
{
    if (is_single(channel, stream))
        return true;
    // The cast turns a negative stream into a huge number, so one comparison covers both ends.
    // With 4 channels and 2 streams, channel 3 stream 1 passes, while stream -1 becomes 4294967295
    // and fails.
    return channel >= 0 && channel < entry->channel && static_cast<unsigned>(stream) < entry->stream.size();
}

// When several entries carry the same name, the earliest in the configuration wins.
const _SHM_DIST_RECV_CONFIG_* first_named(const std::vector<_SHM_DIST_RECV_CONFIG_*>& entries,
                                          const std::string& name)
{
    for (const _SHM_DIST_RECV_CONFIG_* e : entries)
        if (name == e->name)
            return e;
    return nullptr;
}

// Sends the refusal of the request; false, for the verify steps.
bool refuse(OXA_SHM_CENTER& center, SHM_Refusal_Kind kind, const Request& r)
{
    center.shm_center_reply_msg(SHM_Center_Refusal::reply(kind, r), r.pid);
    return false;
}

// A short, printable excerpt of a request for log lines.
std::string excerpt(const std::string& text)
{
    std::string out = text.substr(0, 80);
    for (char& c : out)
        if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7e)
            c = '.';
    return out;
}

} // namespace

// The pointer is taken by reference: a caller that passes null gets the default configuration back
// through it. The center keeps using the same object, so the caller must not free it while the
// center works.
OXA_SHM_CENTER::OXA_SHM_CENTER(OXA_SHM_CONFIG*& config)
{
    if (!config) {
        config = new OXA_SHM_CONFIG;
        config->load_default();
    }
    m_config = config;
    m_manager = new SHM_Stream_Transmission_Manager(m_config);
    m_request_q = new OXA_MSG_Q(OXA_MSG_Q::open(SHM_CENTER_REQUEST_PROJ));
    // Requests left over from before this start are dropped, and the mark follows the cleaning so
    // that it covers them.
    m_request_q->clean();
    // Clients see by this mark that requests sent before it get no reply.
    m_request_q->mark_reader();
    m_reply_q = new OXA_MSG_Q(OXA_MSG_Q::open(SHM_CENTER_REPLY_PROJ));
    m_reply_q->clean();
    // Comes after the manager and both queues because the new thread may use all three at once.
    create_recv_msgq();
    m_kick_idle = false;
}

OXA_SHM_CENTER::~OXA_SHM_CENTER() {}

void OXA_SHM_CENTER::set_send_timeout(int ms) { g_send_timeout_ms = ms; }

// The order of sem_path is fixed here: index 0 goes out as the source semaphore, 1 as the
// destination semaphore and 2 as the exist semaphore.
Json::Value OXA_SHM_CENTER::names_reply(const char* command, const IPC_SHM_CTRL_INFO& info)
{
    Json::Value reply;
    reply["command"] = command;
    reply["status"] = "success";
    reply["shm_path"] = info.shm_path;
    reply["sem_path_src"] = info.sem_path[0];
    reply["sem_path_dst"] = info.sem_path[1];
    reply["sem_path_exist"] = info.sem_path[2];
    return reply;
}

// Only stores the flag; it takes effect when kick_idle_client next passes it to the manager.
void OXA_SHM_CENTER::enable_kick_idle_client(bool enable) { m_kick_idle = enable; }

void OXA_SHM_CENTER::print_frame_counts(std::ostream& os)
{
    std::lock_guard<std::mutex> guard(m_table_lock);
    m_manager->print_frame_counts(os);
}

void OXA_SHM_CENTER::kick_idle_client()
{
    std::lock_guard<std::mutex> guard(m_table_lock);
    m_manager->kick_idle_distributor(m_kick_idle);
}

int OXA_SHM_CENTER::create_recv_msgq()
{
    pthread_t thread;
    int rc = pthread_create(&thread, nullptr, fun_shm_center_msgq_recv, this);
    if (rc != 0) {
        std::printf("SHM_Center request thread fail %s\n", std::strerror(rc));
        return -1;
    }
    // Nobody joins this thread, and it loops on the center without end, so the center must stay
    // alive as long as the thread can run.
    pthread_detach(thread);
    usleep(100000);
    return 0;
}

// Type 0 takes the oldest message whatever its type. The size counts the text without the leading
// mtype, and MSG_NOERROR cuts a longer message instead of leaving it on the queue.
int OXA_SHM_CENTER::recv_q(void* buf, int size)
{
    return static_cast<int>(msgrcv(m_request_q->get_qid(), buf, static_cast<size_t>(size), 0, MSG_NOERROR));
}

// Waits a bounded time while the reply queue is full: replies nobody takes
// must not stop the broker.
int OXA_SHM_CENTER::send_q(void* msg, int size)
{
    int waited = 0;
    int rc;
    for (;;) {
        rc = msgsnd(m_reply_q->get_qid(), msg, static_cast<size_t>(size), IPC_NOWAIT);
        if (rc == 0)
            break;
        if (errno == EINTR)
            continue;
        // EAGAIN means the queue is full. Each turn sleeps about 1 ms, so the default of 1000
        // gives up after roughly a second, and a timeout of 0 tries just once. Interrupted calls
        // are repeated without being counted.
        if (errno != EAGAIN || waited >= g_send_timeout_ms)
            break;
        usleep(1000);
        ++waited;
    }
    if (rc < 0)
        std::printf("SHM_Center Send Msg Fail\n");
    return rc;
}

int OXA_SHM_CENTER::shm_center_reply_msg(void* text, int length, int pid)
{
    if (length < 0)
        length = 0;
    if (length > SHM_CENTER_REPLY_TEXT_MAX) {
        std::printf("SHM_Center reply of %d bytes cut to %d\n", length, SHM_CENTER_REPLY_TEXT_MAX);
        length = SHM_CENTER_REPLY_TEXT_MAX;
    }
    OXA_SHM_MSG msg;
    std::memset(&msg, 0, sizeof(msg));
    // The pid serves as message type, which lets each client pick out its own replies. msgsnd
    // rejects a type below 1, so a request without a usable pid ends in the failure path.
    msg.mtype = pid;
    std::memcpy(msg.text, text, static_cast<size_t>(length));
    int rc = send_q(&msg, length);
    if (rc < 0)
        std::printf("Send Fail\n");
    return rc;
}

int OXA_SHM_CENTER::shm_center_reply_msg(const std::string& text, int pid)
{
    // The cast is harmless because the callee only copies from the text.
    return shm_center_reply_msg(const_cast<char*>(text.data()), static_cast<int>(text.size()), pid);
}

// Replies must fit what a client reads: a reason that echoes a long request
// value is cut short; any other reply that is too long becomes a failure.
int OXA_SHM_CENTER::shm_center_reply_msg(const Json::Value& reply, int pid)
{
    std::string text = write_tab(reply);
    if (text.size() > static_cast<size_t>(SHM_CENTER_REPLY_TEXT_MAX) && reply["reason"].isString()) {
        Json::Value bounded = reply;
        std::string reason = reply["reason"].asString();
        // Escaping makes the written length differ from the raw length, so each turn writes the
        // reply again and measures it. With 30 bytes too many, a reason of 200 bytes shrinks to
        // 170; one no longer than the excess becomes empty. The reason gets shorter in every turn,
        // so the loop ends.
        while (text.size() > static_cast<size_t>(SHM_CENTER_REPLY_TEXT_MAX) && !reason.empty()) {
            size_t excess = text.size() - SHM_CENTER_REPLY_TEXT_MAX;
            reason.resize(reason.size() > excess ? reason.size() - excess : 0);
            bounded["reason"] = reason;
            text = write_tab(bounded);
        }
    }
    if (text.size() > static_cast<size_t>(SHM_CENTER_REPLY_TEXT_MAX)) {
        std::printf("SHM_Center reply too long (%zu bytes)\n", text.size());
        // Carries over only the command, which keeps the long values of the rejected reply out of
        // the new one.
        Request r;
        r.command = reply["command"].isString() ? reply["command"].asString() : std::string();
        text = write_tab(SHM_Center_Refusal::reply(SHM_Refusal_Kind::Reply_Too_Long, r));
    }
    return shm_center_reply_msg(text, pid);
}

int OXA_SHM_CENTER::shm_center_reply_msg(const std::string& command, const std::string& status, int pid)
{
    Json::Value reply;
    reply["command"] = command;
    reply["status"] = status;
    return shm_center_reply_msg(reply, pid);
}

// A source needs one entry with its name that serves the channel and stream. A destination needs
// that among the receivers, and its pair name must also lead to a distributor that serves them. On
// false the refusal has already been sent, so callers must not reply again.
bool OXA_SHM_CENTER::verify_register_msg(const std::string& request)
{
    Request r = read_request(request);
    if (r.type == "Distributor") {
        for (const _SHM_DIST_RECV_CONFIG_* e : m_config->distributor)
            if (r.name == e->name && accepts(e, r.channel, r.stream))
                return true;
        return refuse(*this, SHM_Refusal_Kind::Register_Distributor_Channel, r);
    }
    if (r.type == "Receiver") {
        bool found = false;
        for (const _SHM_DIST_RECV_CONFIG_* e : m_config->receiver) {
            if (r.name == e->name && accepts(e, r.channel, r.stream)) {
                found = true;
                break;
            }
        }
        // Only the first distributor of that name counts here, unlike the searches above, which go
        // on to later entries of the same name.
        const _SHM_DIST_RECV_CONFIG_* pair = first_named(m_config->distributor, r.pair_name);
        if (pair && accepts(pair, r.channel, r.stream) && found)
            return true;
        return refuse(*this, SHM_Refusal_Kind::Register_Receiver_Channel, r);
    }
    return refuse(*this, SHM_Refusal_Kind::Register_Type, r);
}

bool OXA_SHM_CENTER::verify_pair_msg(const std::string& request)
{
    Request r = read_request(request);
    bool name_found = false;
    bool pair_found = false;
    if (r.type == "Receiver") {
        name_found = first_named(m_config->receiver, r.name) != nullptr;
        pair_found = first_named(m_config->distributor, r.pair_name) != nullptr;
    }
    if (name_found && pair_found)
        return true;
    // Any type other than Receiver leaves both flags false and is therefore refused as a wrong
    // name. The pair name is blamed only when the name itself was found.
    return refuse(*this, name_found ? SHM_Refusal_Kind::Pair_Pair_Name : SHM_Refusal_Kind::Pair_Name, r);
}

// Checks the name alone; channel and stream play no part in a query.
bool OXA_SHM_CENTER::verify_query_msg(const std::string& request)
{
    Request r = read_request(request);
    if (r.type == "Distributor")
        return first_named(m_config->distributor, r.name) ||
               refuse(*this, SHM_Refusal_Kind::Query_Distributor_Name, r);
    if (r.type == "Receiver")
        return first_named(m_config->receiver, r.name) || refuse(*this, SHM_Refusal_Kind::Query_Receiver_Name, r);
    return refuse(*this, SHM_Refusal_Kind::Query_Type, r);
}

void OXA_SHM_CENTER::shm_center_register(const std::string& request)
{
    if (!verify_register_msg(request))
        return;
    Request r = read_request(request);
    Shm_Stream_Transmission_Index key(r.name, r.channel, r.stream);
    if (r.type == "Distributor") {
        // A source changes no table when it registers; it only learns its names.
        shm_center_reply_msg(names_reply("register", IPC_SHM_SRC_CTRL_INFO(key)), r.pid);
        return;
    }
    {
        Shm_Stream_Transmission_Pair_Index pair(r.name, r.channel, r.stream, r.pair_name);
        // The lock ends with this block, before the reply: send_q may wait for a full queue, and
        // other users of the tables should not wait with it. Attaching comes first, so the client
        // gets the names only after the tables have changed.
        std::lock_guard<std::mutex> guard(m_table_lock);
        m_manager->add_distributor(pair);
    }
    // The single stream uses a page named after the destination itself, the others the page of
    // their source. Destination B paired with A gets B_100_100 for the single stream, but A_1_0
    // for channel 1 stream 0.
    if (is_single(r.channel, r.stream))
        shm_center_reply_msg(names_reply("register", IPC_SHM_DST_CTRL_INFO(key)), r.pid);
    else
        shm_center_reply_msg(names_reply("register", IPC_SHM_DST_CTRL_INFO(key, r.pair_name)), r.pid);
}

void OXA_SHM_CENTER::shm_center_deregister(const std::string& request)
{
    Request r = read_request(request);
    if (r.type == "Distributor") {
        // There is nothing to undo for a source, so it is only told success.
        shm_center_reply_msg("deregister", "success", r.pid);
    } else if (r.type == "Receiver") {
        {
            Shm_Stream_Transmission_Index key(r.name, r.channel, r.stream);
            std::lock_guard<std::mutex> guard(m_table_lock);
            m_manager->remove_distributor(key);
        }
        shm_center_reply_msg("deregister", "success", r.pid);
    } else {
        refuse(*this, SHM_Refusal_Kind::Deregister_Type, r);
    }
}

void OXA_SHM_CENTER::shm_center_pair(const std::string& request)
{
    if (!verify_pair_msg(request))
        return;
    Request r = read_request(request);
    std::printf("In shm_center_pair remove_distributor\n");
    Shm_Stream_Transmission_Index key(r.name, r.channel, r.stream);
    {
        std::lock_guard<std::mutex> guard(m_table_lock);
        // The old pairing goes first, whatever the new one is, and the destination is reset before
        // it is attached again.
        m_manager->remove_distributor(key);
    }
    // NONE asks for the detaching alone, which is already done; the reply then carries no names.
    if (r.pair_name == "NONE") {
        shm_center_reply_msg("pair_src", "success", r.pid);
        return;
    }
    {
        Shm_Stream_Transmission_Pair_Index pair(r.name, r.channel, r.stream, r.pair_name);
        std::lock_guard<std::mutex> guard(m_table_lock);
        m_manager->add_distributor(pair);
    }
    shm_center_reply_msg(names_reply("pair_src", IPC_SHM_DST_CTRL_INFO(key, r.pair_name)), r.pid);
}

void OXA_SHM_CENTER::shm_center_query_shm(const std::string& request)
{
    if (!verify_query_msg(request))
        return;
    Request r = read_request(request);
    const std::vector<_SHM_DIST_RECV_CONFIG_*>& entries =
        r.type == "Distributor" ? m_config->distributor : m_config->receiver;
    int channels = 0;
    int streams = 0;
    for (const _SHM_DIST_RECV_CONFIG_* e : entries) {
        if (r.name == e->name) {
            channels = e->channel;
            streams = static_cast<int>(e->stream.size());
        }
    }
    Json::Value reply;
    reply["command"] = "query_shm";
    reply["status"] = "success";
    reply["root_path"] = m_config->ROOT_PATH;
    reply["shm_path"] = m_config->SHM_PATH;
    reply["type"] = r.type;
    reply["name"] = r.name;
    reply["channel"] = channels;
    reply["stream"] = streams;
    if (const _SHM_DIST_RECV_CONFIG_* e = first_named(entries, r.name)) {
        // Sizes follow the entry's own stream list, so the position in page_size is the client's
        // stream number. A list of 0 and 5 with three configured streams gives the size of stream
        // 0, then 0. An empty list leaves page_size out of the reply.
        for (int32_t index : e->stream) {
            // An index outside the Stream list has no page size.
            bool known = index >= 0 && static_cast<size_t>(index) < m_config->stream.size();
            reply["page_size"].append(known ? m_config->stream[static_cast<size_t>(index)]->page_size : 0);
        }
    }
    shm_center_reply_msg(reply, r.pid);
}

// Prints the tables to the center's own output and sends no reply; the lock keeps them unchanged
// while they are printed.
void OXA_SHM_CENTER::shm_center_query_status(const std::string&)
{
    std::lock_guard<std::mutex> guard(m_table_lock);
    std::cout << *m_manager << std::endl;
}

int SHM_CENTER_CLIENT_REGISTER::execute(const std::string& request)
{
    m_center->shm_center_register(request);
    return 0;
}

int SHM_CENTER_CLIENT_DEREGISTER::execute(const std::string& request)
{
    m_center->shm_center_deregister(request);
    return 0;
}

int SHM_CENTER_CLIENT_PAIR::execute(const std::string& request)
{
    m_center->shm_center_pair(request);
    return 0;
}

int SHM_CENTER_QUERY_SHM::execute(const std::string& request)
{
    m_center->shm_center_query_shm(request);
    return 0;
}

int SHM_CENTER_KICK_IDLE::execute(const std::string& request)
{
    Json::Value root;
    // A missing or non-boolean enable switches kicking off. The client gets no reply.
    bool enable = false;
    if (parse_text(request, root) && root["enable"].isBool())
        enable = root["enable"].asBool();
    std::printf("In SHM_CENTER_KICK_IDLE execute, %d\n", enable ? 1 : 0);
    m_center->enable_kick_idle_client(enable);
    return 0;
}

int SHM_CENTER_QUERY_STATUS::execute(const std::string& request)
{
    m_center->shm_center_query_status(request);
    return 0;
}

// The caller owns the returned action and must delete it. Null stands for text that is no JSON
// object, a command that is no string, or an unknown command. The action keeps only the center, so
// the same text has to be passed to execute again.
SHM_CENTER_ACTION* Factory_Shm_Center_Action(const std::string& request, OXA_SHM_CENTER* center)
{
    Json::Value root;
    if (!parse_text(request, root) || !root["command"].isString())
        return nullptr;
    std::string command = root["command"].asString();
    if (command == "register")
        return new SHM_CENTER_CLIENT_REGISTER(center);
    if (command == "deregister")
        return new SHM_CENTER_CLIENT_DEREGISTER(center);
    if (command == "pair_src")
        return new SHM_CENTER_CLIENT_PAIR(center);
    if (command == "query_shm")
        return new SHM_CENTER_QUERY_SHM(center);
    if (command == "kick_idle")
        return new SHM_CENTER_KICK_IDLE(center);
    if (command == "query_status")
        return new SHM_CENTER_QUERY_STATUS(center);
    return nullptr;
}

// Requests run one after another in this thread, so a reply that waits for a full queue also
// delays the requests behind it.
void* fun_shm_center_msgq_recv(void* arg)
{
    auto* center = static_cast<OXA_SHM_CENTER*>(arg);
    OXA_SHM_MSG msg;
    for (;;) {
        std::memset(&msg, 0, sizeof(msg));
        // One byte more than a request: a longer message shows as such and
        // is taken off the queue cut short.
        int rc = center->recv_q(&msg, SHM_CENTER_REQUEST_SIZE + 1);
        if (rc < 0) {
            // Saved before printf, which may change errno.
            int err = errno;
            std::printf("Recv Error, %s\n", std::strerror(err));
            std::fflush(stdout);
            if (err != EINTR)
                usleep(100000); // a removed queue must not spin the thread
            continue;
        }
        if (rc > SHM_CENTER_REQUEST_SIZE) {
            std::printf("Drop request longer than %d bytes\n", SHM_CENTER_REQUEST_SIZE);
            continue;
        }
        // The text ends at the first zero byte or after rc bytes, since a message need not bring a
        // terminator.
        std::string text(msg.text, strnlen(msg.text, static_cast<size_t>(rc)));
        SHM_CENTER_ACTION* action = Factory_Shm_Center_Action(text, center);
        if (!action) {
            std::printf("Drop request without a known command: %s\n", excerpt(text).c_str());
            continue;
        }
        // An exception leaving the thread function would end the whole process; caught here, it
        // costs one request, and the action is still deleted.
        try {
            action->execute(text);
        } catch (const std::exception& e) {
            std::printf("Request failed: %s\n", e.what());
        }
        delete action;
        std::fflush(stdout);
    }
    return nullptr;
}

// Loads and prints the default configuration without building a center or touching a queue; the
// result is always 0.
int shm_center_self_test()
{
    OXA_SHM_CONFIG config;
    config.load_default();
    config.print_config();
    return 0;
}
