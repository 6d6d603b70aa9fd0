/*
 * Asks the stream center for a grid of streams, registers the sending end of each wanted one and
 * keeps the resulting distributors in a map keyed by channel and stream. Registering a stream also
 * puts its names under the base class's watch, whose thread calls back into renew_replaced_streams
 * when the center has made the files anew. Callers and that thread share the map and the watched
 * names under m_client_lock, which is recursive because the methods holding it call each other.
 */
#include "vessant/OXA_SHM_CLIENT_DISTRIBUTOR.h"

#include <cstdio>
#include <iostream>

OXA_SHM_CLIENT_DISTRIBUTOR::OXA_SHM_CLIENT_DISTRIBUTOR() = default;

OXA_SHM_CLIENT_DISTRIBUTOR::OXA_SHM_CLIENT_DISTRIBUTOR(const std::string& name, bool reg)
{
    m_name = name;
    // Without a reply the object is still built, just with no stream registered. A refused query
    // throws a string literal out of the constructor.
    if (query_shm() && reg)
        reg_shm();
}

OXA_SHM_CLIENT_DISTRIBUTOR::~OXA_SHM_CLIENT_DISTRIBUTOR()
{
    // The watch thread uses m_distributors through renew_replaced_streams, so it has to be joined
    // before the map is emptied.
    stop_watch();
    dereg_shm();
    // dereg_shm removes only the streams whose deregistration was confirmed; the rest are deleted
    // here.
    for (auto& entry : m_distributors)
        delete entry.second;
    m_distributors.clear();
    m_page_size.clear();
}

bool OXA_SHM_CLIENT_DISTRIBUTOR::query_shm()
{
    std::string root;
    if (!query_grid("Distributor", true, root))
        return false;
    OXA_SHM_Stream_Distributor::set_shm_root_path(root);
    return true;
}

// Returns 1 whatever happened, so success shows only in m_distributors. For a key already present
// the request is still sent, but the existing distributor stays.
int OXA_SHM_CLIENT_DISTRIBUTOR::register_stream(int channel, int stream, bool queue)
{
    std::lock_guard<std::recursive_mutex> hold(m_client_lock);
    Json::Value reply;
    if (request(stream_request("register", "Distributor", channel, stream), false, reply) &&
        reply_confirms(reply, "register") && !m_distributors.count({channel, stream})) {
        StreamNames n = stream_names(reply);
        std::cout << "Create " << n.page << std::endl;
        // What the names stand for is taken before they are opened: a restart
        // in between is seen at the next look.
        watch_stream(channel, stream, n, [this] { renew_replaced_streams(); });
        OXA_SHM_Stream_Distributor* d = queue ? new OXA_SHM_Stream_Queue_Distributor(n.page, n.src, n.dst, n.exist)
                                              : new OXA_SHM_Stream_Distributor(n.page, n.src, n.dst, n.exist);
        // The lock has been held since before watch_stream: a renew step running earlier would
        // find no distributor for the watched key and forget the stream.
        m_distributors[{channel, stream}] = d;
    }
    return 1;
}

int OXA_SHM_CLIENT_DISTRIBUTOR::renew_replaced_streams()
{
    std::lock_guard<std::recursive_mutex> hold(m_client_lock);
    int renewed = 0;
    for (const std::pair<int, int>& key : replaced_streams()) {
        auto it = m_distributors.find(key);
        auto* q = it == m_distributors.end() ? nullptr : dynamic_cast<OXA_SHM_Stream_Queue_Distributor*>(it->second);
        if (!q) {
            // A plain end is written by the callers' threads: it cannot switch under them.
            std::fprintf(stderr, "Stream center restarted: %s (%d, %d) cannot be renewed\n", m_name.c_str(),
                         key.first, key.second);
            // Left in m_watched, the stream would count as replaced at every look and keep the
            // watch loop on its retry timer.
            forget_stream(key.first, key.second);
            continue;
        }
        Json::Value reply;
        if (!request(stream_request("register", "Distributor", key.first, key.second), false, reply) ||
            !reply_confirms(reply, "register"))
            continue; // asked again at the next look
        StreamNames n = stream_names(reply);
        // The file ids are taken before renew opens the names. If the inode recorded here is 41
        // and the next look finds 57, the stream is renewed once more.
        m_watched[key] = WatchedStream{n, stream_ids(n)};
        // The object stays the same, so pointers handed out by get_distributor remain valid.
        q->renew(n.page, n.src, n.dst, n.exist);
        std::printf("Stream center restarted: %s (%d, %d) registered again\n", m_name.c_str(), key.first,
                    key.second);
        std::fflush(stdout);
        ++renewed;
    }
    return renewed;
}

