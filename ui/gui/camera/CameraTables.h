#pragma once
// The camera setup's tables: the search table (found and hand-added cameras,
// one page at a time, four columns, sorted by a header click, rows locked when
// their camera sits in a window, marked in multiple-selection mode) and the
// window tables (one text per camera, in loop order). They keep no records:
// they show texts built from the nodes and report the user's actions.

#include <QColor>
#include <QHeaderView>
#include <QList>
#include <QPoint>
#include <QRect>
#include <QString>
#include <QTableWidget>
#include <functional>

#include "oxa/records/camera_records.h"
#include "widgets/GuiTypes.h"

class INIUtility;
class QDrag;

// The text a camera row is shown and dragged as: name, IP address, MAC and
// "Camera N" joined by "-". Only the last three parts are ever taken apart,
// so a name may hold "-" itself.
QString cameraRowText(const QString& name, const QString& ip, const QString& mac, const QString& camera);
// The last three parts of a row text (IP address, MAC, camera part); empty
// parts when the text has fewer.
void splitCameraRowText(const QString& text, QString* ip, QString* mac, QString* camera);
// A window-table row also carries the tag of the assigned camera it shows:
// cameras that share address, MAC and camera index (lists from the web
// tool or the PC utility may hold such) have the same text but not the
// same tag. A new tag each call, never 0 (0: no tag).
quint32 newCameraRowTag();

class QSpreadsheetHeaderView : public QHeaderView {
  Q_OBJECT
 public:
  QSpreadsheetHeaderView(Qt::Orientation orientation, QWidget* parent, eTableWidgetType type);

  void setDataOrderMode(int order, int column);
  void setSortOrderType(int column);
  QRect sectionRect(int section) const;
  QRect buttonMenuRect(int section) const;
  QRect prevRect(int section) const;
  QRect nextRect(int section) const;
  void setLanguage(INIUtility*) {}

  int keyColumn = 0;
  int sortOrder = 0;  // 0 ascending, 1 descending
  eTableWidgetType tableType;

 signals:
  void onMouseClicked();

 protected:
  void mousePressEvent(QMouseEvent* e) override;

 private:
  void sortModel(int column, int order);
};

class BaseTableWidget : public QTableWidget {
  Q_OBJECT
 public:
  // Runs a drag and gives the action the drop target took. The default is
  // QDrag::exec; tests hand the drop to a target of their own.
  using DragRunner = std::function<Qt::DropAction(QDrag*)>;
  static void setDragRunner(DragRunner runner);

  BaseTableWidget(QWidget* parent, int type);

  void createHeader(const QList<QString>& titles);
  void setLanguage(INIUtility* ini);
  void changeThemeType();
  void allowMultiSelect(bool on) { multiSelect = on; }
  void setItemSelection(int row);
  void clearItemSelection(int row);
  void setFocusMode(bool on);
  void setSelectMode(bool on);
  void initial();
  void clearAllItem();
  QString getItem(int row) const;
  void editItem() { editItem(activeRow); }
  void editItem(int row);
  void deleteItem(int row);
  void removeItem();
  void bringFoward() { bringFoward(activeRow); }
  void bringFoward(int row);
  void sendBackward() { sendBackward(activeRow); }
  void sendBackward(int row);

  virtual void nextItem() = 0;
  virtual void previousItem() = 0;

  bool rowsChanged = false;
  bool pointerDriven = false;
  bool removeOnMove = true;
  const eTableWidgetType tableType;
  bool mouseHeld = false;
  bool multiSelect = false;
  int activeRow = -1;
  int tableState = 0;  // 0 idle, 1 focused, 2 selecting
  QString editText, deleteText, moveDownText, moveUpText;
  QPoint pressPos;
  int pageCount = 0;
  int tableRows = 0;
  int dataCount = 0;
  int shownPage = 0;
  int rowsPerPage = 0;
  QList<int> chosenRows;

 signals:
  // A window-table row left its table (after it is gone); tag: the row's.
  void onItemDeselected(QString value, quint32 tag);
  void onItemDeleted(QString devName, QString ip, QString mac, QString CameraIdx);
  void onItemEdited(eTableWidgetType type, QString ip, QString mac, QString CameraIdx);
  void onMouseClicked(int channel);
  void onContextMenuOpened();

 protected:
  void mousePressEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override = 0;

