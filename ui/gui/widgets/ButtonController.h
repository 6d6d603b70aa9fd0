#pragma once
// A row or column of BaseButtons of which one is the current one: moved by the
// remote's arrows (with wrap-around) and by the mouse, reported by signals.
// Kinds (eMenuType): 0 page menu, 1 bars, 2 the PTZ bar (ignores keys),
// 3 context-menu items (restyles only the neighbours of the current item).

#include <QFrame>
#include <QList>
#include <QString>

#include "widgets/BaseButton.h"
#include "widgets/GuiTypes.h"

class INIUtility;

class ButtonController : public QFrame {
  Q_OBJECT
 public:
  // Buttons restyled on each side of the current one in kind 3.
  static constexpr int kContextNeighbours = 8;

  ButtonController(QWidget* parent, eMenuType kind);

  void insertButton(const QString& image, const QString& text, eBaseButtonType type,
                    eTextAlignment alignment);
  void insertControlScreenButton(const QString& image, const QString& text, eBaseButtonType type,
                                 eTextAlignment alignment, eControlScreenAction action);
  static QString getSourcePath(int kind);
  void setCurrentButton(int i);
  void releaseFocus(int i);
  void recvKeyPress(eKeyIdentity key);
  void initialization();
  void setCurrentIndex(int i);
  // SCREEN_ACTION_NONE for an index outside the list.
  eControlScreenAction getScreenAction(int i) const;
  void clear();

  // The button at `index` is hidden while Machine.mount_enable is off (the
  // tool bar's storage page): the arrows step around it. -1: none.
  void setStorageButton(int index) { storageButton_ = index; }

  virtual void setLanguage(INIUtility* ini) = 0;
  virtual void changeThemeType() = 0;

  int barX = 0;
  int barY = 0;
  const eMenuType menuType;
  QList<BaseButton*> buttons;
  int currentIndex = 0;

 signals:
  void onSelectIndexChanged(int status);
  void onButtonClicked(int status);
  void onButtonFocusIn();
  void onToolTipDisplay(QString item, int x, int y, int width, int height);
  void onLocateUpdated(int idx, QString type);

 public slots:
  void onButtonClickEvent(BaseButtonAttr attr);
  void onButtonFocusInEvent(BaseButtonAttr attr);
  virtual void onButtonFocusOutEvent() {}

 private:
  BaseButton* addButton(const QString& image, const QString& text, eBaseButtonType type,
                        eTextAlignment alignment, eControlScreenAction action);
  bool skipped(int i) const;
  int nextIndex(int k) const;
  int previousIndex(int k) const;
  void resetLook(int i);

  int storageButton_ = -1;
};

// The vertical page menu of the settings dialog: six pages.
class ButtonMenu : public ButtonController {
  Q_OBJECT
 public:
  explicit ButtonMenu(QWidget* parent);
  void changeThemeType() override;
  void setLayout(int x, int y, int w, int h);
  void setLanguage(INIUtility* ini) override;
};

// The item column inside a ContextMenu.
class BaseContextMenu : public ButtonController {
  Q_OBJECT
 public:
  explicit BaseContextMenu(QWidget* parent);
  void changeThemeType() override;
  void setLayout(int x, int y, int w, int h);
  void setLanguage(INIUtility*) override {}
};
