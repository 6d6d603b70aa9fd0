#pragma once
// The camera search: the search program (/opt/box/bin/camscout) posts one
// message per camera found on the SysV queue ftok("/tmp", 2345), then the end
// code. A worker thread polls the queue and hands each camera to the main
// thread as a node of its own; the progress count runs for 31 ticks.

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>

#include "oxa/records/camera_records.h"
#include "oxa/records/camera_search_records.h"

extern const char kCameraSearchProgram[];

// msgget(ftok("/tmp", id), IPC_CREAT | 0660), or -1 ("ftok fail!" or
// "msgget fail!").
int Init_Msg_Queue(int id);
// Takes every waiting message off the queue; their number.
int drain_camera_search_queue();

// The search thread. It polls the queue, so a stop request ends it within a
// poll step; it never touches the node list: each camera goes to the main
// thread by a queued signal.
class ProcessCameraSearch : public QThread {
  Q_OBJECT

 public:
  ProcessCameraSearch(QList<_SEL_EXTRA_NODE_>* nodeList, QObject* parent = nullptr);
  ~ProcessCameraSearch() override;

  // Before start (main thread): the search this run serves and the
  // configured stream mode and loop time every node gets.
  void prepare(int generation, int streamMode, int loopTime);
  int generation() const { return m_generation; }
  // The search whose run ended last (its finished() may still be queued).
  int endedGeneration() const { return m_endedGeneration.load(); }
  void requestStop() { m_stopRequested = true; }
  // Poll step while the queue is empty (50 ms) and pause after a failed
  // receive (1000 ms).
  void setPollIntervals(int emptyMs, int failedMs);

  // A node from one search message (record copied, connect record filled,
  // stream mode, loop time and window 0 set).
  static _SEL_EXTRA_NODE_ makeNode(const VANTREL_CONNECT_STRU& camera, int streamMode, int loopTime);

 signals:
  // node: one whole _SEL_EXTRA_NODE_.
  void cameraFound(QByteArray node, int generation);
  // The thread's own end notice; its end emits finished() after it.
  void searchEnded(int generation);

 protected:
  void run() override;

 private:
  bool pause(int ms);

  QList<_SEL_EXTRA_NODE_>* nodeList;
  std::atomic<bool> m_stopRequested{false};
  int m_generation = 0;
  std::atomic<int> m_endedGeneration{0};
  int m_streamMode = 0;
  int m_loopTime = 0;
  std::atomic<int> m_emptyMs{50};
  std::atomic<int> m_failedMs{1000};
};

// The progress count: ticks once a second; the value runs 1, 2, 3, 4, 0; at
// the 31st tick it stops and reports the time-out.
class SearchProgressTimer : public QObject {
  Q_OBJECT

 public:
  static constexpr int kTicks = 31;
  explicit SearchProgressTimer(QObject* parent = nullptr);

  // Restarts the count (the argument does not change the 31 ticks).
  void setWaitTime(int seconds);
  void stop();
  bool isActive() const { return m_timer.isActive(); }
  int tickCount() const { return m_tickCount; }

 signals:
  void valueChanged(int value);
  void timeOut();

 public slots:
  void tick();

 private:
  QTimer m_timer;
  int m_tickCount = 0;
};

// The search as the camera setup dialog runs it, without its widgets: the
// start, the progress count, the two end notices and the time-out, and the
// merge (the dialog's, given as a handler).
class CameraSearchSession : public QObject {
  Q_OBJECT

 public:
  explicit CameraSearchSession(QObject* parent = nullptr);
  ~CameraSearchSession() override;

  QList<_SEL_EXTRA_NODE_> searchList;
  bool searching = false;

  // Runs on each merge: the dialog's copyCameraList and content update.
  void setMergeHandler(std::function<void()> merge) { m_merge = std::move(merge); }
  // The search program and its arguments (tests: another program, or none).
  void setProgram(const QStringList& argv) { m_program = argv; }

  ProcessCameraSearch* thread() { return m_thread; }
  SearchProgressTimer* progress() { return &m_progress; }
  bool progressVisible() const { return m_progressVisible; }
  int merges() const { return m_merges; }

 signals:
  void coverShown();
  void progressShown();
  void progressHidden();
  // The search is over and merged; the cover is hidden.
  void searchOver();

 public slots:
  void excuteCameraSearch();
  void onCameraSearchFinish();
  void onCameraSearchTimeOut();

 private slots:
  void appendNode(QByteArray node, int generation);
  void onThreadEnded(int generation);
  void onThreadFinished();

 private:
  ProcessCameraSearch* m_thread;
  SearchProgressTimer m_progress;
  std::function<void()> m_merge;
  QStringList m_program;
  int m_generation = 0;
  bool m_progressVisible = false;
  int m_merges = 0;
};
