#pragma once
// Display page of the settings dialog: font colour, keep-aspect-ratio, the
// on-tile information, and the second screen with its loop time.

#include <QGroupBox>
#include <QLabel>

#include "core/MachineProperties.h"
#include "widgets/BaseFrame.h"
#include "widgets/BaseWidget.h"

extern const char kDualScreenDtbFile[];  // /opt/dod/dual.dtb
extern const char kDeviceDtbFile[];      // /opt/user/conf/device.dtb

class DisplayContent : public BaseWidget {
  Q_OBJECT
 public:
  explicit DisplayContent(QWidget* parent);

  void setLanguage(INIUtility* ini) override;
  void setLayout() override;
  void LoadData() override;
  void updateData() override;

  bool isExtdScreenStatusChange() const;
  bool isExtdScreenEnable() const { return mCheckBoxExtdScreen->checkStatus; }
  bool isLooptimeChange() const;
  bool getKeepAspectRationStatus() const { return Machine.keep_aspect_ratio; }

  // Switches the boot device tree to the row's choice, then stores the key;
  // false (key unchanged) when the file could not be switched.
  bool copyExtendScreen();
  bool enableExtdScreen();
  bool disableExtdScreen();

  static QString getThemeColorItem(const QString& theme);
  static QString getThemeColorToXml(const QString& item);

  ComboBoxCollection* mComboBoxThemeColor;
  ComboBoxCollection* mComboBoxFontColor;
  CheckBoxCollection* mCheckBoxKeepAspectRatio;
  QGroupBox* grpDisplayInfo;
  ComboBoxCollection* mComboBoxDevName;
  CheckBoxCollection* mCheckBoxIpadress;
  CheckBoxCollection* mCheckBoxCameraCount;
  CheckBoxCollection* mCheckBoxPtzIcon;
  QGroupBox* grpVideoWindow;  // hidden; never loaded or saved
  ComboBoxCollection* mComboBoxChannel;
  ComboBoxCollection* mComboBoxRotate;
  ComboBoxCollection* mComboBoxFlip;
  QGroupBox* grpExtendScreen;
  CheckBoxCollection* mCheckBoxExtdScreen;
  LineEditCollection* mLineEditLoopTime;
  QLabel* mLblWarning;
  QString unsupportText;
  bool themeChanged = false;
  bool wndCtrlChanged = false;
  bool is4KSelected = false;  // set by the dialog from the system page

 signals:
  void error(QString msg);

 public slots:
  void onExtdScreenChangeEvent(bool isEnable);
};
