// The direct relay: destinations read the source's page themselves; the relay
// only moves the handshake flags between the source and each destination.
#pragma once

#include <pthread.h>

#include <atomic>
#include <list>
#include <mutex>
#include <ostream>

#include "vessant/SHM_Stream_Distributor.h"
#include "vessant/SHM_Stream_Receiver.h"

class SHM_Stream_Transmission {
public:
    SHM_Stream_Transmission();
    explicit SHM_Stream_Transmission(OXA_SHM_Stream_Transmission_Receiver* source);
    // Stops the relay's thread; the source and the destinations are not touched.
    virtual ~SHM_Stream_Transmission();
    SHM_Stream_Transmission(const SHM_Stream_Transmission&) = delete;
    SHM_Stream_Transmission& operator=(const SHM_Stream_Transmission&) = delete;

    // A destination equal to a listed one (same semaphore names) resets the
    // listed one and is not added; otherwise d is reset and appended.
    void insert_distributor(OXA_SHM_Stream_Transmission_Distributor* d);
    void delete_distributor(OXA_SHM_Stream_Transmission_Distributor* d);
    OXA_SHM_Stream_Transmission_Distributor* duplicate_distributor(OXA_SHM_Stream_Transmission_Distributor* d);
    int get_distributor_num();
    void start_transmission();
    void get_start_transmission_distributor_list(std::list<OXA_SHM_Stream_Transmission_Distributor*>& out);
    bool transmission_frame();
    bool distribute_frame();
    bool distribute_frame(std::list<OXA_SHM_Stream_Transmission_Distributor*>& list);
    bool check_receiver_exist();
    int run(void* (*fn)(void*));

    OXA_SHM_Stream_Transmission_Receiver* get_source() const { return m_source; }
    bool is_stop() const { return m_stop; }
    void thread_exit() { m_running = false; }

    friend std::ostream& operator<<(std::ostream& os, SHM_Stream_Transmission& t);

private:
    void collect_started(std::list<OXA_SHM_Stream_Transmission_Distributor*>& out);

    OXA_SHM_Stream_Transmission_Receiver* m_source;
    std::mutex m_mutex;
    std::list<OXA_SHM_Stream_Transmission_Distributor*> m_distributors;
    pthread_t m_thread{};
    bool m_thread_started = false;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_running{false};
};

std::ostream& operator<<(std::ostream& os, SHM_Stream_Transmission& t);
