#include "vessant/SHM_Frame_Queue.h"

#include <cstring>

#include "vessant/SHM_Frame_Buffer_Pool.h"

SHM_FRAME_NODE::SHM_FRAME_NODE() = default;

SHM_FRAME_NODE::~SHM_FRAME_NODE() { SHM_Frame_Buffer_Pool::give_back(m_payload); }

void SHM_FRAME_NODE::copy_stream(const STREAM_FRAME_FORMAT* frame)
{
    std::memcpy(m_header, frame, SHM_FRAME_HEADER_SIZE);
    m_payload = frame->payload;
    clock_gettime(CLOCK_MONOTONIC, &m_create_time);
}

void SHM_FRAME_NODE::get_frame(STREAM_FRAME_FORMAT& frame) const
{
    std::memcpy(&frame, m_header, SHM_FRAME_HEADER_SIZE);
    frame.payload = m_payload;
}

void SHM_FRAME_NODE::IncRef()
{
    m_lock.lock();
    ++m_count;
    m_lock.unlock();
}

void SHM_FRAME_NODE::DecRef()
{
    m_lock.lock();
    int count = --m_count;
    m_lock.unlock();
    if (count == 0)
        delete this;
}

int SHM_FRAME_NODE::get_count()
{
    m_lock.lock();
    int count = m_count;
    m_lock.unlock();
    return count;
}

SHM_Frame_Queue::~SHM_Frame_Queue()
{
    for (SHM_FRAME_NODE* node : m_list)
        node->DecRef();
    m_list.clear();
}

void SHM_Frame_Queue::push_back(SHM_FRAME_NODE* node)
{
    m_event.lock();
    if (node) {
        node->IncRef();
        m_list.push_back(node);
        ++m_pushed;
    } else {
        m_woken = true;
    }
    m_event.unlock();
    m_event.wakeup();
}

void SHM_Frame_Queue::push_back(const STREAM_FRAME_FORMAT* frame)
{
    if (frame) {
        SHM_FRAME_NODE* node = new SHM_FRAME_NODE;
        node->copy_stream(frame);
        m_event.lock();
        m_list.push_back(node);
        ++m_pushed;
        m_event.unlock();
    }
    m_event.wakeup();
}

SHM_FRAME_NODE* SHM_Frame_Queue::front()
{
    m_event.lock();
    SHM_FRAME_NODE* node = m_list.empty() ? nullptr : m_list.front();
    m_event.unlock();
    return node;
}

void SHM_Frame_Queue::pop_front()
{
    m_event.lock();
    if (!m_list.empty()) {
        m_list.pop_front();
        ++m_taken;
    }
    m_event.unlock();
}

SHM_FRAME_NODE* SHM_Frame_Queue::take_front()
{
    m_event.lock();
    SHM_FRAME_NODE* node = nullptr;
    if (!m_list.empty()) {
        node = m_list.front();
        m_list.pop_front();
        ++m_taken;
    }
    m_event.unlock();
    return node;
}

uint64_t SHM_Frame_Queue::push_mark()
{
    m_event.lock();
    uint64_t mark = m_pushed;
    m_event.unlock();
    return mark;
}

int SHM_Frame_Queue::release_before(uint64_t mark)
{
    std::list<SHM_FRAME_NODE*> old;
    m_event.lock();
    while (!m_list.empty() && m_taken < mark) {
        old.splice(old.end(), m_list, m_list.begin());
        ++m_taken;
    }
    m_event.unlock();
    for (SHM_FRAME_NODE* node : old)
        node->DecRef();
    return static_cast<int>(old.size());
}

bool SHM_Frame_Queue::take_wake()
{
    bool woken = m_woken;
    m_woken = false;
    return woken;
}

int SHM_Frame_Queue::wait_frame()
{
    m_event.lock();
    int rc = 1;
    if (m_list.empty() && !take_wake())
        rc = (m_event.timewait(50) || take_wake()) ? 1 : 0;
    m_event.unlock();
    return rc;
}

void SHM_Frame_Queue::wait_frame_or_wake(const std::atomic<bool>* stop)
{
    m_event.lock();
    while (m_list.empty() && !(stop && *stop) && !take_wake())
        m_event.wait();
    m_event.unlock();
}

void SHM_Frame_Queue::wake_all()
{
    // Taking the lock orders the caller's flag before a waiter's look at it.
    m_event.lock();
    m_event.unlock();
    m_event.wakeup_all();
}

int SHM_Frame_Queue::size()
{
    m_event.lock();
    int n = static_cast<int>(m_list.size());
    m_event.unlock();
    return n;
}
