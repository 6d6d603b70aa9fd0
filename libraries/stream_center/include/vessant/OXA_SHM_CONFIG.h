// The stream center's configuration: folders, page sizes and the names of
// the sources (distributors) and destinations (receivers), from built-in
// defaults or from a JSON file.
#pragma once

#include <json/json.h>

#include <cstdint>
#include <string>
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

// Longest text the fixed fields hold (path and name fields are 32 bytes).
constexpr size_t SHM_CONFIG_TEXT_MAX = 31;

class OXA_SHM_CONFIG {
public:
    OXA_SHM_CONFIG();
    ~OXA_SHM_CONFIG();
    OXA_SHM_CONFIG(const OXA_SHM_CONFIG&) = delete;
    OXA_SHM_CONFIG& operator=(const OXA_SHM_CONFIG&) = delete;

    void load_default();
    void clear_config();
    void print_config() const;

    // Reads and checks a JSON file: 1 when it was taken, 0 otherwise (the
    // configuration is then empty). Give it a fresh configuration: entries
    // are appended.
    int parse_config(const char* path);
    // Parses text (comments allowed) into the object's JSON value.
    bool parse_config_with_json(const std::string& text);
    // Reads the parsed value section by section; stops at the first failure.
    int verify_config();
    bool parse_system_config();
    bool parse_stream_config();
    bool parse_dist_config();
    bool parse_recv_config();
    bool parse_dist_recv_config(const char* section, std::vector<_SHM_DIST_RECV_CONFIG_*>& entries,
                                int& count);

    Json::Reader reader;
    Json::Value value;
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
