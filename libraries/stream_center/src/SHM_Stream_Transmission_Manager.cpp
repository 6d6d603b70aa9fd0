/*
 * Builds the shared memory side of a stream relay from a configuration and keeps the tables that
 * tie sources, relays and destinations together. The constructor makes folders, pages, sources and
 * their running relays, then the destinations; add_distributor() and remove_distributor() later
 * attach and detach destinations by name. There are two families of tables: the single stream key
 * uses the queue family, and other keys use the plain one that passes semaphore signals. Relays
 * are found by their source pointer, and the pair tables record which source each destination
 * follows. The tables have no lock here, so calls that change them must not overlap.
 */
#include "vessant/SHM_Stream_Transmission_Manager.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>

#include <cstdio>
#include <iostream>

#include "shm_page.h"
#include "vessant/IPC_SHMEMORY.h"
#include "vessant/IPC_SHM_CTRL_INFO.h"

namespace {

bool is_single(const Shm_Stream_Transmission_Index& key)
{
    // Chooses the family: only a key with both of these values goes to the queue tables.
    return key.channel == SHM_SINGLE_STREAM_CHANNEL && key.stream == SHM_SINGLE_STREAM_STREAM;
}

void print_insert_fail(const char* what, const Shm_Stream_Transmission_Index& key)
{
    std::cout << what << key.name << ", " << key.channel << ", " << key.stream << " Fail" << std::endl;
}

void make_folder(const std::string& path, bool announce)
{
    // The result is not looked at, so a folder that already exists is fine, and the message is
    // printed in that case too. Mode 0700 keeps the folder to its owner.
    mkdir(path.c_str(), 0700);
    if (announce)
        std::printf("Mkdir %s\n", path.c_str());
}

Shm_Stream_Transmission_Index source_key(const Shm_Stream_Transmission_Pair_Index& key)
{
    // A pair key holds two names: its own is the destination's and pair_name is the source's. With
    // name b and pair_name a, the source is looked up under a and the destination under b, both
    // with the same channel and stream.
    return Shm_Stream_Transmission_Index(key.pair_name, key.channel, key.stream);
}

} // namespace

SHM_Stream_Transmission_Manager::SHM_Stream_Transmission_Manager(const OXA_SHM_CONFIG* config)
{
    // The order below matters. The CPU set is read before any thread is pinned, folders are made
    // before the pages inside them, and the root paths are set before control infos are built from
    // them. Relays need their sources, and pinning needs the relays. The config must not be null.
    m_cpus = shm_process_cpus();
    create_shm_folder(config);
    create_sem_folder(config);
    IPC_SHM_CTRL_INFO::set_shm_root_path(config->SHM_PATH);
    IPC_SHM_CTRL_INFO::set_sem_root_path(config->SEM_PATH);
    create_src_stream_transmission(config);
    create_stream_transmission();
    start_all_queue_stream_transmission(func_queue_transmission_stream);
    keep_roads_on_cpus();
    create_dst_stream_transmission(config);
}

void SHM_Stream_Transmission_Manager::keep_roads_on_cpus()
{
    // Each source with a relay gets a CPU derived from its page path. No destination is attached
    // yet at construction; insert_distributor() puts each one on the same CPU when it joins.
    for (auto& entry : m_queue_receivers) {
        auto relay = m_queue_transmissions.find(entry.second);
        if (entry.second && relay != m_queue_transmissions.end() && relay->second)
            relay->second->keep_road_on_cpu(shm_page_cpu(m_cpus, IPC_SHM_SRC_CTRL_INFO(entry.first).shm_path),
                                            m_cpus);
    }
}

SHM_Stream_Transmission_Manager::~SHM_Stream_Transmission_Manager()
{
    delete_dst_stream_transmission();
    delete_stream_transmission();
    delete_src_stream_transmission();
    m_receivers.clear();
    m_distributors.clear();
    m_transmissions.clear();
    m_pair.clear();
    m_queue_receivers.clear();
    m_queue_distributors.clear();
    m_queue_transmissions.clear();
    m_queue_pair.clear();
}

