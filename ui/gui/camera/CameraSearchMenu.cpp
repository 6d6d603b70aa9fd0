/*
 * Fills the bar of the camera setup from a fixed button table and shows on it the search page, the
 * number of selected cameras and the layout in use. Buttons are found by position, so
 * insertDefaultButtons has to run before the page, multi-select and layout calls have a button to
 * change; until then they leave the bar as it is. The selected count is kept as a number, so a
 * language change can rebuild its label with the new title.
 */
#include "camera/CameraSearchMenu.h"

#include "INIUtility.h"
#include "core/MachineProperties.h"
#include "widgets/LanguageText.h"
#include "widgets/StyleSheet.h"
#include "widgets/ThemeCatalog.h"

namespace {


struct MenuButton {
  const char* image;
  const char* text;
  eBaseButtonType type;
  LanguageKey textKey;  // empty: the text stays
};

// The order must follow the Button enum, because later calls address the buttons by position:
// btn_split09 is entry 8, the value of BTN_GRID_9. Entries may share a text and a language key, as
// btn_split2x3 and btn_split3x2 do.
const MenuButton kButtons[CameraSearchMenu::BUTTON_COUNT] = {
    {"btn_search", "Camera Search", BUTTON_TYPE_TOOL, languageKey("Camera_Search")},
    {"btn_add", "Add New Camera", BUTTON_TYPE_TOOL, languageKey("Camera_Add")},
    {"btn_selectall", "Select All Camera", BUTTON_TYPE_TOOL, languageKey("Camera_SelectAll")},
    {"btn_selected", "MutliSelect", BUTTON_TYPE_STATUS, languageKey("Camera_MutiSelect")},
    {"drop", "", BUTTON_TYPE_COMBOBOX, LanguageKey()},
    {"btn_cancel", "Clear Selection", BUTTON_TYPE_TOOL, languageKey("Camera_DeleteAll")},
    {"btn_split01", "Grid 1", BUTTON_TYPE_STATUS, languageKey("Camera_1Division")},
    {"btn_split04", "Grid 4", BUTTON_TYPE_STATUS, languageKey("Camera_4Division")},
    {"btn_split09", "Grid 9", BUTTON_TYPE_STATUS, languageKey("Camera_9Division")},
    {"btn_split04_1", "Grid 4", BUTTON_TYPE_STATUS, languageKey("Camera_4Division")},
    {"btn_split2x3", "Grid 6", BUTTON_TYPE_STATUS, languageKey("Camera_6Division")},
    {"btn_split3x2", "Grid 6", BUTTON_TYPE_STATUS, languageKey("Camera_6Division")},
    {"btn_split08", "Grid 8", BUTTON_TYPE_STATUS, languageKey("Camera_8Division")},
};

}  // namespace

CameraSearchMenu::CameraSearchMenu(QWidget* parent)
    : ButtonController(parent, MENU_TYPE_BAR), countLabel(new QLabel(this)) {
  setObjectName(QStringLiteral("CameraSearchMenu"));
  set_label_font_style(countLabel, QStringLiteral("#000000"),
                       getFontSytle(getNormalFontSize(Machine.resolution)));
  countLabel->setAlignment(Qt::AlignRight | Qt::AlignHCenter | Qt::AlignVCenter);
  countLabel->resize(450, 60);
  countLabel->setText(QStringLiteral("Camera Select: 0 / 64"));
  changeThemeType();
}

void CameraSearchMenu::insertDefaultButtons() {
  for (const MenuButton& b : kButtons) {
    insertButton(QLatin1String(b.image), QLatin1String(b.text), b.type, TEXT_ALIGN_LEFT);
  }
  setPageCount(QStringLiteral("0 / 0"));
}

void CameraSearchMenu::updateSelectCameraCount(int n) {
  selectedCount = n;
  // The four parts go into one arg call, which replaces in a single pass, so a percent sign in a
  // translated title cannot swallow the count. With three cameras the label ends in ": 3 / 64".
  countLabel->setText(QStringLiteral("%1%2%3%4").arg(countTitle, QStringLiteral(": "), QString::number(n),
                                                     QStringLiteral(" / %1").arg(kMaxCameras)));
}

