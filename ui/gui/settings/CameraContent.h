#pragma once
// Camera page of the settings dialog: the default camera account, stream mode
// and loop time for added cameras, and the stream buffering.

#include "widgets/BaseFrame.h"
#include "widgets/BaseWidget.h"

class CameraContent : public BaseWidget {
  Q_OBJECT
 public:
  explicit CameraContent(QWidget* parent);

  void setLanguage(INIUtility* ini) override;
  void setLayout() override;
  void LoadData() override;
  void updateData() override;

  // Opens the buffering row when the record enables buffering.
  void setupBufferingTime();

  LineEditCollection* mLineEditUserName;
  LineEditCollection* mLineEditPassword;
  ComboBoxCollection* mComboBoxStreamMode;
  LineEditCollection* mLineEditLoopTime;
  LineEditCollection* mLineEditBuffTime;
};
