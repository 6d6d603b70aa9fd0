/*
 * Client side of a stream center's shared memory: it asks the center to register channel and
 * stream pairs and turns the replies into receiver objects, kept in m_receivers under the pair as
 * key. The map owns these objects, and m_client_lock guards the requests that change them.
 * register_stream creates a receiver and sets up a watch whose callback, renew_replaced_streams,
 * gives existing receivers new names once the center has replaced their streams. m_pair_name
 * remembers the source to ask for in later registrations. The single-stream class reuses these
 * steps for one fixed pair and a queue receiver.
 */
#include "vessant/OXA_SHM_CLIENT_RECEIVER.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>

OXA_SHM_CLIENT_RECEIVER::OXA_SHM_CLIENT_RECEIVER() = default;

OXA_SHM_CLIENT_RECEIVER::OXA_SHM_CLIENT_RECEIVER(const std::string& name)
{
    m_name = name;
    query_shm();
}

// Registers the streams only when the query succeeded. m_pair_name is set first because reg_shm()
// without arguments takes the source from it.
OXA_SHM_CLIENT_RECEIVER::OXA_SHM_CLIENT_RECEIVER(const std::string& name, const std::string& pair_name)
    : m_pair_name(pair_name)
{
    m_name = name;
    if (query_shm())
        reg_shm();
}

OXA_SHM_CLIENT_RECEIVER::~OXA_SHM_CLIENT_RECEIVER()
{
    // The watch callback uses m_receivers, so the watch has to end before entries are deleted.
    stop_watch();
    std::printf("In OXA_SHM_CLIENT_RECEIVER Destructor %p (%d, %d) dereg_shm Start\n", static_cast<void*>(this),
                m_channel_num, m_stream_num);
    dereg_shm();
    std::printf("In OXA_SHM_CLIENT_RECEIVER %p (%d, %d) dereg_shm End\n", static_cast<void*>(this), m_channel_num,
                m_stream_num);
    // dereg_shm keeps a receiver whose deregistration the center did not confirm, so whatever is
    // left is freed here.
    for (auto& entry : m_receivers)
        delete entry.second;
    m_receivers.clear();
    m_page_size.clear();
}

// The root path is set on the receiver class rather than on one object, and is not touched when
// the query fails.
bool OXA_SHM_CLIENT_RECEIVER::query_shm()
{
    std::string root;
    if (!query_grid("Receiver", false, root))
        return false;
    OXA_SHM_Stream_Receiver::set_shm_root_path(root);
    return true;
}

// The request is sent even when the pair is already known; the existing receiver object is then
// kept, so pointers handed out earlier stay valid. Without a confirmed reply the map is left alone
// and false comes back.
bool OXA_SHM_CLIENT_RECEIVER::register_stream(int channel, int stream, const std::string& pair_name, bool queue)
{
    std::lock_guard<std::recursive_mutex> hold(m_client_lock);
    Json::Value reply;
    if (!request(stream_request("register", "Receiver", channel, stream, &pair_name), false, reply) ||
        !reply_confirms(reply, "register"))
        return false;
    if (!m_receivers.count({channel, stream})) {
        StreamNames n = stream_names(reply);
        watch_stream(channel, stream, n, [this] { renew_replaced_streams(); });
        OXA_SHM_Stream_Receiver* r = queue ? new OXA_SHM_Stream_Queue_Receiver(n.page, n.src, n.dst, n.exist)
                                           : new OXA_SHM_Stream_Receiver(n.page, n.src, n.dst, n.exist);
        if (!m_receivers.emplace(std::make_pair(channel, stream), r).second) {
            std::cout << "Insert Channel " << channel << ", Stream " << stream << " Fail" << std::endl;
            std::printf("Fail Reason : %s\n", std::strerror(errno));
            delete r;
        }
    }
    return true;
}

// Registers each replaced stream again and returns how many were renewed. The receiver object
// stays the same and just gets new names, so a caller holding its pointer need not fetch it again.
int OXA_SHM_CLIENT_RECEIVER::renew_replaced_streams()
{
    std::lock_guard<std::recursive_mutex> hold(m_client_lock);
    int renewed = 0;
    for (const std::pair<int, int>& key : replaced_streams()) {
        auto it = m_receivers.find(key);
        OXA_SHM_Stream_Receiver* r = it == m_receivers.end() ? nullptr : it->second;
        // With no receiver left to renew, the watch record is dropped as well.
        if (!r) {
            forget_stream(key.first, key.second);
            continue;
        }
        std::string pair_name = m_pair_name;
        Json::Value reply;
        if (!request(stream_request("register", "Receiver", key.first, key.second, &pair_name), false, reply) ||
            !reply_confirms(reply, "register"))
            continue; // asked again at the next look
        StreamNames n = stream_names(reply);
        // The record changes only after a confirmed reply; a failed request leaves the old one in
        // place.
        m_watched[key] = WatchedStream{n, stream_ids(n)};
        // The thread reading the end switches at its next turn.
        r->renew(n.page, n.src, n.dst, n.exist);
        std::printf("Stream center restarted: %s (%d, %d) registered again with %s\n", m_name.c_str(), key.first,
                    key.second, pair_name.c_str());
        std::fflush(stdout);
        ++renewed;
    }
    return renewed;
}

