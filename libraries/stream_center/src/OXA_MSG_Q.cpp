#include "vessant/OXA_MSG_Q.h"

#include <sys/ipc.h>
#include <sys/msg.h>

#include <cerrno>
#include <cstdio>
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
