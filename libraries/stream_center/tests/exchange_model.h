// The request exchange of one client process against a model of the center
// and its queues, with no sockets and no threads. The center reads requests
// in order and answers each with the reply the real center gives it; what
// happens while the client waits, and between its requests, is drawn from
// the input: the center answers, its reply queue fills (the center then
// holds its next reply) and empties, a wait runs out, the center is killed
// (the reply it holds is lost), a new one starts (emptying both queues and
// marking the request queue), or one stops and removes the queues.
//
// Every request must end with its own answer (or that of an earlier request
// that asked the same) or with its time-out, never with another request's
// answer, and never without its answer when that came while it waited.
#pragma once

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <deque>
#include <sstream>
#include <string>
#include <vector>

#include "../src/center_exchange.h"
#include "vessant.h"

namespace exchange_model {

const int kClientPid = 4242;

// A request the client sends and the center's answer to it.
struct Asked {
    Json::Value request;
    bool tab;
    Json::Value reply;
    std::string text;
};

inline Json::Value Request(const char* command, const char* type, const std::string& name, int pid = kClientPid)
{
    Json::Value q;
    q["command"] = command;
    q["type"] = type;
    q["name"] = name;
    q["pid"] = pid;
    return q;
}

inline Json::Value StreamRequest(const char* command, const char* type, const std::string& name, int channel,
                                 int stream, const char* pair_name = nullptr, int pid = kClientPid)
{
    Json::Value q = Request(command, type, name, pid);
    q["channel"] = channel;
    q["stream"] = stream;
    if (pair_name)
        q["pair_name"] = pair_name;
    return q;
}

inline Json::Value Simple(const char* command, const char* status)
{
    Json::Value r;
    r["command"] = command;
    r["status"] = status;
    return r;
}

inline Json::Value Refusal(SHM_Refusal_Kind kind, const Json::Value& request)
{
    return SHM_Center_Refusal::reply(kind, SHM_Center_Request::read(request));
}

inline Json::Value QueryAnswer(const Json::Value& request, int channels, int streams)
{
    Json::Value r;
    r["command"] = "query_shm";
    r["status"] = "success";
    r["root_path"] = "/dev/shm";
    r["shm_path"] = "shm";
    r["type"] = request["type"];
    r["name"] = request["name"];
    r["channel"] = channels;
    r["stream"] = streams;
    for (int i = 0; i < streams; ++i)
        r["page_size"].append(4096);
    return r;
}

inline std::string Write(const Json::Value& v, bool tab)
{
    Json::StreamWriterBuilder b;
    b["indentation"] = tab ? "\t" : "";
    return Json::writeString(b, v);
}

// Requests of every command, several of whose answers read alike:
// deregistrations, refusals whose reasons name no name, "Reply Too Long", a
// reason cut to fit.
inline const std::vector<Asked>& Pool()
{
    static const std::vector<Asked> pool = [] {
        using K = SHM_Refusal_Kind;
        auto src = [](const char* name, int c, int s) {
            return IPC_SHM_SRC_CTRL_INFO(Shm_Stream_Transmission_Index(name, c, s));
        };
        auto dst = [](const char* name, int c, int s, const char* pair) {
            return IPC_SHM_DST_CTRL_INFO(Shm_Stream_Transmission_Index(name, c, s), pair);
        };
        std::vector<Asked> p;
        auto add = [&](Json::Value request, Json::Value reply, bool tab = false) {
            p.push_back({request, tab, reply, Write(request, tab)});
        };
        const Json::Value loop_query = Request("query_shm", "Distributor", "LOOP");
        add(loop_query, QueryAnswer(loop_query, 1, 1));
        const Json::Value cam_query = Request("query_shm", "Distributor", "CAM_REC");
        add(cam_query, QueryAnswer(cam_query, 1, 1));
        const Json::Value player_query = Request("query_shm", "Receiver", "PLAYER");
        add(player_query, QueryAnswer(player_query, 1, 1));
        const Json::Value wide_query = Request("query_shm", "Distributor", "WIDE");
        add(wide_query, Refusal(K::Reply_Too_Long, wide_query));
        const Json::Value gone_query = Request("query_shm", "Distributor", "GONE");
        add(gone_query, Refusal(K::Query_Distributor_Name, gone_query));
        Json::Value cut = Refusal(K::Query_Distributor_Name, Request("query_shm", "Distributor", std::string(950, 'N')));
        cut["reason"] = cut["reason"].asString().substr(0, 960);
        add(Request("query_shm", "Distributor", std::string(950, 'N')), cut);
        add(StreamRequest("register", "Distributor", "LOOP", 0, 0), OXA_SHM_CENTER::names_reply("register", src("LOOP", 0, 0)));
        add(StreamRequest("register", "Distributor", "LOOP", 0, 1), OXA_SHM_CENTER::names_reply("register", src("LOOP", 0, 1)));
        for (const char* name : {"GONE", "GONE2"}) {
            const Json::Value q = StreamRequest("register", "Distributor", name, 0, 0);
            add(q, Refusal(K::Register_Distributor_Channel, q));
        }
        add(StreamRequest("register", "Receiver", "PLAYER", 0, 0, "LOOP"),
            OXA_SHM_CENTER::names_reply("register", dst("PLAYER", 0, 0, "LOOP")));
        const Json::Value ghost = StreamRequest("register", "Receiver", "PLAYER", 0, 0, "GHOST");
        add(ghost, Refusal(K::Register_Receiver_Channel, ghost));
        add(StreamRequest("pair_src", "Receiver", "PLAYER", 0, 0, "LOOP"),
            OXA_SHM_CENTER::names_reply("pair_src", dst("PLAYER", 0, 0, "LOOP")), true);
        const Json::Value ghost_pair = StreamRequest("pair_src", "Receiver", "PLAYER", 0, 0, "GHOST");
        add(ghost_pair, Refusal(K::Pair_Pair_Name, ghost_pair), true);
        add(StreamRequest("deregister", "Distributor", "LOOP", 100, 100), Simple("deregister", "success"));
        add(StreamRequest("deregister", "Distributor", "LOOP", 0, 0), Simple("deregister", "success"));
        add(StreamRequest("deregister", "Receiver", "PLAYER", 0, 0), Simple("deregister", "success"));
        add(StreamRequest("deregister", "Receiver", "RECORDER", 0, 0), Simple("deregister", "success"));
        const Json::Value camera = StreamRequest("deregister", "Camera", "LOOP", 0, 0);
        add(camera, Refusal(K::Deregister_Type, camera));
        return p;
    }();
    return pool;
}

// The input, a byte at a time; zeros once it has run out.
class Bytes {
public:
    Bytes(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
    bool empty() const { return m_at >= m_size; }
    uint8_t next() { return empty() ? 0 : m_data[m_at++]; }

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_at = 0;
};

class Model : public SHM_Center_Port {
public:
    explicit Model(Bytes& in) : m_in(in) {}

