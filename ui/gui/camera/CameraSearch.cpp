#include "camera/CameraSearch.h"

#include <errno.h>
#include <stdio.h>
#include <sys/ipc.h>
#include <sys/msg.h>

#include <QDebug>
#include <algorithm>
#include <cstring>

#include "camera/CameraListFile.h"
#include "core/MachineProperties.h"
#include "core/system_helpers.h"

const char kCameraSearchProgram[] = "/opt/box/bin/camscout";

int Init_Msg_Queue(int id) {
  key_t key = ftok("/tmp", id);
  if (key == -1) {
    perror("ftok fail!");
    return -1;
  }
  int qid = msgget(key, IPC_CREAT | 0660);
  if (qid == -1) {
    perror("msgget fail!");
    return -1;
  }
  return qid;
}

int drain_camera_search_queue() {
  int qid = Init_Msg_Queue(CAMERA_SEARCH_QUEUE_ID);
  if (qid < 0) return 0;
  CAMERA_SEARCH_MSG msg;
  int n = 0;
  while (msgrcv(qid, &msg, CAMERA_SEARCH_MSG_BODY, 0, IPC_NOWAIT | MSG_NOERROR) >= 0) ++n;
  if (n > 0) qWarning() << "[CameraSearch]" << n << "late messages of an earlier search dropped";
  return n;
}

// ---- the search thread -------------------------------------------------------

ProcessCameraSearch::ProcessCameraSearch(QList<_SEL_EXTRA_NODE_>* nodeList, QObject* parent)
    : QThread(parent), nodeList(nodeList) {}

ProcessCameraSearch::~ProcessCameraSearch() {
  requestStop();
  wait();
}

void ProcessCameraSearch::prepare(int generation, int streamMode, int loopTime) {
  m_stopRequested = false;
  m_generation = generation;
  m_streamMode = streamMode;
  m_loopTime = loopTime;
}

void ProcessCameraSearch::setPollIntervals(int emptyMs, int failedMs) {
  m_emptyMs = emptyMs;
  m_failedMs = failedMs;
}

_SEL_EXTRA_NODE_ ProcessCameraSearch::makeNode(const VANTREL_CONNECT_STRU& camera, int streamMode,
                                               int loopTime) {
  _SEL_EXTRA_NODE_ node;
  std::memset(&node, 0, sizeof node);
  node.node.camera = camera;
  get_camera_connect_data_by_kor(&node.node.connect, camera);
  node.node.connect.stream_mode = static_cast<uint32_t>(streamMode);
  node.node.connect.loop_time = static_cast<uint32_t>(loopTime);
  node.node.connect.window = 0;
  return node;
}

bool ProcessCameraSearch::pause(int ms) {
  for (int waited = 0; waited < ms && !m_stopRequested; waited += 20)
    QThread::msleep(static_cast<unsigned long>(std::min(20, ms - waited)));
  return !m_stopRequested;
}

// The stop request is cleared in prepare(), before the start: a time-out that
// comes before the thread runs still ends it.
void ProcessCameraSearch::run() {
  int qid = Init_Msg_Queue(CAMERA_SEARCH_QUEUE_ID);
  while (!m_stopRequested) {
    if (qid < 0) {
      if (!pause(m_failedMs)) break;
      qid = Init_Msg_Queue(CAMERA_SEARCH_QUEUE_ID);
      continue;
    }
    CAMERA_SEARCH_MSG msg;
    std::memset(&msg, 0, sizeof msg);
    // A longer message is cut to the body (and so taken off the queue).
    ssize_t n = msgrcv(qid, &msg, CAMERA_SEARCH_MSG_BODY, 0, IPC_NOWAIT | MSG_NOERROR);
    if (n < 0) {
      if (errno == ENOMSG || errno == EINTR) {
        pause(m_emptyMs);
        continue;
      }
      perror("msgrcv");
      qid = -1;  // the queue is gone: open it again after the pause
      continue;
    }
    if (n < 8) {
      qWarning() << "[CameraSearch] message of" << n << "bytes dropped";
      continue;
    }
    if (msg.code == CAMERA_SEARCH_END_CODE) break;
    if (n < static_cast<ssize_t>(offsetof(CAMERA_SEARCH_MSG, tail) - offsetof(CAMERA_SEARCH_MSG, reserved))) {
      qWarning() << "[CameraSearch] camera message of" << n << "bytes dropped";
      continue;
    }
    _SEL_EXTRA_NODE_ node = makeNode(msg.camera, m_streamMode, m_loopTime);
    emit cameraFound(QByteArray(reinterpret_cast<const char*>(&node), sizeof node), m_generation);
  }
  m_endedGeneration = m_generation;
  emit searchEnded(m_generation);
}

