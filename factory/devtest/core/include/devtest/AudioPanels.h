/*
 * Declares two widgets built alike: each holds the shared test context, a handle on a started
 * program, its argument list, and a slider, label and timers. The recording panel has one timer,
 * the playback panel separate ones for waiting and playing. Each has a signal of its own for
 * moving on, so the panels don't refer to each other.
 */
#pragma once
// The audio test: a recording panel and a playback panel, each running the
// outside audio tool with a count-down.

#include <QLabel>
#include <QSlider>
#include <QStringList>
#include <QTimer>
#include <QWidget>
#include <memory>

#include "devtest/DeviceState.h"

namespace devtest {

class device_audio_in : public QWidget {
  Q_OBJECT
 public:
  device_audio_in(DeviceTestContext& ctx, QWidget* parent);
  void general_settings(int w, int h);
  void time_start();
  void time_stop();

  QSlider* slider() const { return slider_; }
  QLabel* label() const { return label_; }
  QTimer* timer() const { return timer_; }
  // Refers to the panel's own list; copy it if it must outlive the panel.
  const QStringList& arguments() const { return args_; }

 signals:
  void GO_TO_AUDIO_OUT();
  void signaltest();

 public slots:
  void time_update();
  void audio_in_record();
  void signaltest_slot();

 private:
  // Held by reference, so the context must outlive the panel.
  DeviceTestContext& ctx_;
  // Empty until assigned, so check it before calling Running().
  std::shared_ptr<ToolProcess> tool_;
  QSlider* slider_ = nullptr;
  QTimer* timer_ = nullptr;
  QLabel* label_ = nullptr;
  QString text_;
  QStringList args_;
  int h_ = 0;
};

class device_audio_out : public QWidget {
  Q_OBJECT
 public:
  device_audio_out(DeviceTestContext& ctx, QWidget* parent);
  void general_settings(int w, int h);
  void time_start();

  QSlider* slider() const { return slider_; }
  QLabel* label() const { return label_; }
  QTimer* waitingTimer() const { return wait_timer_; }
  QTimer* playingTimer() const { return play_timer_; }
  const QStringList& arguments() const { return args_; }

 signals:
  void GO_TO_TIPS_WINDOW();

 public slots:
  void time_update();
  void play_update();
  void audio_out_play();

 private:
  DeviceTestContext& ctx_;
  std::shared_ptr<ToolProcess> tool_;
  QSlider* slider_ = nullptr;
  QTimer* wait_timer_ = nullptr;
  QTimer* play_timer_ = nullptr;
  QLabel* label_ = nullptr;
  QString text_;
  QStringList args_;
  int h_ = 0;
};

}  // namespace devtest
