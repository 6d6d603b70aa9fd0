/*
 * Runs the settings dialog: a menu, six pages beside it and the pop-ups that serve them.
 * updateGeometry() has to come before initial() and setLanguage(), because it fills the page list
 * both of them walk through. Pages report clicks by signals; the dialog opens a pop-up and hands
 * the chosen value back to the page. A save checks the entries, asks first if a reboot will
 * follow, then lets the pages store their rows and applies network and clock. The flags busy,
 * importPending and errorShown decide which keys and close events get through meanwhile.
 */
#include "dialogs/SysSettingDialog.h"

#include <QDebug>
#include <QMetaObject>
#include <QScrollBar>

#include "INIUtility.h"
#include "core/MachineProperties.h"
#include "core/WndCtrlFile.h"
#include "core/system_helpers.h"
#include "dialogs/ConfDialogs.h"
#include "settings/AccountContent.h"
#include "settings/CameraContent.h"
#include "settings/DateContent.h"
#include "settings/DisplayContent.h"
#include "settings/MsgBoxTimeControl.h"
#include "settings/NetworkContent.h"
#include "settings/SystemContent.h"
#include "widgets/LanguageText.h"
#include "widgets/StyleSheet.h"

namespace {


const char kWndCtrlIni[] = "/opt/user/conf/wnd_ctrl.ini";
const char kColourItems[] =
    "Red/Orange/Yellow/Lime/Green/Blue/Turquoise/Purple/Magenta/White/Maroon/Olive/Teal/Black/Gray/Navy";

// Each value is a position both in pageMenu and in pages. The button order in the constructor, the
// fill order in updateGeometry() and this list have to change together.
enum PageIndex { kSystem = 0, kNetwork, kDate, kAccount, kDisplay, kCamera };

bool pressed(KeyStatus key) { return key.status == KEY_STATE_PRESSED; }
bool isBack(KeyStatus key) { return key.key == KEY_CANCEL || key.key == KEY_BACK; }

}  // namespace

SysSettingDialog::SysSettingDialog(QWidget* parent)
    : BaseDialog(parent, true),
      pageMenu(new ButtonMenu(bodyFrame)),
      systemPage(new SystemContent(bodyFrame)),
      networkPage(new NetworkContent(bodyFrame)),
      datePage(new DateContent(bodyFrame)),
      accountPage(nullptr),
      displayPage(nullptr),
      cameraPage(new CameraContent(bodyFrame)),
      accountArea(new QScrollArea(bodyFrame)),
      displayArea(new QScrollArea(bodyFrame)),
      timeControl(new MsgBoxTimeControl(this)),
      exportDialog(new ExportConfDialog(this)),
      importDialog(new ImportConfDialog(this)),
      askDialog(new AskDialog(this)) {
  // images[i] and texts[i] describe button i, and the loop's 6 has to match both lists. In Qt
  // button texts a single & marks a shortcut key, so "&&" stands for a visible one.
  const char* const images[] = {"btn_sys_setting", "btn_sys_network", "btn_sys_date",
                                "btn_sys_account", "btn_sys_display", "btn_sys_camera"};
  const char* const texts[] = {"System", "Network", "Date && Time", "Account", "Display", "Camera"};
  for (int i = 0; i < 6; ++i) {
    pageMenu->insertButton(QLatin1String(images[i]), QLatin1String(texts[i]), BUTTON_TYPE_MENU,
                           TEXT_ALIGN_LEFT);
  }
  // These two pages need the scroll areas as parents, which are sure to exist only once the
  // initialiser list is done.
  accountPage = new AccountContent(accountArea);
  displayPage = new DisplayContent(displayArea);
  for (QScrollArea* area : {accountArea, displayArea}) {
    area->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area->setFrameShape(QFrame::NoFrame);
    // The page keeps the size updateGeometry() gives it. A resizable one could be shrunk to the
    // viewport, leaving nothing to scroll.
    area->setWidgetResizable(false);
    area->hide();
  }
  accountArea->setWidget(accountPage);
  displayArea->setWidget(displayPage);
  timeControl->hide();
  exportDialog->hide();
  importDialog->hide();
  askDialog->hide();
  // Comes last, because it reaches into the menu and the three dialogs created above.
  changeThemeType();
}

