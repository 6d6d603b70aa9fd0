// The center's table of everything it has built: the reader end and relay of
// every source, the writer end of every destination, and which source each
// destination follows.
#pragma once

#include <map>
#include <ostream>

#include "vessant/OXA_SHM_CONFIG.h"
#include "vessant/SHM_Stream_Distributor.h"
#include "vessant/SHM_Stream_Queue_Transmission.h"
#include "vessant/SHM_Stream_Receiver.h"
#include "vessant/SHM_Stream_Transmission.h"
#include "vessant/Shm_Stream_Transmission_Index.h"

// Not locked: the owner serialises every change of the tables.
class SHM_Stream_Transmission_Manager {
public:
    // Folders, pages, source ends with their relays (started) and destination ends.
    explicit SHM_Stream_Transmission_Manager(const OXA_SHM_CONFIG* config);
    // Releases the direct ends and relays; queue ends and relays stay.
    ~SHM_Stream_Transmission_Manager();
    SHM_Stream_Transmission_Manager(const SHM_Stream_Transmission_Manager&) = delete;
    SHM_Stream_Transmission_Manager& operator=(const SHM_Stream_Transmission_Manager&) = delete;

    void create_shm_folder(const OXA_SHM_CONFIG* config);
    void create_sem_folder(const OXA_SHM_CONFIG* config);
    // Page of page_size + 128 bytes, left in place.
    void create_shm(const Shm_Stream_Transmission_Index& key, int page_size);

    void create_queue_receiver(Shm_Stream_Transmission_Index& key);
    void create_queue_distributor(const Shm_Stream_Transmission_Index& key);
    void create_receiver(Shm_Stream_Transmission_Index& key);
    void create_distributor(const Shm_Stream_Transmission_Index& key);
    void create_queue_transmission(OXA_SHM_Stream_Queue_Receiver* source);
    void create_transmission(OXA_SHM_Stream_Transmission_Receiver* source);
    void create_stream_transmission();
    void create_src_stream_transmission(const OXA_SHM_CONFIG* config);
    void create_dst_stream_transmission(const OXA_SHM_CONFIG* config);

    void start_stream_transmission(SHM_Stream_Queue_Transmission* relay, void* (*fn)(void*));
    void start_stream_transmission(SHM_Stream_Transmission* relay, void* (*fn)(void*));
    void start_all_queue_stream_transmission(void* (*fn)(void*));
    // Keeps each queue relay's road (source reader, relay, destination
    // writers) on one CPU of those the center was built on, the roads
    // taking them in turn, in the order of their source names.
    void keep_roads_on_cpus();
    void start_all_stream_transmission(void* (*fn)(void*));

    // Lookups: each adds an entry without object when the key is missing.
    OXA_SHM_Stream_Queue_Receiver*& get_queue_receiver(Shm_Stream_Transmission_Index& key);
    OXA_SHM_Stream_Queue_Distributor*& get_queue_distributor(Shm_Stream_Transmission_Index& key);
    SHM_Stream_Queue_Transmission*& get_queue_transmission(Shm_Stream_Transmission_Index& key);
    OXA_SHM_Stream_Transmission_Receiver*& get_receiver(Shm_Stream_Transmission_Index& key);
    OXA_SHM_Stream_Transmission_Distributor*& get_distributor(Shm_Stream_Transmission_Index& key);
    SHM_Stream_Transmission*& get_transmission(Shm_Stream_Transmission_Index& key);
    // Pair forms: receivers and relays by (pair name, channel, stream),
    // distributors by (name, channel, stream).
    OXA_SHM_Stream_Queue_Receiver*& get_queue_receiver(Shm_Stream_Transmission_Pair_Index& key);
    OXA_SHM_Stream_Queue_Distributor*& get_queue_distributor(Shm_Stream_Transmission_Pair_Index& key);
    SHM_Stream_Queue_Transmission*& get_queue_transmission(Shm_Stream_Transmission_Pair_Index& key);
    OXA_SHM_Stream_Transmission_Receiver*& get_receiver(Shm_Stream_Transmission_Pair_Index& key);
    OXA_SHM_Stream_Transmission_Distributor*& get_distributor(Shm_Stream_Transmission_Pair_Index& key);
    SHM_Stream_Transmission*& get_transmission(Shm_Stream_Transmission_Pair_Index& key);

    // Attaches the destination key.name to the source key.pair_name.
    void add_distributor(Shm_Stream_Transmission_Pair_Index& key);
    // Detaches the destination and resets it.
    void remove_distributor(Shm_Stream_Transmission_Index& key);
    // Drops direct destinations with more than 9 timed-out waits in a row.
    void kick_idle_distributor(bool enable);

    void delete_transmission(OXA_SHM_Stream_Transmission_Receiver* source);
    void delete_queue_transmission(OXA_SHM_Stream_Queue_Receiver* source);
    void delete_src_stream_transmission();
    void delete_dst_stream_transmission();
    void delete_stream_transmission();

    // Read-only views for status and tests.
    const std::map<OXA_SHM_Stream_Queue_Distributor*, OXA_SHM_Stream_Queue_Receiver*>& queue_pairing() const
    {
        return m_queue_pair;
    }
    const std::map<OXA_SHM_Stream_Transmission_Distributor*, OXA_SHM_Stream_Transmission_Receiver*>&
    direct_pairing() const
    {
        return m_pair;
    }

    // One line per queue end with its frame counts: "read <page> frames N
    // torn T refused R queued Q lost L" for source readers (lost: taken by
    // the relay while no destination was attached), "wrote <page> frames N dropped D
    // queued Q late_reads L overwrites O" for destination writers.
    void print_frame_counts(std::ostream& os) const;

    friend std::ostream& operator<<(std::ostream& os, const SHM_Stream_Transmission_Manager& m);

private:
    std::map<Shm_Stream_Transmission_Index, OXA_SHM_Stream_Transmission_Receiver*> m_receivers;
    std::map<Shm_Stream_Transmission_Index, OXA_SHM_Stream_Transmission_Distributor*> m_distributors;
    std::map<OXA_SHM_Stream_Transmission_Receiver*, SHM_Stream_Transmission*> m_transmissions;
    std::map<OXA_SHM_Stream_Transmission_Distributor*, OXA_SHM_Stream_Transmission_Receiver*> m_pair;
    std::map<Shm_Stream_Transmission_Index, OXA_SHM_Stream_Queue_Receiver*> m_queue_receivers;
    std::map<Shm_Stream_Transmission_Index, OXA_SHM_Stream_Queue_Distributor*> m_queue_distributors;
    std::map<OXA_SHM_Stream_Queue_Receiver*, SHM_Stream_Queue_Transmission*> m_queue_transmissions;
    std::map<OXA_SHM_Stream_Queue_Distributor*, OXA_SHM_Stream_Queue_Receiver*> m_queue_pair;
    // The CPUs of the thread that built the manager.
    cpu_set_t m_cpus{};
};

std::ostream& operator<<(std::ostream& os, const SHM_Stream_Transmission_Manager& m);
