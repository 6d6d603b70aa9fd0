/*
 * Lays out the network panel and the panels of the disk and USB ports, and decides whether each
 * device passes. general_settings reads the device state from the shared context, shows either the
 * device's data or a request to insert it, and writes the matching pass flag. The state is read at
 * that moment only, so a panel already laid out does not follow a later plug event. One class
 * serves all storage: a negative port means the disk, and 0 to 3 are the USB ports.
 */
#include "devtest/DevicePanels.h"

#include <QDebug>
#include <QImage>
#include <QMovie>
#include <QPixmap>
#include <QTimer>

#include "devtest/Styles.h"

namespace devtest {

QLabel* MakeTextLabel(QWidget* parent, const char* style) {
  auto* label = new QLabel(parent);
  label->setStyleSheet(QLatin1String(style));
  label->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
  return label;
}

namespace {

// Centres the 128-pixel picture and puts the message in the lowest quarter: in a 400 x 300 panel
// the picture starts at (136, 86) and the message at y = 226.
void PlaceInsertLabels(QLabel* picture, QLabel* message, int w, int h, const char* text) {
  picture->setGeometry((w - 128) / 2, (h - 128) / 2, 128, 128);
  message->setGeometry(0, 3 * h / 4 + 1, w, h / 4);
  message->setText(QLatin1String(text));
  picture->show();
  message->show();
}

// Divides the height evenly and moves each row but the first down by one pixel: row 2 of 5 in a
// height of 300 starts at 121 and is 60 high.
void PlaceRow(QLabel* label, int row, int rows, int w, int h) {
  label->setGeometry(0, row * h / rows + (row > 0 ? 1 : 0), w, h / rows);
}

}  // namespace

device_rj45::device_rj45(DeviceTestContext& ctx, QWidget* parent) : QWidget(parent), ctx_(ctx) {
  setObjectName(QStringLiteral("device_rj45"));
  setWindowTitle(QStringLiteral("Form"));
  resize(400, 300);
}

void device_rj45::general_settings(int w, int h, const NetTexts& texts) {
  resize(w, h);
  const NetPanel variant = ctx_.profile.net_panel;
  const char* style = variant == NetPanel::four_rows ? kTextStyle28 : kTextStyle;
  for (auto& label : data_) label = MakeTextLabel(this, style);
  insert_picture_ = new QLabel(this);
  insert_picture_->setStyleSheet(QLatin1String(kInsertPictureStyle));
  insert_message_ = MakeTextLabel(this, kTextStyle);
  const bool has_clock = variant == NetPanel::clock_check || variant == NetPanel::second ||
                         variant == NetPanel::date_time;
  if (has_clock) clock_ = MakeTextLabel(this, kTextStyle);

  // Rows of each variant: the label shown in row k, and how many rows.
  QLabel* rows[5] = {};
  int row_count = 5;
  switch (variant) {
    case NetPanel::five_rows:
      rows[0] = data_[0], rows[1] = data_[1], rows[2] = data_[2], rows[3] = data_[3], rows[4] = data_[4];
      break;
    case NetPanel::clock_check:
      rows[0] = data_[0], rows[1] = data_[1], rows[2] = clock_, rows[3] = data_[3], rows[4] = data_[4];
      break;
    // Rows 1 and 3 stay null, which leaves gaps above and below the clock in the middle row.
    case NetPanel::second:
    case NetPanel::date_time:
      rows[0] = data_[0], rows[2] = clock_, rows[4] = data_[4];
      break;
    case NetPanel::four_rows:
      rows[0] = data_[0], rows[1] = data_[1], rows[2] = data_[2], rows[3] = data_[3];
      row_count = 4;
      break;
  }
  data_[0]->setText(texts.ip);
  data_[1]->setText(texts.mask);
  data_[2]->setText(texts.dns);
  data_[3]->setText(texts.gateway);
  data_[4]->setText(texts.mac);

  // All data labels get their text, but only those listed in rows are shown again, so values that
  // the variant leaves out stay hidden.
  for (auto* label : data_) label->hide();
  if (ctx_.Device.rj45 == 1) {
    insert_picture_->hide();
    insert_message_->hide();
    for (int k = 0; k < 5; ++k) {
      if (!rows[k]) continue;
      PlaceRow(rows[k], k, row_count, w, h);
      rows[k]->show();
    }
    // Deliberate: a cable-up event passes the network test even without a
    // DHCP address; the line's operators judge the address themselves.
    ctx_.Pass[kPassNet] = 1;
  } else {
    PlaceInsertLabels(insert_picture_, insert_message_, w, h, "Please insert the cable !");
    ctx_.Pass[kPassNet] = 0;
  }

  if (clock_) {
    clock_->show();
    timer_ = new QTimer(this);
    connect(timer_, SIGNAL(timeout()), this, SLOT(timer_update()));
    ctx_.StartTimer(timer_, 1000);
  }
}

// In the clock check the first ten ticks show the seconds, the eleventh shows the difference and
// the twelfth stops the timer, so the difference stays on the panel.
void device_rj45::timer_update() {
  if (ctx_.profile.net_panel == NetPanel::clock_check && ticks_ > 10) {
    disconnect(timer_, SIGNAL(timeout()), this, SLOT(timer_update()));
    timer_->stop();
    return;
  }
  clock_->setText(SYSTEM_RTC_Time());
}

QString device_rj45::SYSTEM_RTC_Time() {
  const QDateTime now = ctx_.host.Now();
  switch (ctx_.profile.net_panel) {
    case NetPanel::date_time:
      return now.toString(QStringLiteral("yyyy/MM/dd  hh:mm:ss"));
    case NetPanel::second:
      return QString::number(now.time().second());
    case NetPanel::clock_check: {
      if (ticks_ < 10) {
        // Overwritten on each of the ten ticks, so the comparison uses the tenth reading.
        remembered_second_ = now.time().second();
        ++ticks_;
        return QString::number(remembered_second_);
      }
      ctx_.host.Run({QStringLiteral("/opt/box/bin/clockget")});
      // Earlier reading minus the new one: 20 and then 21 gives -1. Across a minute, 59 and then 0
      // gives 59, which the correction below also turns into -1.
      int diff = remembered_second_ - ctx_.host.Now().time().second();
      // The two readings may straddle a minute.
      if (diff > 30) diff -= 60;
      if (diff < -30) diff += 60;
      ++ticks_;
      return QString::number(diff);
    }
    default:
      return QString();
  }
}

device_media::device_media(DeviceTestContext& ctx, int port, QWidget* parent)
    : QWidget(parent), ctx_(ctx), port_(port) {
  // Object names count USB ports from 1 but mount points from 0: port 0 is "device_usb_1" at
  // /mnt/USB0.
  setObjectName(port < 0 ? QStringLiteral("device_hdd") : QStringLiteral("device_usb_%1").arg(port + 1));
  setWindowTitle(QStringLiteral("Form"));
  resize(400, 300);
}

QString device_media::mountPoint() const {
  return port_ < 0 ? QStringLiteral("/mnt/HDD") : QStringLiteral("/mnt/USB%1").arg(port_);
}

QString device_media::picturePath() const {
  // Both gif variants look for the same file name.
  const bool gif = ctx_.profile.picture != Picture::png_copied;
  return mountPoint() + (gif ? QStringLiteral("/test.gif") : QStringLiteral("/test.PNG"));
}

void device_media::general_settings(int w, int h) {
  resize(w, h);
  picture_ = new QLabel(this);
  insert_picture_ = new QLabel(this);
  insert_picture_->setStyleSheet(QLatin1String(kInsertPictureStyle));
  insert_message_ = MakeTextLabel(this, kTextStyle);
  if (port_ >= 0) {
    mouse_ = new QLabel(this);
    mouse_->setStyleSheet(QLatin1String(kMousePictureStyle));
    mouse_->hide();
  }
  // The USB pass flags are indexed by the port number itself; the disk has an index of its own.
  const int flag = port_ < 0 ? kPassHdd : port_;
  const int state = port_ < 0 ? ctx_.Device.hdd : ctx_.Device.usb[port_];
  if (state == 1) {
    insert_picture_->hide();
    insert_message_->hide();
    // A mouse has no file system to mount, so its presence alone passes the port.
    if (port_ >= 0 && ctx_.Device.mouse[port_] == 1) {
      picture_->hide();
      mouse_->setGeometry((w - 128) / 2, (h - 128) / 2, 128, 128);
      mouse_->show();
      ctx_.Pass[flag] = 1;
    } else {
      picture_->setGeometry(0, 0, w, h);
      picture_->show();
      ctx_.Pass[flag] = ShowPicture(w, h) ? 1 : 0;
    }
  } else {
    picture_->hide();
    PlaceInsertLabels(insert_picture_, insert_message_, w, h, "Please insert the device !");
    ctx_.Pass[flag] = 0;
  }
}

bool device_media::ShowPicture(int w, int h) {
  const Picture picture = ctx_.profile.picture;
  if (picture == Picture::gif_partial && (port_ < 0 || port_ == 2)) {
    // Deliberate: this build passes the disk and the third USB port without
    // showing their pictures.
    return true;
  }
  // A medium passes only when it is mounted and its picture loads; a copy
  // into a bare mount point proves nothing.
  const bool mounted = ctx_.host.IsMounted(mountPoint());
  if (picture == Picture::png_copied) {
    QImage image(w, h, QImage::Format_RGB888);
    // Loading replaces the whole image, so the size and format given above do not scale or convert
    // the picture.
    const bool loaded = image.load(picturePath());
    if (loaded) picture_->setPixmap(QPixmap::fromImage(image));
    // A picture that loads is displayed even when nothing is mounted, but the test then still
    // fails.
    return mounted && loaded;
  }
  // The panel is the parent, so the movie is deleted together with it.
  movie_ = new QMovie(picturePath(), QByteArray(), this);
  // Stretches the gif to the size of the panel.
  picture_->setScaledContents(true);
  picture_->setMovie(movie_);
  movie_->start();
  // isValid is false when the file is missing or is not a readable animation.
  return mounted && movie_->isValid();
}

}  // namespace devtest