// Gives null while no menu entry is selected or before updateGeometry() has filled pages. Callers
// that use the page directly test for that.
BaseWidget* SysSettingDialog::currentPage() const {
  const int i = pageMenu->currentIndex;
  return i >= 0 && i < pages.size() ? pages.at(i) : nullptr;
}

// Can run again for a new size: the page list is emptied and refilled, and Qt::UniqueConnection
// keeps signals from being connected twice.
void SysSettingDialog::updateGeometry(int x, int y, int w, int h) {
  createLayout(x, y, w, h);
  const int menuWidth = smallScreen() ? 240 : 360;
  const int barHeight = buttonBar->height();
  pageMenu->setLayout(0, 0, menuWidth, bodyFrame->height() - barHeight - 4);
  connect(pageMenu, SIGNAL(onSelectIndexChanged(int)), this, SLOT(onCurrentPageChangeEvent(int)),
          Qt::UniqueConnection);

  // On a large screen, a body of 1700 by 900 with a bar of 80 gives a menu of 360 by 816 and,
  // right of it, pages of 1340 by 820.
  const QRect area(menuWidth, 0, bodyFrame->width() - menuWidth, bodyFrame->height() - barHeight);
  pages.clear();
  // The signals are looked up by name on the page's real class when this runs, so a misspelt one
  // shows up as a warning at run time and not as a build error. timeAndButtons is false for the
  // two scrolled pages, whose time and button signals stay unconnected.
  auto connectPage = [this](BaseWidget* page, bool timeAndButtons) {
    connect(page, SIGNAL(onWidgetFocusChanged(eDialogStatusDefine,eDialogLayoutDefine)), this,
            SLOT(changeDialogStatusEvent(eDialogStatusDefine,eDialogLayoutDefine)), Qt::UniqueConnection);
    connect(page, SIGNAL(onIpaddressItemClicked(BaseLineEdit*,QString)), this,
            SLOT(onIpaddressItemClickEvent(BaseLineEdit*,QString)), Qt::UniqueConnection);
    connect(page, SIGNAL(onNumberItemClicked(BaseLineEdit*,int,int,int)), this,
            SLOT(onNumberItemClickEvent(BaseLineEdit*,int,int,int)), Qt::UniqueConnection);
    connect(page, SIGNAL(onTextItemClicked(BaseLineEdit*,int,bool)), this,
            SLOT(onTextItemClickEvent(BaseLineEdit*,int,bool)), Qt::UniqueConnection);
    connect(page, SIGNAL(onItemClicked(int,QString,int)), this, SLOT(onMousePressEvent(int,QString,int)),
            Qt::UniqueConnection);
    if (timeAndButtons) {
      connect(page, SIGNAL(onTimeItemClicked(eLineEditType)), this, SLOT(onTimeItemClickEvent(eLineEditType)),
              Qt::UniqueConnection);
      connect(page, SIGNAL(onButtonClicked(int)), this, SLOT(onButtonPressEvent(int)), Qt::UniqueConnection);
    }
  };
  // These three take places 0 to 2 in pages, the scrolled ones 3 and 4, and the camera page 5, in
  // step with PageIndex.
  const struct {
    BaseWidget* page;
    const char* title;
  } direct[] = {{systemPage, "System"}, {networkPage, "Network"}, {datePage, "Date & Time"}};
  for (const auto& d : direct) {
    d.page->updateGeometry(area.x(), area.y(), area.width(), area.height());
    d.page->setTitleText(QLatin1String(d.title));
    pages << d.page;
    d.page->setLayout();
    connectPage(d.page, true);
  }
  const struct {
    QScrollArea* area;
    BaseWidget* page;
    const char* title;
  } scrolled[] = {{accountArea, accountPage, "Account"}, {displayArea, displayPage, "Display"}};
  for (const auto& s : scrolled) {
    s.area->setGeometry(area);
    s.area->horizontalScrollBar()->setMaximumWidth(area.width() - 30);
    // The page stays 30 narrower than its area, which leaves room for the vertical scroll bar;
    // sideways scrolling is switched off.
    s.page->updateGeometry(0, 0, area.width() - 30, area.height());
    s.page->setTitleText(QLatin1String(s.title));
    pages << s.page;
    // Has to come before the resize below, since childrenRect() knows where the rows end only
    // after they are laid out. In an area 820 high, rows ending at 1000 make the page 1020 high
    // and it scrolls; rows ending at 500 leave it at 820.
    s.page->setLayout();
    // The page grows to its rows; the area scrolls over it.
    s.page->resize(area.width() - 30, qMax(area.height(), s.page->childrenRect().bottom() + 20));
    connectPage(s.page, false);
  }
  cameraPage->updateGeometry(area.x(), area.y(), area.width(), area.height());
  cameraPage->setTitleText(QStringLiteral("Camera"));
  pages << cameraPage;
  cameraPage->setLayout();
  connectPage(cameraPage, true);
  // The pages' own errors (an address that is none, 4K with the second
  // screen) go to the error box.
  for (QObject* page : {static_cast<QObject*>(systemPage), static_cast<QObject*>(displayPage),
                        static_cast<QObject*>(networkPage)}) {
    connect(page, SIGNAL(error(QString)), this, SLOT(onErrorMessage(QString)), Qt::UniqueConnection);
  }

  const QSize box = smallScreen() ? QSize(600, 220) : QSize(800, 320);
  timeControl->setGeometry((w - box.width()) / 2, (h - box.height()) / 2, box.width(), box.height());
  timeControl->updateLayout();
  connect(timeControl, SIGNAL(onButtonClicked(int)), this, SLOT(onTimeControlCloseEvent(int)), Qt::UniqueConnection);
  connect(timeControl, SIGNAL(onMouseWheel()), this, SLOT(onMouseWheelEvent()), Qt::UniqueConnection);

  // 1400 wide and centred; a screen too small for that (1280x720) gets the
  // dialog as large as it is less a margin on every side, so no part of it
  // lies off screen.
  auto placeCentred = [w, h](BaseDialog* dialog, int width, int height) {
    // On 1280x720 the export dialog becomes min(1400, 1200) = 1200 wide and keeps its height of
    // 480, at 40, 120. The import dialog is cut from 720 to 640 high, at 40, 40. On 1920x1080 both
    // keep their 1400 and start at x 260.
    const int margin = 40;
    width = qMin(width, w - 2 * margin);
    height = qMin(height, h - 2 * margin);
    dialog->updateGeometry((w - width) / 2, (h - height) / 2, width, height);
  };
  placeCentred(exportDialog, 1400, 480);
  placeCentred(importDialog, 1400, 720);
  connect(exportDialog, SIGNAL(onDialogClosing(eDialogResultDefine)), this,
          SLOT(onExportConfClosing(eDialogResultDefine)), Qt::UniqueConnection);
  connect(importDialog, SIGNAL(onDialogClosing(eDialogResultDefine)), this,
          SLOT(onImportConfClosing(eDialogResultDefine)), Qt::UniqueConnection);

  const QSize ask = smallScreen() ? QSize(650, 160) : QSize(1000, 220);
  askDialog->updateGeometry((w - ask.width()) / 2, (h - ask.height()) / 2, ask.width(), ask.height());
  // Two ways out of the question: onDialogClosing() drops the waiting save or import whatever
  // result it carries, and onRebooting() goes on with it.
  connect(askDialog, SIGNAL(onDialogClosing(eDialogResultDefine)), this,
          SLOT(onCancelEvent(eDialogResultDefine)), Qt::UniqueConnection);
  connect(askDialog, SIGNAL(onRebooting()), this, SLOT(onResumnEvent()), Qt::UniqueConnection);
  askDialog->hide();
}

