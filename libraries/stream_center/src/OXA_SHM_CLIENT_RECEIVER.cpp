#include "vessant/OXA_SHM_CLIENT_RECEIVER.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>

namespace {

bool is_text(const Json::Value& v, const char* text) { return v.isString() && v.asString() == text; }

std::string text_of(const Json::Value& v) { return v.isString() ? v.asString() : std::string(); }

} // namespace

OXA_SHM_CLIENT_RECEIVER::OXA_SHM_CLIENT_RECEIVER() = default;

OXA_SHM_CLIENT_RECEIVER::OXA_SHM_CLIENT_RECEIVER(const std::string& name) : m_name(name) { query_shm(); }

OXA_SHM_CLIENT_RECEIVER::OXA_SHM_CLIENT_RECEIVER(const std::string& name, const std::string& pair_name)
    : m_name(name), m_pair_name(pair_name)
{
    if (query_shm())
        reg_shm();
}

OXA_SHM_CLIENT_RECEIVER::~OXA_SHM_CLIENT_RECEIVER()
{
    std::printf("In OXA_SHM_CLIENT_RECEIVER Destructor %p (%d, %d) dereg_shm Start\n", static_cast<void*>(this),
                m_channel_num, m_stream_num);
    dereg_shm();
    std::printf("In OXA_SHM_CLIENT_RECEIVER %p (%d, %d) dereg_shm End\n", static_cast<void*>(this), m_channel_num,
                m_stream_num);
    for (auto& entry : m_receivers)
        delete entry.second;
    m_receivers.clear();
    m_page_size.clear();
}

bool OXA_SHM_CLIENT_RECEIVER::query_shm()
{
    Json::Value req;
    req["command"] = "query_shm";
    req["type"] = "Receiver";
    req["name"] = m_name;
    req["pid"] = static_cast<int>(m_pid);
    Json::Value reply;
    if (!request(req, false, reply))
        return false;
    if (reply["command"].isString() && reply["command"].asString() != "query_shm")
        throw "Invalid Command";
    if (reply["status"].isString() && reply["status"].asString() != "success")
        throw "Invalid Status";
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
    OXA_SHM_Stream_Receiver::set_shm_root_path(text_of(reply["root_path"]));
    for (unsigned i = 0; i < streams; ++i)
        m_page_size.push_back(page_size[i].isInt() ? page_size[i].asInt() : 0);
    return true;
}

bool OXA_SHM_CLIENT_RECEIVER::register_stream(int channel, int stream, const std::string& pair_name, bool queue)
{
    Json::Value req;
    req["command"] = "register";
    req["type"] = "Receiver";
    req["name"] = m_name;
    req["pair_name"] = pair_name;
    req["channel"] = channel;
    req["stream"] = stream;
    req["pid"] = static_cast<int>(m_pid);
    Json::Value reply;
    if (!request(req, false, reply))
        return false;
    if (!is_text(reply["command"], "register") || !is_text(reply["status"], "success"))
        return false;
    if (!m_receivers.count({channel, stream})) {
        std::string page = text_of(reply["shm_path"]);
        std::string src = text_of(reply["sem_path_src"]);
        std::string dst = text_of(reply["sem_path_dst"]);
        std::string exist = text_of(reply["sem_path_exist"]);
        OXA_SHM_Stream_Receiver* r = queue ? new OXA_SHM_Stream_Queue_Receiver(page, src, dst, exist)
                                           : new OXA_SHM_Stream_Receiver(page, src, dst, exist);
        if (!m_receivers.emplace(std::make_pair(channel, stream), r).second) {
            std::cout << "Insert Channel " << channel << ", Stream " << stream << " Fail" << std::endl;
            std::printf("Fail Reason : %s\n", std::strerror(errno));
            delete r;
        }
    }
    return true;
}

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
    for (int c = 0; c < m_channel_num && !m_center_lost; ++c)
        for (int s = 0; s < m_stream_num && !m_center_lost; ++s)
            reg_shm(c, s, pair_name);
    return 0;
}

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
    for (int c = 0; c < m_channel_num && !m_center_lost; ++c)
        for (int s = 0; s < m_stream_num && !m_center_lost; ++s)
            reg_shm(c, s);
    return 1;
}

