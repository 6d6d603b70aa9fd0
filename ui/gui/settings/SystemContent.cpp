/*
 * Edits the device name, language, resolution and storage device kept in the shared Machine
 * record, and places the buttons for defaults, export and import. setLayout() fills the lists,
 * LoadData() then selects the stored values, and updateData() writes the choices back. Resolution
 * and language are shown in other words than they are stored, so both directions go through a
 * mapping. Choosing 4K while extdScreenEnable is set is undone with an error signal; another
 * change of resolution shows the reboot note.
 */
#include "settings/SystemContent.h"

#include <QStringList>

#include "INIUtility.h"
#include "core/MachineProperties.h"
#include "core/system_helpers.h"
#include "widgets/LanguageText.h"
#include "widgets/StyleSheet.h"

namespace {
// The order must match languageNames(): LoadData() and updateData() carry only the index between
// the two lists. Picking the sixth name here stores the sixth name there.
const char kShownLanguages[] =
    "English/Français/Português/繁體中文/русский язык/Español/日本語/Deutsch/Italiano/Polskie/Czechia";
const char kItem1080p[] = "HD_1080P";
const char kItem4K[] = "4K";
const char kStored1080p[] = "HD 1080P";
const char kStored4K[] = "3840x2160";

QStringList storedLanguages() { return languageNames(); }
}  // namespace

SystemContent::SystemContent(QWidget* parent)
    : BaseWidget(parent, true),
      mLineEditDevName(new LineEditCollection(this)),
      mComboBoxLanguage(new ComboBoxCollection(this)),
      mComboBoxResolution(new ComboBoxCollection(this)),
      mComboBoxStorage(new ComboBoxCollection(this)),
      mButtonLoadDefault(new ButtonCollection(this)),
      mButtonExport(new ButtonCollection(this)),
      mButtonImport(new ButtonCollection(this)),
      mLblRebootNote(new QLabel(this)),
      unsupportText(QStringLiteral("Msg_UnSupportExtdScreen")) {
  // The font size is worked out once, here, so Machine.resolution must already be filled when the
  // page is built.
  set_label_font_style(mLblRebootNote, QStringLiteral("#FF0000"),
                       getFontSytle(getSmallFontSize(Machine.resolution)));
  mLblRebootNote->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  mLblRebootNote->hide();
}

QString SystemContent::resolutionItem(const QString& stored) {
  // Everything but "3840x2160" is shown as HD_1080P, including "HD 720P", so the way back through
  // resolutionValue() does not always give the stored word.
  return QLatin1String(stored == QLatin1String(kStored4K) ? kItem4K : kItem1080p);
}

QString SystemContent::resolutionValue(const QString& item) {
  return QLatin1String(item == QLatin1String(kItem4K) ? kStored4K : kStored1080p);
}

void SystemContent::setLanguage(INIUtility* ini) {
  setTitleText(languageText(ini, languageKey("System")));
  mLineEditDevName->label->setText(languageText(ini, languageKey("System_DeviceName")));
  mComboBoxLanguage->label->setText(languageText(ini, languageKey("System_Language")));
  mComboBoxResolution->label->setText(languageText(ini, languageKey("System_Resolution")));
  mComboBoxStorage->label->setText(languageText(ini, languageKey("System_StorageDevice")));
  mButtonLoadDefault->label->setText(languageText(ini, languageKey("System_LoadDefault")));
  mButtonExport->label->setText(languageText(ini, languageKey("System_ExportConf")));
  mButtonImport->label->setText(languageText(ini, languageKey("System_ImportConf")));
  for (ButtonCollection* b : {mButtonLoadDefault, mButtonExport, mButtonImport})
    b->setText(languageText(ini, languageKey("lbl_Enable")));
  mLblRebootNote->setText(languageText(ini, languageKey("Msg_SystemNeedReboot")));
  unsupportText = languageText(ini, languageKey("Msg_UnSupportExtdScreen"));
}

