// One request of a process and its reply, and which request a reply read
// from the reply queue answers: the whole exchange over an interface to the
// queues, so that it runs the same on the real queues and on a model of them.
#pragma once

#include <sys/types.h>

#include <json/json.h>

#include <cstdint>
#include <string>
#include <vector>

#include "vessant/OXA_MSG_Q.h"

// The center a request goes to, as the queues show it: the two queues and
// the process that last took a message off the request queue. Only a center
// reads that queue, and a center that starts marks it so once it has
// emptied both queues (OXA_MSG_Q::mark_reader): requests sent before the
// mark changed get no reply.
struct SHM_Center_Mark {
    int request_qid = -1;
    int reply_qid = -1;
    pid_t reader = 0;

    bool operator==(const SHM_Center_Mark& o) const
    {
        return request_qid == o.request_qid && reply_qid == o.reply_qid && reader == o.reader;
    }
    bool operator!=(const SHM_Center_Mark& o) const { return !(*this == o); }
};

// The queues as the requests of one process meet them.
class SHM_Center_Port {
public:
    virtual ~SHM_Center_Port() = default;
    // The center the next request goes to.
    virtual SHM_Center_Mark mark() = 0;
    // A reply for this process that waits now: its length, or -1 when none
    // does.
    virtual int take_waiting(OXA_SHM_MSG& msg) = 0;
    // Sends the request's text; false with errno.
    virtual bool send(const std::string& text) = 0;
    // The next reply for this process, waiting up to deadline_ms on now_ms's
    // clock: its length, or -1 with errno (ETIMEDOUT once the deadline passed).
    virtual int receive(OXA_SHM_MSG& msg, int64_t deadline_ms) = 0;
    virtual int64_t now_ms() = 0;
    // Opens the queues again after they were removed.
    virtual void reopen() = 0;
    // The exchange asks no more (its client is being stopped).
    virtual bool stopping() = 0;
};

// The requests of a process that went without their own reply (no reply in
// time, or another one came), one entry per request sent, oldest first, each
// with the center it went to. Such a reply can come after the next request
// was sent, and is no answer to it; the center answers in order.
class SHM_Reply_Matcher {
public:
    enum class Verdict {
        Take,         // this request's answer
        Drop,         // an earlier request's, which it settles; the wait goes on
        Drop_Own_Too, // the same, although it reads as this request's too
        Unowed,       // nobody's, and not this request's: its own may still come
    };

    // The next request goes to the center marked so. What is owed by any
    // other center is forgotten: a center that starts empties both queues.
    void sending(const SHM_Center_Mark& center);
    // A reply read before the request was sent: it settles the earlier
    // request it answers, if one is owed it.
    void stale(const Json::Value& reply);
    // A reply read while the request (text as sent) waits. On a drop,
    // dropped_for names the earlier request's command.
    Verdict read(const Json::Value& request, const std::string& text, const Json::Value& reply,
                 std::string* dropped_for = nullptr);
    // The request ended without its own reply.
    void owe(const std::string& text, const Json::Value& request);
    // The queues were made anew: they hold no reply owed.
    void forget_all() { m_owed.clear(); }
    size_t owed() const { return m_owed.size(); }

    // Whether a reply can answer a request: the same command, and whatever
    // else it names is the request's.
    static bool answers(const Json::Value& request, const Json::Value& reply);

private:
    struct Owed {
        std::string text;
        Json::Value request;
        SHM_Center_Mark center;
    };
    // The oldest owed request the reply can answer; those before it are
    // forgotten. Null when it can answer none.
    Owed* owner(const Json::Value& reply);
    void settle(Owed* o);

    std::vector<Owed> m_owed;
    SHM_Center_Mark m_center;
};

struct SHM_Exchange_Limits {
    int timeout_ms = 5000;
    int tries = 3;
};

// Sends one request (text as written from request) and reads its reply.
// An unanswered request is sent again up to the tries; the queues are
// opened again once when they were removed. True with the reply when a
// usable reply came: the request's own answer, or a reply of another
// command nobody is owed (the caller refuses it). False (logged) when the
// request could not be sent or no usable reply came; center_lost tells
// whether every try went unanswered.
bool shm_center_exchange(SHM_Center_Port& port, SHM_Reply_Matcher& owed, const SHM_Exchange_Limits& limits,
                         const Json::Value& request, const std::string& text, Json::Value& reply, bool& center_lost);

// A reply's text as an object; null when it does not parse as one.
Json::Value shm_parse_reply(const char* text, long length);
