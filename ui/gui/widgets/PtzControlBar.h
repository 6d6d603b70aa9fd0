#pragma once
// The column of four PTZ buttons (focus in, focus out, auto focus, default
// position) a live-view tile shows at its right edge in PTZ mode. Its images
// come from the theme's "ptz/" folder, the same for both themes.

#include "widgets/ButtonController.h"

class PtzControlBar : public ButtonController {
  Q_OBJECT
 public:
  explicit PtzControlBar(QWidget* parent);

  // Square buttons of side `width`, stacked from the top.
  void setLayout(int x, int y, int width, int height);
  void setLanguage(INIUtility* ini) override;
  void changeThemeType() override {}

 signals:
  void onToolBarHiding();

 public slots:
  void onButtonFocusOutEvent() override;
};
