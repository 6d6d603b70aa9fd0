/*
 * Lets the user pick an update image from a storage medium, has it checked on a worker thread and
 * then launches the flash. The page lists the matching files of the chosen storage, and accepting
 * the dialog hands the chosen path to the worker. The worker's answer comes back as a signal,
 * which either starts a timed progress window or shows an error box. The updating flag ties the
 * dialog's handlers together: while it is set, keys, a second accept and the lock screen's close
 * are ignored. The page's noStorage flag keeps focus on the buttons when there is nothing to
 * choose from.
 */
#include "dialogs/FwUpdateDialog.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "INIUtility.h"
#include "core/MachineProperties.h"
#include "core/system_helpers.h"
#include "dialogs/ConfDialogs.h"
#include "widgets/StyleSheet.h"

const char kUpdateFilePrefix[] = "UpdateFile-KV-TREVIK-";
const char kPrivateUpdateImage[] = "/tmp/fwUpdateImg";

namespace {


constexpr int kMoreCharacters = 13;


}  // namespace

// ---- Page -----------------------------------------------------------------

FwUpdateMenu::FwUpdateMenu(QWidget* parent)
    : BaseWidget(parent, false),
      mLineEditVersion(new LineEditCollection(this)),
      mComboBoxStorage(new ComboBoxCollection(this)),
      mComboBoxFirmware(new ComboBoxCollection(this)) {
  // A change of storage refills the firmware row, so the two rows stay in step without the
  // dialog's help.
  connect(mComboBoxStorage, SIGNAL(onCurrentIndexChanged(int)), this, SLOT(onCurrentStorageChange(int)));
}

void FwUpdateMenu::setLanguage(INIUtility* ini) {
  mLineEditVersion->label->setText(ini->getStringValueByKey(QStringLiteral("lbl_Version")));
  mComboBoxStorage->label->setText(ini->getStringValueByKey(QStringLiteral("System_StorageDevice")));
  mComboBoxFirmware->label->setText(ini->getStringValueByKey(QStringLiteral("lbl_Firmware")));
}

void FwUpdateMenu::setLayout() {
  updateLayoutInformation();
  place_page_rows(this, {mLineEditVersion, mComboBoxStorage, mComboBoxFirmware});
  mLineEditVersion->setInputFormat(LINE_EDIT_TEXT, QString(), 64);
  mLineEditVersion->updateItem(conversion_fw_verion(QString::number(get_firmware_version())));
  setRowUsable(mLineEditVersion, false);
  // A starting list for the layout; addCmbStorageItem() later supplies the one from
  // get_storage_list().
  mComboBoxStorage->addItem(QStringLiteral("NONE/SD_Card/USB1/USB2/USB3/USB4"));
  mComboBoxStorage->setCurrentIndex(0);
  mComboBoxStorage->setAllowInput(false);
  fill_file_row(mComboBoxFirmware, {});
  createEventFilter();
  updateObjectList();
}

// Going back to index 0 first makes addCmbStorageItem() remember that entry, so each load starts
// afresh and not from the storage chosen last time. Without storage, storageNull() has already
// been emitted when this returns early.
void FwUpdateMenu::LoadData() {
  mComboBoxStorage->setCurrentIndex(0);
  addCmbStorageItem();
  if (noStorage) return;
  findFirstObject();
  // The first real storage, which lists its files.
  mComboBoxStorage->findNextItem();
}

// Refreshes the storage list but keeps the current choice by name, since its index may shift when
// a medium comes or goes. If USB2 was chosen and is no longer listed, the choice falls back to
// index 0. Fewer than two entries counts as no storage, because one place is taken by the "NONE"
// item.
void FwUpdateMenu::addCmbStorageItem() {
  storageName = mComboBoxStorage->item();
  mComboBoxStorage->addItem(get_storage_list());
  noStorage = mComboBoxStorage->comboBox->items.size() < 2;
  setRowUsable(mComboBoxStorage, !noStorage);
  const int index = mComboBoxStorage->comboBox->findItem(storageName);
  mComboBoxStorage->setCurrentIndex(index >= 0 ? index : 0);
  updateObjectList();
  // Emitted last, when noStorage and the rows already hold their new state for the receiver.
  if (noStorage) emit storageNull();
}