void SHM_Stream_Transmission_Manager::create_shm_folder(const OXA_SHM_CONFIG* config)
{
    // The root comes first, because mkdir does not create missing parents.
    make_folder(config->ROOT_PATH, false);
    make_folder(std::string(config->ROOT_PATH) + "/" + config->SHM_PATH, true);
}

void SHM_Stream_Transmission_Manager::create_sem_folder(const OXA_SHM_CONFIG* config)
{
    // The root is made here as well, so this does not depend on create_shm_folder() having run
    // before.
    make_folder(config->ROOT_PATH, false);
    make_folder(std::string(config->ROOT_PATH) + "/" + config->SEM_PATH, true);
}

void SHM_Stream_Transmission_Manager::create_shm(const Shm_Stream_Transmission_Index& key, int page_size)
{
    IPC_SHM_CTRL_INFO info("SRC", key.name, key);
    std::cout << "Create SHM at " << info.shm_path << std::endl;
    // page_size counts the payload alone and the header is added to it, so a page_size of 1000
    // still leaves room for a payload of 1000 bytes.
    IPC_SHMEMORY page(info.shm_path.c_str(), O_RDWR | O_CREAT, 0600,
                      page_size + static_cast<int>(SHM_FRAME_HEADER_SIZE));
    // Asks for the page to stay in memory. A failure, for example at the limit for locked memory,
    // is ignored and the page is still created.
    if (page.get_addr() && page.get_length() > 0)
        mlock(page.get_addr(), static_cast<size_t>(page.get_length()));
}

// A name given twice is reported and its second end never built: a second
// reader thread on one page would take frames from the first.
void SHM_Stream_Transmission_Manager::create_queue_receiver(Shm_Stream_Transmission_Index& key)
{
    if (m_queue_receivers.count(key)) {
        print_insert_fail("Insert Receiver ", key);
        return;
    }
    IPC_SHM_SRC_CTRL_INFO info(key);
    m_queue_receivers[key] = new OXA_SHM_Stream_Queue_Receiver(&info);
}

void SHM_Stream_Transmission_Manager::create_queue_distributor(const Shm_Stream_Transmission_Index& key)
{
    // A name is taken as soon as it has an entry, even a null one left by get_queue_distributor(),
    // so destinations must be built before they are looked up.
    if (m_queue_distributors.count(key)) {
        print_insert_fail("Insert Distributor ", key);
        return;
    }
    IPC_SHM_DST_CTRL_INFO info(key);
    m_queue_distributors[key] = new OXA_SHM_Stream_Queue_Distributor(&info);
}

void SHM_Stream_Transmission_Manager::create_receiver(Shm_Stream_Transmission_Index& key)
{
    // As in the queue family, a null entry left by a lookup with get_receiver() also counts as
    // taken.
    if (m_receivers.count(key)) {
        print_insert_fail("Insert Receiver ", key);
        return;
    }
    IPC_SHM_SRC_CTRL_INFO info(key);
    m_receivers[key] = new OXA_SHM_Stream_Transmission_Receiver(&info);
}

void SHM_Stream_Transmission_Manager::create_distributor(const Shm_Stream_Transmission_Index& key)
{
    if (m_distributors.count(key)) {
        print_insert_fail("Insert Distributor ", key);
        return;
    }
    IPC_SHM_DST_CTRL_INFO info(key);
    m_distributors[key] = new OXA_SHM_Stream_Transmission_Distributor(&info);
}

void SHM_Stream_Transmission_Manager::create_queue_transmission(OXA_SHM_Stream_Queue_Receiver* source)
{
    auto it = m_queue_transmissions.find(source);
    // Here a null entry counts as free, unlike for receivers and destinations. That lets a relay
    // be built again after delete_queue_transmission(), which leaves null in its place.
    if (it != m_queue_transmissions.end() && it->second) {
        std::printf("Insert Reciver Transmission Fail\n");
        return;
    }
    m_queue_transmissions[source] = new SHM_Stream_Queue_Transmission(source);
}