// m_pair_name changes only on success, so a refused source does not become the default. The result
// is 1 either way and does not tell whether the registration worked.
int OXA_SHM_CLIENT_RECEIVER::reg_shm(int channel, int stream, const std::string& pair_name)
{
    if (register_stream(channel, stream, pair_name, false))
        m_pair_name = pair_name;
    return 1;
}

int OXA_SHM_CLIENT_RECEIVER::reg_shm(int channel, const std::string& pair_name)
{
    return reg_shm(channel, 0, pair_name);
}

int OXA_SHM_CLIENT_RECEIVER::reg_shm(const std::string& pair_name)
{
    for_each_stream([this, &pair_name](int c, int s) { reg_shm(c, s, pair_name); });
    return 0;
}

// Without a remembered pair name nothing is asked and 0 comes back. The name is copied because the
// callee takes it by reference and assigns m_pair_name.
int OXA_SHM_CLIENT_RECEIVER::reg_shm(int channel, int stream)
{
    if (m_pair_name.empty())
        return 0;
    std::string pair_name = m_pair_name;
    return reg_shm(channel, stream, pair_name);
}

int OXA_SHM_CLIENT_RECEIVER::reg_shm(int channel) { return reg_shm(channel, 0); }

int OXA_SHM_CLIENT_RECEIVER::reg_shm()
{
    for_each_stream([this](int c, int s) { reg_shm(c, s); });
    return 1;
}

// One registration try: a refused or unanswered one gives null instead of
// asking again without end.
OXA_SHM_Stream_Receiver* OXA_SHM_CLIENT_RECEIVER::get_receiver(int channel, int stream)
{
    // The lock is recursive because the registration below takes it again in register_stream.
    std::lock_guard<std::recursive_mutex> hold(m_client_lock);
    auto it = m_receivers.find({channel, stream});
    // The map keeps ownership: the pointer is good until the stream is deregistered or this object
    // is destroyed.
    if (it != m_receivers.end())
        return it->second;
    std::printf("Can't Find..., Register it\n");
    OXA_SHM_CLIENT_RECEIVER::reg_shm(channel, stream);
    // The result of reg_shm does not tell success, so the map is searched again.
    it = m_receivers.find({channel, stream});
    if (it != m_receivers.end())
        return it->second;
    std::fprintf(stderr, "Receiver %s (%d, %d) not registered\n", m_name.c_str(), channel, stream);
    return nullptr;
}

// More than a plain query: a missing stream is registered by the call, so true can mean that it
// was registered just now.
bool OXA_SHM_CLIENT_RECEIVER::is_register(int channel, int stream) { return get_receiver(channel, stream) != nullptr; }

// The receiver is deleted only when the center confirms, which ends the life of pointers from
// get_receiver; otherwise it stays in the map. The result is 1 in both cases.
int OXA_SHM_CLIENT_RECEIVER::dereg_shm(int channel, int stream)
{
    std::lock_guard<std::recursive_mutex> hold(m_client_lock);
    Json::Value reply;
    if (request(stream_request("deregister", "Receiver", channel, stream), false, reply) &&
        reply_confirms(reply, "deregister")) {
        auto it = m_receivers.find({channel, stream});
        if (it != m_receivers.end()) {
            delete it->second;
            m_receivers.erase(it);
            forget_stream(channel, stream);
        }
    }
    return 1;
}

int OXA_SHM_CLIENT_RECEIVER::dereg_shm(int channel) { return dereg_shm(channel, 0); }

int OXA_SHM_CLIENT_RECEIVER::dereg_shm()
{
    std::printf("Before dereg_shm size %d\n", static_cast<int>(m_receivers.size()));
    // Goes over channel and stream numbers instead of the map, because dereg_shm erases map
    // entries on the way.
    for_each_stream([this](int c, int s) {
        if (m_receivers.count({c, s})) {
            std::printf("dereg_shm (%d, %d)\n", c, s);
            dereg_shm(c, s);
        }
    });
    std::printf("After dereg_shm size %d\n", static_cast<int>(m_receivers.size()));
    return 1;
}