void FwUpdateMenu::updateCmbStorageItem() { addCmbStorageItem(); }

// The prefix has 21 characters, so a base name may have up to 34. "UpdateFile-KV-TREVIK-1.2.3.img"
// passes: only the last suffix is cut off, which leaves "1.2.3", 5 characters after the prefix.
// The bare prefix with ".img" passes too.
bool FwUpdateMenu::isUpdateFileName(const QString& fileName) {
  const QFileInfo info(fileName);
  if (info.suffix().compare(QLatin1String("img"), Qt::CaseInsensitive) != 0) return false;
  const QString base = info.completeBaseName();
  const QString prefix = QLatin1String(kUpdateFilePrefix);
  return base.startsWith(prefix, Qt::CaseInsensitive) && base.size() - prefix.size() <= kMoreCharacters;
}

// Both lists grow in the same pass, so an index in the row is also the index of the real name in
// fileNames. The row shows names without the suffix, whose original case could not be rebuilt from
// them. Entries are sorted as text, and fill_file_row() preselects the last of them.
void FwUpdateMenu::insertFirmwareList(const QString& directory) {
  fileNames.clear();
  QStringList shown;
  const QFileInfoList entries =
      QDir(directory).entryInfoList(QDir::Files | QDir::NoSymLinks | QDir::Hidden, QDir::Name);
  for (const QFileInfo& e : entries) {
    if (!isUpdateFileName(e.fileName())) continue;
    fileNames << e.fileName();
    shown << e.completeBaseName();
  }
  fill_file_row(mComboBoxFirmware, shown);
  updateObjectList();
}

void FwUpdateMenu::onCurrentStorageChange(int) {
  const QString storage = mComboBoxStorage->item();
  if (storage == QLatin1String(kNoneItem) || storage.isEmpty()) {
    // The real names must go together with the row's items, or an old index could still find a
    // file.
    fileNames.clear();
    fill_file_row(mComboBoxFirmware, {});
    updateObjectList();
    return;
  }
  insertFirmwareList(storage_directory(storage));
}

// With USB1 chosen and index 1 in the firmware row, the result is "/mnt/USB1/" followed by the
// second real name. An index outside fileNames gives an empty path, just as "NONE" does.
QString FwUpdateMenu::getImagePath() const {
  const int i = mComboBoxFirmware->currentIndex;
  if (mComboBoxFirmware->item() == QLatin1String(kNoneItem) || i < 0 || i >= fileNames.size()) return QString();
  // Both values go into one arg() call, so a "%1" or "%2" within a file name is not taken for a
  // placeholder.
  return QStringLiteral("%1/%2").arg(storage_directory(mComboBoxStorage->item()), fileNames.at(i));
}

// ---- Check and flash ------------------------------------------------------

MyProcress::MyProcress(QObject* parent, const QString& path) : QThread(parent), imagePath(path) {}

// A QThread must not be destroyed while it runs, and run() reads imagePath, so the destructor
// blocks until the thread has ended.
MyProcress::~MyProcress() { wait(); }