void SHM_Stream_Transmission_Manager::create_transmission(OXA_SHM_Stream_Transmission_Receiver* source)
{
    auto it = m_transmissions.find(source);
    if (it != m_transmissions.end() && it->second) {
        std::printf("Insert Reciver Transmission Fail\n");
        return;
    }
    m_transmissions[source] = new SHM_Stream_Transmission(source);
}

void SHM_Stream_Transmission_Manager::create_stream_transmission()
{
    // One relay for each queue source. Null entries are skipped, so no relay is built without a
    // source.
    for (auto& entry : m_queue_receivers)
        if (entry.second)
            create_queue_transmission(entry.second);
}

void SHM_Stream_Transmission_Manager::create_src_stream_transmission(const OXA_SHM_CONFIG* config)
{
    // front() below needs at least one entry, and without one there is no page size to use.
    if (config->stream.empty()) {
        std::printf("No Stream entry: no sources built\n");
        return;
    }
    // The names are seen from the other side: a program that distributes writes a page which is
    // read here, so the distributor entries become sources.
    for (const _SHM_DIST_RECV_CONFIG_* entry : config->distributor) {
        IPC_SHMEMORY::set_root_path(config->ROOT_PATH);
        // The first stream entry sets the size for all pages: with entries of 1000 and 2000, each
        // page is made for 1000.
        int page_size = config->stream.front()->page_size;
        Shm_Stream_Transmission_Index key(entry->name, SHM_SINGLE_STREAM_CHANNEL, SHM_SINGLE_STREAM_STREAM);
        std::printf("(%d, %d), %d\n", SHM_SINGLE_STREAM_CHANNEL, SHM_SINGLE_STREAM_STREAM, page_size);
        create_shm(key, page_size);
        create_queue_receiver(key);
    }
}

void SHM_Stream_Transmission_Manager::create_dst_stream_transmission(const OXA_SHM_CONFIG* config)
{
    if (config->stream.empty()) {
        std::printf("No Stream entry: no destinations built\n");
        return;
    }
    // The receiver entries become destinations, the pages that are written here for other programs
    // to read.
    for (const _SHM_DIST_RECV_CONFIG_* entry : config->receiver) {
        IPC_SHMEMORY::set_root_path(config->ROOT_PATH);
        int page_size = config->stream.front()->page_size;
        Shm_Stream_Transmission_Index key(entry->name, SHM_SINGLE_STREAM_CHANNEL, SHM_SINGLE_STREAM_STREAM);
        create_shm(key, page_size);
        create_queue_distributor(key);
    }
}

void SHM_Stream_Transmission_Manager::start_stream_transmission(SHM_Stream_Queue_Transmission* relay,
                                                                void* (*fn)(void*))
{
    // Null relays are skipped, which lets the loops over the tables pass on entries that lookups
    // or deletions left empty.
    if (relay)
        relay->run(fn);
}

void SHM_Stream_Transmission_Manager::start_stream_transmission(SHM_Stream_Transmission* relay, void* (*fn)(void*))
{
    if (relay)
        relay->run(fn);
}

void SHM_Stream_Transmission_Manager::start_all_queue_stream_transmission(void* (*fn)(void*))
{
    for (auto& entry : m_queue_transmissions)
        start_stream_transmission(entry.second, fn);
}

void SHM_Stream_Transmission_Manager::start_all_stream_transmission(void* (*fn)(void*))
{
    for (auto& entry : m_transmissions)
        start_stream_transmission(entry.second, fn);
}

OXA_SHM_Stream_Queue_Receiver*& SHM_Stream_Transmission_Manager::get_queue_receiver(Shm_Stream_Transmission_Index& key)
{
    // Returns the slot itself, so a caller can also assign to it. An unknown key gets a new null
    // entry, which means that a lookup can grow the table.
    return m_queue_receivers[key];
}

OXA_SHM_Stream_Queue_Distributor*&
SHM_Stream_Transmission_Manager::get_queue_distributor(Shm_Stream_Transmission_Index& key)
{
    return m_queue_distributors[key];
}

