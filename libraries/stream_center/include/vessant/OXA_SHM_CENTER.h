// The stream center's request broker: JSON requests from distributor and
// receiver clients over two SysV queues, answered from the configuration
// and carried out on the transmission manager's tables.
#pragma once

#include <json/json.h>

#include <atomic>
#include <mutex>
#include <string>

#include "vessant/OXA_MSG_Q.h"
#include "vessant/OXA_SHM_CONFIG.h"
#include "vessant/SHM_Stream_Transmission_Manager.h"

class OXA_SHM_CENTER {
public:
    // A null config is replaced by a new one with the built-in defaults
    // (stored back into the caller's pointer). Empties both queues, marking
    // the request queue as read by this process (OXA_MSG_Q::mark_reader).
    // Returns once the request thread runs.
    explicit OXA_SHM_CENTER(OXA_SHM_CONFIG*& config);
    // The broker lives until its process ends: nothing is stopped or freed.
    ~OXA_SHM_CENTER();
    OXA_SHM_CENTER(const OXA_SHM_CENTER&) = delete;
    OXA_SHM_CENTER& operator=(const OXA_SHM_CENTER&) = delete;

    void enable_kick_idle_client(bool enable);
    bool is_kick_idle_client() const { return m_kick_idle; }
    // Drops idle destinations while the kick-idle flag is set; any thread.
    void kick_idle_client();

    int create_recv_msgq();
    // Reads the oldest request (waits). A message longer than size bytes is
    // taken cut short; the result is then size.
    int recv_q(void* buf, int size);
    int send_q(void* msg, int size);

    int shm_center_reply_msg(void* text, int length, int pid);
    int shm_center_reply_msg(const std::string& text, int pid);
    // Written with one tab of indentation; a reply that would not fit a
    // client's area is cut down (see the source).
    int shm_center_reply_msg(const Json::Value& reply, int pid);
    int shm_center_reply_msg(const std::string& command, const std::string& status, int pid);

    bool verify_register_msg(const std::string& request);
    bool verify_pair_msg(const std::string& request);
    bool verify_query_msg(const std::string& request);

    void shm_center_register(const std::string& request);
    void shm_center_deregister(const std::string& request);
    void shm_center_pair(const std::string& request);
    void shm_center_query_shm(const std::string& request);
    void shm_center_query_status(const std::string& request);

    OXA_SHM_CONFIG* get_config() const { return m_config; }
    SHM_Stream_Transmission_Manager* get_manager() const { return m_manager; }
    // The manager's frame counts, under the table lock.
    void print_frame_counts(std::ostream& os);
    OXA_MSG_Q* get_request_q() const { return m_request_q; }
    OXA_MSG_Q* get_reply_q() const { return m_reply_q; }

    // How long a reply send may wait while the reply queue is full.
    static void set_send_timeout(int ms);

    // The success reply of command ("register", "pair_src") naming the
    // stream's page and semaphores.
    static Json::Value names_reply(const char* command, const IPC_SHM_CTRL_INFO& info);

private:
    OXA_SHM_CONFIG* m_config;
    SHM_Stream_Transmission_Manager* m_manager;
    std::atomic<bool> m_kick_idle{false};
    OXA_MSG_Q* m_request_q;
    OXA_MSG_Q* m_reply_q;
    // Guards the manager's tables against the host's kick_idle_client.
    std::mutex m_table_lock;
};

class SHM_CENTER_ACTION {
public:
    explicit SHM_CENTER_ACTION(OXA_SHM_CENTER* center) : m_center(center) {}
    virtual ~SHM_CENTER_ACTION() = default;
    virtual int execute(const std::string& request) = 0;

protected:
    OXA_SHM_CENTER* m_center;
};

class SHM_CENTER_CLIENT_REGISTER : public SHM_CENTER_ACTION {
public:
    using SHM_CENTER_ACTION::SHM_CENTER_ACTION;
    int execute(const std::string& request) override;
};

class SHM_CENTER_CLIENT_DEREGISTER : public SHM_CENTER_ACTION {
public:
    using SHM_CENTER_ACTION::SHM_CENTER_ACTION;
    int execute(const std::string& request) override;
};

class SHM_CENTER_CLIENT_PAIR : public SHM_CENTER_ACTION {
public:
    using SHM_CENTER_ACTION::SHM_CENTER_ACTION;
    int execute(const std::string& request) override;
};

class SHM_CENTER_QUERY_SHM : public SHM_CENTER_ACTION {
public:
    using SHM_CENTER_ACTION::SHM_CENTER_ACTION;
    int execute(const std::string& request) override;
};

class SHM_CENTER_KICK_IDLE : public SHM_CENTER_ACTION {
public:
    using SHM_CENTER_ACTION::SHM_CENTER_ACTION;
    int execute(const std::string& request) override;
};

class SHM_CENTER_QUERY_STATUS : public SHM_CENTER_ACTION {
public:
    using SHM_CENTER_ACTION::SHM_CENTER_ACTION;
    int execute(const std::string& request) override;
};

// A new action for the request's command word, or null (unknown word, no
// command, text that does not parse). The caller runs and deletes it.
SHM_CENTER_ACTION* Factory_Shm_Center_Action(const std::string& request, OXA_SHM_CENTER* center);

// Body of the request thread; the argument is the broker.
void* fun_shm_center_msgq_recv(void* center);

// The library's self-test: prints the built-in default configuration.
int shm_center_self_test();
