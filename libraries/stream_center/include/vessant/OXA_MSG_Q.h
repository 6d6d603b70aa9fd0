// The two SysV message queues of the stream center's request protocol.
#pragma once

#include <sys/types.h>

// ftok("/tmp", ...) project numbers of the queues.
constexpr int SHM_CENTER_REQUEST_PROJ = 0x1400; // clients to the center, mtype 1
constexpr int SHM_CENTER_REPLY_PROJ = 0x1401;   // center to clients, mtype = requester's pid

// A request's text is always this long: the JSON text, then zero bytes.
constexpr int SHM_CENTER_REQUEST_SIZE = 1028;
// Longest JSON text a request may carry (a zero byte follows it).
constexpr int SHM_CENTER_REQUEST_TEXT_MAX = SHM_CENTER_REQUEST_SIZE - 1;
// Longest reply text a client takes in.
constexpr int SHM_CENTER_REPLY_TEXT_MAX = 1023;

// One queue message as the kernel lays it out: the type word, then the text.
struct OXA_SHM_MSG {
    long mtype;
    char text[SHM_CENTER_REQUEST_SIZE + 4];
};

class OXA_MSG_Q {
public:
    explicit OXA_MSG_Q(int qid = -1) : m_qid(qid) {}

    // msgget(ftok("/tmp", proj), IPC_CREAT); -1 on failure (logged).
    static int open(int proj);

    // Drops every message waiting now, without waiting for more. Returns the
    // last read's result (-1 once the queue is empty), or msgctl's result
    // when the queue cannot be examined.
    int clean();

    // Takes a message of its own off the queue, so that the queue names this
    // process as the one that read it last. A center does so on the request
    // queue as it starts, once both queues are empty: its clients tell by it
    // whether the center their request went to is still the one that answers.
    bool mark_reader();
    // The process that last took a message off the queue (a thread of it
    // when the process is gone); 0 when none has or the queue cannot be
    // examined.
    static pid_t last_reader(int qid);

    int get_qid() const { return m_qid; }

private:
    int m_qid;
};
