/*
 * Paces PTZ moves with one single-shot timer and one held slot: post() sends or holds,
 * onPacingTimeout() sends the held move or waits again, and stop() empties the slot before its
 * command goes out.
 */
#include "live/PtzMoveSender.h"

#include "core/SocketEventClient.h"
#include "core/VideoCommandSender.h"

namespace {
qint64 waitingBytes() {
  return SocketEventClient::get_instance(QLatin1String(kServerVideo))->bytes_to_write();
}
}  // namespace

PtzMoveSender::PtzMoveSender(QObject* parent, unsigned window)
    : QObject(parent), timer(new QTimer(this)), window_(window) {
  timer->setSingleShot(true);
  timer->setInterval(kPacingMs);
  connect(timer, SIGNAL(timeout()), this, SLOT(onPacingTimeout()));
}

void PtzMoveSender::post(int direction, int speed) {
  if (timer->isActive() || waitingBytes() > 0) {
    held_ = true;
    direction_ = direction;
    speed_ = speed;
    // The timer may be idle when only unsent bytes block the move; without this start, no timeout
    // would come to send it.
    if (!timer->isActive()) timer->start();
    return;
  }
  sendNow(direction, speed);
}

void PtzMoveSender::sendNow(int direction, int speed) {
  held_ = false;
  send_ptz_command(direction, speed, window_);
  timer->start();
}

void PtzMoveSender::onPacingTimeout() {
  if (!held_) return;
  // The event service has not taken the last bytes yet: keep holding.
  if (waitingBytes() > 0) {
    timer->start();
    return;
  }
  sendNow(direction_, speed_);
}

void PtzMoveSender::stop() {
  held_ = false;
  send_play_command(0xF050A, window_);
}
