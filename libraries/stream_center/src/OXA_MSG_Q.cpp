#include "vessant/OXA_MSG_Q.h"

#include <fcntl.h>
#include <sys/ipc.h>
#include <sys/msg.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

int OXA_MSG_Q::open(int proj)
{
    key_t key = ftok("/tmp", proj);
    if (key == -1) {
        std::printf("ftok /tmp 0x%x fail %s\n", proj, std::strerror(errno));
        return -1;
    }
    int qid = msgget(key, IPC_CREAT);
    if (qid < 0)
        std::printf("msgget 0x%x fail %s\n", proj, std::strerror(errno));
    return qid;
}

int OXA_MSG_Q::clean()
{
    msqid_ds state;
    int rc = msgctl(m_qid, IPC_STAT, &state);
    if (rc != 0)
        return rc;
    OXA_SHM_MSG msg;
    // Never waits: another process may take a counted message first.
    for (msgqnum_t i = 0; i < state.msg_qnum; ++i) {
        rc = static_cast<int>(msgrcv(m_qid, &msg, SHM_CENTER_REQUEST_SIZE, 0, IPC_NOWAIT | MSG_NOERROR));
        if (rc < 0)
            break;
    }
    return rc;
}

bool OXA_MSG_Q::mark_reader()
{
    // A type no request has (requests are type 1), taken back at once.
    struct {
        long mtype;
        char text[1];
    } own = {static_cast<long>(getpid()) + 1, {0}};
    int rc;
    while ((rc = msgsnd(m_qid, &own, 0, IPC_NOWAIT)) != 0 && errno == EINTR) {
    }
    if (rc != 0) {
        std::printf("Queue mark fail %s\n", std::strerror(errno));
        return false;
    }
    while (msgrcv(m_qid, &own, 0, own.mtype, IPC_NOWAIT | MSG_NOERROR) < 0) {
        if (errno != EINTR) {
            std::printf("Queue mark fail %s\n", std::strerror(errno));
            return false;
        }
    }
    return true;
}

pid_t OXA_MSG_Q::last_reader(int qid)
{
    msqid_ds state;
    if (msgctl(qid, IPC_STAT, &state) != 0)
        return 0;
    // A message handed straight to a thread waiting in msgrcv names that
    // thread, not its process: its process, while it lives.
    const pid_t reader = state.msg_lrpid;
    char path[32];
    std::snprintf(path, sizeof path, "/proc/%d/status", static_cast<int>(reader));
    const int fd = reader > 0 ? ::open(path, O_RDONLY | O_CLOEXEC) : -1;
    if (fd < 0)
        return reader;
    char text[1024];
    const ssize_t n = ::read(fd, text, sizeof text - 1);
    ::close(fd);
    text[n > 0 ? n : 0] = '\0';
    const char* tgid = std::strstr(text, "\nTgid:");
    return tgid ? static_cast<pid_t>(std::strtol(tgid + 6, nullptr, 10)) : reader;
}
