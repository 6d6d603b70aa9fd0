// The client end of the stream center's two request queues.
#pragma once

#include <sys/types.h>

#include <json/json.h>

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "vessant/OXA_MSG_Q.h"

namespace oxa {
class Clock;
}

class OXA_SHM_CLIENT_BASE {
public:
    OXA_SHM_CLIENT_BASE();
    // The queues stay. Derived clients stop the watch first.
    ~OXA_SHM_CLIENT_BASE();
    OXA_SHM_CLIENT_BASE(const OXA_SHM_CLIENT_BASE&) = delete;
    OXA_SHM_CLIENT_BASE& operator=(const OXA_SHM_CLIENT_BASE&) = delete;

    // Opens (creating when missing) both queues; the reply queue's id.
    int init_msgq();
    // msgsnd on the request queue; waits at most the reply deadline while it is full.
    int send_q(void* msg, int size);
    // The next reply for this process; waits at most the reply deadline.
    int recv_q(void* area, int size);
    // A request of 1028 text bytes: the text (at most 1027 bytes), then zeros.
    bool send_msg(void* text, int length);
    // Text bytes read, or -1.
    int recv_msg(void* area, int size);

    // Sends one request and reads its reply. Requests of one process are
    // serialised, so no two clients of a process wait for replies at once;
    // an unanswered request is sent again up to the configured tries. A
    // reply is taken only when it can answer this request and no earlier
    // request of the process that went without its reply and may still get
    // it: the center answers in order, so such a late reply is dropped
    // (logged) and the wait goes on to the same deadline. A request sent to
    // a center that has since been replaced gets no reply. False (logged)
    // when the request could not be sent or no usable reply came.
    bool request(const Json::Value& req, bool tab_indent, Json::Value& reply);

    // How long a client waits for each reply, and how often it asks.
    static void set_reply_timeout(int ms, int tries);
    // The clock those waits run on; null (the default): the system's.
    static void set_clock(oxa::Clock* clock);
    static int get_reply_timeout_ms();
    static int get_reply_tries();

    // A client with registered streams sees the center restarted when its
    // pages or semaphores are made anew under the same names (a file
    // notification, no polling); it then registers those streams again and
    // its queue ends and reader ends switch to the new objects. The interval
    // is how soon it asks again when such a registration failed.
    static void set_renew_interval(int ms);
    static int get_renew_interval_ms();

    // Tests: called on every client's watch thread each time its wait ends,
    // with the descriptor that wakes it for new names and the stop, just
    // before the thread reads it.
    using Watch_Wake_Hook = void (*)(int wake_fd);
    static void set_watch_wake_hook(Watch_Wake_Hook hook);

    // The last request went unanswered through all its tries; loops over a
    // grid stop sending then.
    bool is_center_lost() const { return m_center_lost; }

    // The grid of the name as the last query gave it.
    int get_channel_num() const { return m_channel_num; }
    int get_stream_num() const { return m_stream_num; }
    int get_shm_page_size(int index) const;
    const std::string& get_name() const { return m_name; }

protected:
    // Page and semaphore names of a register reply.
    struct StreamNames {
        std::string page, src, dst, exist;
    };
    // Which file a name stood for: the page under the root path and the
    // semaphores' files.
    struct FileId {
        bool present = false;
        dev_t dev = 0;
        ino_t ino = 0;
    };
    struct WatchedStream {
        StreamNames names;
        std::vector<FileId> ids;
    };
    static std::vector<FileId> stream_ids(const StreamNames& names);
    // The files the names stand for: the page under the root path and the
    // semaphores' files.
    static std::vector<std::string> stream_files(const StreamNames& names);
    // Some name now stands for another file than it did at registration.
    static bool ids_replaced(const std::vector<FileId>& was, const std::vector<FileId>& now);
    // Remembers what the names of (channel, stream) stand for now and starts
    // the watch thread, which calls renew_step when a file of a watched
    // name is made.
    void watch_stream(int channel, int stream, const StreamNames& names, std::function<void()> renew_step);
    void forget_stream(int channel, int stream);
    // The registered streams whose names now stand for other files.
    std::vector<std::pair<int, int>> replaced_streams();
    // Joins the watch thread; derived destructors call it before they tear down.
    void stop_watch();
    // On this client's watch thread: its stop was sent.
    bool watch_stopping();

    // query_shm of the name as type ("Distributor" or "Receiver"): keeps the
    // channel and stream counts and page sizes and gives the root path. False
    // when the center could not be reached; throws "Invalid Command",
    // "Invalid Status" or "Invalid Page Size" when it refuses. log prints the
    // request and the reply.
    bool query_grid(const char* type, bool log, std::string& root_path);
    // A request about one stream of the grid; with pair_name when not null.
    Json::Value stream_request(const char* command, const char* type, int channel, int stream,
                               const std::string* pair_name = nullptr) const;
    // The reply answers command with "success".
    static bool reply_confirms(const Json::Value& reply, const char* command);
    static StreamNames stream_names(const Json::Value& reply);

    // Calls fn(channel, stream) over the grid; stops once the center is lost.
    template <typename Fn>
    void for_each_stream(Fn fn)
    {
        for (int c = 0; c < m_channel_num && !m_center_lost; ++c)
            for (int s = 0; s < m_stream_num && !m_center_lost; ++s)
                fn(c, s);
    }

    // Held by every operation and by the watch thread.
    std::recursive_mutex m_client_lock;
    std::map<std::pair<int, int>, WatchedStream> m_watched;

    std::string m_name;
    int m_channel_num = 0;
    int m_stream_num = 0;
    std::vector<int> m_page_size;
    bool m_center_lost = false;
    int m_reply_qid = -1;
    int m_request_qid = -1;
    pid_t m_pid;

private:
    // The queues as request() hands them to the exchange.
    class Queue_Port;

    void watch_loop(const std::function<void()>& renew_step);
    // recv_q up to a deadline (ms) on the reply clock.
    int recv_until(void* area, int size, int64_t deadline_ms);

    std::thread m_watch;
    std::mutex m_watch_lock;
    bool m_watch_stop = false;
    int m_watch_fd = -1;      // inotify on the folders of the watched names
    int m_watch_wake_fd = -1; // eventfd: a new name or the stop
};