// ---- the progress count ------------------------------------------------------

SearchProgressTimer::SearchProgressTimer(QObject* parent) : QObject(parent) {
  m_timer.setInterval(1000);
  connect(&m_timer, &QTimer::timeout, this, &SearchProgressTimer::tick);
}

void SearchProgressTimer::setWaitTime(int) {
  m_tickCount = 0;
  emit valueChanged(0);
  m_timer.start();
}

void SearchProgressTimer::stop() { m_timer.stop(); }

void SearchProgressTimer::tick() {
  ++m_tickCount;
  emit valueChanged(m_tickCount % 5);
  if (m_tickCount == kTicks) {
    m_timer.stop();
    emit timeOut();
  }
}

// ---- the session -------------------------------------------------------------

CameraSearchSession::CameraSearchSession(QObject* parent)
    : QObject(parent), m_thread(new ProcessCameraSearch(&searchList, this)), m_program{QString::fromLatin1(kCameraSearchProgram)} {
  connect(m_thread, &ProcessCameraSearch::cameraFound, this, &CameraSearchSession::appendNode,
          Qt::QueuedConnection);
  // Qt 5 has no public QThread::finished to emit: the thread's own notice and
  // its end make the two notices.
  connect(m_thread, &ProcessCameraSearch::searchEnded, this, &CameraSearchSession::onThreadEnded,
          Qt::QueuedConnection);
  connect(m_thread, &QThread::finished, this, &CameraSearchSession::onThreadFinished, Qt::QueuedConnection);
  connect(&m_progress, &SearchProgressTimer::timeOut, this, &CameraSearchSession::onCameraSearchTimeOut);
}

CameraSearchSession::~CameraSearchSession() {
  m_thread->requestStop();
  m_thread->wait();
}

void CameraSearchSession::excuteCameraSearch() {
  emit coverShown();
  // A thread still running belongs to the search before (its end code came or
  // it was told to stop): it ends within a poll step.
  if (m_thread->isRunning()) {
    m_thread->requestStop();
    m_thread->wait();
  }
  // Reports of an earlier search would be taken for this one's.
  drain_camera_search_queue();
  if (!m_program.isEmpty()) run_process(m_program);
  searchList.clear();
  searching = true;
  m_thread->prepare(++m_generation, Machine.stream_mode, Machine.loop_time);
  m_thread->start(QThread::InheritPriority);
  m_progress.setWaitTime(30);
  m_progressVisible = true;
  emit progressShown();
}

void CameraSearchSession::appendNode(QByteArray node, int generation) {
  // Cameras of an earlier search, or of this one after its merge, are late.
  if (generation != m_generation || !searching || node.size() != static_cast<int>(sizeof(_SEL_EXTRA_NODE_)))
    return;
  _SEL_EXTRA_NODE_ n;
  std::memcpy(&n, node.constData(), sizeof n);
  searchList.append(n);
}

void CameraSearchSession::onThreadEnded(int generation) {
  if (generation == m_generation) onCameraSearchFinish();
}

void CameraSearchSession::onThreadFinished() {
  // finished() of a thread that served an earlier search says nothing now.
  if (m_thread->endedGeneration() == m_generation) onCameraSearchFinish();
}

void CameraSearchSession::onCameraSearchFinish() {
  if (m_progressVisible) {
    m_progress.stop();
    m_progressVisible = false;
    emit progressHidden();
    return;
  }
  if (!searching) return;  // merged already
  ++m_merges;
  if (m_merge) m_merge();
  searching = false;
  emit searchOver();
}

void CameraSearchSession::onCameraSearchTimeOut() {
  m_thread->requestStop();
  if (m_progressVisible) {
    m_progressVisible = false;
    emit progressHidden();
  }
  onCameraSearchFinish();
}
