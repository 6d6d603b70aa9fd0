#pragma once
// The time box: a message box with three spin boxes that edits year, month
// and day, or hour, minute and second, with the remote or the mouse.

#include "widgets/BaseControls.h"
#include "widgets/GuiTypes.h"
#include "widgets/MessageBox.h"

class MsgBoxTimeControl : public BaseMessageBox {
  Q_OBJECT
 public:
  explicit MsgBoxTimeControl(QWidget* parent);

  void init() override;
  void updateLayout() override;
  void recvIrPressEvent(KeyStatus key) override;
  void setLanguage(INIUtility* ini) override;

  // Limits of the edit type (date, else time); focus on the first box.
  void changeInputLimit(eLineEditType type);
  void setValue(int a, int b, int c);
  int getSpinBox1() const { return spinBoxes[0]->value(); }
  int getSpinBox2() const { return spinBoxes[1]->value(); }
  int getSpinBox3() const { return spinBoxes[2]->value(); }
  // Time type only: the seconds run on (the box keeps running while open).
  void updateClockTime();
  void setFocusItem(int item);
  static int findPreviousItem(int item) { return item <= 0 ? 4 : item - 1; }
  static int findNextItem(int item) { return item >= 4 ? 0 : item + 1; }
  void changeValue(int index, eKeyIdentity key);

  BaseSpinBox* spinBoxes[3];
  int focusItem = 0;  // 0-2 a spin box, 3 Yes, 4 Cancel
  eLineEditType editType = LINE_EDIT_DATE;

 signals:
  void onMouseWheel();

 public slots:
  void onSpinBoxPressEvent(int index);
  void onSpinBoxWheelEvent();
  virtual void onButtonPressEvent(BaseButtonAttr attr);
};
