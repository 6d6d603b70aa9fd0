/*
 * Stacks square buttons down the tile's edge, names their tooltips, and asks for hiding once a
 * button loses focus.
 */
#include "widgets/PtzControlBar.h"

#include <algorithm>

#include "INIUtility.h"
#include "widgets/LanguageText.h"

PtzControlBar::PtzControlBar(QWidget* parent) : ButtonController(parent, MENU_TYPE_PTZ) {}

void PtzControlBar::setLayout(int x, int y, int width, int height) {
  setGeometry(x, y, width, height);
  const QWidget* p = parentWidget();
  // The bar's position in the coordinates of the parent's own parent: a parent at 300 and x 40
  // give 340.
  barX = (p ? p->x() : 0) + x;
  barY = (p ? p->y() : 0) + y;
  for (int i = 0; i < buttons.size(); ++i) buttons[i]->setGeometry(0, i * width, width, width);
}

void PtzControlBar::setLanguage(INIUtility* ini) {
  static const LanguageKey kKeys[] = {languageKey("PTZ_FocusIn"), languageKey("PTZ_FocusOut"),
                                   languageKey("PTZ_AutoFocus"), languageKey("Btn_DefaultSetting")};
  // Guards both lists, whichever is shorter.
  const int n = std::min<int>(buttons.size(), 4);
  for (int i = 0; i < n; ++i) buttons[i]->toolTipText = languageText(ini, kKeys[i]);
}

void PtzControlBar::onButtonFocusOutEvent() { emit onToolBarHiding(); }
