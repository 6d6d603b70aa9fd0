/*
 * Reads frames out of a shared memory page in step with its writer, using three semaphores:
 * receiver present, frame written and frame read. read_turn() is the core: it announces the reader
 * if no frame is ready, waits for the written post, hands the payload to a callback and answers
 * with the read post. Direct readers copy the frame or use it in place, while the queue receiver
 * runs read_turn() on its own thread and queues pooled copies for consumers. A mutex keeps the
 * page from being switched during a copy, and generation words in the page show whether the writer
 * rewrote it meanwhile.
 */
#include "vessant/SHM_Stream_Receiver.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "relay_thread.h"

#include "oxa/thread_priority.h"
#include "shm_page.h"
#include "vessant/SHM_Frame_Buffer_Pool.h"

namespace {

// Shared by all receivers in the process; null means no hook. read_turn() loads each into a local
// before testing it, so clearing a hook from another thread cannot turn the call into one through
// null.
std::atomic<OXA_SHM_Stream_Receiver::Copy_Hook> g_copy_hook{nullptr};
std::atomic<OXA_SHM_Stream_Receiver::Announce_Hook> g_announce_hook{nullptr};

void refuse(const STREAM_FRAME_FORMAT& header, const IPC_SHMEMORY* page)
{
    std::printf("Refuse frame: length %u exceeds page size %ld\n", header.length,
                shm_page_capacity(page));
}

} // namespace

// ---- SHM_Stream_Receiver ----

SHM_Stream_Receiver::~SHM_Stream_Receiver()
{
    delete m_shm;
    m_shm = nullptr;
    shm_close_sems(m_sems);
}

void SHM_Stream_Receiver::start()
{
    if (m_sems.size() < 2)
        return;
    // Uses up written posts left from before the start, so that an old post is not taken for a new
    // frame. Only then is the read post given.
    while (m_sems[SHM_SEM_FRAME_WRITTEN]->try_wait())
        std::printf("Release Receiver Lock %d\n", m_sems[SHM_SEM_FRAME_WRITTEN]->get_value());
    post(SHM_SEM_FRAME_READ);
}

int SHM_Stream_Receiver::receive_frame(void* buffer, int length)
{
    if (!m_shm || !m_shm->get_addr() || m_shm->get_length() <= 0) {
        std::printf("Get NULL mem_addr!!!\n");
        return 0;
    }
    if (!buffer || length <= 0)
        return 0;
    // Copies raw bytes from the start of the page, header included, without waiting or posting.
    // The shorter length wins: a buffer of 100 on a page of 64 gets 64 bytes, and 64 is returned.
    int n = std::min(length, m_shm->get_length());
    std::memcpy(buffer, m_shm->get_addr(), static_cast<size_t>(n));
    return n;
}

int SHM_Stream_Receiver::change_shm(const char* page)
{
    // A receiver built without a page gets an empty mapping object first, so the path change below
    // has something to work on.
    if (!m_shm)
        m_shm = new IPC_SHMEMORY(nullptr, 0);
    return m_shm->shm_change_path(const_cast<char*>(page));
}

int SHM_Stream_Receiver::get_sem_value(unsigned k) const
{
    if (k >= m_sems.size())
        return -1;
    return m_sems[k]->get_value();
}

void SHM_Stream_Receiver::get_sem_value() const
{
    std::printf("Receiver (%d, %d)\n", get_sem_up_value(), get_sem_down_value());
}

void SHM_Stream_Receiver::set_shm_root_path(const std::string& root)
{
    IPC_SHMEMORY::set_root_path(root);
}

bool SHM_Stream_Receiver::timed_wait(unsigned k, long ms)
{
    // A semaphore that was not opened counts as a failed wait and returns at once, so a loop
    // around this needs its own pause.
    return k < m_sems.size() && m_sems[k]->time_wait(ms) == 0;
}

bool SHM_Stream_Receiver::plain_wait(unsigned k)
{
    return k < m_sems.size() && m_sems[k]->wait();
}

void SHM_Stream_Receiver::post(unsigned k)
{
    if (k < m_sems.size())
        m_sems[k]->post();
}

std::ostream& operator<<(std::ostream& os, const SHM_Stream_Receiver& r)
{
    const auto& sems = r.get_sems();
    if (!sems.empty())
        os << *sems[0] << std::endl;
    if (r.get_shm())
        os << "**************" << std::endl
           << r.get_shm()->get_shm_path() << std::endl
           << "**************" << std::endl;
    if (sems.size() > 1)
        os << *sems[1] << std::endl;
    return os;
}

// ---- OXA_SHM_Stream_Receiver ----

