#pragma once
// The style-sheet builders. Each reads the theme, the resolution and the
// image folder from Machine when called and replaces the widget's whole sheet.
// Only "light_orange" takes the orange colours; any other theme the grey
// ones. Only "HD 720P" takes the small sizes.

#include <QString>

#include "widgets/GuiTypes.h"

class QFrame;
class QGroupBox;
class QHeaderView;
class QLabel;
class QLineEdit;
class QMenu;
class QProgressBar;
class QPushButton;
class QSpinBox;
class QTableWidget;
class QWidget;

// "font: <points>pt NotoSansCJKtc;"
QString getFontSytle(int points);

int getTitleFontSize(const QString& resolution);
int getBigFontBigSize(const QString& resolution);
int getNormalFontSize(const QString& resolution);
int getSmallFontSize(const QString& resolution);
int getSSmallFontSize(const QString& resolution);
int getControlScreenFontSize(const QString& resolution, eControlScreenSize size);

void set_tooltip_style(QLabel* label);
void set_label_font_style(QLabel* label, const QString& colour, const QString& font);
void set_frame_background_color(QFrame* frame, const QString& colour);
void set_frame_border_image(QFrame* frame, const QString& path);
void set_common_button_style(QPushButton* button, eObjControlStatus look);
void set_menu_button_style(QPushButton* button, const QString& image, eObjControlStatus look,
                           eTextAlignment alignment);
void set_color_button_style(QPushButton* button, const QString& image, eObjControlStatus look);
void set_tool_button_style(QPushButton* button, const QString& image, eObjControlStatus look);
void set_ptz_button_style(QPushButton* button, const QString& image);
void set_combobox_button_style(QPushButton* button, eObjControlStatus look);
void set_dialog_button_style(QPushButton* button, eObjControlStatus look);
void set_status_button_style(QPushButton* button, const QString& image, eObjControlStatus look,
                             bool on);
void set_context_menu_button_style(QPushButton* button, const QString& image,
                                   eObjControlStatus look, eTextAlignment alignment);
// Keycaps are push buttons of the on-screen keyboard.
void set_key_cap_style(QPushButton* keycap, const QString& image, bool focused);
void set_input_edit_style(QLineEdit* edit);
void set_table_widget_style(QTableWidget* table, int focus);
void set_header_view_style(QHeaderView* header);
void set_msgbox_content_style(QLabel* label);
void set_msgbox_description_style(QLabel* label);
void set_msgbox_progressbar_style(QProgressBar* bar);
void set_combobox_edit_style(QLabel* label, bool enabled, bool focused);
void set_right_button_style(QPushButton* button, bool enabled);
void set_left_button_style(QPushButton* button, bool enabled);
void set_color_bar_sytle(QLabel* label, const QString& colour);
void set_lineedit_style(QLineEdit* edit, bool enabled, bool focused);
void set_spinbox_style(QSpinBox* box, bool focused);
void set_menu_style(QMenu* menu);
void set_groupbox_style(QGroupBox* box);
void set_container_style(QFrame* frame);
void set_scroll_area_style(QWidget* widget);
void set_progressBar_style(QProgressBar* bar);

// Image folders inside a theme's image folder.
extern const char kImageButtonFolder[];      // "button/"
extern const char kImageIconFolder[];        // "icon/"
extern const char kImagePtzFolder[];         // "ptz/"
extern const char kImageKeyboardFolder[];    // "keyboard/"
extern const char kImageStatusFolder[];      // "status/"
extern const char kImageBackgroundFolder[];  // "background/"