    // What one request of the client (a pool entry) must meet: "" when it
    // got its own answer or its time-out, else what went wrong.
    std::string Exchange(size_t asked, int tries)
    {
        m_asked = asked;
        m_tries.clear();
        m_own_came = false;
        m_removed = false;
        m_waiting = false;
        m_last_delivered = -1;
        m_wrong.clear();
        SHM_Exchange_Limits limits;
        limits.timeout_ms = 300;
        limits.tries = tries;
        Json::Value reply;
        bool lost = false;
        const Asked& a = Pool()[asked];
        const bool ok = shm_center_exchange(*this, m_owed, limits, a.request, a.text, reply, lost);
        std::ostringstream out;
        out << m_wrong;
        const std::string what = "request " + a.text + ": ";
        if (ok) {
            const bool same = m_last_delivered >= 0 && Pool()[m_sent[m_last_delivered]].text == a.text;
            if (!same)
                out << what << "took " << Write(reply, false) << ", the answer of "
                    << (m_last_delivered >= 0 ? Pool()[m_sent[m_last_delivered]].text : std::string("nothing")) << "\n";
        } else {
            if (m_own_came)
                out << what << "ended without its answer, which came while it waited\n";
            if (!lost && !m_removed)
                out << what << "ended on another request's answer\n";
        }
        return out.str();
    }

    // The center's moves while the client does not wait.
    void Between()
    {
        for (int n = m_in.next() % 4; n > 0; --n) {
            const uint8_t e = m_in.next();
            if (e % 16 != kTimeOut)
                Apply(e % 16);
        }
    }

    bool Done() const { return m_in.empty(); }

    // SHM_Center_Port
    SHM_Center_Mark mark() override
    {
        SHM_Center_Mark m;
        m.request_qid = m.reply_qid = m_client_q;
        m.reader = m_client_q == m_queues ? m_reader : 0;
        return m;
    }
    int take_waiting(OXA_SHM_MSG& msg) override
    {
        if (m_client_q != m_queues || m_replies.empty()) {
            errno = m_client_q != m_queues ? EIDRM : ENOMSG;
            return -1;
        }
        return Deliver(msg, false);
    }
    bool send(const std::string& text) override
    {
        if (m_client_q != m_queues) {
            errno = EIDRM;
            return false;
        }
        if (text != Pool()[m_asked].text) {
            m_wrong += "sent " + text + " for " + Pool()[m_asked].text + "\n";
            return false;
        }
        m_tries.push_back(static_cast<int>(m_sent.size()));
        m_requests.push_back(static_cast<int>(m_sent.size()));
        m_sent.push_back(m_asked);
        return true;
    }
    int receive(OXA_SHM_MSG& msg, int64_t deadline_ms) override
    {
        // Called again in one wait: the reply before was dropped.
        if (m_waiting && m_last_delivered >= 0 && Own(m_last_delivered))
            m_wrong += "request " + Pool()[m_asked].text + ": dropped its own answer\n";
        m_waiting = true;
        for (int events = 0;; ++events) {
            if (m_client_q != m_queues) {
                m_waiting = false;
                errno = EIDRM;
                return -1;
            }
            if (!m_replies.empty())
                return Deliver(msg, true);
            int e = m_in.empty() ? Settle() : m_in.next() % 16;
            if (events > 64)
                e = kTimeOut;
            if (e == kTimeOut) {
                m_waiting = false;
                m_now = std::max(m_now, deadline_ms);
                errno = ETIMEDOUT;
                return -1;
            }
            Apply(e);
        }
    }
    int64_t now_ms() override { return m_now; }
    void reopen() override { m_client_q = m_queues; }
    bool stopping() override { return false; }

private:
    static constexpr int kTimeOut = 9;

