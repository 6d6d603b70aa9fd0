#include "center_exchange.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>

#include "vessant/SHM_Center_Refusal.h"
#include "vessant/Shm_Stream_Transmission_Index.h"

namespace {
namespace exchange {

std::string text_of(const Json::Value& v) { return v.isString() ? v.asString() : std::string(); }

// The names the center gives a stream of the request, as far as the reply
// carries them: semaphores named after the side, the client's name, the
// channel and the stream; the page after the client's own name (a
// distributor, a receiver's single stream) or the source it reads.
bool names_fit(const Json::Value& request, const Json::Value& reply)
{
    const std::string command = text_of(request["command"]);
    const std::string type = text_of(request["type"]);
    const std::string name = text_of(request["name"]);
    const int channel = request["channel"].isInt() ? request["channel"].asInt() : 0;
    const int stream = request["stream"].isInt() ? request["stream"].asInt() : 0;
    const std::string tail = "_" + std::to_string(channel) + "_" + std::to_string(stream);
    const std::string sem = "/" + std::string(type == "Distributor" ? "SRC" : "DST") + "_" + name + "_SEM" + tail + "_";
    const char* const members[] = {"sem_path_src", "sem_path_dst", "sem_path_exist"};
    for (int k = 0; k < 3; ++k) {
        const Json::Value& given = reply[members[k]];
        if (given.isString() && given.asString() != sem + std::to_string(k))
            return false;
    }
    const Json::Value& page = reply["shm_path"];
    if (!page.isString())
        return true;
    const bool own_page = type == "Distributor" || (command == "register" && channel == SHM_SINGLE_STREAM_CHANNEL &&
                                                    stream == SHM_SINGLE_STREAM_STREAM);
    const std::string want = (own_page ? name : text_of(request["pair_name"])) + tail;
    const std::string got = page.asString();
    return got.size() >= want.size() && got.compare(got.size() - want.size(), want.size(), want) == 0;
}

// A short form of a reply for the log.
std::string reply_excerpt(const Json::Value& reply)
{
    std::string out = text_of(reply["command"]) + " " + text_of(reply["status"]);
    const std::string reason = text_of(reply["reason"]);
    if (!reason.empty())
        out += " \"" + reason.substr(0, 80) + "\"";
    return out;
}

// The queue this client opened was removed.
bool queue_gone(int err) { return err == EIDRM || err == EINVAL; }

} // namespace exchange
} // namespace


Json::Value shm_parse_reply(const char* text, long length)
{
    Json::Value reply;
    try {
        Json::Reader reader;
        if (length >= 0 &&
            reader.parse(std::string(text, strnlen(text, static_cast<size_t>(length))), reply, false) &&
            reply.isObject())
            return reply;
    } catch (const std::exception&) {
    }
    return Json::Value();
}

// The same command, and whatever else the reply names is the request's: a
// success's stream names or the type and name a query echoes; a refusal's
// reason as the center's table reads it (a reason the table does not read
// names nothing more).
bool SHM_Reply_Matcher::answers(const Json::Value& request, const Json::Value& reply)
{
    const std::string command = exchange::text_of(request["command"]);
    if (!reply.isObject() || exchange::text_of(reply["command"]) != command)
        return false;
    if (exchange::text_of(reply["status"]) != "success") {
        SHM_Center_Refusal refusal;
        return !SHM_Center_Refusal::read(reply, &refusal) || refusal.fits(SHM_Center_Request::read(request));
    }
    if (command == "register" || command == "pair_src")
        return exchange::names_fit(request, reply);
    if (command == "query_shm") {
        for (const char* member : {"type", "name"})
            if (reply[member].isString() && reply[member].asString() != exchange::text_of(request[member]))
                return false;
    }
    return true;
}

void SHM_Reply_Matcher::sending(const SHM_Center_Mark& center)
{
    m_center = center;
    std::vector<Owed> kept;
    for (Owed& o : m_owed)
        if (o.center == center)
            kept.push_back(std::move(o));
    m_owed.swap(kept);
}

SHM_Reply_Matcher::Owed* SHM_Reply_Matcher::owner(const Json::Value& reply)
{
    for (size_t i = 0; i < m_owed.size(); ++i) {
        if (!answers(m_owed[i].request, reply))
            continue;
        // The center answers in order: those before it got no reply.
        m_owed.erase(m_owed.begin(), m_owed.begin() + static_cast<long>(i));
        return &m_owed.front();
    }
    return nullptr;
}

void SHM_Reply_Matcher::settle(Owed* o) { m_owed.erase(m_owed.begin() + (o - m_owed.data())); }

void SHM_Reply_Matcher::stale(const Json::Value& reply)
{
    if (Owed* o = owner(reply))
        settle(o);
}

void SHM_Reply_Matcher::owe(const std::string& text, const Json::Value& request)
{
    m_owed.push_back(Owed{text, request, m_center});
}

