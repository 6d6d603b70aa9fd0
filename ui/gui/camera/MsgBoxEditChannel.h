#pragma once
// The box that asks which window (channel) a camera goes to: the window
// numbers of the split layout, Save and Cancel; remote and mouse.

#include <QString>

#include "widgets/ComboBoxEdit.h"
#include "widgets/GuiTypes.h"
#include "widgets/MessageBox.h"

class MsgBoxEditChannel : public BaseMessageBox {
  Q_OBJECT
 public:
  explicit MsgBoxEditChannel(QWidget* parent);

  void init() override {}
  // Fills the window numbers of the layout and focuses them.
  void init(int splitType);
  void updateLayout() override;
  void recvIrPressEvent(KeyStatus key) override;
  void setLanguage(INIUtility* ini) override;

  void addItem(const QString& items) { channelBox->addItem(items); }
  // The chosen window, from 1.
  int channel() const { return channelBox->currentIndex() + 1; }
  static int findNextItem(int i) { return i >= 2 ? 0 : i + 1; }
  static int findPreviousItem(int i) { return i <= 0 ? 2 : i - 1; }
  void setFocusItem(int i);
  void focusComboBox(bool focused) { channelBox->updatStatus(true, focused); }
  // The window numbers of a layout ("1/2/3/4"); empty for an unknown one.
  static QString windowItems(int splitType);

  QString itemText;
  ComboBoxEdit* channelBox;
  int currentChannel = 1;  // from 1; 0: in no window
  int focusItem = 0;       // 0 the window numbers, 1 Save, 2 Cancel
};
