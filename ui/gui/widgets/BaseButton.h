#pragma once
// The GUI's button: an identity (index and result) sent with its signals, a
// family (eBaseButtonType) that picks its style builder, and the hover and
// click handling every owner relies on.

#include <QPushButton>
#include <QString>

#include "widgets/GuiTypes.h"

class BaseButton : public QPushButton {
  Q_OBJECT
 public:
  BaseButton(QWidget* parent, int index, eDialogResultDefine result, eBaseButtonType type,
             QString sourcePath, QString imageName);

  // Redraws the button in a look through the builder of its family.
  void updateButtonStyleSheet(eObjControlStatus look);
  // statusOn := on; redraws as a status button (look 2 when on, else 0).
  void updateStatus(bool on);

  // Hover handling (not Qt's focus handlers; the buttons take no focus).
  void focusInEvent();
  void focusOutEvent();

  QString sourcePath;
  QString imageName;
  QString toolTipText;
  eBaseButtonType buttonType;
  int index;
  eDialogResultDefine result;
  eTextAlignment alignment = TEXT_ALIGN_LEFT;
  bool statusOn = false;
  bool pressed = false;
  eControlScreenAction screenAction = SCREEN_ACTION_NONE;
  bool enabled = true;

 signals:
  void onMouseClicked(BaseButtonAttr attr);
  void onFocusIn(BaseButtonAttr attr);
  void onFocusOut();

 protected:
  using QPushButton::focusInEvent;
  using QPushButton::focusOutEvent;
  bool event(QEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;

 private:
  BaseButtonAttr attr() const { return BaseButtonAttr{index, result}; }
};

// The remote's focus on a two-button bar (Yes/No, OK/Cancel): the first
// button accepts, the second rejects. Draws the pair for a focus status:
// one button focused, or neither when the focus has left the bar.
void showButtonPairFocus(BaseButton* first, BaseButton* second, eDialogStatusDefine status);
// The focus status of the pair's button that the pointer entered.
inline eDialogStatusDefine buttonPairStatusOf(BaseButtonAttr attr) {
  return attr.result == DIALOG_RESULT_ACCEPT ? DIALOG_STATUS_FIRST_BUTTON : DIALOG_STATUS_SECOND_BUTTON;
}
