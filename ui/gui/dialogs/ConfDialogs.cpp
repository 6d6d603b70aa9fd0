/*
 * Provides two pop-up pages for a settings file on a storage device: one names a file to export,
 * the other picks a file to import and shows the firmware version from its header. A shared dialog
 * class frames the page, lays it out and passes remote-control keys to the open context menu, else
 * to the visible keyboard, else to the page. On the import page a change of storage lists the
 * folder's .dat files again, and a change of file reads the version. The pages check input and
 * build paths; they do not run the export or import themselves.
 */
#include "dialogs/ConfDialogs.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QDebug>
#include <QRegularExpression>
#include <QtEndian>
#include <cstdint>
#include <cstring>

#include "INIUtility.h"
#include "core/MachineProperties.h"
#include "core/system_helpers.h"
#include "widgets/StyleSheet.h"

namespace {


// Items are separated by slashes, the same form fill_file_row passes to addItem. This list stands
// in the row from setLayout until refillStorage puts in the storages found.
const char kStorageLayout[] = "NONE/SD_Card/USB1/USB2/USB3/USB4";

// Refills a storage row from the storage list; keeps the chosen storage
// when it is still there, else "NONE".
void refillStorage(ComboBoxCollection* row) {
  // The text is saved before the list is replaced, because positions shift: with USB2 chosen in
  // "NONE/USB1/USB2" at index 2, the loss of USB1 moves it to index 1.
  const QString shown = row->item();
  row->addItem(get_storage_list());
  const int index = row->comboBox->findItem(shown);
  row->setCurrentIndex(index >= 0 ? index : 0);
}

void layoutTitle(BaseWidget* page) {
  page->titleLabel->setGeometry(35, 0, 550, 40);
  set_label_font_style(page->titleLabel, QStringLiteral("#000000"),
                       getFontSytle(getBigFontBigSize(Machine.resolution)));
  // The title box ends at y 40, so the line at 43 runs just below it.
  page->separator->setGeometry(35, 43, page->width() - 50, 2);
}

// A name that the file row can show and the exporter can be given: no
// quote, no control character.
bool listableName(const QString& name) {
  // Spaces and letters of other scripts pass, as in "my conf.dat"; a line break or a double quote
  // does not. An empty name is refused as well.
  for (QChar c : name) {
    if (c == QLatin1Char('"') || c.category() == QChar::Other_Control) return false;
  }
  return !name.isEmpty();
}


void themeBar(BaseDialog* dialog) {
  // Any theme other than "light_orange" gets the grey. One arg call fills both places of %1 in the
  // sheet below.
  const QString colour = Machine.theme_color == QLatin1String("light_orange") ? QStringLiteral("#CDC2B3")
                                                                              : QStringLiteral("#B7BABE");
  dialog->buttonBar->setStyleSheet(
      QStringLiteral("QFrame { background-color: %1; border-width: 16px; border-style: solid; "
                     "border-color: %1; border-radius: 25px;}")
          .arg(colour));
  set_container_style(dialog->bodyFrame);
  set_frame_border_image(dialog->titleFrame, Machine.image_path + QLatin1String(kImageBackgroundFolder) +
                                                 QStringLiteral("search_cam_headerbg.png"));
}

}  // namespace

QString storage_directory(const QString& storage) { return get_storage_path(storage); }

// With no names the row shows "NONE" and is locked, and isEmpty on the import page looks for that
// text. Otherwise the last name is chosen, for example index 2 of three.
void fill_file_row(ComboBoxCollection* row, const QStringList& names) {
  if (names.isEmpty()) {
    row->addItem(QLatin1String(kNoneItem));
    row->setCurrentIndex(0);
    setRowUsable(row, false);
  } else {
    // The slash can separate names because a file name cannot contain one.
    row->addItem(names.join(QLatin1Char('/')));
    setRowUsable(row, true);
    row->setCurrentIndex(names.size() - 1);
  }
}

// Stacks the rows from the top margin down, one rowPitch apart, so the third starts two pitches
// below the first. The running number is also handed to each row as its last layout argument.
void place_page_rows(BaseWidget* page, std::initializer_list<BaseFrame*> rows) {
  const QPoint at = page->getLocationPoint();
  int i = 0;
  for (BaseFrame* row : rows) {
    row->setLayout(50, at.y() + page->topMargin + i * page->rowPitch, page->width() - 100, page->rowHeight,
                   CONTEXT_SHOWN, ALIGNMENT_SIDE_BY_SIDE, i);
    ++i;
  }
}