SHM_Reply_Matcher::Verdict SHM_Reply_Matcher::read(const Json::Value& request, const std::string& text,
                                                   const Json::Value& reply, std::string* dropped_for)
{
    const bool ours = answers(request, reply);
    Owed* o = owner(reply);
    // No earlier request can have it: when it is this one's, the center has
    // answered every earlier request before it, and a reply still owed now
    // was lost.
    if (!o) {
        if (!ours)
            return Verdict::Unowed;
        m_owed.clear();
        return Verdict::Take;
    }
    // An earlier try of this very request, which asked the same: its reply
    // is taken, and this one's own is owed in its place.
    if (ours && o->text == text) {
        settle(o);
        owe(text, request);
        return Verdict::Take;
    }
    // The center answers in order: a reply an earlier request can have is
    // that request's, also when it reads as this one's.
    if (dropped_for)
        *dropped_for = exchange::text_of(o->request["command"]);
    settle(o);
    return ours ? Verdict::Drop_Own_Too : Verdict::Drop;
}

bool shm_center_exchange(SHM_Center_Port& port, SHM_Reply_Matcher& owed, const SHM_Exchange_Limits& limits,
                         const Json::Value& request, const std::string& text, Json::Value& reply, bool& center_lost)
{
    reply = Json::Value();
    const std::string command = exchange::text_of(request["command"]);
    int tries = limits.tries;
    bool reopened = false;
    // A center stopped cleanly removes its queues; its successor made new
    // ones, which hold no reply to an earlier request.
    auto reopen = [&] {
        if (!exchange::queue_gone(errno) || reopened)
            return false;
        reopened = true;
        port.reopen();
        owed.forget_all();
        ++tries;
        return true;
    };
    for (int attempt = 1; attempt <= tries; ++attempt) {
        if (port.stopping())
            return false;
        // Looked at before the replies left are taken: a center that starts
        // after this look empties the queues and marks the request queue.
        owed.sending(port.mark());
        // Replies that came after an earlier request of this process gave up.
        OXA_SHM_MSG msg;
        int got;
        while ((got = port.take_waiting(msg)) >= 0)
            owed.stale(shm_parse_reply(msg.text, got));
        if (!port.send(text)) {
            if (reopen())
                continue;
            std::fprintf(stderr, "Stream center request %s not sent: %s\n", command.c_str(), std::strerror(errno));
            return false;
        }
        // Every reply read while waiting counts against this one deadline.
        const int64_t deadline = port.now_ms() + limits.timeout_ms;
        Json::Value answer;
        SHM_Reply_Matcher::Verdict verdict = SHM_Reply_Matcher::Verdict::Unowed;
        for (;;) {
            std::memset(&msg, 0, sizeof(msg));
            got = port.receive(msg, deadline);
            if (got < 0)
                break;
            answer = shm_parse_reply(msg.text, got);
            std::string earlier;
            verdict = owed.read(request, text, answer, &earlier);
            if (verdict == SHM_Reply_Matcher::Verdict::Take || verdict == SHM_Reply_Matcher::Verdict::Unowed)
                break;
            if (verdict == SHM_Reply_Matcher::Verdict::Drop_Own_Too)
                std::fprintf(stderr, "Stream center reply (%s) may answer an earlier %s request: dropped, %s waits on\n",
                             exchange::reply_excerpt(answer).c_str(), earlier.c_str(), command.c_str());
            else
                std::fprintf(stderr, "Stream center reply (%s) to an earlier request dropped\n",
                             exchange::reply_excerpt(answer).c_str());
        }
        if (got < 0) {
            if (reopen())
                continue;
            if (errno != ETIMEDOUT) {
                std::fprintf(stderr, "Stream center reply to %s not read: %s\n", command.c_str(),
                             std::strerror(errno));
                return false;
            }
            std::fprintf(stderr, "No reply from the stream center to %s within %d ms (try %d of %d)\n",
                         command.c_str(), limits.timeout_ms, attempt, tries);
            owed.owe(text, request);
            continue;
        }
        center_lost = false;
        if (verdict == SHM_Reply_Matcher::Verdict::Take) {
            reply = answer;
            return true;
        }
        // A reply nobody is owed: this request's own may still come.
        owed.owe(text, request);
        if (!answer.isObject()) {
            std::fprintf(stderr, "Stream center reply to %s does not parse\n", command.c_str());
            return false;
        }
        if (exchange::text_of(answer["command"]) == command) {
            // Another request's answer: taking it would open another stream's
            // page, or refuse what the center did not refuse.
            if (exchange::text_of(answer["status"]) == "success")
                std::fprintf(stderr, "Stream center reply to %s names another request's stream: refused\n",
                             command.c_str());
            else
                std::fprintf(stderr, "Stream center reply to %s refuses another request (%s): refused\n",
                             command.c_str(), exchange::reply_excerpt(answer).c_str());
            return false;
        }
        // Another command: the caller refuses it.
        reply = answer;
        return true;
    }
    std::fprintf(stderr, "Stream center does not answer: %s failed\n", command.c_str());
    center_lost = true;
    return false;
}
