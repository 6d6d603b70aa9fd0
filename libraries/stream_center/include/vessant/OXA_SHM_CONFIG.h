// The stream center's configuration: folders, page sizes and the names of
// the sources (distributors) and destinations (receivers).
#pragma once

#include <cstdint>
#include <vector>

struct _SHM_STREAM_CONFIG_ {
    int32_t index;
    int32_t page_size; // payload bytes a page of this stream holds
};

struct _SHM_DIST_RECV_CONFIG_ {
    char name[32];
    int32_t channel;            // channels the client serves
    std::vector<int32_t> stream; // positions in the Stream entries
};

class OXA_SHM_CONFIG {
public:
    OXA_SHM_CONFIG();
    ~OXA_SHM_CONFIG();
    OXA_SHM_CONFIG(const OXA_SHM_CONFIG&) = delete;
    OXA_SHM_CONFIG& operator=(const OXA_SHM_CONFIG&) = delete;

    void load_default();
    void clear_config();
    void print_config() const;

    char ROOT_PATH[32];
    char SHM_PATH[32];
    char SEM_PATH[32];
    int32_t stream_num;
    int32_t distributor_num;
    int32_t receiver_num;
    bool kick_idle;
    std::vector<_SHM_STREAM_CONFIG_*> stream;
    std::vector<_SHM_DIST_RECV_CONFIG_*> distributor;
    std::vector<_SHM_DIST_RECV_CONFIG_*> receiver;
};