// ---- Export page ----------------------------------------------------------

ExportConfContent::ExportConfContent(QWidget* parent)
    : BaseWidget(parent, true),
      mLineEditFirmware(new LineEditCollection(this)),
      mComboBoxStorage(new ComboBoxCollection(this)),
      mLineEditFileName(new LineEditCollection(this)) {
  // The signal and slot are matched as text at run time: a changed signature still compiles, but
  // the slot is then no longer called.
  connect(mComboBoxStorage, SIGNAL(onCurrentIndexChanged(int)), this, SLOT(onStorageSelectEvent(int)));
}

void ExportConfContent::setLanguage(INIUtility* ini) {
  setTitleText(ini->getStringValueByKey(QStringLiteral("System_ExportConf")));
  mLineEditFirmware->label->setText(ini->getStringValueByKey(QStringLiteral("lbl_Firmware")));
  mComboBoxStorage->label->setText(ini->getStringValueByKey(QStringLiteral("System_SelectSource")));
  mLineEditFileName->label->setText(ini->getStringValueByKey(QStringLiteral("System_ConfigName")));
}

void ExportConfContent::setLayout() {
  // Comes before the row placement, which reads topMargin, rowPitch and rowHeight.
  updateLayoutInformation();
  layoutTitle(this);
  place_page_rows(this, {mLineEditFirmware, mComboBoxStorage, mLineEditFileName});
  mLineEditFirmware->setInputFormat(LINE_EDIT_TEXT, QString(), 64);
  // The firmware row only shows a value, so it is locked against input.
  setRowUsable(mLineEditFirmware, false);
  mComboBoxStorage->addItem(QLatin1String(kStorageLayout));
  mComboBoxStorage->setCurrentIndex(0);
  // The 32 goes with the cut in initialItem and with the longest name isFileNameValid accepts;
  // change all three together.
  mLineEditFileName->setInputFormat(LINE_EDIT_TEXT, QString(), 32);
  createEventFilter();
  updateObjectList();
}

void ExportConfContent::initialItem() {
  mLineEditFirmware->updateItem(QStringLiteral("%1 %2").arg(Machine.fw_version, Machine.fw_date));
  // Under DHCP the address in use is the live one, not the configured one.
  const QString ip = Machine.dhcp_enable ? Machine.current_ip : Machine.ip;
  mLineEditFileName->updateItem(
      QStringLiteral("IP_%1_%2").arg(ip, get_mac().remove(QLatin1Char(':'))).left(32));
  // Has to come before the refill, which would otherwise keep the storage chosen last time.
  mComboBoxStorage->setCurrentIndex(0);
  updateStorageItem();
}

void ExportConfContent::updateStorageItem() {
  refillStorage(mComboBoxStorage);
  updateObjectList();
}

bool ExportConfContent::isStorageNull() const { return mComboBoxStorage->item() == QLatin1String(kNoneItem); }

bool ExportConfContent::isFileNameValid() const {
  // One first character and up to 31 more, 32 in all. A leading dot is refused, which rules out
  // ".." and hidden files, and no slash can lead to another folder. \z is used because $ would
  // also match before a closing line break.
  static const QRegularExpression kName(QStringLiteral("\\A[A-Za-z0-9_-][A-Za-z0-9._-]{0,31}\\z"));
  return kName.match(fileName()).hasMatch();
}

// Checks neither storage nor name, so isStorageNull and isFileNameValid have to be asked first.
// The suffix is added here and is not part of the 32 characters.
QString ExportConfContent::getExportPath() const {
  return QStringLiteral("%1/%2.dat").arg(storage_directory(mComboBoxStorage->item()), fileName());
}

void ExportConfContent::onStorageSelectEvent(int) {
  // A file name can be typed only while a storage is chosen. The object list is updated after the
  // flag has changed.
  setRowUsable(mLineEditFileName, !isStorageNull());
  updateObjectList();
}

// ---- Import page ----------------------------------------------------------

