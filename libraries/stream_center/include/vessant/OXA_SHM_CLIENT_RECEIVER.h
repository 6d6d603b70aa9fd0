// Reader clients of the stream center: they register their streams paired
// with a distributor name and hand out the stream objects.
#pragma once

#include <map>
#include <string>
#include <utility>

#include "vessant/OXA_SHM_CLIENT_BASE.h"
#include "vessant/SHM_Stream_Receiver.h"

// Throws a const char* ("Invalid Command", "Invalid Status", "Invalid Page
// Size", "Invalid Pair") when the center refuses a query or a pairing.
class OXA_SHM_CLIENT_RECEIVER : public OXA_SHM_CLIENT_BASE {
public:
    OXA_SHM_CLIENT_RECEIVER();
    explicit OXA_SHM_CLIENT_RECEIVER(const std::string& name);
    OXA_SHM_CLIENT_RECEIVER(const std::string& name, const std::string& pair_name);
    virtual ~OXA_SHM_CLIENT_RECEIVER();
    OXA_SHM_CLIENT_RECEIVER(const OXA_SHM_CLIENT_RECEIVER&) = delete;
    OXA_SHM_CLIENT_RECEIVER& operator=(const OXA_SHM_CLIENT_RECEIVER&) = delete;

    bool query_shm();
    int reg_shm(int channel, int stream, const std::string& pair_name);
    int reg_shm(int channel, const std::string& pair_name);
    int reg_shm(const std::string& pair_name);
    // With the stored pair name; 0 and no request while it is empty.
    int reg_shm(int channel, int stream);
    int reg_shm(int channel);
    int reg_shm();
    // The stream object, registered on demand (one try); null when that fails.
    OXA_SHM_Stream_Receiver* get_receiver(int channel, int stream);
    bool is_register(int channel, int stream);
    int dereg_shm(int channel, int stream);
    int dereg_shm(int channel);
    int dereg_shm();
    // Switches every stream of the grid to the source pair_name.
    void pair_src(const std::string& pair_name);

    const std::string& get_pair_name() const { return m_pair_name; }

    // Registers again, with the pair name, the streams whose pages or
    // semaphores a restarted center made anew and hands the new names to
    // their queue ends; the watch thread calls it. The number renewed.
    int renew_replaced_streams();

protected:
    // One register request; on success an object of the queue or the plain kind.
    bool register_stream(int channel, int stream, const std::string& pair_name, bool queue);
    // One pair_src request; the reply's page name, or throws "Invalid Pair".
    bool request_pair(int channel, int stream, const std::string& pair_name, std::string& shm_path);

    std::string m_pair_name;
    std::map<std::pair<int, int>, OXA_SHM_Stream_Receiver*> m_receivers;
};

// Reads the single stream (channel 100, stream 100) of its name through a
// queue receiver.
class OXA_SHM_SINGLE_CLIENT_RECEIVER : public OXA_SHM_CLIENT_RECEIVER {
public:
    explicit OXA_SHM_SINGLE_CLIENT_RECEIVER(const std::string& name);
    OXA_SHM_SINGLE_CLIENT_RECEIVER(const std::string& name, const std::string& pair_name);
    ~OXA_SHM_SINGLE_CLIENT_RECEIVER() override;

    // With the stored pair name, also an empty one (the center refuses it).
    int reg_shm(int channel, int stream);
    using OXA_SHM_CLIENT_RECEIVER::get_receiver;
    using OXA_SHM_CLIENT_RECEIVER::is_register;
    OXA_SHM_Stream_Receiver* get_receiver();
    bool is_register();
    void pair_src(const std::string& pair_name);
};
