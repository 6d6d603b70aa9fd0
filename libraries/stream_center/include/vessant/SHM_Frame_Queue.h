// Reference-counted frame nodes and the frame queue that holds them.
#pragma once

#include <atomic>
#include <cstdint>
#include <ctime>
#include <list>

#include "vessant/STREAM_FRAME_FORMAT.h"
#include "vessant/oxaSyncLock.h"

// One frame shared by several queues. Each holder owns one reference; the
// last DecRef() gives the payload back to SHM_Frame_Buffer_Pool (which
// keeps its own buffers and releases any other array with delete[]) and
// frees the node.
class SHM_FRAME_NODE {
public:
    SHM_FRAME_NODE();
    SHM_FRAME_NODE(const SHM_FRAME_NODE&) = delete;
    SHM_FRAME_NODE& operator=(const SHM_FRAME_NODE&) = delete;

    // Header from the record, payload buffer taken over, creation time now.
    void copy_stream(const STREAM_FRAME_FORMAT* frame);
    // Header into the record, payload pointer set to the node's buffer (still owned here).
    void get_frame(STREAM_FRAME_FORMAT& frame) const;

    void IncRef();
    void DecRef();
    int get_count();

    const timespec& get_create_time() const { return m_create_time; }

private:
    ~SHM_FRAME_NODE();

    int m_count = 1;
    unsigned char m_header[SHM_FRAME_HEADER_SIZE] = {};
    unsigned char* m_payload = nullptr;
    timespec m_create_time = {};
    oxaSyncLock m_lock;
};

// Unbounded FIFO of frame nodes; the event's lock guards the list.
class SHM_Frame_Queue {
public:
    SHM_Frame_Queue() = default;
    ~SHM_Frame_Queue();
    SHM_Frame_Queue(const SHM_Frame_Queue&) = delete;
    SHM_Frame_Queue& operator=(const SHM_Frame_Queue&) = delete;

    // Adds a reference and appends; a null node only wakes a waiter (the
    // wake is kept until a wait takes it, so it is never lost).
    void push_back(SHM_FRAME_NODE* node);
    // Appends a new node (count 1) that takes over the frame's payload.
    void push_back(const STREAM_FRAME_FORMAT* frame);
    // The oldest node without adding a reference, or null.
    SHM_FRAME_NODE* front();
    // Removes the oldest entry; its reference passes to the caller.
    void pop_front();
    // front() and pop_front() in one step: the caller holds the reference.
    SHM_FRAME_NODE* take_front();
    // 1 at once when not empty, else waits up to 50 ms: 1 when woken, 0 on time-out.
    int wait_frame();
    // As wait_frame() without a time-out: returns once a frame or a wake
    // (a null push) is there, or once *stop is set (looked at under the
    // queue's lock). For a consumer whose stop pushes a null node, or sets
    // its flag and then calls wake_all().
    void wait_frame_or_wake(const std::atomic<bool>* stop = nullptr);
    // Wakes every waiting consumer and stores no wake: each one looks at
    // its own stop flag, so one consumer's stop is never taken by another.
    void wake_all();
    int size();

    // Frames appended so far: a mark for release_before().
    uint64_t push_mark();
    // Takes off and releases the frames appended before mark that are still
    // queued, oldest first; how many. For the queue's only consumer.
    int release_before(uint64_t mark);

private:
    // Under the event's lock: takes a stored wake, true when there was one.
    bool take_wake();

    std::list<SHM_FRAME_NODE*> m_list;
    uint64_t m_pushed = 0; // frames appended
    uint64_t m_taken = 0;  // frames taken off the front
    bool m_woken = false;
    oXaEvent m_event;
};