// Asks the center for another source for the stream. A failed request gives false, while a reply
// that does not confirm throws a string literal, so a handler has to catch const char*. shm_path
// and m_pair_name change only on success.
bool OXA_SHM_CLIENT_RECEIVER::request_pair(int channel, int stream, const std::string& pair_name,
                                           std::string& shm_path)
{
    std::lock_guard<std::recursive_mutex> hold(m_client_lock);
    Json::Value reply;
    if (!request(stream_request("pair_src", "Receiver", channel, stream, &pair_name), true, reply))
        return false;
    if (!reply_confirms(reply, "pair_src")) {
        std::printf("Invalid Pair");
        std::fflush(stdout);
        throw "Invalid Pair";
    }
    shm_path = stream_names(reply).page;
    std::printf("Switch Shm to %s\n", shm_path.c_str());
    m_pair_name = pair_name;
    return true;
}

// With 2 channels and 2 streams the order is (0,0), (0,1), (1,0), (1,1). A failed request skips
// its pair, while an exception from request_pair ends the loop and leaves the earlier pairs
// switched.
void OXA_SHM_CLIENT_RECEIVER::pair_src(const std::string& pair_name)
{
    if (m_channel_num < 1)
        return;
    for (int c = 0; c < m_channel_num; ++c) {
        for (int s = 0; s < m_stream_num; ++s) {
            std::string shm_path;
            if (!request_pair(c, s, pair_name, shm_path))
                continue;
            // request_pair has already stored the new pair name, so a stream that get_receiver
            // must register first is registered with the new source.
            if (OXA_SHM_Stream_Receiver* r = get_receiver(c, s)) {
                r->change_shm(shm_path.c_str());
                std::lock_guard<std::recursive_mutex> hold(m_client_lock);
                auto w = m_watched.find({c, s});
                if (w != m_watched.end()) {
                    // The watch record has to name the page now in use, and the ids are taken
                    // again from the changed names; the other names stay.
                    w->second.names.page = shm_path;
                    w->second.ids = stream_ids(w->second.names);
                }
            }
        }
    }
}

OXA_SHM_SINGLE_CLIENT_RECEIVER::OXA_SHM_SINGLE_CLIENT_RECEIVER(const std::string& name)
{
    m_name = name;
    query_shm();
}

OXA_SHM_SINGLE_CLIENT_RECEIVER::OXA_SHM_SINGLE_CLIENT_RECEIVER(const std::string& name, const std::string& pair_name)
{
    m_name = name;
    m_pair_name = pair_name;
    if (query_shm())
        reg_shm(SHM_SINGLE_STREAM_CHANNEL, SHM_SINGLE_STREAM_STREAM);
}

OXA_SHM_SINGLE_CLIENT_RECEIVER::~OXA_SHM_SINGLE_CLIENT_RECEIVER()
{
    // Ended before the receiver is deleted, as in the base destructor, which calls stop_watch once
    // more afterwards.
    stop_watch();
    if (m_receivers.count({SHM_SINGLE_STREAM_CHANNEL, SHM_SINGLE_STREAM_STREAM}))
        dereg_shm(SHM_SINGLE_STREAM_CHANNEL, SHM_SINGLE_STREAM_STREAM);
}

// Asks for the queue kind of receiver. Unlike the base version it sends the request even with an
// empty pair name.
int OXA_SHM_SINGLE_CLIENT_RECEIVER::reg_shm(int channel, int stream)
{
    std::string pair_name = m_pair_name;
    register_stream(channel, stream, pair_name, true);
    return 1;
}

OXA_SHM_Stream_Receiver* OXA_SHM_SINGLE_CLIENT_RECEIVER::get_receiver()
{
    return get_receiver(SHM_SINGLE_STREAM_CHANNEL, SHM_SINGLE_STREAM_STREAM);
}

bool OXA_SHM_SINGLE_CLIENT_RECEIVER::is_register()
{
    return is_register(SHM_SINGLE_STREAM_CHANNEL, SHM_SINGLE_STREAM_STREAM);
}

// The single stream's page is named after the receiver whatever source it
// follows: the center's relay now fills it from the new source, so the page
// stays (the reply names the source's own page, which the receiver's
// semaphores do not guard).
void OXA_SHM_SINGLE_CLIENT_RECEIVER::pair_src(const std::string& pair_name)
{
    std::string shm_path;
    if (!request_pair(SHM_SINGLE_STREAM_CHANNEL, SHM_SINGLE_STREAM_STREAM, pair_name, shm_path))
        return;
    // Registers the stream if it has no receiver yet; the pointer itself is not needed here.
    get_receiver();
}
