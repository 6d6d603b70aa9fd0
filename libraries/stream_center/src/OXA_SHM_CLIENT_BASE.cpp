#include "vessant/OXA_SHM_CLIENT_BASE.h"

#include "center_exchange.h"

#include "vessant/IPC_SHMEMORY.h"

#include "oxa/clock.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/ipc.h>
#include <sys/msg.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <mutex>
#include <set>
#include <vector>

namespace {

std::atomic<int> g_reply_timeout_ms{5000};
std::atomic<int> g_reply_tries{3};
std::atomic<int> g_renew_interval_ms{500};
std::atomic<OXA_SHM_CLIENT_BASE::Watch_Wake_Hook> g_watch_wake_hook{nullptr};
std::atomic<oxa::Clock*> g_clock{nullptr};

oxa::Clock& reply_clock()
{
    oxa::Clock* clock = g_clock;
    return clock ? *clock : oxa::SystemClock();
}

// One request and its reply at a time per process: replies are addressed by
// the process id only.
std::mutex& process_request_lock()
{
    static std::mutex lock;
    return lock;
}

std::string text_of(const Json::Value& v) { return v.isString() ? v.asString() : std::string(); }

// What the requests of this process are owed (under process_request_lock).
SHM_Reply_Matcher& owed_replies()
{
    static SHM_Reply_Matcher owed;
    return owed;
}

// The client whose watch thread this is.
thread_local const OXA_SHM_CLIENT_BASE* t_watching = nullptr;

int64_t deadline_from_now() { return reply_clock().now_ms() + g_reply_timeout_ms.load(); }

// Runs attempt until it is done or the deadline passes on the reply clock,
// with short sleeps between tries that grow to 5 ms: a broker answers within
// a millisecond. False when the deadline passed first. What is done at the
// first try does not wait on the clock; what is ready by the deadline is
// still done.
bool poll_until(int64_t deadline_ms, const std::function<bool()>& attempt)
{
    if (attempt())
        return true;
    useconds_t step = 100;
    const bool done = reply_clock().wait_until(deadline_ms, [&](int slice_ms) {
        if (attempt())
            return true;
        if (slice_ms > 0) {
            usleep(std::min(step, static_cast<useconds_t>(slice_ms) * 1000));
            if (step < 5000)
                step *= 2;
        }
        return false;
    });
    // The deadline may have passed during the last sleep.
    return done || attempt();
}

std::string write_request(const Json::Value& value, bool tab)
{
    Json::StreamWriterBuilder builder;
    builder["indentation"] = tab ? "\t" : "";
    return Json::writeString(builder, value);
}

} // namespace

OXA_SHM_CLIENT_BASE::OXA_SHM_CLIENT_BASE() : m_pid(getpid()) { init_msgq(); }

OXA_SHM_CLIENT_BASE::~OXA_SHM_CLIENT_BASE() { stop_watch(); }

void OXA_SHM_CLIENT_BASE::set_renew_interval(int ms) { g_renew_interval_ms = ms > 0 ? ms : 1; }

int OXA_SHM_CLIENT_BASE::get_renew_interval_ms() { return g_renew_interval_ms; }

void OXA_SHM_CLIENT_BASE::set_watch_wake_hook(Watch_Wake_Hook hook) { g_watch_wake_hook = hook; }

void OXA_SHM_CLIENT_BASE::set_clock(oxa::Clock* clock) { g_clock = clock; }

void OXA_SHM_CLIENT_BASE::set_reply_timeout(int ms, int tries)
{
    g_reply_timeout_ms = ms > 0 ? ms : 1;
    g_reply_tries = tries > 0 ? tries : 1;
}

int OXA_SHM_CLIENT_BASE::get_reply_timeout_ms() { return g_reply_timeout_ms; }

int OXA_SHM_CLIENT_BASE::get_reply_tries() { return g_reply_tries; }

int OXA_SHM_CLIENT_BASE::init_msgq()
{
    m_request_qid = OXA_MSG_Q::open(SHM_CENTER_REQUEST_PROJ);
    m_reply_qid = OXA_MSG_Q::open(SHM_CENTER_REPLY_PROJ);
    return m_reply_qid;
}

int OXA_SHM_CLIENT_BASE::send_q(void* msg, int size)
{
    int rc = -1;
    int err = 0;
    poll_until(deadline_from_now(), [&] {
        for (;;) {
            rc = msgsnd(m_request_qid, msg, static_cast<size_t>(size), IPC_NOWAIT);
            err = rc == 0 ? 0 : errno;
            if (err != EINTR)
                return err != EAGAIN;
        }
    });
    errno = err;
    return rc;
}

int OXA_SHM_CLIENT_BASE::recv_q(void* area, int size) { return recv_until(area, size, deadline_from_now()); }

