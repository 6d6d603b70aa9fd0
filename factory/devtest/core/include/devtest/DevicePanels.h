#pragma once
// Test panels of the network port, the hard disk and the four USB ports.
// Building a panel in its data state sets its device's pass flag; building it
// in its insert state clears it.

#include <QLabel>
#include <QString>
#include <QWidget>

#include "devtest/DeviceState.h"

class QMovie;
class QTimer;

namespace devtest {

struct NetTexts {
  QString ip, mask, dns, gateway, mac;
};

class device_rj45 : public QWidget {
  Q_OBJECT
 public:
  device_rj45(DeviceTestContext& ctx, QWidget* parent);
  void general_settings(int width, int height, const NetTexts& texts);

  QLabel* dataLabel(int row) const { return data_[row]; }
  QLabel* clockLabel() const { return clock_; }
  QLabel* insertPicture() const { return insert_picture_; }
  QLabel* insertMessage() const { return insert_message_; }
  QTimer* timer() const { return timer_; }

 public slots:
  void timer_update();

 private:
  QString SYSTEM_RTC_Time();

  DeviceTestContext& ctx_;
  QLabel* data_[5] = {};
  QLabel* clock_ = nullptr;
  QLabel* insert_picture_ = nullptr;
  QLabel* insert_message_ = nullptr;
  QTimer* timer_ = nullptr;
  int ticks_ = 0;
  int remembered_second_ = 0;
};

// The disk panel and the USB panels: the test picture from the medium, a
// mouse picture, or the insert message.
class device_media : public QWidget {
  Q_OBJECT
 public:
  // port -1 is the hard disk; 0 to 3 the USB ports.
  device_media(DeviceTestContext& ctx, int port, QWidget* parent);
  void general_settings(int width, int height);

  QLabel* pictureLabel() const { return picture_; }
  QLabel* mouseLabel() const { return mouse_; }
  QLabel* insertPicture() const { return insert_picture_; }
  QLabel* insertMessage() const { return insert_message_; }
  QMovie* movie() const { return movie_; }
  // The mount point and picture file the panel shows.
  QString mountPoint() const;
  QString picturePath() const;

 private:
  bool ShowPicture(int width, int height);

  DeviceTestContext& ctx_;
  int port_;
  QLabel* picture_ = nullptr;
  QLabel* mouse_ = nullptr;
  QLabel* insert_picture_ = nullptr;
  QLabel* insert_message_ = nullptr;
  QMovie* movie_ = nullptr;
};

class device_hdd : public device_media {
  Q_OBJECT
 public:
  device_hdd(DeviceTestContext& ctx, QWidget* parent) : device_media(ctx, -1, parent) {}
};

class device_usb : public device_media {
  Q_OBJECT
 public:
  device_usb(DeviceTestContext& ctx, int port, QWidget* parent) : device_media(ctx, port, parent) {}
};

// A label in the white text style, centred.
QLabel* MakeTextLabel(QWidget* parent, const char* style);

}  // namespace devtest
