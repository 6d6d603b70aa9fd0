// The client end of the stream center's two request queues.
#pragma once

#include <sys/types.h>

#include <json/json.h>

#include <string>

#include "vessant/OXA_MSG_Q.h"

class OXA_SHM_CLIENT_BASE {
public:
    OXA_SHM_CLIENT_BASE();
    // The queues stay.
    ~OXA_SHM_CLIENT_BASE() = default;

    // Opens (creating when missing) both queues; the reply queue's id.
    int init_msgq();
    // msgsnd on the request queue; waits at most the reply deadline while it is full.
    int send_q(void* msg, int size);
    // The next reply for this process; waits at most the reply deadline.
    int recv_q(void* area, int size);
    // A request of 1028 text bytes: the text (at most 1027 bytes), then zeros.
    bool send_msg(void* text, int length);
    // Text bytes read, or -1.
    int recv_msg(void* area, int size);

    // Sends one request and reads its reply. Requests of one process are
    // serialised, so no two clients of a process wait for replies at once;
    // an unanswered request is sent again up to the configured tries. False
    // (logged) when the request could not be sent or no usable reply came.
    bool request(const Json::Value& req, bool tab_indent, Json::Value& reply);

    // How long a client waits for each reply, and how often it asks.
    static void set_reply_timeout(int ms, int tries);
    static int get_reply_timeout_ms();
    static int get_reply_tries();

    // The last request went unanswered through all its tries; loops over a
    // grid stop sending then.
    bool is_center_lost() const { return m_center_lost; }

protected:
    bool m_center_lost = false;
    int m_reply_qid = -1;
    int m_request_qid = -1;
    pid_t m_pid;
};