int OXA_SHM_CLIENT_BASE::recv_until(void* area, int size, int64_t deadline_ms)
{
    ssize_t rc = -1;
    int err = 0;
    const bool done = poll_until(deadline_ms, [&] {
        for (;;) {
            rc = msgrcv(m_reply_qid, area, static_cast<size_t>(size), m_pid, IPC_NOWAIT | MSG_NOERROR);
            err = rc >= 0 ? 0 : errno;
            if (err != EINTR)
                return err != ENOMSG;
        }
    });
    if (rc >= 0)
        return static_cast<int>(rc);
    errno = done ? err : ETIMEDOUT;
    return -1;
}

bool OXA_SHM_CLIENT_BASE::send_msg(void* text, int length)
{
    if (length < 0 || length > SHM_CENTER_REQUEST_TEXT_MAX)
        return false;
    OXA_SHM_MSG msg;
    std::memset(&msg, 0, sizeof(msg));
    msg.mtype = 1;
    std::memcpy(msg.text, text, static_cast<size_t>(length));
    return send_q(&msg, SHM_CENTER_REQUEST_SIZE) == 0;
}

int OXA_SHM_CLIENT_BASE::recv_msg(void* area, int size) { return recv_q(area, size); }

// The client's queues, its process id and the reply clock.
class OXA_SHM_CLIENT_BASE::Queue_Port : public SHM_Center_Port {
public:
    explicit Queue_Port(OXA_SHM_CLIENT_BASE& client) : m_client(client) {}

    SHM_Center_Mark mark() override
    {
        SHM_Center_Mark m;
        m.request_qid = m_client.m_request_qid;
        m.reply_qid = m_client.m_reply_qid;
        m.reader = OXA_MSG_Q::last_reader(m.request_qid);
        return m;
    }
    int take_waiting(OXA_SHM_MSG& msg) override
    {
        return static_cast<int>(msgrcv(m_client.m_reply_qid, &msg, SHM_CENTER_REQUEST_SIZE, m_client.m_pid,
                                       IPC_NOWAIT | MSG_NOERROR));
    }
    bool send(const std::string& text) override
    {
        std::string copy = text;
        return m_client.send_msg(&copy[0], static_cast<int>(copy.size()));
    }
    int receive(OXA_SHM_MSG& msg, int64_t deadline_ms) override
    {
        return m_client.recv_until(&msg, SHM_CENTER_REQUEST_SIZE, deadline_ms);
    }
    int64_t now_ms() override { return reply_clock().now_ms(); }
    void reopen() override { m_client.init_msgq(); }
    // A renew step of a stopped watch asks no more: the destructor waits for it.
    bool stopping() override { return m_client.watch_stopping(); }

private:
    OXA_SHM_CLIENT_BASE& m_client;
};

bool OXA_SHM_CLIENT_BASE::request(const Json::Value& req, bool tab_indent, Json::Value& reply)
{
    reply = Json::Value();
    std::string text = write_request(req, tab_indent);
    if (text.size() > static_cast<size_t>(SHM_CENTER_REQUEST_TEXT_MAX)) {
        std::fprintf(stderr, "Stream center request %s too long (%zu bytes)\n", text_of(req["command"]).c_str(),
                     text.size());
        return false;
    }
    if (watch_stopping())
        return false;
    std::lock_guard<std::mutex> guard(process_request_lock());
    SHM_Exchange_Limits limits;
    limits.timeout_ms = g_reply_timeout_ms;
    limits.tries = g_reply_tries;
    Queue_Port port(*this);
    return shm_center_exchange(port, owed_replies(), limits, req, text, reply, m_center_lost);
}

bool OXA_SHM_CLIENT_BASE::query_grid(const char* type, bool log, std::string& root_path)
{
    Json::Value req;
    req["command"] = "query_shm";
    req["type"] = type;
    req["name"] = m_name;
    req["pid"] = static_cast<int>(m_pid);
    if (log)
        std::cout << "Recv Query : " << std::endl << req.toStyledString() << std::endl;
    Json::Value reply;
    if (!request(req, false, reply))
        return false;
    if (log)
        std::cout << "Recv Query : " << std::endl << reply.toStyledString() << std::endl;
    if (reply["command"].isString() && reply["command"].asString() != "query_shm")
        throw "Invalid Command";
    if (reply["status"].isString() && reply["status"].asString() != "success") {
        if (log)
            std::cout << "Status is " << reply["status"].asString() << std::endl;
        throw "Invalid Status";
    }
    const Json::Value& page_size = reply["page_size"];
    unsigned streams = reply["stream"].isUInt() ? reply["stream"].asUInt() : 0;
    if (page_size.size() != streams) {
        std::cout << "Invalid Page Size" << std::endl;
        throw "Invalid Page Size";
    }
    if (reply["channel"].isInt())
        m_channel_num = reply["channel"].asInt();
    if (reply["stream"].isInt())
        m_stream_num = reply["stream"].asInt();
    root_path = text_of(reply["root_path"]);
    for (unsigned i = 0; i < streams; ++i)
        m_page_size.push_back(page_size[i].isInt() ? page_size[i].asInt() : 0);
    return true;
}