OXA_SHM_Stream_Receiver::OXA_SHM_Stream_Receiver(const std::string& page, const std::string& sem0,
                                                 const std::string& sem1, const std::string& sem2)
{
    std::printf("In OXA_SHM_Stream_Receiver, SHM Path %s\n", page.c_str());
    m_shm = shm_open_page(page, false);
    shm_open_sems(m_sems, sem0, sem1, sem2, false);
}

int OXA_SHM_Stream_Receiver::change_shm(const char* page)
{
    // Taken so that the page is not switched while read_turn() copies from it. The result is 1
    // whatever the path change returned; only a 2 leads to a read post.
    std::lock_guard<std::mutex> guard(m_mutex);
    if (SHM_Stream_Receiver::change_shm(page) == 2)
        post_transmission();
    return 1;
}

void OXA_SHM_Stream_Receiver::set_copy_hook(Copy_Hook hook) { g_copy_hook = hook; }

void OXA_SHM_Stream_Receiver::set_announce_hook(Announce_Hook hook) { g_announce_hook = hook; }

template <typename Consume>
OXA_SHM_Stream_Receiver::Turn OXA_SHM_Stream_Receiver::read_turn(STREAM_FRAME_FORMAT& header, Consume consume,
                                                                 long wait_ms)
{
    // Done at the start of a turn, on the reading thread, before any semaphore or page is used.
    if (m_renew_pending)
        apply_renewal();
    // A frame posted as the last wait ran out is taken before this reader
    // announces itself again: the writer reads a second announcement over an
    // unread frame as that frame missed, and writes the next one over it.
    bool written = m_sems.size() > SHM_SEM_FRAME_WRITTEN && m_sems[SHM_SEM_FRAME_WRITTEN]->try_wait();
    if (!written) {
        post_transmission_receiver_exist();
        if (Announce_Hook hook = g_announce_hook)
            hook(this);
        // Frames back to back: the writer posts within its copy's time.
        const int64_t began_ns = shm_now_ns();
        // Tries a short look first and sleeps for up to wait_ms only if that finds nothing. The
        // outcome and the time it began then adjust m_written_look for the next turn.
        written = (m_sems.size() > SHM_SEM_FRAME_WRITTEN &&
                   shm_look_for_post(m_sems[SHM_SEM_FRAME_WRITTEN], m_written_look)) ||
                  time_wait_transmission(wait_ms);
        shm_learn_look(m_written_look, began_ns, written);
    }
    if (!written)
        return Turn::none;
    Turn turn = Turn::frame;
    {
        // Held through the callback, so a callback must not call change_shm() on the same
        // receiver: the mutex is not recursive and the thread would block itself.
        std::lock_guard<std::mutex> guard(m_mutex);
        void* addr = m_shm ? m_shm->get_addr() : nullptr;
        long mapped = m_shm ? m_shm->get_length() : 0;
        // Only a mapping that holds a header has generation words.
        const uint32_t before = shm_page_capacity(addr, mapped) >= 0 ? shm_page_gen_before_copy(addr) : 0;
        switch (shm_page_read_header(addr, mapped, header)) {
        case ShmPageRead::ok: {
            if (Copy_Hook hook = g_copy_hook)
                hook(this, header);
            consume(header, static_cast<const unsigned char*>(addr) + SHM_FRAME_HEADER_SIZE);
            const uint32_t after = shm_page_gen_after_copy(addr);
            shm_header_clear_generation(header);
            // The generation is read before and after the callback. Reading 6 both times means the
            // page stayed as it was; 6 and then 8 means the writer came in between, so the copy
            // may mix two frames and the turn counts as torn.
            if (after != before) {
                turn = Turn::torn;
                long torn = ++m_torn;
                // Only the first torn frame of a run is printed; the next intact frame ends the
                // run. m_torn still counts each one.
                if (!m_in_torn_run)
                    std::printf("Drop torn frame of %s: page rewritten during the copy (generation %u, then %u); "
                                "%ld torn so far\n",
                                m_shm->get_shm_path().c_str(), before, after, torn);
                m_in_torn_run = true;
            } else {
                m_in_torn_run = false;
            }
            break;
        }
        case ShmPageRead::unmapped:
            std::printf("Get NULL mem_addr!!!\n");
            std::printf("Get NULL mem_addr!!!\n");
            turn = Turn::unmapped;
            break;
        case ShmPageRead::bad_length:
            refuse(header, m_shm);
            ++m_refused;
            turn = Turn::refused;
            break;
        }
    }
    // Each written post taken is answered with one read post, for torn and refused frames too;
    // otherwise the writer would get no answer for those.
    post_transmission();
    // Torn and refused frames have counters of their own and stay out of m_read. An unmapped page
    // does count as read, matching the 1 that receive_frame() returns for it.
    if (turn == Turn::frame || turn == Turn::unmapped)
        ++m_read;
    return turn;
}

