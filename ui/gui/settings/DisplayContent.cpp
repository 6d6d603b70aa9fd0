/*
 * Edits how the screen looks (font colour, aspect ratio, information shown) and whether a second
 * screen is used. LoadData fills the rows from the Machine record, except the loop time, which
 * comes from the system configuration; updateData writes them back and notes in two flags what
 * changed. The change queries compare rows with Machine, so they are meaningful only before
 * updateData has made both equal. Switching the second screen is a separate step,
 * copyExtendScreen, which replaces or removes a device tree file and then records the state.
 */
#include "settings/DisplayContent.h"

#include <errno.h>
#include <string.h>
#include <unistd.h>

#include <QDebug>
#include <string>

#include "INIUtility.h"
#include "SystemConfig.h"
#include "core/MachineProperties.h"
#include "oxa/atomic_file.h"
#include "settings/SettingsPage.h"
#include "widgets/LanguageText.h"
#include "widgets/StyleSheet.h"

using settings_page::smallScreen;

// Source of the copy made by enableExtdScreen. It is only read; disabling removes the copy, not
// this file.
const char kDualScreenDtbFile[] = "/opt/dod/dual.dtb";
const char kDeviceDtbFile[] = "/opt/user/conf/device.dtb";

namespace {
// These names are both the items and the values stored in Machine.font_color. They are not
// translated, and renaming one would leave existing records without a matching item.
const char kFontColors[] =
    "Red/Orange/Yellow/Lime/Green/Blue/Turquoise/Purple/Magenta/White/Maroon/Olive/Teal/Black/Gray/Navy";
// Written as "1" or "0" only after the boot file has been changed successfully. updateData does
// not touch this key.
const char kExtendScreenKey[] = "Display.ExtendScreen.Enable";
const char kExtendLoopTimeKey[] = "Display.ExtendScreen.LoopTime";
}  // namespace

// unsupportText holds its own key name until setLanguage replaces it with the translated message.
DisplayContent::DisplayContent(QWidget* parent)
    : BaseWidget(parent, true),
      mComboBoxThemeColor(new ComboBoxCollection(this)),
      mComboBoxFontColor(new ComboBoxCollection(this)),
      mCheckBoxKeepAspectRatio(new CheckBoxCollection(this)),
      grpDisplayInfo(settings_page::createGroup(this, "grpDisplayInfo", QStringLiteral("Display Information"))),
      mComboBoxDevName(new ComboBoxCollection(grpDisplayInfo)),
      mCheckBoxIpadress(new CheckBoxCollection(grpDisplayInfo)),
      mCheckBoxCameraCount(new CheckBoxCollection(grpDisplayInfo)),
      mCheckBoxPtzIcon(new CheckBoxCollection(grpDisplayInfo)),
      grpVideoWindow(settings_page::createGroup(this, "grpVideoWindow", QStringLiteral("Video Window"))),
      mComboBoxChannel(new ComboBoxCollection(grpVideoWindow)),
      mComboBoxRotate(new ComboBoxCollection(grpVideoWindow)),
      mComboBoxFlip(new ComboBoxCollection(grpVideoWindow)),
      grpExtendScreen(settings_page::createGroup(this, "grpExtendScreen", QStringLiteral("Extend Screen"))),
      mCheckBoxExtdScreen(new CheckBoxCollection(grpExtendScreen)),
      mLineEditLoopTime(new LineEditCollection(grpExtendScreen)),
      mLblWarning(new QLabel(grpExtendScreen)),
      unsupportText(QStringLiteral("Msg_UnSupportExtdScreen")) {
  set_label_font_style(mLblWarning, QStringLiteral("#FF0000"),
                       getFontSytle(getSmallFontSize(Machine.resolution)));
  mLblWarning->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  mLblWarning->hide();
  connect(mCheckBoxExtdScreen, SIGNAL(onCurrentIndexChanged(bool)), this, SLOT(onExtdScreenChangeEvent(bool)));
}

// Only "light_orange" maps to Orange; any other name, an empty one included, is shown as Gray.
QString DisplayContent::getThemeColorItem(const QString& theme) {
  return theme == QLatin1String("light_orange") ? QStringLiteral("Orange") : QStringLiteral("Gray");
}

