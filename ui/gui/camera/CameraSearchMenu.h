#pragma once
// The bar at the top of the camera setup: search, add, select all,
// multi-select, the search table's page number, clear the selection and the
// seven split layouts, with the count of selected cameras at its right end.

#include <QLabel>
#include <QString>

#include "widgets/ButtonController.h"

class CameraSearchMenu : public ButtonController {
  Q_OBJECT
 public:
  // The buttons in the order insertDefaultButtons puts them.
  enum Button {
    BTN_SEARCH = 0,
    BTN_ADD = 1,
    BTN_SELECT_ALL = 2,
    BTN_MULTI_SELECT = 3,
    BTN_PAGE = 4,
    BTN_CLEAR = 5,
    BTN_GRID_1 = 6,
    BTN_GRID_4 = 7,
    BTN_GRID_9 = 8,
    BTN_GRID_1_3 = 9,
    BTN_GRID_2_3 = 10,
    BTN_GRID_3_2 = 11,
    BTN_GRID_1_7 = 12,
    BUTTON_COUNT = 13,
  };
  static constexpr int kMaxCameras = 64;

  explicit CameraSearchMenu(QWidget* parent);

  // The thirteen buttons as the camera setup dialog inserts them.
  void insertDefaultButtons();
  void updateSelectCameraCount(int n);
  bool status(int i) const;
  bool isMultiSelect() const { return status(BTN_MULTI_SELECT); }
  void setMultiSelectStauts(bool on);
  void setPageCount(const QString& text);
  QString pageCount() const;
  void setGridStatus(int grid);
  // The grid button of a layout (GRID_TYPE 0-6); -1 for any other.
  static int gridButton(int grid);
  void releaseAllFocus();
  void setLayout(int x, int y, int w, int h);
  void setLanguage(INIUtility* ini) override;
  void changeThemeType() override;

  bool gridChanged = false;
  int selectedCount = 0;
  QLabel* countLabel;
  QString countTitle;

 signals:
  void onToolBarHiding();

 public slots:
  void onButtonFocusOutEvent() override;
};
