#pragma once
// One content page of a settings dialog: a column of rows walked with the
// remote. It keeps the current row, moves the focus among the focusable rows,
// shows a tooltip under the focused row and tells its dialog when the focus
// runs off the top or the bottom.

#include <QFrame>
#include <QLabel>
#include <QList>
#include <QPoint>
#include <QWidget>

#include "widgets/BaseFrame.h"
#include "widgets/GuiTypes.h"

class INIUtility;

class BaseWidget : public QWidget {
  Q_OBJECT
 public:
  // Row sentinels: no row (searches, deselect) and the cancel marker.
  static constexpr int kNoRow = 1000;
  static constexpr int kCancelRow = 2000;

  BaseWidget(QWidget* parent, bool hasTitle);

  void updateGeometry(int x, int y, int w, int h);
  void setTitleText(const QString& text) { titleLabel->setText(text); }
  QPoint getLocationPoint() const;
  void updateLayoutInformation();
  void updateObjectList();
  void createEventFilter();

  void recvKeyPress(eKeyIdentity key);
  int findFirstObject();
  int findLastObject();
  int findPreviousObject(int i) const;
  int findNextObject(int i) const;
  void updateSelectItem(int order);
  void setSelectIndex(int index);
  void cancelFocus();
  void clearSelect();

  virtual void setLanguage(INIUtility* ini) = 0;
  virtual void setLayout() = 0;
  virtual void LoadData() = 0;
  virtual void updateData() = 0;

  QList<BaseFrame*> rows;
  QLabel* titleLabel;
  QFrame* separator;
  QLabel* toolTipLabel;
  int currentRow = 0;
  const bool hasTitle;

  int topMargin = 0;
  int rowHeight = 0;
  int rowGap = 0;
  int rowPitch = 0;
  int rowWidth = 0;
  int leftMargin = 0;

 signals:
  void onItemClicked(int kind, QString text, int value);
  void onButtonClicked(int order);
  void onSelectIndexChanged(int order);
  void onWidgetFocusChanged(eDialogStatusDefine status, eDialogLayoutDefine layout);
  void onTextItemClicked(BaseLineEdit* edit, int length, bool masked);
  void onIpaddressItemClicked(BaseLineEdit* edit, QString defaultText);
  void onNumberItemClicked(BaseLineEdit* edit, int minimum, int maximum, int length);
  void onTimeItemClicked(eLineEditType type);

 public slots:
  void onItemClickEvent(int kind, QString text, int order, int value);
  void onItemMouseEnter(int order);
  void onToolTipHide() { toolTipLabel->hide(); }
  void onButtonClickEvent(int order);
  void onToolBarFocusEvent(QString text, int x, int y, int w, int h, int listIndex);
  void onIpaddressInputEvent(BaseLineEdit* edit, QString defaultText);
  void onNumberInputEvent(BaseLineEdit* edit, int minimum, int maximum, int length);
  void onTextInputEvent(BaseLineEdit* edit, int length, bool masked);
  void onTimeInputEvent(eLineEditType type);

 protected:
  void pressKeyUp();
  void pressKeyDown();
  void pressKeyLeft();
  void pressKeyRight();
  void pressKeyEnter();
  void initialLineEdit(BaseFrame* row);
  void initialButton(BaseFrame* row);
  void initialComboBox(BaseFrame* row);
  void initialCheckBox(BaseFrame* row);

 private:
  bool focusable(int i) const;
  // The row at the current position; null when there is none.
  BaseFrame* currentObject() const;
  void leaveEdge(int target);
};
