#pragma once
// Configuration export and import: the two small dialogs that choose the
// storage and the file, and their pages. The settings dialog runs the
// exporter with what they chose.

#include <QGroupBox>
#include <QStringList>
#include <initializer_list>

#include "widgets/BaseDialog.h"
#include "widgets/BaseFrame.h"
#include "widgets/BaseWidget.h"

// "/mnt/<dir>" of a storage name ("SD_Card" lies at /mnt/SDCard).
QString storage_directory(const QString& storage);

// The item of a storage or file box that names none.
extern const char kNoneItem[];

// A page row that takes input and focus, or is greyed.
void setRowUsable(BaseFrame* row, bool usable);

// Fills a file row with the '/'-joined names, the last one chosen; with no
// name the row shows "NONE" and takes no input.
void fill_file_row(ComboBoxCollection* row, const QStringList& names);

// Places the page's first rows one under another, 50 in from either side,
// in focus order from 0.
void place_page_rows(BaseWidget* page, std::initializer_list<BaseFrame*> rows);

class ExportConfContent : public BaseWidget {
  Q_OBJECT
 public:
  explicit ExportConfContent(QWidget* parent);

  void setLanguage(INIUtility* ini) override;
  void setLayout() override;
  void LoadData() override {}
  void updateData() override {}

  void initialItem();
  void updateStorageItem();
  bool isStorageNull() const;
  QString fileName() const { return mLineEditFileName->item(); }
  // Letters, digits, '.', '_' and '-' only, no leading '.', at most 32: the
  // name can neither leave the medium nor become an option of the exporter.
  bool isFileNameValid() const;
  QString getExportPath() const;

  LineEditCollection* mLineEditFirmware;
  ComboBoxCollection* mComboBoxStorage;
  LineEditCollection* mLineEditFileName;

 public slots:
  void onStorageSelectEvent(int index);
};

class ImportConfContent : public BaseWidget {
  Q_OBJECT
 public:
  explicit ImportConfContent(QWidget* parent);

  void setLanguage(INIUtility* ini) override;
  void setLayout() override;
  void LoadData() override {}
  void updateData() override {}

  void initialItem();
  void updateStorageItem();
  bool isEmpty() const;
  bool isVersionMatch() const;
  // The chosen file by its real name on the medium.
  QString getConfPath() const;

  LineEditCollection* mLineEditFirmware;
  ComboBoxCollection* mComboBoxStorage;
  ComboBoxCollection* mComboBoxFile;
  QGroupBox* grpSettings;
  CheckBoxCollection* mCheckBoxCommon;
  CheckBoxCollection* mCheckBoxAccount;
  CheckBoxCollection* mCheckBoxNetwork;
  QStringList fileNames;  // real names, in the order of the file row's items
  QString versionWord;    // of the chosen file

 public slots:
  void onStorageSelectEvent(int index);
  void onFileSelectEvent(int index);
};


// What the export and the import dialog share: the page, the bar, the keys
// and the choice pop-up.
class ConfDialog : public BaseDialog {
  Q_OBJECT
 public:
  ConfDialog(QWidget* parent, BaseWidget* content, QSize popUp720, QSize popUp);

  void updateGeometry(int x, int y, int w, int h) override;
  void recvIrPressEvent(KeyStatus key) override;
  void changeThemeType() override;

 public slots:
  void onContextMenuPageChangeEvent(int index) override;
  void changeDialogStatusEvent(eDialogStatusDefine status, eDialogLayoutDefine layout) override;
  void onDialogCloseEvent(eDialogResultDefine result) override { emit onDialogClosing(result); }
  void onDialogEnterEvent() override { content->clearSelect(); }
  void onMousePressEvent(int kind, QString text, int current);

 protected:
  void initialFrame();
  void setBarTexts(INIUtility* ini);

  BaseWidget* const content;
  const QSize popUp720;
  const QSize popUp;
};

class ExportConfDialog : public ConfDialog {
  Q_OBJECT
 public:
  explicit ExportConfDialog(QWidget* parent);

  void initial() override;
  void setLanguage(INIUtility* ini) override;
  void updateStorageItem() { page->updateStorageItem(); }

  ExportConfContent* page;
};

class ImportConfDialog : public ConfDialog {
  Q_OBJECT
 public:
  explicit ImportConfDialog(QWidget* parent);

  void initial() override;
  void setLanguage(INIUtility* ini) override;
  void updateStorageItem() { page->updateStorageItem(); }

  ImportConfContent* page;
};
