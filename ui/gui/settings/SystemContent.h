#pragma once
// System page of the settings dialog: device name, language, resolution,
// screenshot storage, and the load-default, export and import buttons.

#include <QLabel>

#include "widgets/BaseFrame.h"
#include "widgets/BaseWidget.h"

class SystemContent : public BaseWidget {
  Q_OBJECT
 public:
  explicit SystemContent(QWidget* parent);

  void setLanguage(INIUtility* ini) override;
  void setLayout() override;
  void LoadData() override;
  void updateData() override;

  bool isResolutionChange() const;
  bool is4KResolution() const;
  void addCmbStorageItem();
  void updateCmbStorageItem();

  // The stored System.Resolution as the page's item ("3840x2160" is "4K",
  // every other value the 1080p item), and the value an item stores.
  static QString resolutionItem(const QString& stored);
  static QString resolutionValue(const QString& item);

  LineEditCollection* mLineEditDevName;
  ComboBoxCollection* mComboBoxLanguage;
  ComboBoxCollection* mComboBoxResolution;
  ComboBoxCollection* mComboBoxStorage;
  ButtonCollection* mButtonLoadDefault;
  ButtonCollection* mButtonExport;
  ButtonCollection* mButtonImport;
  QLabel* mLblRebootNote;
  QString unsupportText;
  QString storageName;       // shown before the last refresh
  bool extdScreenEnable = false;  // set by the dialog from the display page

 signals:
  void error(QString msg);

 public slots:
  void onResolutionChangEvent(int idx);

 private:
  void selectStorage(const QString& name);
};