    bool Own(int serial) const
    {
        for (int t : m_tries)
            if (t == serial)
                return true;
        return false;
    }

    int Deliver(OXA_SHM_MSG& msg, bool waiting)
    {
        const int serial = m_replies.front();
        m_replies.pop_front();
        const std::string text = Write(Pool()[m_sent[serial]].reply, true);
        std::memset(&msg, 0, sizeof(msg));
        msg.mtype = kClientPid;
        std::memcpy(msg.text, text.data(), text.size());
        if (waiting) {
            m_last_delivered = serial;
            m_own_came = m_own_came || Own(serial);
        }
        return static_cast<int>(text.size());
    }

    // Once the input has run out: the center catches up, and waits end.
    int Settle() const
    {
        if (m_alive && m_full)
            return 7;
        if (m_alive && !m_held_valid && !m_requests.empty())
            return 0;
        return kTimeOut;
    }

    void Apply(int e)
    {
        switch (e) {
        case 0: case 1: case 2: case 3: case 4: case 5: case 6: case 15:
            // The center reads the next request and answers it, or holds the
            // answer while the reply queue is full.
            if (!m_alive || m_held_valid || m_requests.empty())
                break;
            m_reader = m_pid;
            if (m_full) {
                m_held = m_requests.front();
                m_held_valid = true;
            } else {
                m_replies.push_back(m_requests.front());
            }
            m_requests.pop_front();
            break;
        case 7: case 8:
            // The reply queue fills, or empties: a held reply goes.
            m_full = !m_full;
            if (!m_full && m_held_valid && m_alive) {
                m_replies.push_back(m_held);
                m_held_valid = false;
            }
            break;
        case 10: case 11:
            // Killed: the queues stay, the reply it holds is lost.
            m_alive = false;
            m_held_valid = false;
            break;
        case 12: case 13:
            // A new center empties both queues and marks the request queue.
            if (m_alive)
                break;
            m_alive = true;
            m_pid = ++m_pids;
            m_requests.clear();
            m_replies.clear();
            m_full = false;
            m_reader = m_pid;
            break;
        case 14:
            // Stopped cleanly: it removes both queues.
            if (!m_alive)
                break;
            m_alive = false;
            m_held_valid = false;
            m_queues = ++m_queue_ids;
            m_requests.clear();
            m_replies.clear();
            m_full = false;
            m_reader = 0;
            m_removed = true;
            break;
        default:
            break;
        }
    }

    Bytes& m_in;
    SHM_Reply_Matcher m_owed;
    // The center and its queues.
    bool m_alive = true;
    int m_pids = 100;
    int m_pid = 100;
    pid_t m_reader = 100;
    int m_queue_ids = 1;
    int m_queues = 1;
    int m_client_q = 1;
    std::deque<int> m_requests; // serials of requests, in order
    std::deque<int> m_replies;  // serials of the requests they answer
    bool m_full = false;
    int m_held = -1;
    bool m_held_valid = false;
    int64_t m_now = 0;
    // Every request sent: its pool entry, by serial.
    std::vector<size_t> m_sent;
    // The request now exchanged.
    size_t m_asked = 0;
    std::vector<int> m_tries;
    bool m_own_came = false;
    bool m_removed = false;
    bool m_waiting = false;
    int m_last_delivered = -1;
    std::string m_wrong;
};

// Requests drawn from the input one after the other, each with up to three
// tries; "" when every one met what it must, else the first that did not.
inline std::string Explore(const uint8_t* data, size_t size)
{
    Bytes in(data, size);
    Model model(in);
    while (!model.Done()) {
        model.Between();
        const size_t asked = in.next() % Pool().size();
        const int tries = 1 + in.next() % 3;
        const std::string wrong = model.Exchange(asked, tries);
        if (!wrong.empty())
            return wrong;
    }
    return "";
}

} // namespace exchange_model