  // 0 for the search table, the window number for a window table.
  virtual int channelNumber() const { return 0; }
  int columnsOfRow() const { return tableType == TABLE_SEARCH ? 4 : 1; }
  QString cellText(int row, int column) const;
  // Whether a held left button has moved far enough to start a drag.
  bool dragDistanceReached(const QMouseEvent* e) const;
  static Qt::DropAction runDrag(QDrag* drag);
  // Swaps two rows' first cells: text and tag.
  void swapRowCells(int a, int b);
};

class SearchTableWidget : public BaseTableWidget {
  Q_OBJECT
 public:
  explicit SearchTableWidget(QWidget* parent);
  ~SearchTableWidget() override;

  void updateData(QList<_SEL_EXTRA_NODE_>* found, QList<_SEL_EXTRA_NODE_>* manual,
                  QList<_SEL_EXTRA_NODE_>* selected);
  QString getIpaddress(int row) const { return cellText(row, 1); }
  QString getMac(int row) const { return cellText(row, 2); }
  QString getCameraIdx(int row) const { return cellText(row, 3); }
  void replaceItem(const QString& name, const QString& mac, const QString& ip, const QString& camera);
  void setRowColor(int row, const QColor& background, const QColor& text);
  void lockStatus(int row);
  void unLockStatus(const QString& ip, const QString& mac, const QString& camera);
  bool isLockStatus(int row) const;
  void restoreFontColor(int row);
  bool isRowFocus(int row) const;
  void setRowFocus(int row);
  void initialRowColor();
  void pageUp();
  void pageDown();
  void pageBottom();
  void nextItem() override;
  void previousItem() override;
  void setDataOrderMode(int order, int column) { headerView->setDataOrderMode(order, column); }
  int sortOrderType() const { return headerView->sortOrder; }
  int keyValue() const { return headerView->keyColumn; }
  void setLanguage(INIUtility* ini);
  // The first row shown (the hidden scroll bar's position).
  int scrollPosition() const;
  bool isMarked(int row) const;

  QSpreadsheetHeaderView* headerView;
  QColor plainBackground{255, 255, 255};
  QColor plainText{0, 0, 0};
  QColor lockedText{100, 100, 100};
  QColor markedText{255, 255, 255};
  QColor markedBackground{0, 128, 255};
  QScrollBar* scrollBar;

 signals:
  void onSliderChanged(int currentPage, int totalPage);
  void onToolTips(QString msg);

 public slots:
  void onHeaderViewClickEvent();
  void mycellEntered(int row, int column);

 protected:
  void mousePressEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void wheelEvent(QWheelEvent* e) override;

 private:
  void performDrag();
  void scrollToRow(int row);
  // The row whose columns 1-3 hold ip, mac and camera; -1 when none.
  int findDataRow(const QString& ip, const QString& mac, const QString& camera) const;
  // A sort moves the cells: the marks and the active row follow their cells.
  void holdRowsForSort();
  void followRowsAfterSort();
  QList<QTableWidgetItem*> sortMarked;
  QTableWidgetItem* sortActive = nullptr;
};

class SelectTableWidget : public BaseTableWidget {
  Q_OBJECT
 public:
  SelectTableWidget(QWidget* parent, int window);
  ~SelectTableWidget() override;

  void addItem(const QString& text, quint32 tag = 0);
  // Removes the row with this tag, or without one the first row with this
  // text; no signal.
  void deleteItem(const QString& text, quint32 tag = 0);
  using BaseTableWidget::deleteItem;
  bool isItemExist(const QString& text) const;
  QString getCurrentItem() const { return getItem(activeRow); }
  quint32 getCurrentTag() const { return rowTag(activeRow); }
  // The tag of a row (0 when none, or no such row), and of every row in order.
  quint32 rowTag(int row) const;
  QList<quint32> rowTags() const;
  // Every row with these keys shows the name.
  void replaceItem(const QString& name, const QString& mac, const QString& ip, const QString& camera);
  // The row with this tag shows the text; false when no row has it.
  bool replaceTaggedItem(quint32 tag, const QString& text);
  void setStatus();
  void nextItem() override;
  void previousItem() override;

  const int windowNumber;
  QSpreadsheetHeaderView* headerView;

 public slots:
  void mycellEntered(int row, int column);

 protected:
  void mousePressEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  int channelNumber() const override { return windowNumber; }

 private:
  void performDrag();
};