// Runs on the worker thread. The dialog lives in the GUI thread, so processFinish reaches its slot
// through the event queue and the widgets are touched only there. An image already under /tmp/ is
// used in place, without a copy.
void MyProcress::run() {
  QString image = imagePath;
  if (!image.startsWith(QLatin1String("/tmp/"))) {
    // The medium could change between the check and the flash: both use
    // one private copy.
    QFile::remove(QLatin1String(kPrivateUpdateImage));
    // copy() does not overwrite, which is why any earlier copy is removed first. If that one
    // cannot be removed, the copy fails and the update is refused.
    if (!QFile::copy(image, QLatin1String(kPrivateUpdateImage))) {
      qWarning().noquote() << "firmware: cannot copy" << image;
      emit processFinish(-1);
      return;
    }
    // copy() also takes over the permissions of the source; they are replaced before the check
    // reads the file.
    QFile::setPermissions(QLatin1String(kPrivateUpdateImage), QFile::ReadOwner | QFile::WriteOwner);
    image = QLatin1String(kPrivateUpdateImage);
  }
  qDebug().noquote() << "firmware check:" << "-c" << image;
  if (!check_firmware_image(image)) {
    qDebug() << "firmware check failed.";
    emit processFinish(-1);
    return;
  }
  // Sent before the launch, so 0 gives the result of the check.
  emit processFinish(0);
  if (!start_firmware_flash(image)) qWarning() << "firmware: the flash did not start";
}

// ---- Progress -------------------------------------------------------------

UpdateProgressDialog::UpdateProgressDialog(QWidget* parent)
    : QDialog(parent, Qt::FramelessWindowHint),
      bodyFrame(new QFrame(this)),
      titleLabel(new QLabel(bodyFrame)),
      waitLabel(new QLabel(bodyFrame)),
      powerLabel(new QLabel(bodyFrame)),
      progressBar(new QProgressBar(bodyFrame)),
      timer(new QTimer(this)) {
  // Closing this window would delete it, while the dialog keeps a plain pointer to it. Finishing
  // therefore uses hide(), not close().
  setAttribute(Qt::WA_DeleteOnClose, true);
  setAttribute(Qt::WA_TranslucentBackground, true);
  const bool s = smallScreen();
  const int w = s ? 600 : 800, h = s ? 200 : 280;
  resize(w, h);
  bodyFrame->setObjectName(QStringLiteral("BodyContainer"));
  bodyFrame->setGeometry(0, 0, w, h);
  const int big = s ? 40 : 56, line = s ? 26 : 36;
  titleLabel->setGeometry(0, s ? 20 : 30, w, big);
  // Each row is placed from the bottom of the one above. On a small screen the title covers y 20
  // to 59, the two lines start at 65 and 92, and the bar at 131, within a height of 200.
  waitLabel->setGeometry(0, titleLabel->geometry().bottom() + 6, w, line);
  powerLabel->setGeometry(0, waitLabel->geometry().bottom() + 2, w, line);
  progressBar->setGeometry(40, powerLabel->geometry().bottom() + (s ? 14 : 24), w - 80, s ? 24 : 32);
  for (QLabel* l : {titleLabel, waitLabel, powerLabel}) l->setAlignment(Qt::AlignCenter);
  progressBar->setRange(0, 100);
  progressBar->setValue(0);
  timer->setInterval(1000);
  connect(timer, SIGNAL(timeout()), this, SLOT(onTimeOut()));
  changeThemeType();
  hide();
}

void UpdateProgressDialog::setLanguage(INIUtility* ini) {
  titleLabel->setText(ini->getStringValueByKey(QStringLiteral("Msg_FirmwareUpdating")));
  waitLabel->setText(ini->getStringValueByKey(QStringLiteral("Msg_WaitUpgradingFirmware")));
  powerLabel->setText(ini->getStringValueByKey(QStringLiteral("Msg_NotTurnOffPower")));
}

void UpdateProgressDialog::changeThemeType() {
  set_container_style(bodyFrame);
  set_label_font_style(titleLabel, QStringLiteral("#000000"), getFontSytle(getBigFontBigSize(Machine.resolution)));
  for (QLabel* l : {waitLabel, powerLabel}) {
    set_label_font_style(l, QStringLiteral("#FF0000"), getFontSytle(getSmallFontSize(Machine.resolution)));
  }
  set_progressBar_style(progressBar);
}

void UpdateProgressDialog::start() {
  show();
  raise();
  progressBar->setValue(0);
  timer->start();
  Machine.fw_updating = true;
}

void UpdateProgressDialog::stop() {
  timer->stop();
  Machine.fw_updating = false;
}

