#pragma once
// The overlay of one live-view window, drawn over the video plane: camera
// name, address and loop position, the status icons, the connection picture
// or loading animation, the focus frame and the PTZ bar with its tooltip.

#include <QFrame>
#include <QLabel>
#include <QList>
#include <QPixmap>
#include <QTimer>

#include "core/CameraListSender.h"
#include "widgets/BaseControls.h"
#include "widgets/GuiTypes.h"
#include "widgets/PtzControlBar.h"

// The centred status square. Pictures are its border image; the loading
// animation paints cached pixmaps instead, so a tick costs a repaint of the
// square and no style-sheet pass.
class StatusFrame : public QFrame {
  Q_OBJECT
 public:
  explicit StatusFrame(QWidget* parent) : QFrame(parent) {}
  void showPicture(const QString& path);
  void showPixmap(const QPixmap& pixmap);
  const QPixmap& pixmap() const { return pixmap_; }
  const QString& picture() const { return picture_; }

 protected:
  void paintEvent(QPaintEvent* e) override;

 private:
  QPixmap pixmap_;
  QString picture_;
};

class BaseScreen : public QFrame {
  Q_OBJECT
 public:
  static constexpr int kLoadingFrames = 17;
  static constexpr int kLoadingIntervalMs = 100;

  BaseScreen(QWidget* parent, int window);

  void updateGeometry(int x, int y, int width, int height, eControlScreenSize kind);
  void changeStatus(int code);
  void updateLayout();
  void changeLabelStyleSheet(const QString& colour);
  int changeIconStatus();
  void focus(bool on);
  // The name of camera `index` (from 0) of the window's loop; empty past the
  // end of the list (the viewer's count may exceed it).
  QString cameraName(int index) const;
  // The loading picture of a frame number (1 to 17) under the theme folder.
  static QString loadingPicture(int frame);

  CameraNameList cameraNames;
  const int window;
  QLabel* ipLabel;
  QLabel* nameLabel;
  QLabel* countLabel;
  StatusIcon* loopIcon;
  StatusIcon* ptzIcon;
  StatusIcon* screenshotIcon;
  StatusIcon* audioIcon;
  StatusIcon* dewarpIcon;
  PtzControlBar* ptzBar;
  eControlScreenSize sizeKind = CONTROL_SCREEN_LARGE;
  QList<QFrame*> focusBars;
  StatusFrame* statusFrame;
  QTimer* loadingTimer;
  int animationFrame = 1;
  QLabel* tooltip;

 public slots:
  void onTimerEvent();
  virtual void onTimeOutEvent() = 0;
  virtual void onPtzControlBarChangeEvent(int idx) = 0;
  void onPtzBarFocusIn(QString item, int x, int y, int width, int height);
  void onPtzBarFocusOut();

 protected:
  // After the tile was placed: parts that follow its size (the PTZ bar).
  virtual void onGeometryChanged() {}

 private:
  void setTileStyle(const QString& sheet);
};
