#pragma once
// A tile's PTZ moves (0xF0509) without a pile-up: a move leaves at once when
// the line is idle; while the previous one is still waiting to leave or the
// pacing interval runs, a new move replaces the held one (the newest wins).
// A stop (0xF050A) drops the held move so it cannot restart the camera.

#include <QObject>
#include <QTimer>

class PtzMoveSender : public QObject {
  Q_OBJECT
 public:
  static constexpr int kPacingMs = 40;

  PtzMoveSender(QObject* parent, unsigned window);

  void post(int direction, int speed);
  void stop();
  // Drops a held move without sending anything.
  void cancel() { held_ = false; }
  bool holding() const { return held_; }

  QTimer* const timer;

 public slots:
  void onPacingTimeout();

 private:
  void sendNow(int direction, int speed);

  const unsigned window_;
  bool held_ = false;
  int direction_ = 0;
  int speed_ = 0;
};