SHM_Stream_Queue_Transmission*& SHM_Stream_Transmission_Manager::get_queue_transmission(Shm_Stream_Transmission_Index& key)
{
    // Goes through the source: key to receiver, then receiver to relay. Unknown names all give a
    // null receiver and so share the one slot under null, which reads as no relay as long as
    // nothing is stored there.
    return m_queue_transmissions[get_queue_receiver(key)];
}

OXA_SHM_Stream_Transmission_Receiver*& SHM_Stream_Transmission_Manager::get_receiver(Shm_Stream_Transmission_Index& key)
{
    return m_receivers[key];
}

OXA_SHM_Stream_Transmission_Distributor*& SHM_Stream_Transmission_Manager::get_distributor(Shm_Stream_Transmission_Index& key)
{
    // Adds a null entry for an unknown key; remove_distributor() uses find() instead to avoid
    // that.
    return m_distributors[key];
}

SHM_Stream_Transmission*& SHM_Stream_Transmission_Manager::get_transmission(Shm_Stream_Transmission_Index& key)
{
    return m_transmissions[get_receiver(key)];
}

OXA_SHM_Stream_Queue_Receiver*&
SHM_Stream_Transmission_Manager::get_queue_receiver(Shm_Stream_Transmission_Pair_Index& key)
{
    Shm_Stream_Transmission_Index source = source_key(key);
    return get_queue_receiver(source);
}

OXA_SHM_Stream_Queue_Distributor*&
SHM_Stream_Transmission_Manager::get_queue_distributor(Shm_Stream_Transmission_Pair_Index& key)
{
    // The cast selects the overload for a plain key, which uses the destination's own name.
    // Without it this method would call itself without end.
    return get_queue_distributor(static_cast<Shm_Stream_Transmission_Index&>(key));
}

SHM_Stream_Queue_Transmission*&
SHM_Stream_Transmission_Manager::get_queue_transmission(Shm_Stream_Transmission_Pair_Index& key)
{
    // A relay belongs to its source, so the source name of the pair is used here, not the
    // destination's.
    Shm_Stream_Transmission_Index source = source_key(key);
    return get_queue_transmission(source);
}

OXA_SHM_Stream_Transmission_Receiver*&
SHM_Stream_Transmission_Manager::get_receiver(Shm_Stream_Transmission_Pair_Index& key)
{
    Shm_Stream_Transmission_Index source = source_key(key);
    return get_receiver(source);
}

OXA_SHM_Stream_Transmission_Distributor*&
SHM_Stream_Transmission_Manager::get_distributor(Shm_Stream_Transmission_Pair_Index& key)
{
    // The cast picks the overload for a plain key, as in the queue version.
    return get_distributor(static_cast<Shm_Stream_Transmission_Index&>(key));
}

SHM_Stream_Transmission*& SHM_Stream_Transmission_Manager::get_transmission(Shm_Stream_Transmission_Pair_Index& key)
{
    Shm_Stream_Transmission_Index source = source_key(key);
    return get_transmission(source);
}

