#include "vessant/SHM_Stream_Distributor.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "relay_thread.h"

#include "oxa/thread_priority.h"
#include "shm_page.h"
#include "vessant/SHM_Frame_Buffer_Pool.h"

namespace {

std::atomic<long> g_late_read_grace_ms{1000};
std::atomic<SHM_Stream_Distributor::Write_Hook> g_write_hook{nullptr};

int64_t monotonic_ms()
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return int64_t(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

} // namespace

// ---- SHM_Stream_Distributor ----

SHM_Stream_Distributor::~SHM_Stream_Distributor()
{
    delete m_shm;
    m_shm = nullptr;
    shm_close_sems(m_sems);
}

void SHM_Stream_Distributor::start() {}

int SHM_Stream_Distributor::distribute_frame(void* data, int length)
{
    if (!data || length <= 0)
        return 0;
    if (!m_shm || !m_shm->get_addr() || m_shm->get_length() <= 0)
        return 0;
    int n = std::min(length, m_shm->get_length());
    std::memcpy(m_shm->get_addr(), data, static_cast<size_t>(n));
    return n;
}

int SHM_Stream_Distributor::time_wait(long ms)
{
    return counted_wait(SHM_SEM_FRAME_READ, ms) ? 0 : -1;
}

bool SHM_Stream_Distributor::operator==(const SHM_Stream_Distributor& other) const
{
    for (size_t k = 0; k < m_sems.size(); ++k) {
        if (k >= other.m_sems.size())
            return false;
        if (std::strcmp(m_sems[k]->get_name(), other.m_sems[k]->get_name()) != 0)
            return false;
    }
    return true;
}

int SHM_Stream_Distributor::get_sem_value(unsigned k) const
{
    if (k >= m_sems.size())
        return -1;
    return m_sems[k]->get_value();
}

void SHM_Stream_Distributor::get_sem_value() const
{
    std::printf("Distributor (%d, %d)\n", get_sem_up_value(), get_sem_down_value());
}

void SHM_Stream_Distributor::set_shm_root_path(const std::string& root)
{
    IPC_SHMEMORY::set_root_path(root);
}

long SHM_Stream_Distributor::get_page_size() const { return shm_page_capacity(m_shm); }

void SHM_Stream_Distributor::set_late_read_grace(long ms) { g_late_read_grace_ms = ms < 0 ? 0 : ms; }

long SHM_Stream_Distributor::get_late_read_grace() { return g_late_read_grace_ms; }

void SHM_Stream_Distributor::set_write_hook(Write_Hook hook) { g_write_hook = hook; }

bool SHM_Stream_Distributor::claim_page(bool& busy)
{
    busy = false;
    bool present = false; // taken with the last frame's read
    if (m_read_pending && m_read_unwaited) {
        // The wait write_frame() makes after its post, for what is left of
        // it. A reader that finished before this frame came posted already:
        // taken without a sleep.
        m_read_unwaited = false;
        bool read = m_sems[SHM_SEM_FRAME_READ]->try_wait();
        if (read) {
            sem_wait_error = 0;
        } else {
            read = m_looks && look_for_read(m_unwaited_length);
            if (!read && !m_looks)
                read = read_then_present(present);
            if (!read)
                read = counted_wait(SHM_SEM_FRAME_READ, static_cast<long>(std::max<int64_t>(unwaited_left_ms(), 0)));
            shm_learn_look(m_read_look, m_posted_ns, read);
        }
        if (read) {
            m_read_pending = false;
            m_last_read_ms = monotonic_ms();
        } else {
            ++m_late_reads;
            m_pending_since_ms = monotonic_ms();
        }
    }
    if (m_read_pending) {
        if (m_sems[SHM_SEM_FRAME_READ]->time_wait(10) == 0) {
            m_read_pending = false;
            m_last_read_ms = monotonic_ms();
        } else if (get_sem_value(SHM_SEM_FRAME_WRITTEN) > 0) {
            // No reader took the last frame yet, though one announced itself
            // for it: the page may be written once a reader announces itself
            // again, if the frame-written flag can be taken back before one
            // starts on the old frame.
            busy = true;
            if (!counted_wait(SHM_SEM_RECEIVER_PRESENT, 10))
                return false;
            if (m_sems[SHM_SEM_FRAME_WRITTEN]->try_wait()) {
                busy = false;
                m_read_pending = false;
                ++m_dropped; // replaced unread
                return true;
            }
            post(SHM_SEM_RECEIVER_PRESENT);
            return false;
        } else if (monotonic_ms() - m_pending_since_ms < g_late_read_grace_ms) {
            busy = true; // the reader is copying the last frame
            return false;
        } else {
            // The reader stays away longer than any copy takes: it went away
            // or started anew. Readers see an overwrite by the generation words.
            m_read_pending = false;
            ++m_overwrites;
            std::printf("Reader of %s did not finish its frame within %ld ms; writing on\n",
                        m_shm ? m_shm->get_shm_path().c_str() : "", static_cast<long>(g_late_read_grace_ms));
        }
    }
    if (present || (m_looks && look_for_present()))
        return true;
    const int64_t began_ns = shm_now_ns();
    present = counted_wait(SHM_SEM_RECEIVER_PRESENT, 10);
    shm_learn_look(m_present_look, began_ns, present);
    if (present)
        return true;
    // A reader that finished a frame a moment ago is only slow to come back.
    busy = monotonic_ms() - m_last_read_ms < kRecentReadMs;
    return false;
}

void SHM_Stream_Distributor::post_frame(const STREAM_FRAME_FORMAT& frame)
{
    if (!m_generation_known) {
        m_generation = shm_page_last_generation(m_shm);
        m_generation_known = true;
    }
    m_generation = shm_next_generation(m_generation);
    if (Write_Hook hook = g_write_hook)
        hook(this, frame);
    shm_page_write(m_shm, frame, m_generation);
    if (m_sems.size() > SHM_SEM_FRAME_READ)
        while (m_sems[SHM_SEM_FRAME_READ]->try_wait()) {
        }
    // Counted before the reader is told: one that has the frame finds it
    // counted.
    ++m_written;
    post(SHM_SEM_FRAME_WRITTEN);
}

void SHM_Stream_Distributor::write_frame_unwaited(const STREAM_FRAME_FORMAT& frame, long wait_ms)
{
    post_frame(frame);
    m_posted_ns = shm_now_ns();
    m_read_pending = shm_sems_usable(m_sems);
    m_read_unwaited = m_read_pending;
    m_unwaited_ms = wait_ms;
    m_unwaited_length = frame.length;
    m_pending_since_ms = m_posted_ns / 1000000;
}

void SHM_Stream_Distributor::forget_pending_read()
{
    m_read_pending = false;
    m_read_unwaited = false;
    m_generation_known = false;
}

void SHM_Stream_Distributor::write_frame(const STREAM_FRAME_FORMAT& frame, long wait_ms)
{
    post_frame(frame);
    m_read_unwaited = false;
    const int64_t posted_ns = shm_now_ns();
    const bool read = look_for_read(frame.length) || counted_wait(SHM_SEM_FRAME_READ, wait_ms);
    shm_learn_look(m_read_look, posted_ns, read);
    if (read) {
        m_last_read_ms = monotonic_ms();
    } else {
        ++m_late_reads;
        m_read_pending = shm_sems_usable(m_sems);
        m_pending_since_ms = monotonic_ms();
    }
}

int64_t SHM_Stream_Distributor::unwaited_left_ms() const
{
    return m_unwaited_ms - (monotonic_ms() - m_pending_since_ms);
}

// A reader posts frame read and then announces itself for the next frame:
// a writer that sleeps for the announcement, within what is left of its
// read wait, takes both with one wake-up instead of two (a sleep for each,
// or a wait that finds the post just made and a post that wakes nobody).
// Whether the read was taken; present: the announcement with it. An
// announcement that comes without the read (a new reader) is given back.
bool SHM_Stream_Distributor::read_then_present(bool& present)
{
    present = false;
    if (m_sems.size() <= SHM_SEM_RECEIVER_PRESENT || !m_sems[SHM_SEM_RECEIVER_PRESENT]->get_sem())
        return false;
    const int64_t left = unwaited_left_ms();
    if (left <= 0)
        return false;
    const bool announced = m_sems[SHM_SEM_RECEIVER_PRESENT]->time_wait(static_cast<long>(left)) == 0;
    if (!m_sems[SHM_SEM_FRAME_READ]->try_wait()) {
        if (announced)
            post(SHM_SEM_RECEIVER_PRESENT);
        return false;
    }
    sem_wait_error = 0;
    present = announced;
    return true;
}

// A reader that announced itself copies the frame out now and posts frame
// read once done: a copy shorter than a sleep and a wake-up ends sooner
// than they would.
bool SHM_Stream_Distributor::look_for_read(uint32_t length)
{
    if (m_sems.size() <= SHM_SEM_FRAME_READ ||
        !shm_look_for_post(m_sems[SHM_SEM_FRAME_READ], m_read_look, shm_read_look_cap_ns(length)))
        return false;
    sem_wait_error = 0;
    return true;
}

// A reader posts frame read and announces itself for the next frame right
// after: a writer that took the read finds the announcement within the
// reader's next few steps, sooner than a sleep and a wake-up on both sides.
// A reader that takes longer (it serves the frame first) is slept for.
bool SHM_Stream_Distributor::look_for_present()
{
    constexpr int64_t kPresentLookCapNs = 20000;
    if (m_sems.size() <= SHM_SEM_RECEIVER_PRESENT ||
        !shm_look_for_post(m_sems[SHM_SEM_RECEIVER_PRESENT], m_present_look, kPresentLookCapNs))
        return false;
    sem_wait_error = 0;
    return true;
}

bool SHM_Stream_Distributor::counted_wait(unsigned k, long ms)
{
    if (k >= m_sems.size() || !m_sems[k]->get_sem())
        return false;
    int rc = m_sems[k]->time_wait(ms);
    if (rc == 0) {
        sem_wait_error = 0;
        return true;
    }
    if (rc == ETIMEDOUT)
        ++sem_wait_error;
    return false;
}

bool SHM_Stream_Distributor::plain_wait(unsigned k)
{
    return k < m_sems.size() && m_sems[k]->wait();
}

void SHM_Stream_Distributor::post(unsigned k)
{
    if (k < m_sems.size())
        m_sems[k]->post();
}

void SHM_Stream_Distributor::reset_sems()
{
    for (SEM_CTRL* sem : m_sems)
        sem->reset();
    sem_wait_error = 0;
}

std::ostream& operator<<(std::ostream& os, const SHM_Stream_Distributor& d)
{
    const auto& sems = d.get_sems();
    if (!sems.empty())
        os << *sems[0] << std::endl;
    if (d.get_shm())
        os << "**************" << std::endl
           << d.get_shm()->get_shm_path() << std::endl
           << "**************" << std::endl;
    if (sems.size() > 1)
        os << *sems[1] << std::endl;
    return os;
}

// ---- OXA_SHM_Stream_Distributor ----

OXA_SHM_Stream_Distributor::OXA_SHM_Stream_Distributor(const std::string& page, const std::string& sem0,
                                                       const std::string& sem1, const std::string& sem2)
    : SHM_Payload_Owner_Seal(this)
{
    m_shm = shm_open_page(page, true);
    shm_open_sems(m_sems, sem0, sem1, sem2, false);
}

int OXA_SHM_Stream_Distributor::distribute_frame(STREAM_FRAME_FORMAT* frame)
{
    if (!frame)
        return 0;
    long capacity = get_page_size();
    if (capacity >= 0 && frame->length > static_cast<unsigned long>(capacity)) {
        std::printf("Drop frame: length %u exceeds page size %ld\n", frame->length, capacity);
        ++m_dropped;
        return 0;
    }
    bool busy;
    if (!claim_page(busy))
        return 0;
    write_frame(*frame, 33);
    return 1;
}

int OXA_SHM_Stream_Distributor::hand_off_frame(const STREAM_FRAME_FORMAT& frame, Frame_Payload payload)
{
    STREAM_FRAME_FORMAT record = frame;
    record.payload = payload.get();
    return distribute_frame(&record);
}

bool OXA_SHM_Stream_Distributor::time_wait_receiver_exist(long ms)
{
    return counted_wait(SHM_SEM_RECEIVER_PRESENT, ms);
}

bool OXA_SHM_Stream_Distributor::time_wait_transmission(long ms)
{
    return counted_wait(SHM_SEM_FRAME_READ, ms);
}

bool OXA_SHM_Stream_Distributor::wait_transmission() { return plain_wait(SHM_SEM_FRAME_READ); }

void OXA_SHM_Stream_Distributor::post_transmission() { post(SHM_SEM_FRAME_WRITTEN); }

// ---- OXA_SHM_Stream_Queue_Distributor ----

OXA_SHM_Stream_Queue_Distributor::OXA_SHM_Stream_Queue_Distributor() : SHM_Payload_Owner_Seal(this)
{
    start_thread();
}

OXA_SHM_Stream_Queue_Distributor::OXA_SHM_Stream_Queue_Distributor(
    const std::string& page, const std::string& sem0, const std::string& sem1, const std::string& sem2)
    : SHM_Payload_Owner_Seal(this), OXA_SHM_Stream_Distributor(page, sem0, sem1, sem2),
      m_process_cpus(shm_process_cpus())
{
    start_thread();
    keep_to_road_of(page);
}

// The center's reader of the page wakes on each frame written and the
// writer on each frame read: on one CPU neither wake-up reaches across to
// another, which costs both sides more than the copy.
void OXA_SHM_Stream_Queue_Distributor::keep_to_road_of(const std::string& page)
{
    const int cpu = shm_page_cpu(m_process_cpus, page);
    if (cpu >= 0 && m_shm)
        keep_thread_on(shm_cpu_set(cpu, m_process_cpus));
}

OXA_SHM_Stream_Queue_Distributor::OXA_SHM_Stream_Queue_Distributor(IPC_SHM_CTRL_INFO* info)
    : SHM_Payload_Owner_Seal(this)
{
    if (info) {
        m_shm = shm_open_page(info->shm_path, true);
        shm_open_sems(m_sems, info->sem_path[0], info->sem_path[1], info->sem_path[2], true);
    }
    m_center_end = true;
    start_thread();
}

void OXA_SHM_Stream_Queue_Distributor::start_thread()
{
    // The writer's frames come from other threads of its process (a client's
    // camera threads, a relay): a look for the reader's post would hold a
    // CPU one of them, or the reader, may need, and a real-time writer's
    // look is never preempted by a thread of the normal class, so its own
    // check never sees that. It takes a post that is there and sleeps
    // otherwise.
    m_looks = false;
    m_queue = new SHM_Frame_Queue;
    try {
        shm_start_thread(m_thread, func_shm_stream_q_distributor, this);
    } catch (...) {
        delete m_queue;
        m_queue = nullptr;
        throw;
    }
    m_thread_started = true;
}

OXA_SHM_Stream_Queue_Distributor::~OXA_SHM_Stream_Queue_Distributor()
{
    m_stop = true;
    if (m_thread_started) {
        m_queue->push_back(static_cast<SHM_FRAME_NODE*>(nullptr));
        pthread_join(m_thread, nullptr);
    }
    delete m_queue;
    m_queue = nullptr;
}

int OXA_SHM_Stream_Queue_Distributor::distribute_frame(STREAM_FRAME_FORMAT* frame)
{
    if (!frame)
        return 0;
    if (above_page(frame->length)) {
        ++m_dropped;
        return 0;
    }
    Frame_Payload copy;
    if (frame->payload && frame->length > 0) {
        copy = SHM_Frame_Buffer_Pool::take_payload(frame->length);
        std::memcpy(copy.get(), frame->payload, frame->length);
    }
    queue_frame(*frame, std::move(copy));
    return 1;
}

int OXA_SHM_Stream_Queue_Distributor::hand_off_frame(const STREAM_FRAME_FORMAT& frame, Frame_Payload payload)
{
    if (above_page(frame.length)) {
        ++m_dropped;
        return 0; // the payload goes with this call
    }
    queue_frame(frame, std::move(payload));
    return 1;
}

void OXA_SHM_Stream_Queue_Distributor::queue_frame(const STREAM_FRAME_FORMAT& frame, Frame_Payload payload)
{
    STREAM_FRAME_FORMAT record = frame;
    record.payload = payload.release(); // the node owns it from here
    m_queue->push_back(&record);
}

bool OXA_SHM_Stream_Queue_Distributor::above_page(uint32_t length)
{
    long capacity;
    {
        std::lock_guard<std::mutex> guard(m_renew_lock);
        capacity = get_page_size();
    }
    if (capacity >= 0 && length > static_cast<unsigned long>(capacity)) {
        std::printf("Drop frame: length %u exceeds page size %ld\n", length, capacity);
        return true;
    }
    return false;
}

int OXA_SHM_Stream_Queue_Distributor::distribute_frame()
{
    m_oldest_wait_ns = -1;
    if (m_renew_pending)
        apply_renewal();
    // Idle until a frame, a renewal, a drop or the stop pushes; no polling.
    m_queue->wait_frame_or_wake();
    if (m_drop_mark.load() != 0) {
        apply_drop();
        return 0;
    }
    // Every frame queued by now goes out in this step, oldest first: those
    // that came in while this thread woke cost no wake-up of their own.
    SHM_FRAME_NODE* batch[kBatch];
    const int taken = m_queue->peek_front(batch, kBatch);
    static_assert(kBatch <= Writer_Class::kSourcesMax, "a step's batch is judged whole");
    m_found = Writer_Class::deepest_source(batch, taken);
    if (taken > 0) {
        const timespec& queued = batch[0]->get_create_time();
        m_oldest_wait_ns = shm_now_ns() - (int64_t(queued.tv_sec) * 1000000000 + queued.tv_nsec);
    }
    int done = 0; // the batch's first frames, written or dropped
    int written = 0;
    bool refused = false;
    bool busy = false;
    for (; done < taken; ++done) {
        if (m_renew_pending)
            apply_renewal();
        if (m_drop_mark.load() != 0)
            break;
        STREAM_FRAME_FORMAT frame;
        std::memset(&frame, 0, sizeof(frame));
        batch[done]->get_frame(frame);
        long capacity = get_page_size();
        if (capacity >= 0 && frame.length > static_cast<unsigned long>(capacity)) {
            // Nodes pushed by a relay come from another page; never overrun this one.
            std::printf("Drop frame: length %u exceeds page size %ld\n", frame.length, capacity);
            ++m_dropped;
            continue;
        }
        if (!claim_page(busy)) {
            refused = true;
            break;
        }
        // On at once: the read is taken when the next frame comes, so a
        // frame costs this thread no wait of its own.
        write_frame_unwaited(frame, kReadWaitMs);
        ++written;
    }
    m_queue->pop_front(done);
    for (int i = 0; i < done; ++i)
        batch[i]->DecRef();
    if (m_drop_mark.load() != 0) {
        apply_drop();
        return written;
    }
    if (!refused)
        return written;
    // A reader still copying the last frame is there: it gets more frames
    // kept for it than a reader that did not announce itself.
    int queued = m_queue->size();
    if (queued > (busy ? kBusyReaderQueue : 9)) {
        for (int i = 0; i < queued; ++i) {
            SHM_FRAME_NODE* old = m_queue->take_front();
            if (!old)
                break;
            old->DecRef();
            ++m_dropped;
        }
    }
    return written;
}

void OXA_SHM_Stream_Queue_Distributor::reset() { reset_sems(); }

void OXA_SHM_Stream_Queue_Distributor::drop_queued()
{
    if (!m_queue)
        return;
    const uint64_t mark = m_queue->push_mark();
    if (mark == 0)
        return;
    uint64_t old = m_drop_mark.load();
    while (old < mark && !m_drop_mark.compare_exchange_weak(old, mark)) {
    }
    m_queue->push_back(static_cast<SHM_FRAME_NODE*>(nullptr));
}

bool OXA_SHM_Stream_Queue_Distributor::keep_thread_on(const cpu_set_t& cpus)
{
    return m_thread_started && shm_keep_thread_on(m_thread, cpus);
}

bool OXA_SHM_Stream_Queue_Distributor::get_thread_cpus(cpu_set_t& cpus) const
{
    return m_thread_started && shm_thread_cpus(m_thread, cpus);
}

void OXA_SHM_Stream_Queue_Distributor::apply_drop()
{
    // Between two steps: no node of the queue is in use here.
    m_dropped += m_queue->release_before(m_drop_mark.exchange(0));
    forget_pending_read();
}

void* func_shm_stream_q_distributor(void* arg)
{
    auto* d = static_cast<OXA_SHM_Stream_Queue_Distributor*>(arg);
    pthread_setname_np(pthread_self(), "shm_q_writer");
    // The center's writer runs on its road's CPU beside the road's other
    // stream threads, which hand it its frames: the lowest real-time
    // priority. A client's writer (the viewer's) is woken for each frame a
    // camera thread of the normal class hands it: nice -10 while it finds
    // one frame at a time, taken soon after it was queued; the real-time
    // class while frames wait for it (Writer_Class).
    const bool center = d->is_center_end();
    oxa::ThreadPriority now = oxa::RaiseThreadPriority(center ? oxa::ThreadPriority::kRoundRobin
                                                             : oxa::ThreadPriority::kNice);
    Writer_Class wanted;
    bool real_time_refused = false;
    const bool usable = shm_sems_usable(d->get_sems());
    while (!d->is_stop()) {
        // Without semaphores every wait fails at once: look every 10 ms, never spin.
        if (d->distribute_frame() == 0 && !usable)
            usleep(10000);
        const int64_t waited = d->get_oldest_wait_ns();
        if (center || waited < 0)
            continue;
        const bool real_time = wanted.real_time_after(waited, d->get_frames_found());
        if (real_time == (now == oxa::ThreadPriority::kRoundRobin) || (real_time && real_time_refused))
            continue;
        now = oxa::RaiseThreadPriority(real_time ? oxa::ThreadPriority::kRoundRobin : oxa::ThreadPriority::kNice);
        real_time_refused = real_time && now != oxa::ThreadPriority::kRoundRobin;
    }
    return nullptr;
}

// ---- OXA_SHM_Stream_Transmission_Distributor ----

OXA_SHM_Stream_Transmission_Distributor::OXA_SHM_Stream_Transmission_Distributor(IPC_SHM_CTRL_INFO* info)
{
    if (info)
        shm_open_sems(m_sems, info->sem_path[0], info->sem_path[1], info->sem_path[2], true);
}

bool OXA_SHM_Stream_Transmission_Distributor::time_wait_receiver_exist(long ms)
{
    return counted_wait(SHM_SEM_RECEIVER_PRESENT, ms);
}

bool OXA_SHM_Stream_Transmission_Distributor::time_wait_receiver_read(long ms)
{
    return counted_wait(SHM_SEM_FRAME_READ, ms);
}

bool OXA_SHM_Stream_Transmission_Distributor::wait_receiver_read()
{
    return plain_wait(SHM_SEM_FRAME_READ);
}

void OXA_SHM_Stream_Transmission_Distributor::post_receiver_read() { post(SHM_SEM_FRAME_WRITTEN); }

bool OXA_SHM_Stream_Transmission_Distributor::is_wait_client_receiver() const
{
    return get_sem_value(SHM_SEM_FRAME_WRITTEN) == 1 && get_sem_value(SHM_SEM_FRAME_READ) == 0;
}

bool OXA_SHM_Stream_Transmission_Distributor::time_wait_receiver_pause(long) { return false; }

void OXA_SHM_Stream_Transmission_Distributor::start_transmission()
{
    std::printf("Distributor %p start_transmission\n", static_cast<void*>(this));
    m_started = true;
}

void OXA_SHM_Stream_Transmission_Distributor::stop_transmission()
{
    std::printf("Distributor %p stop_transmission\n", static_cast<void*>(this));
    m_started = false;
}

void OXA_SHM_Stream_Transmission_Distributor::reset()
{
    reset_sems();
    m_started = false;
}