void SystemContent::setLayout() {
  updateLayoutInformation();
  const QPoint at = getLocationPoint();
  int y = at.y() + topMargin;
  mLineEditDevName->setLayout(leftMargin, y, rowWidth, rowHeight, CONTEXT_SHOWN, ALIGNMENT_SIDE_BY_SIDE, 0);
  mLineEditDevName->setInputFormat(LINE_EDIT_TEXT, QString(), 32);
  mLineEditDevName->updateItem(QStringLiteral("Vantrel"));
  mLineEditDevName->setAllowInput(true);
  y += rowPitch;
  mComboBoxLanguage->setLayout(leftMargin, y, rowWidth, rowHeight, CONTEXT_SHOWN, ALIGNMENT_SIDE_BY_SIDE, 1);
  mComboBoxLanguage->addItem(QString::fromUtf8(kShownLanguages));
  mComboBoxLanguage->setCurrentIndex(0);
  mComboBoxLanguage->setAllowInput(true);
  y += rowPitch;
  mComboBoxResolution->setLayout(leftMargin, y, rowWidth, rowHeight, CONTEXT_SHOWN, ALIGNMENT_SIDE_BY_SIDE, 2);
  // The entries must equal kItem1080p and kItem4K, because the row's text is compared with those
  // constants.
  mComboBoxResolution->addItem(QStringLiteral("HD_1080P/4K"));
  mComboBoxResolution->setCurrentIndex(0);
  mComboBoxResolution->setAllowInput(true);
  // The note starts 10 below the resolution row and is 20 high. The extra 30 in the next step
  // makes room for it, so the storage row keeps the usual gap below the note.
  mLblRebootNote->setGeometry(leftMargin + rowWidth / 2, y + rowHeight + 10, rowWidth / 2, 20);
  y += rowPitch + 30;
  mComboBoxStorage->setLayout(leftMargin, y, rowWidth, rowHeight, CONTEXT_SHOWN, ALIGNMENT_SIDE_BY_SIDE, 3);
  mComboBoxStorage->addItem(QStringLiteral("NONE/SD_Card/USB1/USB2/USB3/USB4"));
  mComboBoxStorage->setCurrentIndex(0);
  mComboBoxStorage->setAllowInput(true);
  int order = 4;
  for (ButtonCollection* b : {mButtonLoadDefault, mButtonExport, mButtonImport}) {
    y += rowPitch;
    b->setLayout(leftMargin, y, rowWidth, rowHeight, CONTEXT_SHOWN, ALIGNMENT_SIDE_BY_SIDE, order++);
    b->setText(QStringLiteral("Ok"));
    b->setAllowInput(true);
    b->setFocus(false);
  }
  // Connected after the first setCurrentIndex(), so filling the list does not run the slot on the
  // first layout. UniqueConnection keeps a repeated setLayout() from connecting it twice.
  connect(mComboBoxResolution, SIGNAL(onCurrentIndexChanged(int)), this, SLOT(onResolutionChangEvent(int)),
          Qt::UniqueConnection);
  createEventFilter();
  updateObjectList();
}

void SystemContent::selectStorage(const QString& name) {
  const int index = mComboBoxStorage->comboBox->findItem(name);
  // A device that is not in the list falls back to the first entry.
  mComboBoxStorage->setCurrentIndex(index >= 0 ? index : 0);
}

void SystemContent::LoadData() {
  mLineEditDevName->updateItem(Machine.device_name);
  const int language = storedLanguages().indexOf(Machine.language);
  // An unknown language gives -1 and leaves the current selection as it is.
  if (language >= 0) mComboBoxLanguage->setCurrentIndex(language);
  mComboBoxResolution->updateItem(resolutionItem(Machine.resolution));
  mLblRebootNote->hide();
  addCmbStorageItem();
  storageName = Machine.storage;
  selectStorage(storageName);
  const bool mount = Machine.mount_enable;
  // Must follow addCmbStorageItem(), which allows input on the storage row. The casts give the
  // list one element type, as the two rows are of different classes.
  for (BaseFrame* row : {static_cast<BaseFrame*>(mComboBoxStorage), static_cast<BaseFrame*>(mButtonExport)}) {
    row->setAllowInput(mount);
    row->selectable = mount;
  }
  mButtonExport->setFocus(false);
  updateObjectList();
}

void SystemContent::updateData() {
  Machine.device_name = mLineEditDevName->item();
  const QStringList stored = storedLanguages();
  const int language = mComboBoxLanguage->currentIndex;
  // An index outside the stored names keeps the old language.
  if (language >= 0 && language < stored.size()) Machine.language = stored.at(language);
  Machine.storage = mComboBoxStorage->item();
  // An unchanged row keeps the stored word ("HD 720P" stays as it is).
  if (isResolutionChange()) Machine.resolution = resolutionValue(mComboBoxResolution->item());
}

bool SystemContent::isResolutionChange() const {
  // Compares in shown form: a record of "HD 720P" with the row at HD_1080P counts as unchanged,
  // "3840x2160" with HD_1080P as changed.
  return mComboBoxResolution->item() != resolutionItem(Machine.resolution);
}

bool SystemContent::is4KResolution() const { return mComboBoxResolution->item() == QLatin1String(kItem4K); }

void SystemContent::addCmbStorageItem() {
  // The choice is remembered by text because positions shift when a device comes or goes: USB1
  // moves from index 2 to 1 if SD_Card drops out of the list.
  const QString shown = mComboBoxStorage->item();
  mComboBoxStorage->addItem(get_storage_list());
  const int index = mComboBoxStorage->comboBox->findItem(shown);
  mComboBoxStorage->setCurrentIndex(index >= 0 ? index : 0);
  mComboBoxStorage->setAllowInput(true);
}

void SystemContent::updateCmbStorageItem() {
  // Without mounting the row stays locked as LoadData() left it.
  if (!Machine.mount_enable) return;
  const QString shown = mComboBoxStorage->item();
  addCmbStorageItem();
  // Overrides the input flag just set by addCmbStorageItem(): a list with a single entry offers
  // nothing to choose.
  mComboBoxStorage->setAllowInput(mComboBoxStorage->comboBox->items.size() > 1);
  selectStorage(shown);
}

void SystemContent::onResolutionChangEvent(int) {
  if (extdScreenEnable && is4KResolution()) {
    // If this raises the change signal again, the nested call finds HD_1080P and skips this
    // branch, so it cannot loop.
    mComboBoxResolution->updateItem(QLatin1String(kItem1080p));
    emit error(unsupportText);
    return;
  }
  // Going back to the resolution in the record hides the note again.
  mLblRebootNote->setVisible(isResolutionChange());
}