// The bar follows the clock, not the flash: one percent a second, so it takes 100 ticks from 0 to
// the end. With accepted set, it goes to 98 and the same tick makes it 99, so the next one
// finishes.
void UpdateProgressDialog::onTimeOut() {
  if (accepted) {
    progressBar->setValue(98);
    accepted = false;
  }
  progressBar->setValue(progressBar->value() + 1);
  if (progressBar->value() >= 100) {
    hide();
    timer->stop();
    emit finish();
  }
}

// ---- Dialog ---------------------------------------------------------------

FwUpdateDialog::FwUpdateDialog(QWidget* parent)
    : BaseDialog(parent, false), page(new FwUpdateMenu(bodyFrame)), progressDialog(new UpdateProgressDialog(this)) {
  connect(page, SIGNAL(onItemClicked(int,QString,int)), this, SLOT(onContentPressEvent(int,QString,int)));
  connect(progressDialog, SIGNAL(finish()), this, SLOT(onFwUpdateFinish()));
  progressDialog->move((Machine.screen_width - progressDialog->width()) / 2,
                       (Machine.screen_height - progressDialog->height()) / 2);
}

// createLayout() comes first because the page takes its size from bodyFrame and buttonBar. The
// connections are unique since this can run more than once, and a doubled one would handle each
// signal twice.
void FwUpdateDialog::updateGeometry(int x, int y, int w, int h) {
  createLayout(x, y, w, h);
  page->updateGeometry(0, 0, bodyFrame->width(), bodyFrame->height() - buttonBar->height());
  page->setLayout();
  connect(page, SIGNAL(onWidgetFocusChanged(eDialogStatusDefine,eDialogLayoutDefine)), this,
          SLOT(changeDialogStatusEvent(eDialogStatusDefine,eDialogLayoutDefine)), Qt::UniqueConnection);
  connect(page, SIGNAL(storageNull()), this, SLOT(onStorageNull()), Qt::UniqueConnection);
  progressDialog->move((Machine.screen_width - progressDialog->width()) / 2,
                       (Machine.screen_height - progressDialog->height()) / 2);
  if (!Machine.mouse_present) {
    page->findFirstObject();
    focusArea = DIALOG_LAYOUT_CONTENT;
  }
  changeThemeType();
}

// The order matters: LoadData() can emit storageNull(), whose handler moves focusArea to the
// buttons and sends a key. Setting focusArea afterwards would undo that, and with updating still
// set the key would be dropped.
void FwUpdateDialog::initial() {
  buttonBar->initStatus();
  focusArea = DIALOG_LAYOUT_CONTENT;
  updating = false;
  page->LoadData();
  if (!page->noStorage) page->findFirstObject();
  focusOnShow = !page->noStorage;
  if (cover) cover->hide();
  setCursor(Qt::ArrowCursor);
}

// Acts once per initial(). The conditions are tested again because storage or focus may have
// changed before the dialog is shown.
void FwUpdateDialog::showEvent(QShowEvent* event) {
  BaseDialog::showEvent(event);
  if (!focusOnShow) return;
  focusOnShow = false;
  if (focusArea == DIALOG_LAYOUT_CONTENT && !page->noStorage && !updating) page->findFirstObject();
}

void FwUpdateDialog::setLanguage(INIUtility* ini) {
  page->setLanguage(ini);
  buttonBar->setButtonText(ini->getStringValueByKey(QStringLiteral("Btn_Update")),
                           ini->getStringValueByKey(QStringLiteral("Btn_Cancel")));
  textCheckFail = ini->getStringValueByKey(QStringLiteral("Msg_FirmwareCheckFail"));
  messageBox->setLanguage(ini);
  progressDialog->setLanguage(ini);
}

