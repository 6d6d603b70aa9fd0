#pragma once
// The pop-up item list of the video tiles and dialogs: a scroll area around a
// BaseContextMenu that keeps the current item in view.

#include <QScrollArea>

#include "widgets/ButtonController.h"
#include "widgets/GuiTypes.h"

class ContextMenu : public QScrollArea {
  Q_OBJECT
 public:
  // Items from this many on scroll; fewer are centred in the parent.
  static constexpr int kScrollingItems = 8;
  // Scroll step of Up and Down.
  static constexpr int kScrollStep = 240;

  explicit ContextMenu(QWidget* parent);

  void insertTextItem(const QString& text, const QString& image, eTextAlignment alignment);
  void insertControlScreenItem(const QString& text, const QString& image, eTextAlignment alignment,
                               eControlScreenAction action);
  void insertColorItem(const QString& colours);
  void clear() { menu->clear(); }
  void setLayout(int x, int y, int w, int h);
  void setCurrentIndex(int i);
  void recvIrPressEvent(KeyStatus key);
  void changeThemeType();

  BaseContextMenu* menu;
  int rowHeight;

 signals:
  void onSelectIndexChanged(int status);
  void onScreenActionClicked(int action);

 public slots:
  void onSelectIndexChangeEvent(int status);
  void onLocateUpdatedEvent(int index, QString type);

 private:
  void keepCurrentInView();
};
