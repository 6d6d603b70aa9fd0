/*
 * Lays out a frameless dialog from a box type and one of two sets of fixed sizes, then fits it to
 * its texts. initialTitle comes first and sets sizes and visibility for the type; display, called
 * once the texts are in, measures them, moves the parts and shows the box. In MessageBox, button
 * focus and remote keys both go through setFocusItem, which keeps the highlight and focusedButton
 * in step. An answer leaves through the onButtonClicked signal, whether from a click or from OK.
 */
#include "widgets/MessageBox.h"

#include "INIUtility.h"
#include "core/MachineProperties.h"
#include "core/text_length.h"
#include "widgets/StyleSheet.h"

namespace {

// The box icons lie in the theme's image folder like every other image.
QString iconPath(const char* file) {
  return Machine.image_path + QLatin1String(kImageIconFolder) + QLatin1String(file);
}
}  // namespace

BaseMessageBox::BaseMessageBox(QWidget* parent, eMessageBoxType type)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint),
      boxType(type),
      bodyFrame(new QFrame(this)),
      titleLabel(new QLabel(bodyFrame)),
      iconFrame(new QFrame(bodyFrame)),
      firstButton(new BaseButton(bodyFrame, 0, DIALOG_RESULT_ACCEPT, BUTTON_TYPE_DIALOG, QString(), QString())),
      secondButton(new BaseButton(bodyFrame, 1, DIALOG_RESULT_REJECT, BUTTON_TYPE_DIALOG, QString(), QString())),
      bigFontSize(getBigFontBigSize(Machine.resolution)) {
  // Lets the screen behind show outside the rounded corners of bodyFrame.
  setAttribute(Qt::WA_TranslucentBackground, true);
  // set_container_style selects by this object name; under another one the frame would lose its
  // background and border.
  bodyFrame->setObjectName(QStringLiteral("BodyContainer"));
  set_container_style(bodyFrame);
  titleLabel->setAlignment(Qt::AlignVCenter);
  set_label_font_style(titleLabel, QStringLiteral("#000000"), getFontSytle(bigFontSize));
  for (BaseButton* b : {firstButton, secondButton}) {
    b->updateButtonStyleSheet(CONTROL_NORMAL);
    b->hide();
    // Both slots are virtual, so a derived box receives these signals in its own override.
    connect(b, SIGNAL(onMouseClicked(BaseButtonAttr)), this, SLOT(onButtonClickEvent(BaseButtonAttr)));
    connect(b, SIGNAL(onFocusIn(BaseButtonAttr)), this, SLOT(onFocusInEvent(BaseButtonAttr)));
  }
}

int BaseMessageBox::bottomMargin() const { return smallScreen() ? 30 : 40; }

// Centres each button in its half of the width. With w 800 and buttons 240 wide, x is (400 - 240)
// / 2 = 80 and the second button starts at 480.
void BaseMessageBox::placeButtons(int w, int h) {
  const int bw = firstButton->width();
  const int bh = firstButton->height();
  const int x = (w / 2 - bw) / 2;
  const int y = h - bh - bottomMargin();
  firstButton->move(x, y);
  secondButton->move(x + w / 2, y);
}

// Puts back the starting positions that display later shifts, so it has to run before each
// display.
void BaseMessageBox::initialTitle(eMessageBoxType type) {
  boxType = type;
  if (smallScreen()) {
    iconFrame->setGeometry(40, 30, 32, 32);
    titleLabel->setGeometry(40, 28, 100, 36);
    firstButton->resize(160, 28);
    secondButton->resize(160, 28);
  } else {
    iconFrame->setGeometry(60, 45, 48, 48);
    titleLabel->setGeometry(60, 43, 100, 52);
    firstButton->resize(240, 46);
    secondButton->resize(240, 46);
  }
  switch (type) {
    case MESSAGE_BOX_QUESTION:
      titleLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
      // The title gets equal margins left and right, taken from the current width, so a question
      // box must have its size before this call.
      titleLabel->resize(width() - 2 * titleLabel->x(), titleLabel->height());
      placeButtons(width(), height());
      firstButton->show();
      secondButton->show();
      break;
    case MESSAGE_BOX_ERROR:
      set_frame_border_image(iconFrame, iconPath("sta_error.png"));
      iconFrame->show();
      firstButton->hide();
      secondButton->hide();
      break;
    case MESSAGE_BOX_ALERT:
      set_frame_border_image(iconFrame, iconPath("sta_alert.png"));
      iconFrame->show();
      firstButton->show();
      secondButton->show();
      break;
    case MESSAGE_BOX_INFORMATION:
      iconFrame->hide();
      firstButton->hide();
      secondButton->hide();
      break;
    default:
      break;
  }
}

void BaseMessageBox::updateStyleSheet(eDialogStatusDefine status) {
  showButtonPairFocus(firstButton, secondButton, status);
}

void BaseMessageBox::onButtonClickEvent(BaseButtonAttr attr) { emit onButtonClicked(attr.result); }

void BaseMessageBox::onFocusInEvent(BaseButtonAttr attr) { updateStyleSheet(buttonPairStatusOf(attr)); }

