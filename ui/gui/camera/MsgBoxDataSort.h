#pragma once
// The box that asks how the search table is sorted: which name it shows, the
// sort key and the order, each a row whose items also open as a pop-up list;
// Save and Cancel; remote and mouse.

#include <QList>
#include <QString>
#include <functional>

#include "widgets/BaseDialog.h"
#include "widgets/BaseFrame.h"
#include "widgets/ContextMenu.h"
#include "widgets/GuiTypes.h"
#include "widgets/MessageBox.h"

class MsgBoxDataSort : public BaseMessageBox {
  Q_OBJECT
 public:
  explicit MsgBoxDataSort(QWidget* parent);

  void init() override;
  void updateLayout() override;
  void recvIrPressEvent(KeyStatus key) override;
  void setLanguage(INIUtility* ini) override;

  void setFocusItem(int i);
  static int findNextItem(int i) { return i >= 4 ? 0 : i + 1; }
  static int findPreviousItem(int i) { return i <= 0 ? 4 : i - 1; }
  // 0 name, 1 IP address, 2 MAC address, 3 camera index.
  int keyValue() const { return keyRow->currentIndex; }
  // 0 ascending, 1 descending.
  int sortOrderType() const { return orderRow->currentIndex; }
  void updataData(int order, int key);
  // The row whose list is open; -1 none.
  int openRow() const { return listRow; }

  // The wait while the cover comes up before the list is filled
  // (system_sleep); tests hand in their own.
  std::function<void(int ms)> settleWait;

  ContextMenu* listMenu;
  LockScreenWidget* boxCover;
  QList<ComboBoxCollection*> rowList;
  ComboBoxCollection* nameRow;
  ComboBoxCollection* keyRow;
  ComboBoxCollection* orderRow;
  QString nameItems = QStringLiteral("Camera Name/Custom Name");
  QString keyItems = QStringLiteral("Name/IP/MAC/Camera Id");
  QString orderItems = QStringLiteral("Ascending Order/Descending Order");
  int focusItem = 0;  // 0-2 the rows, 3 Save, 4 Cancel

 public slots:
  void onMousePressEvent(int kind, QString items, int row, int current);
  void onContextMenuPageChangeEvent(int index);
  void onLockScreenCloseEvent();

 private:
  void closeList();
  int listRow = -1;
};