// Clears flags left from an earlier opening, which could otherwise block keys or closing. Every
// page is loaded, not just the visible one, because a save later takes the rows of all six.
void SysSettingDialog::initial() {
  focusArea = DIALOG_LAYOUT_CONTENT;
  busy = false;
  importPending = false;
  errorShown = false;
  for (BaseWidget* page : pages) page->LoadData();
  pageMenu->initialization();
  buttonBar->initStatus();
}

void SysSettingDialog::setLanguage(INIUtility* ini) {
  pageMenu->setLanguage(ini);
  buttonBar->setButtonText(languageText(ini, languageKey("Btn_Save")), languageText(ini, languageKey("Btn_Cancel")));
  for (BaseWidget* page : pages) page->setLanguage(ini);
  // The message texts are fetched once and kept, because the boxes that show them open much later.
  // The dialogs further down translate themselves.
  textLoadDefault = languageText(ini, languageKey("Msg_LoadDefault"));
  textSaving = languageText(ini, languageKey("Msg_Saving"));
  textNotTurnOff = languageText(ini, languageKey("Msg_NotTurnOffPower"));
  textDateSetting = languageText(ini, languageKey("Date_DateSetting"));
  textTimeSetting = languageText(ini, languageKey("Date_TimeSetting"));
  textLowPwd = languageText(ini, languageKey("Msg_LowPwdStrong"));
  textSelectExport = languageText(ini, languageKey("Msg_SelectExportSource"));
  textExportError = languageText(ini, languageKey("Msg_ExportError"));
  textExportFinish = languageText(ini, languageKey("Msg_ExportFinish"));
  textSelectImport = languageText(ini, languageKey("Msg_SelectImportFile"));
  textWaitImport = languageText(ini, languageKey("Msg_WiatImport"));
  textImportError = languageText(ini, languageKey("Msg_ImportError"));
  textImportFinish = languageText(ini, languageKey("Msg_ImportFinish"));
  textImportVerErr = languageText(ini, languageKey("Msg_ImportVerErr"));
  textExtendScreenError = languageText(ini, languageKey("Msg_ExtendScreenError"));
  messageBox->setLanguage(ini);
  timeControl->setLanguage(ini);
  exportDialog->setLanguage(ini);
  importDialog->setLanguage(ini);
  askDialog->setLanguage(ini);
}