// Reverse of getThemeColorItem for the two known themes. Any item other than Orange becomes
// "gray_blue", so an unknown theme name does not survive the way there and back.
QString DisplayContent::getThemeColorToXml(const QString& item) {
  return item == QLatin1String("Orange") ? QStringLiteral("light_orange") : QStringLiteral("gray_blue");
}

void DisplayContent::setLanguage(INIUtility* ini) {
  setTitleText(languageText(ini, languageKey("Display")));
  mComboBoxThemeColor->label->setText(languageText(ini, languageKey("Display_ThemeColor")));
  mComboBoxFontColor->label->setText(languageText(ini, languageKey("Display_FontColor")));
  mCheckBoxKeepAspectRatio->label->setText(languageText(ini, languageKey("Camera_Keep_Aspect_Ratio")));
  mComboBoxDevName->label->setText(languageText(ini, languageKey("System_DeviceName")));
  mComboBoxDevName->toolTipText = languageText(ini, languageKey("Display_Name_Tip"));
  mCheckBoxIpadress->label->setText(languageText(ini, languageKey("Net_IP")));
  mCheckBoxIpadress->toolTipText = languageText(ini, languageKey("Display_IPAddress_Tip"));
  mCheckBoxCameraCount->label->setText(languageText(ini, languageKey("Display_CamerasCount")));
  mCheckBoxCameraCount->toolTipText = languageText(ini, languageKey("Display_CameraCount_Tip"));
  mCheckBoxPtzIcon->label->setText(languageText(ini, languageKey("Display_PtzIcon")));
  mCheckBoxPtzIcon->toolTipText = languageText(ini, languageKey("Display_PtzIcon_Tip"));
  mCheckBoxExtdScreen->label->setText(languageText(ini, languageKey("lbl_Enable")));
  mLineEditLoopTime->label->setText(languageText(ini, languageKey("Camera_LoopTime")));
  mLineEditLoopTime->toolTipText = languageText(ini, languageKey("lbl_10_600Sec"));
  grpDisplayInfo->setTitle(languageText(ini, languageKey("Display_Info_Tip")));
  grpExtendScreen->setTitle(languageText(ini, languageKey("System_ExtendScreen")));
  mLblWarning->setText(languageText(ini, languageKey("Msg_SystemNeedReboot")));
  // Kept as a member because onExtdScreenChangeEvent has no language data at hand when it reports
  // the error.
  unsupportText = languageText(ini, languageKey("Msg_UnSupportExtdScreen"));
}

