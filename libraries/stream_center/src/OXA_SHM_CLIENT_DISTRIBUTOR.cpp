#include "vessant/OXA_SHM_CLIENT_DISTRIBUTOR.h"

#include <cstdio>
#include <iostream>

namespace {

bool is_text(const Json::Value& v, const char* text) { return v.isString() && v.asString() == text; }

std::string text_of(const Json::Value& v) { return v.isString() ? v.asString() : std::string(); }

} // namespace

OXA_SHM_CLIENT_DISTRIBUTOR::OXA_SHM_CLIENT_DISTRIBUTOR() = default;

OXA_SHM_CLIENT_DISTRIBUTOR::OXA_SHM_CLIENT_DISTRIBUTOR(const std::string& name, bool reg) : m_name(name)
{
    if (query_shm() && reg)
        reg_shm();
}

OXA_SHM_CLIENT_DISTRIBUTOR::~OXA_SHM_CLIENT_DISTRIBUTOR()
{
    dereg_shm();
    for (auto& entry : m_distributors)
        delete entry.second;
    m_distributors.clear();
    m_page_size.clear();
}

bool OXA_SHM_CLIENT_DISTRIBUTOR::query_shm()
{
    Json::Value req;
    req["command"] = "query_shm";
    req["type"] = "Distributor";
    req["name"] = m_name;
    req["pid"] = static_cast<int>(m_pid);
    std::cout << "Recv Query : " << std::endl << req.toStyledString() << std::endl;
    Json::Value reply;
    if (!request(req, false, reply))
        return false;
    std::cout << "Recv Query : " << std::endl << reply.toStyledString() << std::endl;
    if (reply["command"].isString() && reply["command"].asString() != "query_shm")
        throw "Invalid Command";
    if (reply["status"].isString() && reply["status"].asString() != "success") {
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
    OXA_SHM_Stream_Distributor::set_shm_root_path(text_of(reply["root_path"]));
    for (unsigned i = 0; i < streams; ++i)
        m_page_size.push_back(page_size[i].isInt() ? page_size[i].asInt() : 0);
    return true;
}

int OXA_SHM_CLIENT_DISTRIBUTOR::register_stream(int channel, int stream, bool queue)
{
    Json::Value req;
    req["command"] = "register";
    req["type"] = "Distributor";
    req["name"] = m_name;
    req["channel"] = channel;
    req["stream"] = stream;
    req["pid"] = static_cast<int>(m_pid);
    Json::Value reply;
    if (!request(req, false, reply))
        return 1;
    if (is_text(reply["command"], "register") && is_text(reply["status"], "success") &&
        !m_distributors.count({channel, stream})) {
        std::string page = text_of(reply["shm_path"]);
        std::cout << "Create " << page << std::endl;
        std::string src = text_of(reply["sem_path_src"]);
        std::string dst = text_of(reply["sem_path_dst"]);
        std::string exist = text_of(reply["sem_path_exist"]);
        OXA_SHM_Stream_Distributor* d = queue ? new OXA_SHM_Stream_Queue_Distributor(page, src, dst, exist)
                                              : new OXA_SHM_Stream_Distributor(page, src, dst, exist);
        m_distributors[{channel, stream}] = d;
    }
    return 1;
}

int OXA_SHM_CLIENT_DISTRIBUTOR::reg_shm(int channel, int stream) { return register_stream(channel, stream, false); }

int OXA_SHM_CLIENT_DISTRIBUTOR::reg_shm(int channel) { return reg_shm(channel, 0); }

int OXA_SHM_CLIENT_DISTRIBUTOR::reg_shm()
{
    for (int c = 0; c < m_channel_num && !m_center_lost; ++c)
        for (int s = 0; s < m_stream_num && !m_center_lost; ++s)
            reg_shm(c, s);
    return 1;
}

// One registration try: a refused or unanswered one gives null instead of
// asking again without end.
OXA_SHM_Stream_Distributor* OXA_SHM_CLIENT_DISTRIBUTOR::get_distributor(int channel, int stream)
{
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
    Json::Value req;
    req["command"] = "deregister";
    req["type"] = "Distributor";
    req["name"] = m_name;
    req["channel"] = channel;
    req["stream"] = stream;
    req["pid"] = static_cast<int>(m_pid);
    Json::Value reply;
    if (!request(req, false, reply))
        return 1;
    if (is_text(reply["command"], "deregister") && is_text(reply["status"], "success")) {
        auto it = m_distributors.find({channel, stream});
        if (it != m_distributors.end()) {
            delete it->second;
            m_distributors.erase(it);
        }
    }
    return 1;
}

int OXA_SHM_CLIENT_DISTRIBUTOR::dereg_shm(int channel) { return dereg_shm(channel, 0); }

int OXA_SHM_CLIENT_DISTRIBUTOR::dereg_shm()
{
    // Stops once the center does not answer: a missing center must not hold
    // a destructor for every stream of the grid.
    for (int c = 0; c < m_channel_num && !m_center_lost; ++c)
        for (int s = 0; s < m_stream_num && !m_center_lost; ++s)
            dereg_shm(c, s);
    return 1;
}

int OXA_SHM_CLIENT_DISTRIBUTOR::get_shm_page_size(int index) const
{
    if (index < 0 || index >= m_stream_num || static_cast<size_t>(index) >= m_page_size.size())
        return 0;
    return m_page_size[static_cast<size_t>(index)];
}

OXA_SHM_CLEINT_SINGLE_DISTRIBUTOR::OXA_SHM_CLEINT_SINGLE_DISTRIBUTOR(const std::string& name, bool reg)
{
    m_name = name;
    if (query_shm() && reg)
        reg_shm(SHM_SINGLE_STREAM_CHANNEL, SHM_SINGLE_STREAM_STREAM);
}

OXA_SHM_CLEINT_SINGLE_DISTRIBUTOR::~OXA_SHM_CLEINT_SINGLE_DISTRIBUTOR()
{
    dereg_shm(SHM_SINGLE_STREAM_CHANNEL, SHM_SINGLE_STREAM_STREAM);
}

int OXA_SHM_CLEINT_SINGLE_DISTRIBUTOR::reg_shm(int channel, int stream)
{
    return register_stream(channel, stream, true);
}

OXA_SHM_Stream_Distributor* OXA_SHM_CLEINT_SINGLE_DISTRIBUTOR::get_distributor()
{
    return get_distributor(SHM_SINGLE_STREAM_CHANNEL, SHM_SINGLE_STREAM_STREAM);
}
