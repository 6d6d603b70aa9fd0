/*
 * Wraps one System V queue: the constructor turns a key into a queue id, and sending, receiving,
 * counting and clearing work on that id. When no queue could be had the id stays -1, and these
 * calls then report failure without a system call. The receives ask for type 0, which means the
 * oldest message whatever its type.
 */
#include "SysVMessageQueue.h"

#include <sys/ipc.h>
#include <sys/msg.h>

#include <glog/logging.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

// Room for the bodies of this queue; longer ones are cut (MSG_NOERROR).
constexpr size_t kClearRoom = 64;

// msgrcv fills the type word first and counts only the body against the room given.
struct Clear_Msg {
  long type;
  char body[kClearRoom];
};

}  // namespace

SysVMessageQueue::SysVMessageQueue(int key) {
  if (key == 0) {
    key = ftok("/tmp", kProjectId);
    if (key == -1) LOG(ERROR) << "ftok ,msg queue key error! " << std::strerror(errno);
  }
  m_key = key;
  m_id = msgget(m_key, IPC_CREAT | 0660);
  if (m_id == -1) LOG(ERROR) << "msgget msqid error on MessageQueue! " << std::strerror(errno);
}

long SysVMessageQueue::Count() const {
  msqid_ds state;
  if (m_id == -1 || msgctl(m_id, IPC_STAT, &state) != 0) return -1;
  return static_cast<long>(state.msg_qnum);
}

ssize_t SysVMessageQueue::ReceiveNoWait(void* msg, size_t room) const {
  if (m_id == -1) return -1;
  return msgrcv(m_id, msg, room, 0, IPC_NOWAIT | MSG_NOERROR);
}

ssize_t SysVMessageQueue::Receive(void* msg, size_t room) const {
  if (m_id == -1) return -1;
  return msgrcv(m_id, msg, room, 0, MSG_NOERROR);
}

bool SysVMessageQueue::SendNoWait(const void* msg, size_t body_len) const {
  if (m_id == -1) return false;
  return msgsnd(m_id, msg, body_len, IPC_NOWAIT) == 0;
}

int SysVMessageQueue::ClearQueues() {
  msqid_ds state;
  if (m_id == -1 || msgctl(m_id, IPC_STAT, &state) != 0) return -1;
  const unsigned long count = state.msg_qnum;
  if (count == 0) return 0;
  // The mean body length, used for the printed line alone: bodies of 4, 12, 2000 and 12 bytes give
  // 2028 / 4 = 507.
  const size_t size = static_cast<size_t>(state.msg_cbytes / count);
  // Every message goes, whatever its size: a larger one is cut, not left at
  // the head of the queue.
  Clear_Msg msg;
  while (msgrcv(m_id, &msg, sizeof(msg.body), 0, IPC_NOWAIT | MSG_NOERROR) >= 0)
    std::printf("Removd len %zd num %lu\n", static_cast<ssize_t>(size), count);
  std::fflush(stdout);
  return 0;
}
