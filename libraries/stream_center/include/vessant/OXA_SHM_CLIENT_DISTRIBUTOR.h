// Writer clients of the stream center: they query and register their
// streams with the center and hand out the stream objects.
#pragma once

#include <map>
#include <string>
#include <utility>

#include "vessant/OXA_SHM_CLIENT_BASE.h"
#include "vessant/SHM_Stream_Distributor.h"

// Throws a const char* ("Invalid Command", "Invalid Status", "Invalid Page
// Size") when the center refuses the query, also from the constructors.
class OXA_SHM_CLIENT_DISTRIBUTOR : public OXA_SHM_CLIENT_BASE {
public:
    OXA_SHM_CLIENT_DISTRIBUTOR();
    OXA_SHM_CLIENT_DISTRIBUTOR(const std::string& name, bool reg);
    // Deregisters every channel and stream of the grid.
    ~OXA_SHM_CLIENT_DISTRIBUTOR();
    OXA_SHM_CLIENT_DISTRIBUTOR(const OXA_SHM_CLIENT_DISTRIBUTOR&) = delete;
    OXA_SHM_CLIENT_DISTRIBUTOR& operator=(const OXA_SHM_CLIENT_DISTRIBUTOR&) = delete;

    // Channel and stream counts, root path and page sizes of the name;
    // false when the center could not be reached.
    bool query_shm();
    int reg_shm(int channel, int stream);
    int reg_shm(int channel);
    int reg_shm();
    // The stream object, registered on demand (one try); null when the
    // center refuses or does not answer.
    OXA_SHM_Stream_Distributor* get_distributor(int channel, int stream);
    int dereg_shm(int channel, int stream);
    int dereg_shm(int channel);
    int dereg_shm();

    // Registers again the streams whose pages or semaphores a restarted
    // center made anew and hands the new names to their queue ends; the
    // watch thread calls it. The number of streams renewed.
    int renew_replaced_streams();

protected:
    // One register request; on success an object of the queue or the plain kind.
    int register_stream(int channel, int stream, bool queue);

    std::map<std::pair<int, int>, OXA_SHM_Stream_Distributor*> m_distributors;
};

// Registers the single stream (channel 100, stream 100) of its name, written
// by a queue distributor's own thread.
class OXA_SHM_CLEINT_SINGLE_DISTRIBUTOR : public OXA_SHM_CLIENT_DISTRIBUTOR {
public:
    OXA_SHM_CLEINT_SINGLE_DISTRIBUTOR(const std::string& name, bool reg);
    ~OXA_SHM_CLEINT_SINGLE_DISTRIBUTOR();

    int reg_shm(int channel, int stream);
    using OXA_SHM_CLIENT_DISTRIBUTOR::get_distributor;
    OXA_SHM_Stream_Distributor* get_distributor();
};