void FwUpdateDialog::changeThemeType() {
  set_frame_border_image(titleFrame, QStringLiteral("%1%2%3").arg(Machine.image_path,
                                                                   QLatin1String(kImageBackgroundFolder),
                                                                   QStringLiteral("search_cam_headerbg.png")));
  set_container_style(bodyFrame);
  buttonBar->changeImagePath();
  buttonBar->initStatus();
  progressDialog->changeThemeType();
}

// The topmost element gets the key: the message box, then the open menu, then the page and
// buttons. Cancel or Back closes just the menu, not the dialog.
void FwUpdateDialog::recvIrPressEvent(KeyStatus key) {
  // While the image is checked nothing can be chosen or cancelled.
  if (updating) return;
  if (messageBox->isVisible()) {
    messageBox->recvIrPressEvent(key);
    return;
  }
  if (contextMenu->isVisible()) {
    if ((key.key == KEY_CANCEL || key.key == KEY_BACK) && key.status == KEY_STATE_PRESSED) {
      contextMenu->hide();
      if (cover) cover->hide();
    } else {
      contextMenu->recvIrPressEvent(key);
    }
    return;
  }
  recvFocusAreaKey(page, key);
}

// Without storage the content area cannot be entered; focus is sent back to the buttons.
void FwUpdateDialog::changeDialogStatusEvent(eDialogStatusDefine status, eDialogLayoutDefine layout) {
  if (layout == DIALOG_LAYOUT_CONTENT && page->noStorage) {
    onStorageNull();
    return;
  }
  cycleFocusArea(page, status, layout);
}

// focusArea is switched before the made-up Left key is sent, so that the key is handled with the
// buttons as the focus area.
void FwUpdateDialog::onStorageNull() {
  focusArea = DIALOG_LAYOUT_BUTTONS;
  buttonBar->setCurrentStatus(DIALOG_STATUS_LEAVE_UP);
  recvIrPressEvent(KeyStatus{KEY_LEFT, KEY_STATE_PRESSED});
}

void FwUpdateDialog::onContentPressEvent(int kind, QString text, int current) {
  if (kind != 1 && kind != 2) return;
  showCover();
  // The one context menu serves both rows, so the items of the previous row are cleared first.
  contextMenu->clear();
  insertContextMenuItems(text);
  showContextMenu(current);
}

void FwUpdateDialog::onContextMenuPageChangeEvent(int index) {
  contextMenu->hide();
  if (cover) cover->hide();
  page->setSelectIndex(index);
}

// Accepting does not close the dialog; it starts the check, and with no image chosen nothing
// happens.
void FwUpdateDialog::onDialogCloseEvent(eDialogResultDefine result) {
  if (result != DIALOG_RESULT_ACCEPT) {
    emit onDialogClosing(result);
    return;
  }
  if (updating) return;
  const QString image = page->getImagePath();
  if (image.isEmpty()) return;
  if (cover) {
    cover->display();
    cover->raise();
  }
  updating = true;
  // A finished worker is deleted here. One that has reported but not quite ended stays a child of
  // the dialog and is deleted with it.
  if (process && process->isFinished()) {
    delete process;
    process = nullptr;
  }
  process = new MyProcress(this, image);
  connect(process, SIGNAL(processFinish(int)), this, SLOT(onUpdateComplete(int)));
  process->start(QThread::InheritPriority);
}

void FwUpdateDialog::onUpdateComplete(int status) {
  // Cleared so that the error box can receive keys, which recvIrPressEvent() drops while updating
  // is set. After an accepted image it is set again, keeping input blocked during the flash.
  updating = false;
  if (status == 0) {
    // The flash runs in the firmware tool, which reboots the box.
    setCursor(Qt::BlankCursor);
    progressDialog->start();
    updating = true;
    return;
  }
  // Refused: the reason is shown; dismissing it gives the dialog back.
  displayMessageBox(MESSAGE_BOX_ERROR, textCheckFail, QString());
}

// Closing along with the lock screen is skipped while a check or flash is under way.
void FwUpdateDialog::onLockScreenCloseEvent() {
  if (updating) return;
  BaseDialog::onLockScreenCloseEvent();
}