Json::Value OXA_SHM_CLIENT_BASE::stream_request(const char* command, const char* type, int channel, int stream,
                                                const std::string* pair_name) const
{
    Json::Value req;
    req["command"] = command;
    req["type"] = type;
    req["name"] = m_name;
    if (pair_name)
        req["pair_name"] = *pair_name;
    req["channel"] = channel;
    req["stream"] = stream;
    req["pid"] = static_cast<int>(m_pid);
    return req;
}

bool OXA_SHM_CLIENT_BASE::reply_confirms(const Json::Value& reply, const char* command)
{
    const Json::Value& c = reply["command"];
    const Json::Value& s = reply["status"];
    return c.isString() && c.asString() == command && s.isString() && s.asString() == "success";
}

OXA_SHM_CLIENT_BASE::StreamNames OXA_SHM_CLIENT_BASE::stream_names(const Json::Value& reply)
{
    return StreamNames{text_of(reply["shm_path"]), text_of(reply["sem_path_src"]), text_of(reply["sem_path_dst"]),
                       text_of(reply["sem_path_exist"])};
}

int OXA_SHM_CLIENT_BASE::get_shm_page_size(int index) const
{
    if (index < 0 || index >= m_stream_num || static_cast<size_t>(index) >= m_page_size.size())
        return 0;
    return m_page_size[static_cast<size_t>(index)];
}

std::vector<OXA_SHM_CLIENT_BASE::FileId> OXA_SHM_CLIENT_BASE::stream_ids(const StreamNames& names)
{
    std::vector<FileId> ids;
    for (const std::string& file : stream_files(names)) {
        FileId id;
        struct stat st;
        if (stat(file.c_str(), &st) == 0) {
            id.present = true;
            id.dev = st.st_dev;
            id.ino = st.st_ino;
        }
        ids.push_back(id);
    }
    return ids;
}

bool OXA_SHM_CLIENT_BASE::ids_replaced(const std::vector<FileId>& was, const std::vector<FileId>& now)
{
    // A name that is gone is no restart yet: the center is down.
    for (size_t i = 0; i < now.size(); ++i) {
        if (!now[i].present)
            continue;
        if (i >= was.size() || !was[i].present || was[i].dev != now[i].dev || was[i].ino != now[i].ino)
            return true;
    }
    return false;
}

