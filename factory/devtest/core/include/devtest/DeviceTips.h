#pragma once
// The tips window at the end of a test cycle (power and reset buttons, the
// approve picture), and the bare-board or whole-unit selection dialog.

#include <QDialog>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QWidget>

#include "devtest/DeviceState.h"

namespace devtest {

class device_tips : public QWidget {
  Q_OBJECT
 public:
  device_tips(DeviceTestContext& ctx, QWidget* parent);
  void general_settings(int w, int h);
  void Tips_Set_Power();
  void Tips_Set_Reset();
  void Tips_Set_Result();
  void Tips_parameters();

  int count() const { return count_; }
  QLabel* powerLabel() const { return power_; }
  QLabel* resetLabel() const { return reset_; }
  QLabel* approveLabel() const { return approve_; }
  QTimer* timer() const { return timer_; }

 signals:
  void GO_TO_AUDIO_CHECKED();

 public slots:
  void Tips_update();

 private:
  bool AllPassed() const;

  DeviceTestContext& ctx_;
  int count_ = 10;
  QFrame* frame_ = nullptr;
  QLabel* approve_ = nullptr;
  QLabel* power_ = nullptr;
  QLabel* reset_ = nullptr;
  QTimer* timer_ = nullptr;
};

class Test_Select : public QDialog {
  Q_OBJECT
 public:
  Test_Select(DeviceTestContext& ctx, QWidget* parent = nullptr);
  QPushButton* boardButton() const { return board_; }
  QPushButton* boxButton() const { return box_; }
  // Centres the two buttons on the dialog's size.
  void placeButtons();

 public slots:
  void Bare_Test();
  void Box_Test();

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  DeviceTestContext& ctx_;
  QPushButton* board_;
  QPushButton* box_;
};

extern const char kPowerPicture[];
extern const char kResetPicture[];
extern const char kApprovePicture[];

}  // namespace devtest