void SysSettingDialog::changeThemeType() {
  BaseDialog::changeThemeType();
  // setStyleSheet() replaces the bar's whole sheet, so this colour has to be set after the base
  // class has done its part. Every theme but light_orange gets the second colour.
  buttonBar->setStyleSheet(Machine.theme_color == QLatin1String("light_orange")
                               ? QStringLiteral("QFrame { background-color: #E5E1DB; }")
                               : QStringLiteral("QFrame { background-color: #B8BFC8; }"));
  pageMenu->changeThemeType();
  contextMenu->changeThemeType();
  exportDialog->changeThemeType();
  importDialog->changeThemeType();
  askDialog->changeThemeType();
}

// Hides the pop-ups one by one, because hiding a parent does not mark its children as hidden: one
// left open would come back with the dialog.
void SysSettingDialog::closing() {
  BaseDialog::closing();
  timeControl->hide();
  exportDialog->hide();
  importDialog->hide();
  askDialog->hide();
}

void SysSettingDialog::updateClockTime() {
  datePage->updateClockTime();
  timeControl->updateClockTime();
}

void SysSettingDialog::updateExtStorage() {
  systemPage->updateCmbStorageItem();
  exportDialog->updateStorageItem();
  importDialog->updateStorageItem();
}

void SysSettingDialog::setupBufferingTime() { cameraPage->setupBufferingTime(); }

// ---- Keys and focus -------------------------------------------------------

void SysSettingDialog::recvIrPressEvent(KeyStatus key) {
  // From here on the key is offered to one receiver after another and the first that is open takes
  // it: page error, keyboard, time box, export, import, message box, list, question. Only when
  // none is open does it reach the menu or the page. A new pop-up needs its place in this order,
  // or keys would act on what lies behind it.
  if (errorShown && key.status == KEY_STATE_PRESSED) errorKeyPressed = true;
  if (errorShown) {
    // The next key record only dismisses the page's error; the release of
    // the press that raised it would take it away before it could be read.
    if (key.status == KEY_STATE_RELEASED && !errorKeyPressed) return;
    // Example: a press of OK raises the error and its release returns above, since
    // onErrorMessage() cleared errorKeyPressed. The next press gets here and is used up by closing
    // the box.
    errorShown = false;
    // Calls the base version directly, because this class's override does nothing while busy is
    // set or one of the dialogs is open.
    BaseDialog::onLockScreenCloseEvent();
    return;
  }
  if (keyboard && keyboard->isVisible()) {
    if (isBack(key) && pressed(key)) {
      BaseDialog::onLockScreenCloseEvent();
    } else {
      keyboard->recvIrPressEvent(key);
    }
    return;
  }
  if (timeControl->isVisible()) return timeControl->recvIrPressEvent(key);
  if (exportDialog->isVisible()) return exportDialog->recvIrPressEvent(key);
  if (importDialog->isVisible()) return importDialog->recvIrPressEvent(key);
  if (messageBox->isVisible()) {
    // A box without buttons (an export result, say) would hold the remote
    // for ever: once nothing runs, a press dismisses it.
    if (messageBox->boxType == MESSAGE_BOX_INFORMATION && !busy && pressed(key)) {
      BaseDialog::onLockScreenCloseEvent();
      return;
    }
    return messageBox->recvIrPressEvent(key);
  }
  if (contextMenu->isVisible()) {
    // Back closes the list without a choice: setSelectIndex() is not called, so the page is not
    // told of any new value.
    if (isBack(key) && pressed(key)) {
      contextMenu->hide();
      cover->hide();
    } else {
      contextMenu->recvIrPressEvent(key);
    }
    return;
  }
  if (askDialog->isVisible()) return askDialog->recvIrPressEvent(key);
  if ((key.key == KEY_PAGEUP || key.key == KEY_PAGEDOWN) && key.status != KEY_STATE_RELEASED) {
    // Changing the page also returns the focus to the content, because the old position belonged
    // to the page just left.
    pageMenu->recvKeyPress(static_cast<eKeyIdentity>(key.key));
    buttonBar->initStatus();
    focusArea = DIALOG_LAYOUT_CONTENT;
    return;
  }
  if (focusArea == DIALOG_LAYOUT_CONTENT && !isBack(key)) buttonBar->initStatus();
  recvFocusAreaKey(currentPage(), key);
}