// A destination follows one source: attaching it to another source first
// takes it off the relay it was on, so two sources never write one page.
void SHM_Stream_Transmission_Manager::add_distributor(Shm_Stream_Transmission_Pair_Index& key)
{
    if (is_single(key)) {
        SHM_Stream_Queue_Transmission* relay = get_queue_transmission(key);
        // A null relay means that the source is unknown or its relay was deleted; nothing is
        // attached then, and an earlier pairing stays as it is.
        if (!relay)
            return;
        OXA_SHM_Stream_Queue_Distributor* destination = get_queue_distributor(key);
        if (!destination)
            return;
        OXA_SHM_Stream_Queue_Receiver* source = get_queue_receiver(key);
        auto paired = m_queue_pair.find(destination);
        // Take destination D paired with source A and now added to B: A's relay drops D, the pair
        // is erased, B's relay takes D, and the pair becomes D with B. Adding D to A again skips
        // this block.
        if (paired != m_queue_pair.end() && paired->second != source) {
            auto old = m_queue_transmissions.find(paired->second);
            // Must come before the insert below: leaving the old relay gives the destination all
            // CPUs back, which would undo the pinning by the new relay if done after it.
            if (old != m_queue_transmissions.end() && old->second)
                old->second->delete_distributor(destination);
            m_queue_pair.erase(paired);
        }
        relay->insert_distributor(destination);
        // emplace() does not replace an existing entry, so a pair with another source has to be
        // erased first. For the same source it changes nothing.
        m_queue_pair.emplace(destination, source);
        return;
    }
    SHM_Stream_Transmission* relay = get_transmission(key);
    if (!relay)
        return;
    OXA_SHM_Stream_Transmission_Distributor* destination = get_distributor(key);
    if (!destination)
        return;
    OXA_SHM_Stream_Transmission_Receiver* source = get_receiver(key);
    auto paired = m_pair.find(destination);
    // The same move as in the queue branch, on the plain tables. Without the erase, the emplace
    // below would leave the old source recorded.
    if (paired != m_pair.end() && paired->second != source) {
        auto old = m_transmissions.find(paired->second);
        if (old != m_transmissions.end() && old->second)
            old->second->delete_distributor(destination);
        m_pair.erase(paired);
    }
    relay->insert_distributor(destination);
    m_pair.emplace(destination, source);
}

// Looks the destination up without adding: deregistrations of names that
// were never configured must not grow the tables.
void SHM_Stream_Transmission_Manager::remove_distributor(Shm_Stream_Transmission_Index& key)
{
    if (is_single(key)) {
        // The key names only the destination; its source comes from the pair table. A destination
        // that is not attached has no pair, and the call ends there.
        auto found = m_queue_distributors.find(key);
        OXA_SHM_Stream_Queue_Distributor* destination = found == m_queue_distributors.end() ? nullptr : found->second;
        if (!destination)
            return;
        auto paired = m_queue_pair.find(destination);
        if (paired == m_queue_pair.end())
            return;
        auto relay = m_queue_transmissions.find(paired->second);
        if (relay == m_queue_transmissions.end() || !relay->second)
            return;
        // Off the relay first: once this returns, that relay pushes no more frames to the
        // destination, so the queue stays empty of its frames after the drop below.
        relay->second->delete_distributor(destination);
        destination->reset();
        // Frames queued for the reader that left would reach the next one late.
        destination->drop_queued();
        m_queue_pair.erase(paired);
        return;
    }
    auto found = m_distributors.find(key);
    OXA_SHM_Stream_Transmission_Distributor* destination = found == m_distributors.end() ? nullptr : found->second;
    if (!destination)
        return;
    auto paired = m_pair.find(destination);
    if (paired == m_pair.end())
        return;
    auto relay = m_transmissions.find(paired->second);
    if (relay == m_transmissions.end() || !relay->second)
        return;
    relay->second->delete_distributor(destination);
    destination->reset();
    // Erased last, so that a later add_distributor() starts as for a destination that was never
    // attached. The object itself stays in m_distributors.
    m_pair.erase(paired);
}

void SHM_Stream_Transmission_Manager::kick_idle_distributor(bool enable)
{
    if (!enable)
        return;
    // Covers the plain family only. The iterator moves on by hand, since erase() returns the next
    // entry and an increment after it would skip one.
    for (auto it = m_pair.begin(); it != m_pair.end();) {
        OXA_SHM_Stream_Transmission_Distributor* destination = it->first;
        OXA_SHM_Stream_Transmission_Receiver* source = it->second;
        // A destination with 9 wait errors stays and one with 10 is taken off its relay. It
        // remains in m_distributors, so add_distributor() can attach it again.
        if (!destination || !source || destination->get_sem_wait_error() <= 9) {
            ++it;
            continue;
        }
        auto relay = m_transmissions.find(source);
        if (relay == m_transmissions.end()) {
            ++it;
            continue;
        }
        if (!relay->second)
            break;
        relay->second->delete_distributor(destination);
        it = m_pair.erase(it);
    }
}

