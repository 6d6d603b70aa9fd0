// Reference-counted frame nodes and the frame queue that holds them.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <vector>

#include "vessant/STREAM_FRAME_FORMAT.h"
#include "vessant/oxaSyncLock.h"

// One frame shared by several queues. Each holder owns one reference; the
// last DecRef() gives the payload back to SHM_Frame_Buffer_Pool (which
// keeps its own buffers and releases any other array with delete[]) and
// frees the node. Nodes are kept for reuse once freed: a steady stream of
// frames allocates none.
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

    static void* operator new(size_t size);
    static void operator delete(void* p);

private:
    ~SHM_FRAME_NODE();

    int m_count = 1;
    unsigned char m_header[SHM_FRAME_HEADER_SIZE] = {};
    unsigned char* m_payload = nullptr;
    timespec m_create_time = {};
    oxaSyncLock m_lock;
};

// Unbounded FIFO of frame nodes under one lock. A consumer that finds it
// empty sleeps on a word every push changes; a push makes a system call
// only to wake a consumer that sleeps and is not being woken already, so
// frames pushed while it wakes cost their producers nothing.
class SHM_Frame_Queue {
public:
    SHM_Frame_Queue() = default;
    ~SHM_Frame_Queue();
    SHM_Frame_Queue(const SHM_Frame_Queue&) = delete;
    SHM_Frame_Queue& operator=(const SHM_Frame_Queue&) = delete;

    // Adds a reference and appends; a null node only wakes a waiter (the
    // wake is kept until a wait takes it, so it is never lost).
    void push_back(SHM_FRAME_NODE* node);
    // Adds a reference to each of n nodes and appends them in order: one
    // lock round and at most one wake for all of them.
    void push_back(SHM_FRAME_NODE* const* nodes, int n);
    // Appends a new node (count 1) that takes over the frame's payload.
    void push_back(const STREAM_FRAME_FORMAT* frame);
    // The oldest node without adding a reference, or null.
    SHM_FRAME_NODE* front();
    // Removes the oldest entry; its reference passes to the caller.
    void pop_front();
    // front() and pop_front() in one step: the caller holds the reference.
    SHM_FRAME_NODE* take_front();
    // Up to max of the oldest nodes taken off in one step, oldest first;
    // how many. Their references pass to the caller.
    int take_front(SHM_FRAME_NODE** out, int max);
    // For the queue's only consumer: up to max of the oldest nodes, oldest
    // first, left queued and without a reference added (they stay until it
    // takes them off); how many.
    int peek_front(SHM_FRAME_NODE** out, int max);
    // For the queue's only consumer: takes the n oldest entries off; their
    // references pass to the caller.
    void pop_front(int n);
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
    // A ring of node pointers that grows as needed and never shrinks.
    class Ring {
    public:
        bool empty() const { return m_count == 0; }
        size_t size() const { return m_count; }
        SHM_FRAME_NODE* at(size_t i) const { return m_slots[(m_head + i) & (m_slots.size() - 1)]; }
        void push_back(SHM_FRAME_NODE* node);
        SHM_FRAME_NODE* pop_front();

    private:
        std::vector<SHM_FRAME_NODE*> m_slots; // a power of two in size
        size_t m_head = 0;
        size_t m_count = 0;
    };

    // Under the lock: takes a stored wake, true when there was one.
    bool take_wake();
    // Under the lock: a push or wake changed the queue; whether a sleeping
    // consumer is to be woken (one that is not being woken already).
    bool changed_locked();
    // Under the lock, which it leaves during the sleep: sleeps until the
    // queue changes, or at most ms (-1: no limit). True when it changed.
    bool sleep_locked(int ms);
    void wake(int count);

    Ring m_list;
    uint64_t m_pushed = 0; // frames appended
    uint64_t m_taken = 0;  // frames taken off the front
    bool m_woken = false;
    int m_sleepers = 0;      // consumers asleep or going to sleep
    int m_wakes_sent = 0;    // of them, woken and not yet back
    oxaSyncLock m_lock;
    // Bumped under the lock by every change a consumer waits for; the
    // consumers sleep on it.
    std::atomic<uint32_t> m_changes{0};
};
