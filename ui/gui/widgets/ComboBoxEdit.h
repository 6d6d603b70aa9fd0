#pragma once
// A selection among text items: the current item between a left and a right
// arrow. Arrows and wheel step through the items with wrap-around.

#include <QFrame>
#include <QStringList>

#include "widgets/BaseControls.h"

class ComboBoxEdit : public QFrame {
  Q_OBJECT
 public:
  explicit ComboBoxEdit(QWidget* parent = nullptr);

  // Items: the parts of `text` split at "/", empty parts kept.
  void addItem(const QString& text);
  // The same for colour names; the colour bar shows the current colour.
  void addColorItem(const QString& text);
  // Appends one item, unsplit.
  void insertItem(const QString& text) { items.append(text); }

  // Shows item i (an index outside the items is ignored).
  void setCurrentIndex(int i);
  int currentIndex() const { return findItem(textLabel->text()); }
  int findItem(const QString& text) const { return items.indexOf(text); }
  void previousItem() { onLeftButtonClickEvent(); }
  void nextItem() { onRightButtonClickEvent(); }

  void updatStatus(bool enabled, bool focused);
  void updateLayout(int x, int y, int w, int h);

  BaseLabel* textLabel;
  BasePushButton* leftButton;
  BasePushButton* rightButton;
  int colorMode = 0;
  BaseLabel* colorBar;
  QStringList items;
  bool enabled = true;

 signals:
  void onMouseClicked();
  void currentIndexChanged(int index);

 public slots:
  void onLineEditClickEvent();
  void onLineEditWheelEvent(int step);
  void onLeftButtonClickEvent();
  void onRightButtonClickEvent();
};