bool CameraSearchMenu::status(int i) const { return i >= 0 && i < buttons.size() && buttons[i]->statusOn; }

void CameraSearchMenu::setMultiSelectStauts(bool on) {
  if (BTN_MULTI_SELECT < buttons.size()) buttons[BTN_MULTI_SELECT]->updateStatus(on);
}

void CameraSearchMenu::setPageCount(const QString& text) {
  if (BTN_PAGE < buttons.size()) buttons[BTN_PAGE]->setText(text);
}

QString CameraSearchMenu::pageCount() const {
  return BTN_PAGE < buttons.size() ? buttons[BTN_PAGE]->text() : QString();
}

int CameraSearchMenu::gridButton(int grid) {
  // Layout numbers do not follow the button order: layout 2 is button 9 and layout 6 is button 8,
  // hence the lookup.
  static const int buttonOfGrid[] = {BTN_GRID_1,   BTN_GRID_4,   BTN_GRID_1_3, BTN_GRID_3_2,
                                     BTN_GRID_2_3, BTN_GRID_1_7, BTN_GRID_9};
  return grid >= 0 && grid <= 6 ? buttonOfGrid[grid] : -1;
}

// The layout buttons go dark first, so at most one is lit afterwards; an unknown layout leaves
// none lit. gridChanged is set on every call, even when the same layout is chosen again.
void CameraSearchMenu::setGridStatus(int grid) {
  for (int i = BTN_GRID_1; i <= BTN_GRID_1_7 && i < buttons.size(); ++i) buttons[i]->updateStatus(false);
  const int on = gridButton(grid);
  if (on >= 0 && on < buttons.size()) buttons[on]->updateStatus(true);
  gridChanged = true;
}

void CameraSearchMenu::releaseAllFocus() {
  releaseFocus(currentIndex);
  emit onToolBarHiding();
}

void CameraSearchMenu::onButtonFocusOutEvent() { emit onToolBarHiding(); }

// Places the buttons from left to right. With the default buttons on a small screen the first four
// start at 10, 61, 112 and 163, the page box at 214 + 12 = 226 and the next button at 214 + 130 +
// 24 = 368.
void CameraSearchMenu::setLayout(int x, int y, int w, int h) {
  setGeometry(x, y, w, h);
  const bool small = smallScreen();
  int at = 10;
  for (BaseButton* b : buttons) {
    if (b->buttonType == BUTTON_TYPE_COMBOBOX) {
      if (small) {
        b->setGeometry(at + 12, 12, 130, 36);
      } else {
        b->setGeometry(at + 12, 20, 255, 42);
      }
      at += b->width() + 24;
    } else {
      if (small) {
        b->setGeometry(at, -2, 50, 54);
      } else {
        b->setGeometry(at, -2, 80, 88);
      }
      at += b->width() + 1;
    }
  }
  countLabel->move(w - 20 - countLabel->width(), h - countLabel->height());
}

void CameraSearchMenu::setLanguage(INIUtility* ini) {
  for (int i = 0; i < buttons.size() && i < BUTTON_COUNT; ++i) {
    if (!kButtons[i].textKey.isEmpty()) {
      buttons[i]->toolTipText = languageText(ini, kButtons[i].textKey);
    }
  }
  countTitle = ini->getStringValueByKey(QStringLiteral("Camera_Count"));
  updateSelectCameraCount(selectedCount);
}

void CameraSearchMenu::changeThemeType() {
  // The selector matches the object name set in the constructor; renaming one without the other
  // would lose the background.
  setStyleSheet(theme_catalog::bundledSheet(
      QStringLiteral("QFrame#CameraSearchMenu { border-image: url(%1%2search_cam_bg.png); };")
          .arg(Machine.image_path, QLatin1String(kImageBackgroundFolder))));
  for (BaseButton* b : buttons) {
    b->sourcePath = getSourcePath(MENU_TYPE_BAR);
    b->updateButtonStyleSheet(CONTROL_NORMAL);
  }
}
