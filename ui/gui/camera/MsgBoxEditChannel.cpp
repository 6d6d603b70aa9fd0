#include "camera/MsgBoxEditChannel.h"

#include "INIUtility.h"
#include "core/MachineProperties.h"

MsgBoxEditChannel::MsgBoxEditChannel(QWidget* parent)
    : BaseMessageBox(parent, MESSAGE_BOX_QUESTION), channelBox(new ComboBoxEdit(bodyFrame)) {
  setFocusPolicy(Qt::NoFocus);
  channelBox->updatStatus(true, true);
  firstButton->setText(QStringLiteral("Save"));
  secondButton->setText(QStringLiteral("Cancel"));
}

void MsgBoxEditChannel::setLanguage(INIUtility* ini) {
  setTitelText(ini->getStringValueByKey(QStringLiteral("Menu_ChangeSplit")));
  firstButton->setText(ini->getStringValueByKey(QStringLiteral("Btn_Save")));
  secondButton->setText(ini->getStringValueByKey(QStringLiteral("Btn_Cancel")));
}

void MsgBoxEditChannel::updateLayout() {
  const bool small = Machine.resolution == QLatin1String("HD 720P");
  initialTitle(MESSAGE_BOX_QUESTION);
  bodyFrame->setGeometry(0, 0, width(), height());
  const int w = small ? 240 : 360;
  const int h = small ? 36 : 50;
  const int top = titleLabel->geometry().bottom() + 1 + (small ? 20 : 40);
  channelBox->updateLayout((width() - w) / 2, top, w, h);
  focusItem = 0;
}

QString MsgBoxEditChannel::windowItems(int splitType) {
  switch (splitType) {
    case 0:
      return QStringLiteral("1");
    case 1:
    case 2:
      return QStringLiteral("1/2/3/4");
    case 3:
    case 4:
      return QStringLiteral("1/2/3/4/5/6");
    case 5:
      return QStringLiteral("1/2/3/4/5/6/7/8");
    case 6:
      return QStringLiteral("1/2/3/4/5/6/7/8/9");
    default:
      return QString();
  }
}

void MsgBoxEditChannel::init(int splitType) {
  channelBox->items.clear();
  channelBox->textLabel->clear();
  const QString items = windowItems(splitType);
  if (!items.isEmpty()) channelBox->addItem(items);
  const int at = currentChannel != 0 ? channelBox->findItem(QString::number(currentChannel)) : 0;
  channelBox->setCurrentIndex(at >= 0 ? at : 0);
  channelBox->updatStatus(true, true);
  focusItem = 0;
  setFocusItem(0);
}

void MsgBoxEditChannel::setFocusItem(int i) {
  switch (i) {
    case 0:
      focusComboBox(true);
      firstButton->updateButtonStyleSheet(CONTROL_NORMAL);
      secondButton->updateButtonStyleSheet(CONTROL_NORMAL);
      break;
    case 1:
      focusComboBox(false);
      firstButton->updateButtonStyleSheet(CONTROL_FOCUSED);
      secondButton->updateButtonStyleSheet(CONTROL_NORMAL);
      break;
    case 2:
      focusComboBox(false);
      firstButton->updateButtonStyleSheet(CONTROL_NORMAL);
      secondButton->updateButtonStyleSheet(CONTROL_FOCUSED);
      break;
    default:
      break;
  }
}

void MsgBoxEditChannel::recvIrPressEvent(KeyStatus key) {
  const bool notReleased = key.status != KEY_STATE_RELEASED;
  const bool pressed = key.status == KEY_STATE_PRESSED;
  switch (key.key) {
    case KEY_UP:
      if (!notReleased) return;
      focusItem = focusItem <= 0 ? 2 : focusItem - 1;
      setFocusItem(focusItem);
      break;
    case KEY_DOWN:
      if (!notReleased) return;
      focusItem = focusItem == 2 ? 0 : focusItem + 1;
      setFocusItem(focusItem);
      break;
    case KEY_LEFT:
      if (notReleased && focusItem == 0) channelBox->previousItem();
      break;
    case KEY_RIGHT:
      if (notReleased && focusItem == 0) channelBox->nextItem();
      break;
    case KEY_OK:
      if (!pressed) return;
      if (focusItem == 1) {
        currentChannel = channelBox->currentIndex() + 1;
        emit onButtonClicked(DIALOG_RESULT_ACCEPT);
      } else if (focusItem == 2) {
        emit onButtonClicked(DIALOG_RESULT_REJECT);
      }
      break;
    case KEY_CANCEL:
    case KEY_BACK:
      if (!pressed) return;
      focusItem = 2;
      setFocusItem(2);
      break;
    default:
      break;
  }
}