// ---- MessageBox ----

MessageBox::MessageBox(QWidget* parent)
    : BaseMessageBox(parent, MESSAGE_BOX_ALERT),
      descriptionLabel(new QLabel(this)),
      normalFontSize(getNormalFontSize(Machine.resolution)) {
  setFocusPolicy(Qt::NoFocus);
  descriptionLabel->setAlignment(Qt::AlignCenter);
  set_msgbox_description_style(descriptionLabel);
  hide();
}

void MessageBox::setLanguage(INIUtility* ini) {
  firstButton->setText(ini->getStringValueByKey(QStringLiteral("Btn_Yes")));
  secondButton->setText(ini->getStringValueByKey(QStringLiteral("Btn_Cancel")));
}

// The argument is the button focused now, and the highlight goes to the other one: 0 selects the
// second button, 1 the first. Passing focusedButton therefore toggles, and other values change
// nothing.
void MessageBox::setFocusItem(int i) {
  if (i == 0) {
    updateStyleSheet(DIALOG_STATUS_SECOND_BUTTON);
    focusedButton = 1;
  } else if (i == 1) {
    updateStyleSheet(DIALOG_STATUS_FIRST_BUTTON);
    focusedButton = 0;
  }
}

void MessageBox::onFocusInEvent(BaseButtonAttr attr) {
  // OK answers the button the user sees highlighted: a hover moves the
  // remote's focus with it.
  setFocusItem(attr.result == DIALOG_RESULT_ACCEPT ? 1 : 0);
}

int MessageBox::getTitleTextLenght() const { return get_text_length(bigFontSize, titleLabel->text()); }

int MessageBox::getContextTextLenght() const {
  return get_text_length(normalFontSize, descriptionLabel->text());
}

int MessageBox::getWidth() const { return std::max(getTitleTextLenght(), getContextTextLenght()); }

int MessageBox::getHeight() const {
  // The lowest label that has text marks the bottom of the content.
  const QLabel* last = descriptionLabel->text().isEmpty() ? titleLabel : descriptionLabel;
  return last->y() + last->height();
}

void MessageBox::display() {
  int w = width();
  int h = height();
  switch (boxType) {
    case MESSAGE_BOX_INFORMATION:
      // Placed before measuring, because getHeight reads this position. On a large screen the
      // title ends at 43 + 52 = 95, so the description starts at 105 and ends at 135, and the box
      // becomes 135 + 43 = 178 high.
      descriptionLabel->setGeometry(50, titleLabel->y() + titleLabel->height() + 10, 200, 30);
      descriptionLabel->show();
      w = getWidth() + 200;
      h = getHeight() + titleLabel->y();
      titleLabel->setGeometry(100, titleLabel->y(), getWidth(), titleLabel->height());
      descriptionLabel->setGeometry(100, descriptionLabel->y(), getWidth(), descriptionLabel->height());
      break;
    case MESSAGE_BOX_ALERT:
      titleLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
      descriptionLabel->hide();
      w = getWidth() + 300;
      // On a large screen with no description this is 95 + 43 + 46 + 20 = 204, which puts the
      // buttons at 204 - 46 - 40 = 118, below the title's end at 95.
      h = getHeight() + titleLabel->y() + firstButton->height() + 20;
      titleLabel->setGeometry(iconFrame->x() + iconFrame->width() + 20, titleLabel->y(), getWidth(),
                              titleLabel->height());
      placeButtons(w, h);
      // Opens with the second button highlighted, so OK does not accept by default.
      setFocusItem(0);
      break;
    case MESSAGE_BOX_ERROR:
      titleLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
      // The icon takes the title's place before the title moves to its right; the other order
      // would put the icon on the text.
      iconFrame->move(titleLabel->pos());
      descriptionLabel->hide();
      w = getWidth() + 300;
      h = getHeight() + titleLabel->y();
      titleLabel->setGeometry(iconFrame->x() + iconFrame->width() + 20, titleLabel->y(), getWidth(),
                              titleLabel->height());
      break;
    default:
      show();
      return;
  }
  setGeometry((Machine.screen_width - w) / 2, (Machine.screen_height - h) / 2, w, h);
  bodyFrame->setGeometry(0, 0, w, h);
  show();
}

void MessageBox::recvIrPressEvent(KeyStatus key) {
  if (boxType == MESSAGE_BOX_INFORMATION) return;
  if ((key.key == KEY_LEFT || key.key == KEY_RIGHT) && key.status != KEY_STATE_RELEASED) {
    if (boxType != MESSAGE_BOX_ERROR) setFocusItem(focusedButton);
  } else if (key.key == KEY_OK && key.status == KEY_STATE_PRESSED) {
    // Sends the index of the highlighted button, 0 or 1, and only on the press, not on a held key
    // or its release.
    emit onButtonClicked(focusedButton);
  } else if ((key.key == KEY_CANCEL || key.key == KEY_BACK) && key.status == KEY_STATE_PRESSED) {
    // Cancel and Back move the highlight to the second button; they do not answer or close the
    // box.
    if (boxType != MESSAGE_BOX_ERROR) setFocusItem(0);
  }
}