void SHM_Stream_Transmission_Manager::delete_transmission(OXA_SHM_Stream_Transmission_Receiver* source)
{
    auto it = m_transmissions.find(source);
    if (it != m_transmissions.end()) {
        // The relay's destructor stops its thread. The entry stays with null, which lookups read
        // as no relay and create_transmission() can fill again.
        delete it->second;
        it->second = nullptr;
    }
}

void SHM_Stream_Transmission_Manager::delete_queue_transmission(OXA_SHM_Stream_Queue_Receiver* source)
{
    auto it = m_queue_transmissions.find(source);
    if (it != m_queue_transmissions.end()) {
        // The source must still exist here, because the relay's destructor wakes the source's
        // queue before it stops the thread.
        delete it->second;
        it->second = nullptr;
    }
}

void SHM_Stream_Transmission_Manager::delete_src_stream_transmission()
{
    // Entries may be null after lookups of unknown names; delete does nothing for those.
    for (auto& entry : m_receivers)
        delete entry.second;
    m_receivers.clear();
}

void SHM_Stream_Transmission_Manager::delete_dst_stream_transmission()
{
    // Frees the plain destinations and then clears the table, so no pointer to a freed object can
    // be looked up there.
    for (auto& entry : m_distributors)
        delete entry.second;
    m_distributors.clear();
}

void SHM_Stream_Transmission_Manager::delete_stream_transmission()
{
    // Deleting a relay also stops its thread if one was started. Null entries left by
    // delete_transmission() do no harm.
    for (auto& entry : m_transmissions)
        delete entry.second;
    m_transmissions.clear();
}

std::ostream& operator<<(std::ostream& os, const SHM_Stream_Transmission_Manager& m)
{
    // The headings use the configuration's point of view: sources, built from distributor entries
    // there, are listed under Distributor, and destinations under Receiver. Only the plain tables
    // are printed, and null entries are left out.
    os << "======== Distributor =======" << std::endl;
    for (const auto& entry : m.m_receivers)
        if (entry.second)
            os << entry.first << std::endl;
    os << "======== Transmission ========" << std::endl;
    for (const auto& entry : m.m_transmissions)
        if (entry.second)
            os << *entry.second << std::endl;
    os << "======== Receiver =======" << std::endl;
    for (const auto& entry : m.m_distributors)
        if (entry.second)
            os << entry.first << std::endl;
    return os;
}

void SHM_Stream_Transmission_Manager::print_frame_counts(std::ostream& os) const
{
    // Stands in a dash when there is no page, so each line keeps the same number of fields.
    auto page = [](IPC_SHMEMORY* shm) { return shm ? shm->get_shm_path() : std::string("-"); };
    for (const auto& entry : m_queue_receivers) {
        const OXA_SHM_Stream_Queue_Receiver* r = entry.second;
        if (!r)
            continue;
        // The table is keyed by non-const pointer, hence the cast; the receiver is not changed. A
        // source without a relay shows 0 lost frames.
        auto relay = m_queue_transmissions.find(const_cast<OXA_SHM_Stream_Queue_Receiver*>(r));
        // One line for each source, for example frames 120 torn 1 refused 0 queued 2 lost 3 after
        // the page path. The threads keep running while this prints, so the figures of a line need
        // not belong to the same moment.
        os << "read " << page(r->get_shm()) << " frames " << r->get_read_frames() << " torn " << r->get_torn_frames()
           << " refused " << r->get_refused_frames() << " queued " << r->get_frame_queue()->size() << " lost "
           << (relay != m_queue_transmissions.end() && relay->second ? relay->second->get_lost_frames() : 0) << "\n";
    }
    for (const auto& entry : m_queue_distributors) {
        const OXA_SHM_Stream_Queue_Distributor* d = entry.second;
        if (d)
            os << "wrote " << page(d->get_shm()) << " frames " << d->get_written_frames() << " dropped "
               << d->get_dropped_frames() << " queued " << d->get_frame_queue()->size() << " late_reads "
               << d->get_late_reads() << " overwrites " << d->get_overwrites() << "\n";
    }
}