void SysSettingDialog::changeDialogStatusEvent(eDialogStatusDefine status, eDialogLayoutDefine layout) {
  cycleFocusArea(currentPage(), status, layout);
}

void SysSettingDialog::onDialogEnterEvent() {
  if (BaseWidget* page = currentPage()) page->clearSelect();
}

// Moves only the menu; the page follows through onSelectIndexChanged(), which is connected to
// onCurrentPageChangeEvent().
void SysSettingDialog::showPage(int index) {
  pageMenu->setCurrentIndex(index);
}

// Hides the other pages before showing the new one. Account and Display sit inside scroll areas,
// so the area has to be switched as well as the page. An index outside the list leaves every page
// hidden.
void SysSettingDialog::onCurrentPageChangeEvent(int index) {
  for (int i = 0; i < pages.size(); ++i) {
    if (i != index) pages.at(i)->hide();
  }
  accountArea->setVisible(index == kAccount);
  displayArea->setVisible(index == kDisplay);
  if (index < 0 || index >= pages.size()) return;
  // Each page judges the 4K / second-screen conflict from the other's
  // unsaved rows.
  if (index == kSystem) systemPage->extdScreenEnable = displayPage->isExtdScreenEnable();
  if (index == kDisplay) displayPage->is4KSelected = systemPage->is4KResolution();
  pages.at(index)->show();
  pages.at(index)->findFirstObject();
}

// ---- Pop-ups --------------------------------------------------------------

void SysSettingDialog::showQuestion() {
  showCover();
  // Every question opens with Yes focused for the remote, as at layout.
  if (!Machine.mouse_present) askDialog->buttonBar->setYesNoStatus(true);
  askDialog->show();
  askDialog->raise();
}

void SysSettingDialog::onMousePressEvent(int kind, QString text, int current) {
  if (kind != 1 && kind != 2) return;
  showCover();
  contextMenu->clear();
  system_sleep(200);
  // Row 1 of the display page offers colours: its list comes from kColourItems, and the text sent
  // with the click is not used.
  if (currentPage() == displayPage && displayPage->currentRow == 1) {
    contextMenu->insertColorItem(QLatin1String(kColourItems));
  } else {
    insertContextMenuItems(text);
  }
  showContextMenu(current);
}

// Passes on only the position in the list. The dialog keeps no note of the row that opened it; the
// page has to know that itself.
void SysSettingDialog::onContextMenuPageChangeEvent(int index) {
  if (BaseWidget* page = currentPage()) page->setSelectIndex(index);
  contextMenu->hide();
  cover->hide();
}

void SysSettingDialog::onTimeItemClickEvent(eLineEditType type) {
  showCover();
  timeControl->editType = type;
  // The limits change before the values are set: a spin box cuts a value to its current range, so
  // a year set under the limits for minutes would be lost.
  timeControl->changeInputLimit(type);
  if (type == LINE_EDIT_DATE) {
    timeControl->setTitelText(textDateSetting);
    timeControl->setValue(datePage->year, datePage->month, datePage->day);
  } else {
    timeControl->setTitelText(textTimeSetting);
    timeControl->setValue(datePage->hour, datePage->minute, datePage->second);
  }
  timeControl->init();
  timeControl->show();
  timeControl->raise();
}