ImportConfContent::ImportConfContent(QWidget* parent)
    : BaseWidget(parent, true),
      mLineEditFirmware(new LineEditCollection(this)),
      mComboBoxStorage(new ComboBoxCollection(this)),
      mComboBoxFile(new ComboBoxCollection(this)),
      grpSettings(new QGroupBox(this)),
      mCheckBoxCommon(new CheckBoxCollection(grpSettings)),
      mCheckBoxAccount(new CheckBoxCollection(grpSettings)),
      mCheckBoxNetwork(new CheckBoxCollection(grpSettings)) {
  // The check boxes take grpSettings as their parent. Members are initialized in the order the
  // class declares them, so grpSettings has to be declared before the check boxes.
  grpSettings->setObjectName(QStringLiteral("grpSettings"));
  connect(mComboBoxStorage, SIGNAL(onCurrentIndexChanged(int)), this, SLOT(onStorageSelectEvent(int)));
  connect(mComboBoxFile, SIGNAL(onCurrentIndexChanged(int)), this, SLOT(onFileSelectEvent(int)));
}

void ImportConfContent::setLanguage(INIUtility* ini) {
  setTitleText(ini->getStringValueByKey(QStringLiteral("System_ImportConf")));
  mLineEditFirmware->label->setText(ini->getStringValueByKey(QStringLiteral("lbl_Firmware")));
  mComboBoxStorage->label->setText(ini->getStringValueByKey(QStringLiteral("System_SelectSource")));
  mComboBoxFile->label->setText(ini->getStringValueByKey(QStringLiteral("System_ConfigName")));
  mCheckBoxCommon->label->setText(ini->getStringValueByKey(QStringLiteral("System_CommSetting")));
  mCheckBoxAccount->label->setText(ini->getStringValueByKey(QStringLiteral("System_PasswordSetting")));
  mCheckBoxNetwork->label->setText(ini->getStringValueByKey(QStringLiteral("System_NetworkSetting")));
}

void ImportConfContent::setLayout() {
  updateLayoutInformation();
  layoutTitle(this);
  const QPoint at = getLocationPoint();
  const int w = width() - 100;
  place_page_rows(this, {mLineEditFirmware, mComboBoxStorage, mComboBoxFile});
  const bool s = smallScreen();
  // The check rows are 45 high and 65 apart. The last one ends at 190 on a small screen and 210 on
  // a larger one; with the top gap repeated below, the group is at least 205 or 245 high.
  const int ys[] = {s ? 15 : 35, s ? 80 : 100, s ? 145 : 165};
  // Five rows high, and never shorter than its three rows.
  grpSettings->setGeometry(50, at.y() + topMargin + 3 * rowPitch + rowGap, w,
                           qMax(5 * rowHeight, ys[2] + 45 + ys[0]));
  set_groupbox_style(grpSettings);
  CheckBoxCollection* const checks[] = {mCheckBoxCommon, mCheckBoxAccount, mCheckBoxNetwork};
  for (int i = 0; i < 3; ++i) {
    // The width loses the left margin twice, so both sides match. The numbers 3 to 5 carry on from
    // the page rows 0 to 2.
    checks[i]->setLayout(s ? 20 : 40, ys[i], w - (s ? 40 : 80), 45, CONTEXT_SHOWN, ALIGNMENT_SIDE_BY_SIDE, 3 + i);
  }
  mLineEditFirmware->setInputFormat(LINE_EDIT_TEXT, QString(), 64);
  setRowUsable(mLineEditFirmware, false);
  mComboBoxStorage->addItem(QLatin1String(kStorageLayout));
  mComboBoxStorage->setCurrentIndex(0);
  mComboBoxFile->clearItem();
  setRowUsable(mComboBoxFile, false);
  // The common settings are ticked and locked, so the user can add the account and network parts
  // but not leave this one out.
  mCheckBoxCommon->updateStatus(true);
  setRowUsable(mCheckBoxCommon, false);
  createEventFilter();
  updateObjectList();
}

void ImportConfContent::initialItem() {
  mLineEditFirmware->updateItem(QString());
  // Until a file has been read, isVersionMatch must answer false.
  versionWord.clear();
  mCheckBoxAccount->updateStatus(false);
  mCheckBoxNetwork->updateStatus(false);
  // As on the export page, the choice is reset before the refill, which keeps whatever is chosen.
  mComboBoxStorage->setCurrentIndex(0);
  updateStorageItem();
}

void ImportConfContent::updateStorageItem() {
  refillStorage(mComboBoxStorage);
  updateObjectList();
}

