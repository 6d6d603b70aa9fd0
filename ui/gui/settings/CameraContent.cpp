/*
 * Edits the default camera account, the stream mode, the loop time and the buffering time, using
 * the global Machine record as source and target. setLayout places the rows with defaults,
 * LoadData overwrites them from the record, and updateData writes them back. The buffering row
 * stays closed to input until setupBufferingTime opens it, which therefore has to come after
 * setLayout.
 */
#include "settings/CameraContent.h"

#include <QtGlobal>

#include "INIUtility.h"
#include "core/MachineProperties.h"
#include "core/gui_settings.h"
#include "settings/SettingsPage.h"

namespace {
// Number of parts in the slash-separated stream mode text. It must match both addItem calls, since
// LoadData uses it to limit the index to 0 to 2.
constexpr int kStreamModes = 3;
}

CameraContent::CameraContent(QWidget* parent)
    : BaseWidget(parent, true),
      mLineEditUserName(new LineEditCollection(this)),
      mLineEditPassword(new LineEditCollection(this)),
      mComboBoxStreamMode(new ComboBoxCollection(this)),
      mLineEditLoopTime(new LineEditCollection(this)),
      mLineEditBuffTime(new LineEditCollection(this)) {
  if (!Machine.buffering_enable) mLineEditBuffTime->hide();
}

void CameraContent::setLanguage(INIUtility* ini) {
  setTitleText(ini->getStringValueByKey(QStringLiteral("Camera")));
  mLineEditUserName->label->setText(ini->getStringValueByKey(QStringLiteral("Account_UserName")));
  mLineEditPassword->label->setText(ini->getStringValueByKey(QStringLiteral("Account_Password")));
  mComboBoxStreamMode->label->setText(ini->getStringValueByKey(QStringLiteral("Camera_StreamMode")));
  mLineEditLoopTime->label->setText(ini->getStringValueByKey(QStringLiteral("Camera_LoopTime")));
  mLineEditLoopTime->toolTipText = ini->getStringValueByKey(QStringLiteral("lbl_10_600Sec"));
  mLineEditBuffTime->label->setText(ini->getStringValueByKey(QStringLiteral("lbl_BufferingTime")));
  mLineEditBuffTime->toolTipText = QStringLiteral("0 ~ 3000 millisecond");
  // The selection is kept by index across the new item texts, so a language change leaves the mode
  // alone: index 2 is still index 2 afterwards.
  const int index = mComboBoxStreamMode->currentIndex;
  // The three-argument arg() substitutes in one pass, so a percent mark inside a translation is
  // not expanded again. A slash inside a translation would split it into an extra item.
  mComboBoxStreamMode->addItem(QStringLiteral("%1/%2/%3").arg(
      ini->getStringValueByKey(QStringLiteral("Camera_SingleStream")),
      ini->getStringValueByKey(QStringLiteral("Camera_SingleStream_Low")),
      ini->getStringValueByKey(QStringLiteral("Camera_DualStream"))));
  mComboBoxStreamMode->setCurrentIndex(index);
}

void CameraContent::setLayout() {
  updateLayoutInformation();
  const QPoint at = getLocationPoint();
  struct Row {
    BaseFrame* row;
    eObjContextDisplayFlag display;
  } const order[] = {{mLineEditUserName, CONTEXT_SHOWN},
                     {mLineEditPassword, CONTEXT_SHOWN},
                     {mComboBoxStreamMode, CONTEXT_SHOWN},
                     {mLineEditLoopTime, CONTEXT_SHOWN_ALSO},
                     {mLineEditBuffTime, CONTEXT_SHOWN_ALSO}};
  // The table index gives both the vertical position and the row number, so the fourth entry lies
  // three pitches below the first. The literal 5 must follow the length of the table.
  for (int i = 0; i < 5; ++i) {
    order[i].row->setLayout(leftMargin, at.y() + topMargin + i * rowPitch, rowWidth, rowHeight,
                            order[i].display, ALIGNMENT_SIDE_BY_SIDE, i);
  }
  // Built-in account of the forms: the factory setting, not a literal.
  const QString user = QString::fromUtf8(GuiDefaultCameraUser());
  const QString password = QString::fromUtf8(GuiDefaultCameraPassword());
  mLineEditUserName->setInputFormat(LINE_EDIT_TEXT, user, 31);
  mLineEditUserName->updateItem(user);
  mLineEditPassword->setInputFormat(LINE_EDIT_PASSWORD, password, 31);
  mLineEditPassword->updateItem(password);
  mComboBoxStreamMode->addItem(
      QStringLiteral("Single Stream/Single Stream (save bandwidth)/Dual Stream"));
  mComboBoxStreamMode->setCurrentIndex(0);
  mLineEditLoopTime->setInputFormat(LINE_EDIT_NUMBER, 10, 600, 3);
  mLineEditLoopTime->updateItem(QStringLiteral("30"));
  mLineEditBuffTime->setInputFormat(LINE_EDIT_NUMBER, 0, 3000, 4);
  mLineEditBuffTime->updateItem(QStringLiteral("300"));
  // Closed by default, whatever the record says; setupBufferingTime is the step that opens it.
  mLineEditBuffTime->setAllowInput(false);
  mLineEditBuffTime->selectable = false;
  createEventFilter();
  updateObjectList();
}

// With three modes, a stored 7 selects item 2 and a stored -1 selects item 0. The limited index
// reaches the record at the next updateData.
void CameraContent::LoadData() {
  mLineEditUserName->updateItem(Machine.camera_username);
  mLineEditPassword->updateItem(Machine.camera_password);
  // A stored mode outside the items is clamped, never used as an index.
  mComboBoxStreamMode->setCurrentIndex(qBound(0, Machine.stream_mode, kStreamModes - 1));
  mLineEditLoopTime->updateItem(QString::number(Machine.loop_time));
  mLineEditBuffTime->updateItem(QString::number(Machine.buffering));
}

void CameraContent::updateData() {
  Machine.camera_username = mLineEditUserName->item();
  Machine.camera_password = mLineEditPassword->item();
  Machine.stream_mode = mComboBoxStreamMode->currentIndex;
  Machine.loop_time = settings_page::textToInt(mLineEditLoopTime->item(), Machine.loop_time);
  Machine.buffering = settings_page::textToInt(mLineEditBuffTime->item(), Machine.buffering);
}

// Does nothing while the record has buffering off. Otherwise it shows the record's value again,
// replacing anything typed in the row, and rebuilds the object list because the row has become
// selectable.
void CameraContent::setupBufferingTime() {
  if (!Machine.buffering_enable) return;
  mLineEditBuffTime->setAllowInput(true);
  mLineEditBuffTime->selectable = true;
  mLineEditBuffTime->updateItem(QString::number(Machine.buffering));
  updateObjectList();
}