namespace {

std::string folder_of(const std::string& path)
{
    size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string(".") : slash == 0 ? std::string("/") : path.substr(0, slash);
}

std::string leaf_of(const std::string& path)
{
    size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

} // namespace

std::vector<std::string> OXA_SHM_CLIENT_BASE::stream_files(const StreamNames& names)
{
    // POSIX named semaphores live as /dev/shm/sem.<name without its slash>.
    auto sem_file = [](const std::string& name) {
        return "/dev/shm/sem." + (name.empty() || name[0] != '/' ? name : name.substr(1));
    };
    return {IPC_SHMEMORY::get_root_path() + "/" + names.page, sem_file(names.src), sem_file(names.dst),
            sem_file(names.exist)};
}

void OXA_SHM_CLIENT_BASE::watch_stream(int channel, int stream, const StreamNames& names,
                                       std::function<void()> renew_step)
{
    std::lock_guard<std::recursive_mutex> hold(m_client_lock);
    m_watched[{channel, stream}] = WatchedStream{names, stream_ids(names)};
    if (m_watch.joinable()) {
        // The thread adds the folders of the new names.
        uint64_t one = 1;
        if (m_watch_wake_fd >= 0 && write(m_watch_wake_fd, &one, sizeof one) < 0) {
        }
        return;
    }
    m_watch_wake_fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    // Notifications need the eventfd to be woken for the stop.
    m_watch_fd = m_watch_wake_fd >= 0 ? inotify_init1(IN_CLOEXEC | IN_NONBLOCK) : -1;
    if (m_watch_fd < 0)
        std::fprintf(stderr, "Stream center restart watch: %s; looking every %d ms instead\n", std::strerror(errno),
                     g_renew_interval_ms.load());
    {
        std::lock_guard<std::mutex> guard(m_watch_lock);
        m_watch_stop = false;
    }
    m_watch = std::thread([this, renew_step] { watch_loop(renew_step); });
}

// Sleeps until a file of a watched name is made (the center came back and
// made its pages and semaphores anew), a new name is watched, or the stop.
// A timer runs only while a replaced stream could not be registered again
// (the retry interval), or when no notification could be set up.
void OXA_SHM_CLIENT_BASE::watch_loop(const std::function<void()>& renew_step)
{
    t_watching = this;
    std::set<std::string> leaves;  // file names that matter, in any watched folder
    auto add_watches = [&] {
        std::set<std::string> folders;
        {
            std::lock_guard<std::recursive_mutex> hold(m_client_lock);
            for (const auto& entry : m_watched) {
                std::vector<std::string> files = stream_files(entry.second.names);
                for (const std::string& file : files) {
                    leaves.insert(leaf_of(file));
                    folders.insert(folder_of(file));
                }
                // The page folder, removed with the center's clean stop, is
                // made again in its parent.
                const std::string page_folder = folder_of(files[0]);
                leaves.insert(leaf_of(page_folder));
                folders.insert(folder_of(page_folder));
            }
        }
        // Adding a folder again is harmless; one that is gone is added once
        // its parent reports it made again.
        for (const std::string& folder : folders)
            inotify_add_watch(m_watch_fd, folder.c_str(), IN_CREATE | IN_MOVED_TO | IN_ONLYDIR);
    };
    // A name may have been replaced before its folder was watched: look
    // once after each change of the watched names.
    bool look = true;
    bool retry = false;
    for (;;) {
        if (m_watch_fd >= 0)
            add_watches();
        if (look) {
            renew_step();
            retry = !replaced_streams().empty();
        }
        const int timeout = m_watch_fd < 0 || retry ? g_renew_interval_ms.load() : -1;
        pollfd fds[2] = {{m_watch_wake_fd, POLLIN, 0}, {m_watch_fd, POLLIN, 0}};
        int n = 0;
        if (m_watch_wake_fd >= 0)
            n = poll(fds, m_watch_fd < 0 ? 1 : 2, timeout);
        else
            usleep(static_cast<useconds_t>(timeout) * 1000);
        if (n < 0 && errno != EINTR)
            break;
        if (Watch_Wake_Hook hook = g_watch_wake_hook)
            hook(m_watch_wake_fd);
        // The wake-ups are taken before the stop is looked at: a stop sent
        // after the look leaves its wake-up for the next poll.
        uint64_t count;
        const bool woken =
            n > 0 && (fds[0].revents & POLLIN) && read(m_watch_wake_fd, &count, sizeof count) > 0;
        {
            std::lock_guard<std::mutex> guard(m_watch_lock);
            if (m_watch_stop)
                break;
        }
        look = n == 0 || woken; // the retry interval ran out, or new names
        if (m_watch_fd >= 0 && n > 0 && (fds[1].revents & POLLIN)) {
            alignas(inotify_event) char buf[4096];
            ssize_t got;
            while ((got = read(m_watch_fd, buf, sizeof buf)) > 0) {
                for (char* at = buf; at < buf + got;) {
                    auto* ev = reinterpret_cast<inotify_event*>(at);
                    if ((ev->mask & IN_Q_OVERFLOW) || (ev->len > 0 && leaves.count(ev->name)))
                        look = true;
                    at += sizeof(inotify_event) + ev->len;
                }
            }
        }
    }
    if (m_watch_fd >= 0)
        close(m_watch_fd);
    m_watch_fd = -1;
}

void OXA_SHM_CLIENT_BASE::forget_stream(int channel, int stream)
{
    std::lock_guard<std::recursive_mutex> hold(m_client_lock);
    m_watched.erase({channel, stream});
}

std::vector<std::pair<int, int>> OXA_SHM_CLIENT_BASE::replaced_streams()
{
    std::lock_guard<std::recursive_mutex> hold(m_client_lock);
    std::vector<std::pair<int, int>> out;
    for (const auto& entry : m_watched)
        if (ids_replaced(entry.second.ids, stream_ids(entry.second.names)))
            out.push_back(entry.first);
    return out;
}

bool OXA_SHM_CLIENT_BASE::watch_stopping()
{
    if (t_watching != this)
        return false;
    std::lock_guard<std::mutex> guard(m_watch_lock);
    return m_watch_stop;
}

void OXA_SHM_CLIENT_BASE::stop_watch()
{
    {
        std::lock_guard<std::mutex> guard(m_watch_lock);
        m_watch_stop = true;
    }
    uint64_t one = 1;
    if (m_watch_wake_fd >= 0 && write(m_watch_wake_fd, &one, sizeof one) < 0) {
    }
    if (m_watch.joinable() && m_watch.get_id() != std::this_thread::get_id()) {
        m_watch.join();
        if (m_watch_wake_fd >= 0)
            close(m_watch_wake_fd);
        m_watch_wake_fd = -1;
    }
}
