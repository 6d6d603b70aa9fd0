// Stream keys: a name with a channel and a stream, and the pair form that
// also names the source a destination reads.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>

// Channel and stream of the single stream of a name.
constexpr int32_t SHM_SINGLE_STREAM_CHANNEL = 100;
constexpr int32_t SHM_SINGLE_STREAM_STREAM = 100;

class Shm_Stream_Transmission_Index {
public:
    Shm_Stream_Transmission_Index();
    Shm_Stream_Transmission_Index(const std::string& name, int channel, int stream);
    Shm_Stream_Transmission_Index(const Shm_Stream_Transmission_Index& other) = default;
    Shm_Stream_Transmission_Index& operator=(const Shm_Stream_Transmission_Index& other) = default;
    virtual void reset();
    virtual ~Shm_Stream_Transmission_Index() = default;

    // By name (byte-wise, a proper prefix first), then channel, then stream.
    bool operator<(const Shm_Stream_Transmission_Index& other) const;
    bool operator==(const Shm_Stream_Transmission_Index& other) const;

    std::string name;
    int32_t channel;
    int32_t stream;
};

std::ostream& operator<<(std::ostream& os, const Shm_Stream_Transmission_Index& key);

class Shm_Stream_Transmission_Pair_Index : public Shm_Stream_Transmission_Index {
public:
    Shm_Stream_Transmission_Pair_Index() = default;
    Shm_Stream_Transmission_Pair_Index(const std::string& name, int channel, int stream,
                                       const std::string& pair_name);
    Shm_Stream_Transmission_Pair_Index(const Shm_Stream_Transmission_Pair_Index& other) = default;
    Shm_Stream_Transmission_Pair_Index& operator=(const Shm_Stream_Transmission_Pair_Index& other) = default;
    void reset() override;

    std::string pair_name;
};

std::ostream& operator<<(std::ostream& os, const Shm_Stream_Transmission_Pair_Index& key);