// One registration try: a refused or unanswered one gives null instead of
// asking again without end.
OXA_SHM_Stream_Receiver* OXA_SHM_CLIENT_RECEIVER::get_receiver(int channel, int stream)
{
    auto it = m_receivers.find({channel, stream});
    if (it != m_receivers.end())
        return it->second;
    std::printf("Can't Find..., Register it\n");
    OXA_SHM_CLIENT_RECEIVER::reg_shm(channel, stream);
    it = m_receivers.find({channel, stream});
    if (it != m_receivers.end())
        return it->second;
    std::fprintf(stderr, "Receiver %s (%d, %d) not registered\n", m_name.c_str(), channel, stream);
    return nullptr;
}

bool OXA_SHM_CLIENT_RECEIVER::is_register(int channel, int stream) { return get_receiver(channel, stream) != nullptr; }

int OXA_SHM_CLIENT_RECEIVER::dereg_shm(int channel, int stream)
{
    Json::Value req;
    req["command"] = "deregister";
    req["type"] = "Receiver";
    req["name"] = m_name;
    req["channel"] = channel;
    req["stream"] = stream;
    req["pid"] = static_cast<int>(m_pid);
    Json::Value reply;
    if (!request(req, false, reply))
        return 1;
    if (is_text(reply["command"], "deregister") && is_text(reply["status"], "success")) {
        auto it = m_receivers.find({channel, stream});
        if (it != m_receivers.end()) {
            delete it->second;
            m_receivers.erase(it);
        }
    }
    return 1;
}

int OXA_SHM_CLIENT_RECEIVER::dereg_shm(int channel) { return dereg_shm(channel, 0); }

int OXA_SHM_CLIENT_RECEIVER::dereg_shm()
{
    std::printf("Before dereg_shm size %d\n", static_cast<int>(m_receivers.size()));
    for (int c = 0; c < m_channel_num && !m_center_lost; ++c) {
        for (int s = 0; s < m_stream_num && !m_center_lost; ++s) {
            if (m_receivers.count({c, s})) {
                std::printf("dereg_shm (%d, %d)\n", c, s);
                dereg_shm(c, s);
            }
        }
    }
    std::printf("After dereg_shm size %d\n", static_cast<int>(m_receivers.size()));
    return 1;
}

bool OXA_SHM_CLIENT_RECEIVER::request_pair(int channel, int stream, const std::string& pair_name,
                                           std::string& shm_path)
{
    Json::Value req;
    req["command"] = "pair_src";
    req["type"] = "Receiver";
    req["name"] = m_name;
    req["pair_name"] = pair_name;
    req["channel"] = channel;
    req["stream"] = stream;
    req["pid"] = static_cast<int>(m_pid);
    Json::Value reply;
    if (!request(req, true, reply))
        return false;
    if (!is_text(reply["command"], "pair_src") || !is_text(reply["status"], "success")) {
        std::printf("Invalid Pair");
        std::fflush(stdout);
        throw "Invalid Pair";
    }
    shm_path = text_of(reply["shm_path"]);
    std::printf("Switch Shm to %s\n", shm_path.c_str());
    m_pair_name = pair_name;
    return true;
}

void OXA_SHM_CLIENT_RECEIVER::pair_src(const std::string& pair_name)
{
    if (m_channel_num < 1)
        return;
    for (int c = 0; c < m_channel_num; ++c) {
        for (int s = 0; s < m_stream_num; ++s) {
            std::string shm_path;
            if (!request_pair(c, s, pair_name, shm_path))
                continue;
            if (OXA_SHM_Stream_Receiver* r = get_receiver(c, s))
                r->change_shm(shm_path.c_str());
        }
    }
}

int OXA_SHM_CLIENT_RECEIVER::get_shm_page_size(int index) const
{
    if (index < 0 || index >= m_stream_num || static_cast<size_t>(index) >= m_page_size.size())
        return 0;
    return m_page_size[static_cast<size_t>(index)];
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
    if (m_receivers.count({SHM_SINGLE_STREAM_CHANNEL, SHM_SINGLE_STREAM_STREAM}))
        dereg_shm(SHM_SINGLE_STREAM_CHANNEL, SHM_SINGLE_STREAM_STREAM);
}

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
    get_receiver();
}
