#pragma once
// Message boxes: the frame shared by every box (title, icon, two buttons laid
// out by box type) and the general MessageBox that sizes itself to its texts,
// centres itself on the screen and answers the remote.

#include <QDialog>
#include <QFrame>
#include <QLabel>

#include "widgets/BaseButton.h"
#include "widgets/GuiTypes.h"

class INIUtility;

class BaseMessageBox : public QDialog {
  Q_OBJECT
 public:
  BaseMessageBox(QWidget* parent, eMessageBoxType type);

  void initialTitle(eMessageBoxType type);
  void setTitelText(const QString& text) { titleLabel->setText(text); }
  void updateStyleSheet(eDialogStatusDefine status);

  virtual void init() = 0;
  virtual void updateLayout() = 0;
  virtual void recvIrPressEvent(KeyStatus key) = 0;
  virtual void setLanguage(INIUtility* ini) = 0;

  eMessageBoxType boxType;
  QFrame* bodyFrame;
  QLabel* titleLabel;
  QFrame* iconFrame;
  BaseButton* firstButton;
  BaseButton* secondButton;
  int bigFontSize;

 signals:
  void onButtonClicked(int result);

 public slots:
  virtual void onButtonClickEvent(BaseButtonAttr attr);
  virtual void onFocusInEvent(BaseButtonAttr attr);

 protected:
  int bottomMargin() const;
  void placeButtons(int w, int h);
};

class MessageBox : public BaseMessageBox {
  Q_OBJECT
 public:
  explicit MessageBox(QWidget* parent);

  void setDescription(const QString& text) { descriptionLabel->setText(text); }
  void setLanguage(INIUtility* ini) override;
  void init() override {}
  void updateLayout() override {}
  void setFocusItem(int i);
  int getTitleTextLenght() const;
  int getContextTextLenght() const;
  int getWidth() const;
  int getHeight() const;
  void display();
  void recvIrPressEvent(KeyStatus key) override;

  QLabel* descriptionLabel;
  int normalFontSize;
  int focusedButton = 0;

 public slots:
  void onFocusInEvent(BaseButtonAttr attr) override;
};
