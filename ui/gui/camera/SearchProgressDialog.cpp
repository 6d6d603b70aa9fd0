#include "camera/SearchProgressDialog.h"

#include "core/MachineProperties.h"
#include "widgets/StyleSheet.h"

SearchProgressDialog::SearchProgressDialog(QWidget* parent, SearchProgressTimer* count)
    : QDialog(parent, Qt::FramelessWindowHint),
      bodyContainer(new QFrame(this)),
      textLabel(new QLabel(bodyContainer)),
      progressBar(new QProgressBar(bodyContainer)),
      timer(count != nullptr ? count : new SearchProgressTimer(this)) {
  setAttribute(Qt::WA_DeleteOnClose);
  setAttribute(Qt::WA_TranslucentBackground);
  bodyContainer->setObjectName(QStringLiteral("BodyContainer"));
  progressBar->setRange(0, 4);
  progressBar->setValue(0);
  progressBar->setTextVisible(false);
  connect(timer, SIGNAL(valueChanged(int)), this, SLOT(onValueChanged(int)));
  connect(timer, SIGNAL(timeOut()), this, SLOT(onTimeOut()));
  updateLayout();
  changeThemeType();
}

void SearchProgressDialog::updateLayout() {
  if (Machine.resolution == QLatin1String("HD 720P")) {
    resize(640, 150);
    textLabel->setGeometry(30, 30, 580, 35);
    progressBar->setGeometry(30, 80, 580, 35);
  } else {
    resize(960, 190);
    textLabel->setGeometry(50, 30, 860, 50);
    progressBar->setGeometry(50, 100, 860, 50);
  }
  bodyContainer->setGeometry(0, 0, width(), height());
}

void SearchProgressDialog::changeThemeType() {
  updateLayout();
  set_label_font_style(textLabel, QStringLiteral("#000000"),
                       getFontSytle(getBigFontBigSize(Machine.resolution)));
  set_container_style(bodyContainer);
  set_progressBar_style(progressBar);
}

void SearchProgressDialog::setWaitTime(int seconds) {
  progressBar->setRange(0, 4);
  progressBar->setValue(0);
  timer->setWaitTime(seconds);
}

void SearchProgressDialog::stop() {
  hide();
  timer->stop();
}

void SearchProgressDialog::onValueChanged(int value) { progressBar->setValue(value); }

void SearchProgressDialog::onTimeOut() {
  hide();
  emit timeOut();
}