// The file row is empty after setLayout has cleared it and shows "NONE" after a search without a
// result, so both are tested.
bool ImportConfContent::isEmpty() const {
  return mComboBoxFile->item() == QLatin1String(kNoneItem) || mComboBoxFile->item().isEmpty() ||
         mComboBoxStorage->item() == QLatin1String(kNoneItem);
}

bool ImportConfContent::isVersionMatch() const {
  // Without the first test, an unread file would match a machine whose own version text is empty.
  return !versionWord.isEmpty() && versionWord == Machine.fw_version;
}

QString ImportConfContent::getConfPath() const {
  // Goes by position, not by the shown text: the row leaves out the suffix, so "a.dat" and "a.DAT"
  // both appear as "a". An index outside the list gives an empty path, which onFileSelectEvent
  // takes as no file.
  const int i = mComboBoxFile->currentIndex;
  if (i < 0 || i >= fileNames.size()) return QString();
  // Both values are put in by one arg call, so a file name that contains "%1" is not expanded
  // again.
  return QStringLiteral("%1/%2").arg(storage_directory(mComboBoxStorage->item()), fileNames.at(i));
}

void ImportConfContent::onStorageSelectEvent(int) {
  // Cleared first, so getConfPath finds no file from the previous storage.
  fileNames.clear();
  QStringList shown;
  if (mComboBoxStorage->item() != QLatin1String(kNoneItem)) {
    // Only real files are listed, hidden ones included; links are left out, so an entry cannot
    // point to a file elsewhere.
    const QFileInfoList entries = QDir(storage_directory(mComboBoxStorage->item()))
                                      .entryInfoList(QDir::Files | QDir::NoSymLinks | QDir::Hidden, QDir::Name);
    for (const QFileInfo& e : entries) {
      // The suffix is what follows the last dot, in either case: "a.b.DAT" is taken and shown as
      // "a.b".
      if (e.suffix().compare(QLatin1String("dat"), Qt::CaseInsensitive) != 0) continue;
      if (!listableName(e.fileName())) {
        // Percent-encoding keeps a line break or other control character in the name from breaking
        // up the log.
        qWarning().noquote() << "import: file name skipped:" << e.fileName().toUtf8().toPercentEncoding();
        continue;
      }
      // Both lists grow together, so a row index is also an index into fileNames.
      fileNames << e.fileName();
      shown << e.completeBaseName();
    }
  }
  // Comes after the loop because choosing an item can start onFileSelectEvent, which looks the
  // path up in fileNames.
  fill_file_row(mComboBoxFile, shown);
  updateObjectList();
}

void ImportConfContent::onFileSelectEvent(int) {
  const QString path = getConfPath();
  if (path.isEmpty()) {
    mLineEditFirmware->updateItem(QString());
    versionWord.clear();
    return;
  }
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return;  // gone: nothing changes
  char header[260] = {0};
  const qint64 got = file.read(header, sizeof header);
  (void)got;  // a shorter file leaves the rest zero
  uint32_t version = 0;
  // The version is in bytes 4 to 7, lowest byte first: 39 30 00 00 in hexadecimal gives 12345,
  // which goes on as decimal text. Copying avoids reading a number from an unaligned address. A
  // file of four bytes or fewer gives version 0.
  std::memcpy(&version, header + 4, sizeof version);
  const QString text = conversion_fw_verion(QString::number(qFromLittleEndian(version)));
  mLineEditFirmware->updateItem(text);
  // Only the word before the first space is compared with Machine.fw_version; what follows it is
  // just shown.
  versionWord = text.section(QLatin1Char(' '), 0, 0);
}

// ---- Dialogs --------------------------------------------------------------

ConfDialog::ConfDialog(QWidget* parent, BaseWidget* content_, QSize popUp720_, QSize popUp_)
    : BaseDialog(parent, true), content(content_), popUp720(popUp720_), popUp(popUp_) {
  // The page is created without a parent because bodyFrame does not exist before the base class is
  // built. From here on the frame owns the page and deletes it.
  content->setParent(bodyFrame);
  connect(content, SIGNAL(onWidgetFocusChanged(eDialogStatusDefine,eDialogLayoutDefine)), this,
          SLOT(changeDialogStatusEvent(eDialogStatusDefine,eDialogLayoutDefine)));
  connect(content, SIGNAL(onItemClicked(int,QString,int)), this, SLOT(onMousePressEvent(int,QString,int)));
  connect(content, SIGNAL(onTextItemClicked(BaseLineEdit*,int,bool)), this,
          SLOT(onTextItemClickEvent(BaseLineEdit*,int,bool)));
}

