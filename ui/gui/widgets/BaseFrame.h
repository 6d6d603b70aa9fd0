/*
 * Declares the common interface a page works through, and the control, state and signals that each
 * kind adds. A control reports to its row's slots, and the row reports to the page with mouse
 * signals that carry orderIndex where a row must be named. setLayout stores that order, so it has
 * to run before the numbers mean anything.
 */
#pragma once
// One labelled row of a settings page and its four kinds: text
// (LineEditCollection), choice (ComboBoxCollection), on/off
// (CheckBoxCollection) and push button (ButtonCollection). Rows take no Qt
// focus: the page shows its remote focus through the control's look.

#include <QFrame>
#include <QLabel>
#include <QString>

#include "widgets/BaseButton.h"
#include "widgets/BaseControls.h"
#include "widgets/ComboBoxEdit.h"
#include "widgets/GuiTypes.h"

class BaseFrame : public QFrame {
  Q_OBJECT
 public:
  // BaseWidget casts a row by this value without a run-time type check, so a subclass must pass
  // its own kind to the constructor.
  enum ItemKind { TEXT_ROW = 0, CHOICE_ROW = 1, ONOFF_ROW = 2, BUTTON_ROW = 3 };

  BaseFrame(QWidget* parent, int kind);

  virtual void addItem(const QString& text) = 0;
  virtual void updateItem(const QString& text) = 0;
  virtual QString item() const = 0;
  virtual void setAllowInput(bool allow) = 0;
  // Changes the look alone. The name hides the setFocus overloads of QWidget from callers of a
  // row; the using declaration below leaves them to subclasses as protected members.
  virtual void setFocus(bool focused) = 0;
  // Places the row in its page and its label and control inside it.
  virtual void setLayout(int x, int y, int w, int h, eObjContextDisplayFlag display,
                         eObjAlignmentFlag align, int order) = 0;
  // Places the label only.
  void setContextMode(int x, int width, int height, eObjContextDisplayFlag display,
                      eObjAlignmentFlag align);

  QLabel* label;
  // Position in the page. BaseWidget sorts by it and compares it with the selected order.
  int orderIndex = 0;
  const int itemKind;
  eObjContextDisplayFlag displayFlag = CONTEXT_SHOWN;
  eObjAlignmentFlag alignFlag = ALIGNMENT_SIDE_BY_SIDE;
  // A row with false here is passed over when the page looks for the next or previous row.
  bool selectable = true;
  // Shown by the page when the row is selected; an empty text shows no tip.
  QString toolTipText;
  bool allowInput = true;

 signals:
  // value is the current index of a choice or on/off row and -1 for a text row.
  void onMouseClicked(int kind, QString text, int order, int value);
  void onMouseEnter(int order);
  void onMouseLeave();

 public slots:
  virtual void onMouseClickEvent() = 0;

 protected:
  using QWidget::setFocus;
  void enterEvent(QEvent* e) override;
  void leaveEvent(QEvent* e) override;
};

// An on/off value shown as the two items " OFF" and " ON".
class CheckBoxCollection : public BaseFrame {
  Q_OBJECT
 public:
  explicit CheckBoxCollection(QWidget* parent);

  void addItem(const QString& text) override { comboBox->addItem(text); }
  // The value of this row is checkStatus, set through updateStatus, so this call and item() carry
  // nothing.
  void updateItem(const QString&) override {}
  QString item() const override { return QString(); }
  void setAllowInput(bool allow) override;
  void setFocus(bool focused) override;
  void setLayout(int x, int y, int w, int h, eObjContextDisplayFlag display,
                 eObjAlignmentFlag align, int order) override;

  void updateStatus(bool on);
  void changeStatus();

  ComboBoxEdit* comboBox;
  // 0 for off and 1 for on. It has to match checkStatus, because onIndexChangeEvent toggles the
  // value on any other index.
  int shownIndex = 0;
  bool checkStatus = false;
  QString itemsText;

 signals:
  void onCurrentIndexChanged(bool on);

 public slots:
  void onMouseClickEvent() override;
  void onIndexChangeEvent(int index);
};

// A choice among text items.
class ComboBoxCollection : public BaseFrame {
  Q_OBJECT
 public:
  explicit ComboBoxCollection(QWidget* parent);