void DisplayContent::setLayout() {
  updateLayoutInformation();
  const bool small = smallScreen();
  const QPoint at = getLocationPoint();
  int y = at.y() + topMargin;
  // The theme row has no size, is hidden and does not advance y, so the font colour row takes the
  // first line of the page.
  mComboBoxThemeColor->setLayout(leftMargin, y, 0, 0, CONTEXT_SHOWN, ALIGNMENT_SIDE_BY_SIDE, 0);
  mComboBoxThemeColor->setAllowInput(false);
  mComboBoxThemeColor->hide();
  mComboBoxThemeColor->selectable = false;
  mComboBoxFontColor->setLayout(leftMargin, y, rowWidth, rowHeight, CONTEXT_SHOWN, ALIGNMENT_SIDE_BY_SIDE, 1);
  mComboBoxFontColor->addColorItem(QLatin1String(kFontColors));
  // Selected by text, so the colour items have to be added first.
  mComboBoxFontColor->updateItem(QStringLiteral("Yellow"));
  y += rowPitch;
  mCheckBoxKeepAspectRatio->setLayout(leftMargin, y, rowWidth, rowHeight, CONTEXT_SHOWN,
                                      ALIGNMENT_SIDE_BY_SIDE, 2);
  const int gx = small ? 30 : 60;
  const int gy = small ? 40 : 60;
  grpDisplayInfo->setGeometry(leftMargin, y + rowPitch, rowWidth, small ? 240 : 350);
  const int gw = grpDisplayInfo->width() - (small ? 60 : 120);
  BaseFrame* info[] = {mComboBoxDevName, mCheckBoxIpadress, mCheckBoxCameraCount, mCheckBoxPtzIcon};
  // The four information rows are numbered 3 to 6, one pitch apart, starting at the top of the
  // group.
  for (int i = 0; i < 4; ++i) {
    info[i]->setLayout(gx, gy + i * rowPitch, gw, rowHeight, CONTEXT_SHOWN_ALSO, ALIGNMENT_SIDE_BY_SIDE, 3 + i);
  }
  // Index 0 is OFF and index 1 is ON; LoadData and updateData translate the boolean by these
  // positions.
  mComboBoxDevName->addItem(QStringLiteral(" OFF/ ON"));
  mComboBoxDevName->setCurrentIndex(1);
  // This group has no height and stays hidden. The next group is therefore placed from the bottom
  // of grpDisplayInfo, and this one leaves no gap.
  grpVideoWindow->setGeometry(leftMargin, grpDisplayInfo->geometry().bottom() + 1, rowWidth, 0);
  BaseFrame* video[] = {mComboBoxChannel, mComboBoxRotate, mComboBoxFlip};
  for (int i = 0; i < 3; ++i) {
    // The hidden rows still use the numbers 7 to 9, which is why the second screen rows continue
    // with 10 and 11.
    video[i]->setLayout(gx, gy + i * rowPitch, gw, rowHeight, CONTEXT_SHOWN, ALIGNMENT_SIDE_BY_SIDE, 7 + i);
    video[i]->selectable = false;
  }
  grpVideoWindow->hide();
  grpExtendScreen->setGeometry(leftMargin, grpDisplayInfo->geometry().bottom() + 1 + 40, rowWidth,
                               small ? 210 : 240);
  const int ew = grpExtendScreen->width() - (small ? 60 : 120);
  mCheckBoxExtdScreen->setLayout(gx, gy, ew, rowHeight, CONTEXT_SHOWN, ALIGNMENT_SIDE_BY_SIDE, 10);
  mCheckBoxExtdScreen->setAllowInput(true);
  // The warning fills the right half of the row width, 10 px below the check box.
  mLblWarning->setGeometry(gx + ew / 2, gy + rowHeight + 10, ew / 2, 20);
  // Placed 21 px below the warning, whether or not it is visible. With gy and rowHeight both 40,
  // the warning covers 90 to 109 and this row starts at 131.
  mLineEditLoopTime->setLayout(gx, mLblWarning->geometry().bottom() + 1 + 21, ew, rowHeight,
                               CONTEXT_SHOWN_ALSO, ALIGNMENT_SIDE_BY_SIDE, 11);
  mLineEditLoopTime->setInputFormat(LINE_EDIT_NUMBER, 10, 600, 3);
  mLineEditLoopTime->updateItem(QStringLiteral("10"));
  mLineEditLoopTime->setAllowInput(true);
  resize(width(), grpExtendScreen->geometry().bottom() + 1 + 11);
  createEventFilter();
  updateObjectList();
}

// Clears both change flags, so after a load they describe only what the next updateData finds.
void DisplayContent::LoadData() {
  themeChanged = false;
  mComboBoxDevName->setCurrentIndex(Machine.show_device_name ? 1 : 0);
  mCheckBoxIpadress->updateStatus(Machine.show_ip);
  mCheckBoxCameraCount->updateStatus(Machine.show_count);
  mCheckBoxPtzIcon->updateStatus(Machine.show_ptz);
  mComboBoxFontColor->updateItem(Machine.font_color);
  wndCtrlChanged = false;
  mCheckBoxKeepAspectRatio->updateStatus(Machine.keep_aspect_ratio);
  mCheckBoxExtdScreen->updateStatus(Machine.extend_screen_enable);  // runs the change handler
  const QString loop = QString::fromStdString(SystemConfigGetValue(kExtendLoopTimeKey));
  // The record is refreshed from the configuration before the row is filled, so isLooptimeChange
  // compares against the number just shown. A stored " 45 " is trimmed and read as 45.
  Machine.extend_loop_time = loop.trimmed().toInt();
  mLineEditLoopTime->updateItem(QString::number(Machine.extend_loop_time));
}

