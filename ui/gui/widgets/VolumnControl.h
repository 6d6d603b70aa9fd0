#pragma once
// The frameless volume pop-up above the tool bar's volume icon: an icon of
// the level and a five-step slider (0 to 4).

#include <QDialog>
#include <QFrame>
#include <QSlider>

class VolumnControl : public QDialog {
  Q_OBJECT
 public:
  static constexpr int kMaxLevel = 4;

  explicit VolumnControl(QWidget* parent);

  void changeThemeType();
  void updateGeometry(int x, int y, int width, int height);
  void updateIcon(int level);
  void setVolumeValue(int level);
  void setVolumnUpper();
  void setVolumnLower();
  void setVolumnMute();
  int value() const { return slider->value(); }

  QFrame* icon;
  QFrame* background;
  QFrame* sliderFrame;
  QSlider* slider;

 signals:
  void onVolumeChangeEvent(int level);

 public slots:
  void onVolumeValueChanged(int level);

 protected:
  void wheelEvent(QWheelEvent* e) override;
};
