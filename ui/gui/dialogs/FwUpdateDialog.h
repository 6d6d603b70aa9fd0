#pragma once
// Firmware update from a USB stick or an SD card: the dialog and its page
// (running version, storage, update file), the worker that checks the image
// with the firmware tool and starts the flash, and the progress dialog.

#include <QDialog>
#include <QLabel>
#include <QProgressBar>
#include <QStringList>
#include <QThread>
#include <QTimer>

#include "widgets/BaseDialog.h"
#include "widgets/BaseFrame.h"
#include "widgets/BaseWidget.h"

extern const char kUpdateFilePrefix[];    // UpdateFile-KV-TREVIK-
extern const char kPrivateUpdateImage[];  // /tmp/fwUpdateImg

class FwUpdateMenu : public BaseWidget {
  Q_OBJECT
 public:
  explicit FwUpdateMenu(QWidget* parent);

  void setLanguage(INIUtility* ini) override;
  void setLayout() override;
  void LoadData() override;
  void updateData() override {}

  void addCmbStorageItem();
  void updateCmbStorageItem();
  void insertFirmwareList(const QString& directory);
  // Whether a file name is listed: an .img file (any case) whose base name
  // is the prefix (any case) and at most 13 more characters.
  static bool isUpdateFileName(const QString& fileName);
  // The chosen image by its real name; empty for "NONE".
  QString getImagePath() const;

  LineEditCollection* mLineEditVersion;
  ComboBoxCollection* mComboBoxStorage;
  ComboBoxCollection* mComboBoxFirmware;
  bool noStorage = true;
  QString storageName;
  QStringList fileNames;  // real names, in the order of the firmware row's items

 signals:
  void storageNull();

 public slots:
  void onCurrentStorageChange(int index);
};

// Checks the image with "/usr/bin/firmware -c" and, when it is accepted,
// starts the progress program and "/usr/bin/firmware -f", detached. An image
// on a medium is checked and flashed as a private copy in /tmp.
class MyProcress : public QThread {
  Q_OBJECT
 public:
  MyProcress(QObject* parent, const QString& imagePath);
  ~MyProcress() override;

  const QString imagePath;

 signals:
  // 0 the image was accepted and the flash started, -1 refused.
  void processFinish(int status);

 protected:
  void run() override;
};

class UpdateProgressDialog : public QDialog {
  Q_OBJECT
 public:
  explicit UpdateProgressDialog(QWidget* parent);

  void start();
  void stop();
  void setLanguage(INIUtility* ini);
  void changeThemeType();

  QFrame* bodyFrame;
  QLabel* titleLabel;
  QLabel* waitLabel;
  QLabel* powerLabel;
  QProgressBar* progressBar;
  QTimer* timer;
  bool accepted = false;

 signals:
  void finish();

 public slots:
  // One tick of the one-second timer.
  void onTimeOut();
};

class FwUpdateDialog : public BaseDialog {
  Q_OBJECT
 public:
  explicit FwUpdateDialog(QWidget* parent);

  void initial() override;
  void updateGeometry(int x, int y, int w, int h) override;
  void setLanguage(INIUtility* ini) override;
  void recvIrPressEvent(KeyStatus key) override;
  void changeThemeType() override;
  void updateExtStorage() { page->updateCmbStorageItem(); }

  FwUpdateMenu* page;
  UpdateProgressDialog* progressDialog;
  MyProcress* process = nullptr;
  bool updating = false;  // from Update until the check's answer
  QString textCheckFail;

 public slots:
  void onContextMenuPageChangeEvent(int index) override;
  void changeDialogStatusEvent(eDialogStatusDefine status, eDialogLayoutDefine layout) override;
  void onDialogCloseEvent(eDialogResultDefine result) override;
  void onDialogEnterEvent() override { page->clearSelect(); }
  void onContentPressEvent(int kind, QString text, int current);
  void onStorageNull();
  void onUpdateComplete(int status);
  void onFwUpdateFinish() {}
  void onLockScreenCloseEvent();

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  // initial() runs before the page is shown, when no row counts as visible:
  // the first row is focused again once it is.
  bool focusOnShow = false;
};
