// Starting the center's host in the sandbox and talking to it on the real
// request queues.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/ipc.h>
#include <sys/msg.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "oxa/atomic_file.h"
#include "testproc/ChildProcess.h"
#include "vessant.h"

namespace hosttest {

using testproc::Reap;
using testproc::StartLogged;
using testproc::WaitFor;

inline std::string ReadText(const std::string& path)
{
    std::string text;
    oxa::ReadFile(path, &text);
    return text;
}

// Raw requests and replies on the center's queues, as a client process sees them.
class Queues {
public:
    Queues()
        : m_request(OXA_MSG_Q::open(SHM_CENTER_REQUEST_PROJ)), m_reply(OXA_MSG_Q::open(SHM_CENTER_REPLY_PROJ))
    {
    }

    // A request as the clients send it: 1028 text bytes, zero-padded.
    bool Send(const std::string& text)
    {
        std::vector<char> bytes(SHM_CENTER_REQUEST_SIZE, 0);
        std::memcpy(bytes.data(), text.data(), std::min(text.size(), bytes.size()));
        return SendRaw(bytes);
    }

    bool SendRaw(const std::vector<char>& text)
    {
        std::vector<char> msg(sizeof(long) + text.size());
        long type = 1;
        std::memcpy(msg.data(), &type, sizeof(type));
        std::memcpy(msg.data() + sizeof(long), text.data(), text.size());
        return msgsnd(m_request, msg.data(), text.size(), IPC_NOWAIT) == 0;
    }

    // The next reply for this process, or false after the wait.
    bool Receive(std::string& text, double seconds = 5)
    {
        OXA_SHM_MSG msg;
        ssize_t n = -1;
        WaitFor(
            [&] {
                std::memset(&msg, 0, sizeof(msg));
                n = msgrcv(m_reply, &msg, SHM_CENTER_REQUEST_SIZE, getpid(), IPC_NOWAIT | MSG_NOERROR);
                return n >= 0;
            },
            seconds);
        if (n < 0)
            return false;
        text.assign(msg.text, static_cast<size_t>(n));
        return true;
    }

    int request_qid() const { return m_request; }
    int reply_qid() const { return m_reply; }

private:
    int m_request;
    int m_reply;
};

inline std::string Compact(const Json::Value& v)
{
    Json::StreamWriterBuilder b;
    b["indentation"] = "";
    return Json::writeString(b, v);
}

inline Json::Value Parse(const std::string& text)
{
    Json::Value v;
    Json::Reader().parse(text, v);
    return v;
}

inline unsigned long QueueLength(int qid)
{
    msqid_ds state;
    return msgctl(qid, IPC_STAT, &state) == 0 ? state.msg_qnum : ~0ul;
}

} // namespace hosttest