void SysSettingDialog::onTimeControlCloseEvent(int result) {
  cover->hide();
  messageBox->hide();
  // Result 0 takes the three values over, and the editType set at opening tells whether they are a
  // date or a time. They go only to the page; the system clock is not touched before resumn().
  if (result == 0) {
    const int a = timeControl->getSpinBox1(), b = timeControl->getSpinBox2(), c = timeControl->getSpinBox3();
    if (timeControl->editType == LINE_EDIT_DATE) {
      datePage->updateDateValue(a, b, c);
    } else {
      datePage->updateTimeValue(a, b, c);
    }
  }
  timeControl->hide();
}

void SysSettingDialog::onButtonPressEvent(int id) {
  // A click that comes while click_guard is up is dropped. The flag lives in Machine and is
  // shared, so a click taken here also holds off onDialogCloseEvent() until it is lowered.
  if (Machine.click_guard) return;
  Machine.click_guard = true;
  // The ids below count only on the system page. The network and date pages are connected to this
  // slot too, and their buttons must not open these dialogs.
  if (pageMenu->currentIndex != kSystem) return;
  switch (id) {
    case 4:
      // Only asks. The defaults are requested in onMessageBoxCloseEvent(), once this box closes
      // with result 0.
      displayMessageBox(MESSAGE_BOX_ALERT, textLoadDefault, QString());
      break;
    case 5:
      showCover();
      exportDialog->show();
      exportDialog->raise();
      exportDialog->initial();
      break;
    case 6:
      showCover();
      importDialog->show();
      importDialog->raise();
      importDialog->initial();
      break;
    default:
      qDebug().noquote() << "\033[31m******not define! id:" << id << "\033[0m";
      break;
  }
}

void SysSettingDialog::onMessageBoxCloseEvent(int result) {
  // The box type tells the question about the defaults from error and information boxes, which are
  // closed through here too. A second use of MESSAGE_BOX_ALERT would therefore also emit
  // onDefualtButtonClicked().
  if (result == 0 && messageBox->boxType == MESSAGE_BOX_ALERT) {
    cover->hide();
    messageBox->hide();
    hide();
    emit onDefualtButtonClicked();
    return;
  }
  cover->hide();
  messageBox->hide();
}

void SysSettingDialog::onErrorMessage(QString text) {
  // Prepares recvIrPressEvent(), which now treats the next fresh press as "seen". The press that
  // raised the error must not count, so errorKeyPressed starts false.
  errorShown = true;
  errorKeyPressed = false;
  displayMessageBox(MESSAGE_BOX_INFORMATION, text, QString());
}

void SysSettingDialog::onLockScreenCloseEvent() {
  // Keeps the message box and the pop-ups in place while something runs or waits for an answer.
  // Code that has to close them anyway lowers busy first, as resumn() and runImport() do, or calls
  // the base version.
  if (busy || askDialog->isVisible() || importDialog->isVisible() || exportDialog->isVisible()) return;
  timeControl->hide();
  BaseDialog::onLockScreenCloseEvent();
}

// ---- Save -----------------------------------------------------------------

void SysSettingDialog::onDialogCloseEvent(eDialogResultDefine result) {
  if (Machine.click_guard) return;
  Machine.click_guard = true;
  if (result != DIALOG_RESULT_ACCEPT) {
    emit onDialogClosing(result);
    return;
  }
  // This check and the next run before any page stores its rows, so a refused save changes no
  // setting. Each opens the page that needs attention.
  if (accountPage->getPwdStrongLevel() <= 0) {
    displayMessageBox(MESSAGE_BOX_ERROR, textLowPwd, QString());
    showPage(kAccount);
    return;
  }
  // Address rows that hold no address: the page shows its error, nothing
  // is applied.
  if (!networkPage->checkData()) {
    // Noted before the switch, because showing the page calls findFirstObject(), which can move
    // the current row. Afterwards the faulty row is selected again.
    const int bad = networkPage->currentRow;
    showPage(kNetwork);
    networkPage->updateSelectItem(bad);
    return;
  }
  // Stays up while the question is open, so a close by the lock screen is ignored. onResumnEvent()
  // or onCancelEvent() takes it down again.
  busy = true;
  if (systemPage->isResolutionChange() || displayPage->isExtdScreenStatusChange()) {
    showQuestion();
    return;
  }
  displayMessageBox(MESSAGE_BOX_INFORMATION, textSaving, textNotTurnOff);
  resumn();
  busy = false;
}