int OXA_SHM_Stream_Receiver::receive_frame(STREAM_FRAME_FORMAT* frame)
{
    STREAM_FRAME_FORMAT header;
    // The caller sets frame->payload to a buffer with room for the largest payload, since no size
    // is passed in; null takes the header alone. When 0 is returned for a torn frame the buffer
    // may already be overwritten, while the header fields are untouched.
    unsigned char* out = frame ? frame->payload : nullptr;
    auto copy = [&](const STREAM_FRAME_FORMAT& h, const unsigned char* page) {
        if (out && h.length > 0)
            std::memcpy(out, page, h.length);
    };
    switch (read_turn(header, copy)) {
    case Turn::frame:
        if (frame) {
            // The caller's own payload pointer is put back after the header copy, so nothing from
            // the page can stand in its place.
            std::memcpy(frame, &header, SHM_FRAME_HEADER_SIZE);
            frame->payload = out;
        }
        return 1;
    case Turn::unmapped:
        return 1;
    default:
        return 0;
    }
}

int OXA_SHM_Stream_Receiver::receive_frame_in_place(Frame_Use use, void* arg, long wait_ms)
{
    STREAM_FRAME_FORMAT header;
    auto in_place = [&](const STREAM_FRAME_FORMAT& h, const unsigned char* page) {
        if (!use)
            return;
        // The generation words stay out of what the caller sees.
        STREAM_FRAME_FORMAT frame;
        std::memcpy(&frame, &h, SHM_FRAME_HEADER_SIZE);
        shm_header_clear_generation(frame);
        // Points straight into the page, so it is valid only until use() returns. A frame can
        // still prove torn after that, so the caller must hold back its results until this method
        // has returned 1.
        frame.payload = h.length > 0 ? const_cast<unsigned char*>(page) : nullptr;
        use(frame, arg);
    };
    return read_turn(header, in_place, wait_ms) == Turn::frame ? 1 : 0;
}

void OXA_SHM_Stream_Receiver::receive_frame_pause()
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    std::printf("%p In receive_frame_pause Before Post Transmission (%d, %d), %ld %ld\n",
                static_cast<void*>(this), get_sem_up_value(), get_sem_down_value(),
                static_cast<long>(now.tv_sec), static_cast<long>(now.tv_nsec));
    // Gives the read post without reading the page; the prints on both sides show the semaphore
    // values and the time around it.
    post_transmission();
    clock_gettime(CLOCK_MONOTONIC, &now);
    std::printf("%p In receive_frame_pause After Post Transmission (%d, %d), %ld %ld\n",
                static_cast<void*>(this), get_sem_up_value(), get_sem_down_value(),
                static_cast<long>(now.tv_sec), static_cast<long>(now.tv_nsec));
}

void OXA_SHM_Stream_Receiver::post_transmission_receiver_exist() { post(SHM_SEM_RECEIVER_PRESENT); }

bool OXA_SHM_Stream_Receiver::time_wait_transmission(long ms)
{
    return timed_wait(SHM_SEM_FRAME_WRITTEN, ms);
}

bool OXA_SHM_Stream_Receiver::wait_transmission() { return plain_wait(SHM_SEM_FRAME_WRITTEN); }

void OXA_SHM_Stream_Receiver::post_transmission() { post(SHM_SEM_FRAME_READ); }

// ---- OXA_SHM_Stream_Queue_Receiver ----

OXA_SHM_Stream_Queue_Receiver::OXA_SHM_Stream_Queue_Receiver() { start_thread(); }

OXA_SHM_Stream_Queue_Receiver::OXA_SHM_Stream_Queue_Receiver(const std::string& page, const std::string& sem0,
                                                             const std::string& sem1, const std::string& sem2)
    : OXA_SHM_Stream_Receiver(page, sem0, sem1, sem2)
{
    start_thread();
}

OXA_SHM_Stream_Queue_Receiver::OXA_SHM_Stream_Queue_Receiver(IPC_SHM_CTRL_INFO* info)
{
    if (info) {
        m_shm = shm_open_page(info->shm_path, false);
        shm_open_sems(m_sems, info->sem_path[0], info->sem_path[1], info->sem_path[2], true);
    }
    start_thread();
}

void OXA_SHM_Stream_Queue_Receiver::start_thread()
{
    // The queue has to exist before the thread starts, because the thread pushes into it. If the
    // start throws, the queue is freed here, since the destructor does not run for an object whose
    // constructor threw.
    m_queue = new SHM_Frame_Queue;
    try {
        shm_start_thread(m_thread, func_shm_stream_q_receiver, this);
    } catch (...) {
        delete m_queue;
        m_queue = nullptr;
        throw;
    }
    m_thread_started = true;
}