  void addItem(const QString& text) override;
  void updateItem(const QString& text) override;
  QString item() const override { return comboBox->textLabel->text(); }
  void setAllowInput(bool allow) override;
  void setFocus(bool focused) override;
  void setLayout(int x, int y, int w, int h, eObjContextDisplayFlag display,
                 eObjAlignmentFlag align, int order) override;

  void setCurrentIndex(int index);
  void insertItem(const QString& text);
  bool isItemExist(const QString& text) const { return comboBox->findItem(text) >= 0; }
  void addColorItem(const QString& text);
  void clearItem();
  void findPreviousItem();
  void findNextItem();

  ComboBoxEdit* comboBox;
  // Negative after updateItem was given a text the box does not hold.
  int currentIndex = 0;
  // The last text from addItem or addColorItem, with those from insertItem joined on by slashes;
  // sent with clicks.
  QString itemsText;

 signals:
  void onCurrentIndexChanged(int index);
  void onCurrentItemChanged(QString text);

 public slots:
  void onMouseClickEvent() override;
  void onIndexChangeEvent(int index);
};

// A text value edited through the on-screen keyboard; with the password
// meter, every change re-rates the text.
class LineEditCollection : public BaseFrame {
  Q_OBJECT
 public:
  explicit LineEditCollection(QWidget* parent);

  // A text row holds one value, so adding an item replaces it.
  void addItem(const QString& text) override { updateItem(text); }
  void updateItem(const QString& text) override;
  QString item() const override { return lineEdit->text(); }
  void setAllowInput(bool allow) override;
  void setFocus(bool focused) override;
  void setLayout(int x, int y, int w, int h, eObjContextDisplayFlag display,
                 eObjAlignmentFlag align, int order) override;

  void setInputFormat(eLineEditType type, const QString& defaultText, int length);
  void setInputFormat(eLineEditType type, int minimum, int maximum, int length);
  void selectInputType(eLineEditType type);
  void selectInputFormat();

  void setPwdStrong();
  static bool checkSpecialWord(const QString& s);
  void checkPwdStrong(const QString& password);
  void displayStrongLevel(int level);

  BaseLineEdit* lineEdit;
  eLineEditType inputType = LINE_EDIT_TEXT;
  QString defaultText;
  // Limits handed on with the number signal; the row itself does not check the text against them.
  int minimum = 0;
  int maximum = 0;
  int length = 0;
  // The text last given to updateItem, sent with clicks; item() reads the edit instead.
  QString valueText;
  int pwdLevel = 0;
  bool pwdMeterOn = false;
  QLabel* meterBars[3];

 signals:
  // The edit passed along is the row's own control, so the receiver can write the entered text
  // straight into it.
  void onTextInputed(BaseLineEdit* edit, int length, bool masked);
  void onIpaddressInputed(BaseLineEdit* edit, QString defaultText);
  void onNumberInputed(BaseLineEdit* edit, int minimum, int maximum, int length);
  void onTimeInputed(eLineEditType type);
  void textChange(QString text);

 public slots:
  void onMouseClickEvent() override;
  void textChangeEvent(const QString& text);

 private slots:
  void onSelectionChanged();
};

// A push button row.
class ButtonCollection : public BaseFrame {
  Q_OBJECT
 public:
  explicit ButtonCollection(QWidget* parent);

  void addItem(const QString&) override {}
  void updateItem(const QString&) override {}
  QString item() const override { return QString(); }
  void setAllowInput(bool allow) override;
  void setFocus(bool focused) override;
  void setLayout(int x, int y, int w, int h, eObjContextDisplayFlag display,
                 eObjAlignmentFlag align, int order) override;

  void setText(const QString& text) { button->setText(text); }
  void press() { emit onMouseClicked(orderIndex); }

  BaseButton* button;
  bool enabled = true;

 signals:
  // Hides the four-argument signal of BaseFrame: a button row reports its order alone, and the
  // page connects to this form.
  void onMouseClicked(int order);

 public slots:
  // Clicks arrive from the BaseButton through onButtonClickEvent, so this slot has nothing to do.
  void onMouseClickEvent() override {}

 private slots:
  void onButtonClickEvent(BaseButtonAttr attr);
  void onButtonFocusInEvent(BaseButtonAttr attr);
};
