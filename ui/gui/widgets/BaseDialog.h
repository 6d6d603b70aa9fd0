#pragma once
// The frame of every modal dialog: title strip, body, OK/Cancel bar, context
// menu, message box, translucent cover and, when asked for, the on-screen
// keyboard that edits a page's row. Also the bar (DialogButton), the cover
// (LockScreenWidget) and the reboot question (AskDialog).

#include <QFrame>
#include <QLabel>
#include <QList>
#include <QPointer>
#include <QSize>
#include <QWidget>

#include "widgets/BaseButton.h"
#include "widgets/BaseControls.h"
#include "widgets/BaseWidget.h"
#include "widgets/ContextMenu.h"
#include "widgets/GuiTypes.h"
#include "widgets/KeyboardDialog.h"
#include "widgets/MessageBox.h"

class INIUtility;

class DialogButton : public QFrame {
  Q_OBJECT
 public:
  explicit DialogButton(QWidget* parent);

  void setLayout(int x, int y, int w, int h);
  void setButtonText(const QString& first, const QString& second);
  void setMessage(const QString& text) { messageLabel->setText(text); }
  void changeImagePath();
  void setFirstLoginMode();
  void initStatus();
  void setCurrentStatus(eDialogStatusDefine s);
  void findNextStatus(eDialogStatusDefine s);
  void findPreviousStatus(eDialogStatusDefine s);
  void updateStyleSheet(eDialogStatusDefine s);
  void setYesNoStatus(bool yesNo);
  void recvKeyPress(eKeyIdentity key);

  BaseButton* firstButton;
  BaseButton* secondButton;
  QLabel* messageLabel;
  eDialogStatusDefine status = DIALOG_STATUS_LEAVE_UP;
  bool yesNoMode = false;
  bool firstLoginMode = false;

 signals:
  void onButtonClicked(eDialogResultDefine result);
  void onDialogFocusOut(eDialogStatusDefine status, eDialogLayoutDefine layout);
  void onButtonFocusIn();

 public slots:
  void onButtonClickEvent(BaseButtonAttr attr);
  void onButtonFocusInEvent(BaseButtonAttr attr);
};

class LockScreenWidget : public QWidget {
  Q_OBJECT
 public:
  LockScreenWidget(QWidget* parent, eLockScreenColorType type, int width, int height);

  void display();
  void changeSize(int x, int y, int w, int h);

  QFrame* backgroundFrame;
  int coverWidth;
  int coverHeight;

 signals:
  void onMouseClicked();

 protected:
  void mousePressEvent(QMouseEvent* e) override;
};

class BaseDialog : public QWidget {
  Q_OBJECT
 public:
  BaseDialog(QWidget* parent, bool withKeyboard);

  void createLayout(int x, int y, int w, int h);
  void setTitleVisible(bool visible);
  void setFirstLogin() { buttonBar->setFirstLoginMode(); }
  bool isKeyboradVisible() const { return keyboard && keyboard->isVisible(); }
  void displayMessageBox(eMessageBoxType type, const QString& title, const QString& description);

  virtual void initial() = 0;
  virtual void updateGeometry(int x, int y, int w, int h) = 0;
  virtual void setLanguage(INIUtility* ini) = 0;
  virtual void closing();
  virtual void recvIrPressEvent(KeyStatus key) = 0;
  virtual void changeThemeType();
  // Edits the user has made and not saved: the idle close leaves the page
  // open. Here: text being typed on the on-screen keyboard.
  virtual bool hasUnsavedEdits() const { return isKeyboradVisible(); }

  QFrame* titleFrame;
  QFrame* bodyFrame;
  DialogButton* buttonBar;
  ContextMenu* contextMenu;
  MessageBox* messageBox;
  bool titleVisible = true;
  const bool hasKeyboard;
  // Built on the first keyboard edit (only when hasKeyboard).
  KeyboardDialog* keyboard = nullptr;
  LockScreenWidget* cover = nullptr;
  QList<BaseWidget*> pages;
  int focusArea = DIALOG_LAYOUT_CONTENT;
  QPointer<BaseLineEdit> editedLineEdit;

 signals:
  void onDialogClosing(eDialogResultDefine result);
  void onRebooting();
  void onMouseWheel();
  void onKeyboardPress();

 public slots:
  virtual void onContextMenuPageChangeEvent(int index) = 0;
  virtual void onMouseWheelEvent() { emit onMouseWheel(); }
  virtual void changeDialogStatusEvent(eDialogStatusDefine status, eDialogLayoutDefine layout) = 0;
  virtual void onDialogCloseEvent(eDialogResultDefine result) = 0;
  virtual void onDialogEnterEvent() = 0;
  virtual void onMessageBoxCloseEvent(int result);
  void onTextItemClickEvent(BaseLineEdit* edit, int length, bool masked);
  void onIpaddressItemClickEvent(BaseLineEdit* edit, QString defaultText);
  void onNumberItemClickEvent(BaseLineEdit* edit, int minimum, int maximum, int length);
  void onKeyboardCloseEvent(QString result);
  void onKeyboardCloseEvent();
  void onLockScreenCloseEvent();

 protected:
  // Puts the grey cover over the dialog.
  void showCover();
  // Adds the '/'-separated items of `text` to the context menu, centred.
  void insertContextMenuItems(const QString& text);
  // Shows the context menu centred on the dialog, `current` chosen; the
  // first size is the one of a 720p screen.
  void showContextMenu(int current, QSize size720 = QSize(357, 427), QSize size = QSize(600, 700));
  // An open context menu takes the remote's key: Cancel or Back closes it
  // and the cover. False when the menu is not open.
  bool contextMenuTakesKey(KeyStatus key);
  // The focus-area cycle of a dialog that shows a content page: the page's
  // hand-off moves the focus to the bar, the bar's to the page's first or
  // last row.
  void cycleFocusArea(BaseWidget* page, eDialogStatusDefine status, eDialogLayoutDefine layout);
  // A key to the open overlay (keyboard, message box, context menu in this
  // order); false when none is open.
  bool recvOverlayKey(KeyStatus key);
  // A key to the focus area when no overlay is open: the page's rows or the
  // bar; Cancel and Back put the focus on the Cancel button.
  void recvFocusAreaKey(BaseWidget* page, KeyStatus key);

 private:
  bool openKeyboard(BaseLineEdit* edit);
  // Centres the keyboard on the screen (2/3 down) and hides it.
  void placeKeyboard();
};

// A question answered Yes / No, centred above the button bar. Yes hides the
// dialog and asks for the reboot; No closes it. The remote moves between the
// buttons and answers with OK; without a mouse a button is always in focus.
class RebootQuestionDialog : public BaseDialog {
  Q_OBJECT
 public:
  explicit RebootQuestionDialog(QWidget* parent);

  void updateGeometry(int x, int y, int w, int h) override;
  void recvIrPressEvent(KeyStatus key) override;

  QLabel* questionLabel;

 public slots:
  void onContextMenuPageChangeEvent(int) override {}
  void changeDialogStatusEvent(eDialogStatusDefine, eDialogLayoutDefine) override {}
  void onDialogCloseEvent(eDialogResultDefine result) override;
  void onDialogEnterEvent() override {}
};

// The reboot question: "Msg_SystemNeedReboot. Msg_WantToContinue", Yes / No.
class AskDialog : public RebootQuestionDialog {
  Q_OBJECT
 public:
  explicit AskDialog(QWidget* parent) : RebootQuestionDialog(parent) {}

  void initial() override;
  void setLanguage(INIUtility* ini) override;
  void changeThemeType() override;
};