void DisplayContent::updateData() {
  // A font colour not among the items leaves the shown text empty: keep the record's.
  if (!mComboBoxFontColor->item().isEmpty()) Machine.font_color = mComboBoxFontColor->item();
  const QString theme = getThemeColorToXml(mComboBoxThemeColor->item());
  // The comparison must come before the assignment below, after which both sides would be equal.
  // The flag is only raised here, so an earlier change is not lost.
  if (theme != Machine.theme_color) themeChanged = true;
  Machine.theme_color = theme;
  Machine.show_device_name = mComboBoxDevName->currentIndex != 0;
  Machine.show_count = mCheckBoxCameraCount->checkStatus;
  // Same order as for the theme: compare with the old record first, then overwrite it further
  // down.
  if (mCheckBoxKeepAspectRatio->checkStatus != Machine.keep_aspect_ratio) wndCtrlChanged = true;
  Machine.show_ptz = mCheckBoxPtzIcon->checkStatus;
  Machine.keep_aspect_ratio = mCheckBoxKeepAspectRatio->checkStatus;
  Machine.show_ip = mCheckBoxIpadress->checkStatus;
  Machine.extend_screen_enable = mCheckBoxExtdScreen->checkStatus;
  Machine.extend_loop_time = settings_page::textToInt(mLineEditLoopTime->item(), Machine.extend_loop_time);
  SystemConfigSetValue(kExtendLoopTimeKey, std::to_string(Machine.extend_loop_time));
}

// Ask before updateData, which copies the check box into the record and so makes this false.
bool DisplayContent::isExtdScreenStatusChange() const {
  return mCheckBoxExtdScreen->checkStatus != Machine.extend_screen_enable;
}

// Compares the row's text with the record's number written as text: a record of 30 and a row
// showing "45" count as changed. Like the screen query, it has to be asked before updateData.
bool DisplayContent::isLooptimeChange() const {
  return mLineEditLoopTime->item() != QString::number(Machine.extend_loop_time);
}

// Follows the check box rather than the record, so the result is the same before and after
// updateData.
bool DisplayContent::copyExtendScreen() {
  return mCheckBoxExtdScreen->checkStatus ? enableExtdScreen() : disableExtdScreen();
}

bool DisplayContent::enableExtdScreen() {
  // The boot file is replaced whole (temporary, sync, rename) before the key
  // says so: a failed copy or a power cut never leaves them disagreeing.
  std::string dtb;
  // The source is read completely before anything is written, so an unreadable source leaves the
  // device file and the key as they were.
  if (!oxa::ReadFile(kDualScreenDtbFile, &dtb)) {
    qWarning() << "second screen: cannot read" << kDualScreenDtbFile << strerror(errno);
    return false;
  }
  if (!oxa::WriteFileAtomic(kDeviceDtbFile, dtb)) {
    qWarning() << "second screen: cannot write" << kDeviceDtbFile << strerror(errno);
    return false;
  }
  SystemConfigSetValue(kExtendScreenKey, "1");
  return true;
}

bool DisplayContent::disableExtdScreen() {
  // A file that is already gone counts as removed, so disabling twice succeeds and the key is
  // still set to "0". With any other error the key keeps its value, in line with the file that is
  // still there.
  if (::unlink(kDeviceDtbFile) != 0 && errno != ENOENT) {
    qWarning() << "second screen: cannot remove" << kDeviceDtbFile << strerror(errno);
    return false;
  }
  SystemConfigSetValue(kExtendScreenKey, "0");
  return true;
}

void DisplayContent::onExtdScreenChangeEvent(bool isEnable) {
  // The second screen cannot be combined with a 4K selection: the tick is taken back and the
  // reason is sent as a signal. If updateStatus triggers this slot again, the nested call arrives
  // with false and passes the check, so it does not repeat.
  if (isEnable && is4KSelected) {
    mCheckBoxExtdScreen->updateStatus(false);
    emit error(unsupportText);
    return;
  }
  // The reboot notice depends on the difference from the record, not on the tick alone. With the
  // record off, ticking shows it and unticking hides it again.
  mLblWarning->setVisible(isEnable != Machine.extend_screen_enable);
  mLineEditLoopTime->setAllowInput(isEnable);
  mLineEditLoopTime->selectable = isEnable;
}