// Closes what an earlier use may have left open and puts the focus back on the page. The cover may
// not exist yet, hence the test.
void ConfDialog::initialFrame() {
  buttonBar->initStatus();
  focusArea = DIALOG_LAYOUT_CONTENT;
  contextMenu->hide();
  if (cover) cover->hide();
}

void ConfDialog::setBarTexts(INIUtility* ini) {
  buttonBar->setButtonText(ini->getStringValueByKey(QStringLiteral("Btn_Save")),
                           ini->getStringValueByKey(QStringLiteral("Btn_Cancel")));
}

void ConfDialog::updateGeometry(int x, int y, int w, int h) {
  // The order matters: this sizes bodyFrame, the page then takes that size less the button bar,
  // and setLayout places the rows by the page's width.
  createLayout(x, y, w, h);
  content->updateGeometry(0, 0, bodyFrame->width(), bodyFrame->height() - buttonBar->height());
  content->setLayout();
  focusArea = DIALOG_LAYOUT_CONTENT;
  changeThemeType();
}

void ConfDialog::changeThemeType() {
  themeBar(this);
  buttonBar->changeImagePath();
  buttonBar->initStatus();
}

void ConfDialog::recvIrPressEvent(KeyStatus key) {
  // An open menu takes all keys. A press of cancel or back closes it, and the return keeps that
  // same key event from also reaching the page.
  if (contextMenu->isVisible()) {
    if ((key.key == KEY_CANCEL || key.key == KEY_BACK) && key.status == KEY_STATE_PRESSED) {
      contextMenu->hide();
      if (cover) cover->hide();
    } else {
      contextMenu->recvIrPressEvent(key);
    }
    return;
  }
  if (keyboard && keyboard->isVisible()) {
    keyboard->recvIrPressEvent(key);
    return;
  }
  recvFocusAreaKey(content, key);
}

void ConfDialog::changeDialogStatusEvent(eDialogStatusDefine status, eDialogLayoutDefine layout) {
  cycleFocusArea(content, status, layout);
}

void ConfDialog::onContextMenuPageChangeEvent(int index) {
  // Hands the choice to the page before the menu is closed; a new index in a row can start the
  // page's storage or file slot.
  content->setSelectIndex(index);
  onLockScreenCloseEvent();
}

void ConfDialog::onMousePressEvent(int kind, QString text, int current) {
  // Other kinds open no menu, so they leave before the cover is shown.
  if (kind != 1 && kind != 2) return;
  showCover();
  // Items of the row opened before would otherwise stay in the menu.
  contextMenu->clear();
  insertContextMenuItems(text);
  showContextMenu(current, popUp720, popUp);
}

// The base class keeps the page as a BaseWidget; page is the same object under its real type. The
// cast holds because this constructor creates the object itself.
ExportConfDialog::ExportConfDialog(QWidget* parent)
    : ConfDialog(parent, new ExportConfContent(nullptr), QSize(357, 427), QSize(600, 700)),
      page(static_cast<ExportConfContent*>(content)) {}

void ExportConfDialog::initial() {
  initialFrame();
  page->initialItem();
  // Comes last, since initialItem can lock or unlock rows and so change which one is first.
  page->findFirstObject();
}

void ExportConfDialog::setLanguage(INIUtility* ini) {
  page->setLanguage(ini);
  setBarTexts(ini);
}

ImportConfDialog::ImportConfDialog(QWidget* parent)
    : ConfDialog(parent, new ImportConfContent(nullptr), QSize(627, 427), QSize(870, 700)),
      page(static_cast<ImportConfContent*>(content)) {}

void ImportConfDialog::initial() {
  initialFrame();
  page->initialItem();
  page->findFirstObject();
}

void ImportConfDialog::setLanguage(INIUtility* ini) {
  page->setLanguage(ini);
  setBarTexts(ini);
}

// A const at this level is private to the file unless an extern declaration comes before it, so
// the header's declaration has to stay. The text must equal the first entry of kStorageLayout,
// because isStorageNull compares against it.
const char kNoneItem[] = "NONE";

// Sets both flags together, so that a row closed to input is not left selectable.
void setRowUsable(BaseFrame* row, bool usable) {
  row->setAllowInput(usable);
  row->selectable = usable;
}