void SysSettingDialog::onResumnEvent() {
  cover->hide();
  askDialog->hide();
  displayMessageBox(MESSAGE_BOX_INFORMATION, textSaving, textNotTurnOff);
  // The same question serves the save and the import. importPending, set in onImportConfClosing(),
  // tells which of them was waiting.
  if (importPending) {
    runImport();
  } else {
    resumn();
  }
  busy = false;
}

// Nothing has been stored or imported at this point. The settings dialog stays open and the pages
// keep their edits.
void SysSettingDialog::onCancelEvent(eDialogResultDefine) {
  importPending = false;
  busy = false;
  cover->hide();
  askDialog->hide();
}

void SysSettingDialog::resumn() {
  // This answer and the next are taken before updateData() stores the rows; afterwards a
  // comparison with the stored state could no longer show a change. The loop time and network
  // answers further down follow the same rule.
  const bool resolutionChanged = systemPage->isResolutionChange();
  const bool screenChanged = displayPage->isExtdScreenStatusChange();
  // The step that can stop the save comes first, before any page has stored a row. It runs only
  // when the second screen was switched.
  if (screenChanged && !displayPage->copyExtendScreen()) {
    // Nothing is applied: the row goes back to the stored state, so the
    // boot file, the key and the record keep agreeing; the other rows keep
    // their edits for the next Save.
    qWarning() << "second screen: the device tree could not be switched; nothing saved";
    displayPage->mCheckBoxExtdScreen->updateStatus(Machine.extend_screen_enable);
    showPage(kDisplay);
    displayMessageBox(MESSAGE_BOX_ERROR, textExtendScreenError, QString());
    return;
  }
  const bool reboot = resolutionChanged || screenChanged;
  isLooptimeChanged = displayPage->isLooptimeChange();

  systemPage->updateData();
  system_sleep(100);
  datePage->updateData();
  system_sleep(100);
  accountPage->updateData();
  system_sleep(100);
  displayPage->updateData();

  // Runs after the updateData() calls, so Machine.resolution is already the new one and the
  // display page cannot write its second-screen rows over these values.
  if (resolutionChanged && Machine.resolution == QLatin1String("3840x2160")) {
    qDebug().noquote() << "\033[33m....resoution is 4K, disable extend screen !\033[0m";
    Machine.extend_screen_id = -1;
    Machine.extend_screen_enable = false;
    Machine.extend_loop_time = 10;
    displayPage->disableExtdScreen();
  }
  isThemeChanged = displayPage->themeChanged;
  // The trailing slash is needed, because folder and file names are appended to image_path without
  // one. The theme light_orange gives the image root followed by "light_orange/".
  if (isThemeChanged) Machine.image_path = QStringLiteral("%1%2/").arg(QLatin1String(kThemeImageRoot), Machine.theme_color);

  system_sleep(100);
  isNetworkChanged = networkPage->isNetworkChange();
  networkPage->updateData();
  system_sleep(100);
  cameraPage->updateData();

  if (reboot) hide();
  // Has to follow the last updateData(), because it works from Machine as it stands at this point.
  export_device_info(&Machine);

  if (isNetworkChanged) {
    setup_network_mode(networkPage->isDhcpEnable());
    // The pause gives the new mode time to take effect before the addresses are read back into
    // Machine.
    system_sleep(1000);
    get_network_information(&Machine);
  }
  // Time server and manual clock exclude each other: with the server enabled, the date and time
  // rows are not applied. A clock that cannot be set is only logged, and the save goes on.
  if (datePage->isNtpEnable()) {
    emit onNtpServerEnable(datePage->getNtpServer());
  } else if (!datePage->setSystemClock()) {
    qWarning() << "the system clock was not set";
  }

  // Makes sure there is a file to read before the block below imports it.
  if (!is_file_exists(QLatin1String(kWndCtrlIni))) create_wnd_ctrl_info(Machine.keep_aspect_ratio);
  isWndCtrlChanged = displayPage->wndCtrlChanged;
  if (isWndCtrlChanged) {
    QList<VIDEO_WINDOW_CONTROL> list;
    bool keep = false;
    // The window list is read only to be written back unchanged beside the new aspect setting. The
    // stored setting lands in keep and is dropped in favour of the one on the page.
    import_wnd_ctrl_info(list, keep);
    export_wnd_ctrl_info(list, displayPage->getKeepAspectRationStatus());
  }
  emit onRtcWrited();

  if (reboot) {
    // Must come before the next call, which returns at once while busy is set and would leave the
    // message box on screen. This branch ends with onRebooting() and does not emit
    // onDialogClosing().
    busy = false;
    onLockScreenCloseEvent();
    emit onRebooting();
    return;
  }
  // The language may have changed: the main window reloads it everywhere.
  for (QObject* o = parent(); o; o = o->parent()) {
    // Looks for the method by its full signature at run time, so the main window's class need not
    // be known here. It must be a slot or invokable and take no parameters; a setLanguage() with
    // an argument does not match. The nearest parent that has it is called directly, so the new
    // texts are in place before onDialogClosing() goes out.
    if (o->metaObject()->indexOfMethod("setLanguage()") >= 0) {
      QMetaObject::invokeMethod(o, "setLanguage", Qt::DirectConnection);
      break;
    }
  }
  emit onDialogClosing(DIALOG_RESULT_ACCEPT);
}

