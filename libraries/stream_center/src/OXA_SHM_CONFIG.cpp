#include "vessant/OXA_SHM_CONFIG.h"

#include <cstdio>
#include <cstring>

namespace {

_SHM_DIST_RECV_CONFIG_* make_entry(const char* name, int channel)
{
    auto* entry = new _SHM_DIST_RECV_CONFIG_;
    std::snprintf(entry->name, sizeof(entry->name), "%s", name);
    entry->channel = channel;
    return entry;
}

void print_entries(const char* kind, const std::vector<_SHM_DIST_RECV_CONFIG_*>& entries)
{
    for (const _SHM_DIST_RECV_CONFIG_* e : entries) {
        std::printf("%s Name %s, Channel %d\n", kind, e->name, e->channel);
        std::printf("Supprt Stream : ");
        for (int32_t s : e->stream)
            std::printf("%d ", s);
        std::printf("\n\n");
    }
}

} // namespace

OXA_SHM_CONFIG::OXA_SHM_CONFIG()
{
    ROOT_PATH[0] = SHM_PATH[0] = SEM_PATH[0] = '\0';
    stream_num = distributor_num = receiver_num = 0;
    kick_idle = false;
}

OXA_SHM_CONFIG::~OXA_SHM_CONFIG() { clear_config(); }

void OXA_SHM_CONFIG::clear_config()
{
    ROOT_PATH[0] = SHM_PATH[0] = SEM_PATH[0] = '\0';
    stream_num = distributor_num = receiver_num = 0;
    kick_idle = false;
    for (auto* s : stream)
        delete s;
    for (auto* d : distributor)
        delete d;
    for (auto* r : receiver)
        delete r;
    stream.clear();
    distributor.clear();
    receiver.clear();
}

void OXA_SHM_CONFIG::load_default()
{
    clear_config();
    std::snprintf(ROOT_PATH, sizeof(ROOT_PATH), "%s", "/dev/shm");
    std::snprintf(SHM_PATH, sizeof(SHM_PATH), "%s", "shm");
    std::snprintf(SEM_PATH, sizeof(SEM_PATH), "%s", "sem");
    stream.push_back(new _SHM_STREAM_CONFIG_{0, 0x100000});
    stream.push_back(new _SHM_STREAM_CONFIG_{1, 0x100000});
    distributor.push_back(make_entry("CAM_LOOP", 9));
    distributor.push_back(make_entry("CAM_REC", 4));
    distributor.push_back(make_entry("PLAYBACK", 4));
    receiver.push_back(make_entry("PLAYER", 9));
    receiver.push_back(make_entry("RECODER", 4));
    receiver.push_back(make_entry("REMOTE_LOOP", 9));
    receiver.push_back(make_entry("REMOTE_PLAYBACK", 4));
    stream_num = static_cast<int32_t>(stream.size());
    distributor_num = static_cast<int32_t>(distributor.size());
    receiver_num = static_cast<int32_t>(receiver.size());
}

void OXA_SHM_CONFIG::print_config() const
{
    std::printf("Root Path %s\n", ROOT_PATH);
    std::printf("Shm Path %s\n", SHM_PATH);
    std::printf("Sem Path %s\n", SEM_PATH);
    std::printf("Stream Num %d\n", stream_num);
    std::printf("Distributor Num %d\n", distributor_num);
    std::printf("Receiver Num %d\n", receiver_num);
    for (const _SHM_STREAM_CONFIG_* s : stream)
        std::printf("Stream Index %d, Page Size %d\n", s->index, s->page_size);
    std::printf("\n");
    print_entries("Distributor", distributor);
    print_entries("Receiver", receiver);
}