OXA_SHM_Stream_Queue_Receiver::~OXA_SHM_Stream_Queue_Receiver()
{
    m_stop = true;
    // The join comes before the queue is deleted, and the base class closes page and semaphores
    // only after this body. The loop tests m_stop between turns, so the join can take as long as
    // one turn's wait.
    if (m_thread_started)
        pthread_join(m_thread, nullptr);
    delete m_queue;
    m_queue = nullptr;
}

int OXA_SHM_Stream_Queue_Receiver::receive_frame(STREAM_FRAME_FORMAT* frame)
{
    // Reads from the queue that the thread fills, not from the page. The node owns the queued
    // payload, so its reference is dropped only after the copy.
    SHM_FRAME_NODE* node = receive_frame_node();
    if (!node)
        return 0;
    if (frame) {
        STREAM_FRAME_FORMAT queued;
        node->get_frame(queued);
        unsigned char* out = frame->payload;
        std::memcpy(frame, &queued, SHM_FRAME_HEADER_SIZE);
        if (out && queued.payload && queued.length > 0)
            std::memcpy(out, queued.payload, queued.length);
    }
    node->DecRef();
    return 1;
}

int OXA_SHM_Stream_Queue_Receiver::receive_frame()
{
    STREAM_FRAME_FORMAT frame;
    std::memset(&frame, 0, sizeof(frame));
    unsigned char* payload = nullptr;
    Turn turn = read_turn(frame, [&](const STREAM_FRAME_FORMAT& header, const unsigned char* page) {
        // The page goes back to the writer after the turn, so the payload is copied into a pooled
        // buffer that can outlive it. The buffer goes to the queue with an intact frame and back
        // to the pool after a torn one.
        payload = SHM_Frame_Buffer_Pool::take(header.length);
        if (payload && header.length > 0)
            std::memcpy(payload, page, header.length);
    });
    switch (turn) {
    case Turn::frame:
        frame.payload = payload;
        m_queue->push_back(&frame);
        return 1;
    case Turn::unmapped:
        // Consumers get an all-zero frame, with length 0 and no payload, for a turn on an unmapped
        // page.
        std::memset(&frame, 0, sizeof(frame));
        m_queue->push_back(&frame);
        return 1;
    default:
        SHM_Frame_Buffer_Pool::give_back(payload);
        return 0;
    }
}

bool OXA_SHM_Stream_Queue_Receiver::keep_thread_on(const cpu_set_t& cpus)
{
    return m_thread_started && shm_keep_thread_on(m_thread, cpus);
}

bool OXA_SHM_Stream_Queue_Receiver::get_thread_cpus(cpu_set_t& cpus) const
{
    return m_thread_started && shm_thread_cpus(m_thread, cpus);
}

SHM_FRAME_NODE* OXA_SHM_Stream_Queue_Receiver::receive_frame_node()
{
    // The node comes with a reference that the caller must give up with DecRef().
    if (!m_queue->wait_frame())
        return nullptr;
    return m_queue->take_front();
}

int OXA_SHM_Stream_Queue_Receiver::wait_if_frame_q_empty() { return m_queue->wait_frame(); }

void* func_shm_stream_q_receiver(void* arg)
{
    auto* r = static_cast<OXA_SHM_Stream_Queue_Receiver*>(arg);
    oxa::RaiseThreadPriority();
    // Tested once, before the loop. This thread does not detach itself, as the destructor joins
    // it.
    const bool usable = shm_sems_usable(r->get_sems());
    while (!r->is_stop()) {
        // Without semaphores every wait fails at once: look every 30 ms, never spin.
        if (r->receive_frame() == 0 && !usable)
            usleep(30000);
    }
    return nullptr;
}

// ---- OXA_SHM_Stream_Transmission_Receiver ----

OXA_SHM_Stream_Transmission_Receiver::OXA_SHM_Stream_Transmission_Receiver(IPC_SHM_CTRL_INFO* info)
{
    // Opens semaphores only and no page, since this receiver passes signals on and does not read
    // frames. With null info the list stays empty and its waits fail at once.
    if (info)
        shm_open_sems(m_sems, info->sem_path[0], info->sem_path[1], info->sem_path[2], true);
}

void OXA_SHM_Stream_Transmission_Receiver::post_distributor_receiver_exist()
{
    post(SHM_SEM_RECEIVER_PRESENT);
}

bool OXA_SHM_Stream_Transmission_Receiver::time_wait_distributor_write(long ms)
{
    return timed_wait(SHM_SEM_FRAME_WRITTEN, ms);
}

bool OXA_SHM_Stream_Transmission_Receiver::wait_distributor_write()
{
    return plain_wait(SHM_SEM_FRAME_WRITTEN);
}

void OXA_SHM_Stream_Transmission_Receiver::post_distributor_write() { post(SHM_SEM_FRAME_READ); }