// ---- Export and import ----------------------------------------------------

void SysSettingDialog::onExportConfClosing(eDialogResultDefine result) {
  if (result != DIALOG_RESULT_ACCEPT) {
    cover->hide();
    exportDialog->hide();
    return;
  }
  exportDialog->hide();
  busy = true;
  // The dialog is already hidden, but its page still holds the choices. Storage, file name and the
  // export itself are tried in turn and the first failure picks the message. export_conf() reports
  // success with true, unlike import_conf(), where 0 means success.
  if (exportDialog->page->isStorageNull()) {
    displayMessageBox(MESSAGE_BOX_ERROR, textSelectExport, QString());
  } else if (!exportDialog->page->isFileNameValid()) {
    qWarning().noquote() << "export: refused file name" << exportDialog->page->fileName();
    displayMessageBox(MESSAGE_BOX_ERROR, textExportError, QString());
  } else if (export_conf(exportDialog->page->getExportPath())) {
    displayMessageBox(MESSAGE_BOX_INFORMATION, textExportFinish, QString());
  } else {
    displayMessageBox(MESSAGE_BOX_ERROR, textExportError, QString());
  }
  busy = false;
}

void SysSettingDialog::onImportConfClosing(eDialogResultDefine result) {
  // The import dialog is still visible here, so this class's own override would return without
  // doing anything.
  BaseDialog::onLockScreenCloseEvent();
  busy = true;
  if (result != DIALOG_RESULT_ACCEPT) {
    cover->hide();
    importDialog->hide();
    busy = false;
    return;
  }
  importDialog->hide();
  // A missing file is reported before the version is compared. Either failure lowers busy again
  // and returns before any question is asked.
  if (importDialog->page->isEmpty()) {
    displayMessageBox(MESSAGE_BOX_ERROR, textSelectImport, QString());
    busy = false;
    return;
  }
  if (!importDialog->page->isVersionMatch()) {
    displayMessageBox(MESSAGE_BOX_ERROR, textImportVerErr, QString());
    busy = false;
    return;
  }
  // Nothing is imported yet. The flag sends onResumnEvent() to runImport(), and busy stays up
  // until the question is answered.
  importPending = true;
  showQuestion();
}

void SysSettingDialog::runImport() {
  displayMessageBox(MESSAGE_BOX_ERROR, textWaitImport, QString());
  // The page of the hidden dialog still holds the chosen file and the two tick boxes, which go
  // along as the account and network choices.
  const ImportConfContent* page = importDialog->page;
  const int rc = import_conf(page->getConfPath(), page->mCheckBoxAccount->checkStatus,
                             page->mCheckBoxNetwork->checkStatus);
  // Any code but 0 is a failure: the error stays on screen, the settings dialog stays open and no
  // reboot is requested.
  if (rc != 0) {
    qWarning() << "import: KorConfig ended with" << rc;
    displayMessageBox(MESSAGE_BOX_ERROR, textImportError, QString());
    busy = false;
    importPending = false;
    return;
  }
  displayMessageBox(MESSAGE_BOX_ERROR, textImportFinish, QString());
  system_sleep(1000);
  // busy has to be down before onLockScreenCloseEvent(), which otherwise does nothing. The message
  // box and the dialog are gone from the screen before onRebooting() is emitted.
  busy = false;
  importPending = false;
  onLockScreenCloseEvent();
  hide();
  system_sleep(1000);
  emit onRebooting();
}