int OXA_SHM_CLIENT_DISTRIBUTOR::reg_shm(int channel, int stream) { return register_stream(channel, stream, false); }

int OXA_SHM_CLIENT_DISTRIBUTOR::reg_shm(int channel) { return reg_shm(channel, 0); }

int OXA_SHM_CLIENT_DISTRIBUTOR::reg_shm()
{
    for_each_stream([this](int c, int s) { reg_shm(c, s); });
    return 1;
}

// One registration try: a refused or unanswered one gives null instead of
// asking again without end.
OXA_SHM_Stream_Distributor* OXA_SHM_CLIENT_DISTRIBUTOR::get_distributor(int channel, int stream)
{
    std::lock_guard<std::recursive_mutex> hold(m_client_lock);
    // The first pass looks up and, on a miss, registers; the second only looks up again. The map
    // keeps ownership of the returned pointer, which dies with dereg_shm or this client.
    for (int attempt = 0; attempt < 2; ++attempt) {
        std::printf("In get_distributor %d, %d\n", channel, stream);
        auto it = m_distributors.find({channel, stream});
        if (it != m_distributors.end()) {
            std::printf("Find OK\n");
            return it->second;
        }
        if (attempt == 0) {
            std::printf("Can't Find...Register it\n");
            OXA_SHM_CLIENT_DISTRIBUTOR::reg_shm(channel, stream);
        }
    }
    std::fprintf(stderr, "Distributor %s (%d, %d) not registered\n", m_name.c_str(), channel, stream);
    return nullptr;
}

int OXA_SHM_CLIENT_DISTRIBUTOR::dereg_shm(int channel, int stream)
{
    std::lock_guard<std::recursive_mutex> hold(m_client_lock);
    Json::Value reply;
    // Without a confirmed reply the distributor and its watch entry both stay.
    if (request(stream_request("deregister", "Distributor", channel, stream), false, reply) &&
        reply_confirms(reply, "deregister")) {
        auto it = m_distributors.find({channel, stream});
        if (it != m_distributors.end()) {
            delete it->second;
            m_distributors.erase(it);
            forget_stream(channel, stream);
        }
    }
    return 1;
}

int OXA_SHM_CLIENT_DISTRIBUTOR::dereg_shm(int channel) { return dereg_shm(channel, 0); }

int OXA_SHM_CLIENT_DISTRIBUTOR::dereg_shm()
{
    // Stops once the center does not answer: a missing center must not hold
    // a destructor for every stream of the grid.
    for_each_stream([this](int c, int s) { dereg_shm(c, s); });
    return 1;
}

OXA_SHM_CLEINT_SINGLE_DISTRIBUTOR::OXA_SHM_CLEINT_SINGLE_DISTRIBUTOR(const std::string& name, bool reg)
{
    m_name = name;
    if (query_shm() && reg)
        reg_shm(SHM_SINGLE_STREAM_CHANNEL, SHM_SINGLE_STREAM_STREAM);
}

OXA_SHM_CLEINT_SINGLE_DISTRIBUTOR::~OXA_SHM_CLEINT_SINGLE_DISTRIBUTOR()
{
    // The base destructor calls stop_watch again, which then finds no thread to join.
    stop_watch();
    dereg_shm(SHM_SINGLE_STREAM_CHANNEL, SHM_SINGLE_STREAM_STREAM);
}

int OXA_SHM_CLEINT_SINGLE_DISTRIBUTOR::reg_shm(int channel, int stream)
{
    // Asks for the queue kind, the one renew_replaced_streams can switch to new names after a
    // center restart.
    return register_stream(channel, stream, true);
}

OXA_SHM_Stream_Distributor* OXA_SHM_CLEINT_SINGLE_DISTRIBUTOR::get_distributor()
{
    return get_distributor(SHM_SINGLE_STREAM_CHANNEL, SHM_SINGLE_STREAM_STREAM);
}
