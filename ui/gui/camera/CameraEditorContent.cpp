/*
 * Runs a camera form in which the address, port, protocol, stream mode and RTSP command rows
 * depend on each other. A change in one of them enters through a slot that rewrites the others,
 * and the shared guard flag makes the text slots ignore changes caused by such rewrites.
 * initialItem resets the page to defaults, setCameraInfo fills it from a stored record and narrows
 * the protocol choice, and updatCameraData checks the rows and copies them into the public fields.
 * setLayout numbers the rows from top to bottom, and setComboBoxIndex and onScrollBarChange work
 * with those numbers.
 */
#include "camera/CameraEditorContent.h"

#include <QRegularExpression>
#include <QSignalBlocker>
#include <QStringList>
#include <cstring>
#include <string>

#include "CQARNConfig.h"
#include "INIUtility.h"
#include "SModifyConfig.h"
#include "SystemConfig.h"
#include "core/MachineProperties.h"
#include "core/gui_settings.h"
#include "core/system_helpers.h"
#include "widgets/LanguageText.h"
#include "widgets/StyleSheet.h"
#include "widgets/ThemeCatalog.h"

// These texts are both what the protocol row shows and what the slots and updatCameraData compare
// its item with. Translating one of them, or putting a "/" in it, would break the comparisons or
// the "/"-separated item lists.
const char CameraEditorContent::kKorvane[] = "Korvane";
const char CameraEditorContent::kOnvif[] = "ONVIF";
const char CameraEditorContent::kRtspUdp[] = "RTSP over UDP";
const char CameraEditorContent::kRtspTcp[] = "RTSP over TCP";
const char CameraEditorContent::kRtspHttp[] = "RTSP over HTTP";

namespace {

// The prefix has seven characters, and checkRtspCmdPreFix and takeTypedCommand count them with a
// literal 7. A change here needs the same change there.
const char kRtspPrefix[] = "rtsp://";
const char kNoMac[] = "000000000000";
// The item a loaded transport outside 1..3 is shown as: the viewer opens
// such a camera over TCP.
constexpr int kFallbackRtspItem = 1;


// The order is fixed by the stored transport codes: UDP, TCP and HTTP are codes 1, 2 and 3, so the
// item index is the code minus one. setCameraInfo relies on this when it passes rtspMode - 1.
QString rtspItems() {
  return QStringLiteral("%1/%2/%3").arg(QLatin1String(CameraEditorContent::kRtspUdp),
                                        QLatin1String(CameraEditorContent::kRtspTcp),
                                        QLatin1String(CameraEditorContent::kRtspHttp));
}

QString allProtocolItems() {
  return QStringLiteral("%1/%2/%3").arg(QLatin1String(CameraEditorContent::kKorvane),
                                        QLatin1String(CameraEditorContent::kOnvif), rtspItems());
}

std::string factorySystemIni() { return CQARNConfig::getDefaultConfigFileFullPath("System.ini"); }

}  // namespace

// The fallback is used in two cases: the key has no value, or the value decrypts to nothing. A
// stored value that cannot be turned into text therefore never reaches the form as an empty
// account.
QString cameraFormCredential(const std::string& factoryFile, const char* key, const char* fallback) {
  const std::string stored = GetConfigValue(factoryFile, key);
  if (!stored.empty()) {
    const std::string plain = DecryptedField(stored);
    if (!plain.empty()) return QString::fromStdString(plain);
  }
  return QString::fromUtf8(fallback);
}

QString cameraFormUser() {
  return cameraFormCredential(factorySystemIni(), "Camera.Username", GuiDefaultCameraUser());
}

QString cameraFormPassword() {
  return cameraFormCredential(factorySystemIni(), "Camera.Password", GuiDefaultCameraPassword());
}

void Ui_CameraEditorContent::setupUi(QWidget* form) {
  form->setObjectName(QStringLiteral("CameraEditorContent"));
  form->setWindowTitle(QStringLiteral("Form"));
  // These helpers give each row the form as its parent and an object name equal to its member
  // name.
  auto text = [form](const char* name) {
    auto* row = new LineEditCollection(form);
    row->setObjectName(QLatin1String(name));
    return row;
  };
  auto choice = [form](const char* name) {
    auto* row = new ComboBoxCollection(form);
    row->setObjectName(QLatin1String(name));
    return row;
  };
  auto split = [form](const char* name) {
    auto* line = new QFrame(form);
    line->setObjectName(QLatin1String(name));
    line->setFrameShape(QFrame::StyledPanel);
    line->setStyleSheet(QStringLiteral("background-color: #B4B7B7;"));
    return line;
  };
  mEditCameraName = text("mEditCameraName");
  mEditIpAddress = text("mEditIpAddress");
  mEditPort = text("mEditPort");
  mEditLoopTime = text("mEditLoopTime");
  mSplitUp = split("mSplitUp");
  mLoginInfo = new QLabel(form);
  mLoginInfo->setObjectName(QStringLiteral("mLoginInfo"));
  mLoginInfo->setText(QStringLiteral("TextLabel"));
  mEditUserName = text("mEditUserName");
  mEditPassword = text("mEditPassword");
  mLblPwdError = new QLabel(form);
  mLblPwdError->setObjectName(QStringLiteral("mLblPwdError"));
  mSplitDown = split("mSplitDown");
  mCBoxStreamMode = choice("mCBoxStreamMode");
  mEditCameraIdx = text("mEditCameraIdx");
  mEditMac = text("mEditMac");
  mCBoxProtocol = choice("mCBoxProtocol");
  mEditCommand_1 = text("mEditCommand_1");
  mEditCommand_2 = text("mEditCommand_2");
}

CameraEditorContent::CameraEditorContent(QWidget* parent)
    : BaseWidget(parent, false), ui(new Ui_CameraEditorContent) {
  ui->setupUi(this);
  // The string form of connect is matched at run time, so a signature that differs from the signal
  // or slot still compiles and only leaves the row unconnected. Keep these texts in step with the
  // declarations.
  connect(ui->mCBoxProtocol, SIGNAL(onCurrentItemChanged(QString)), this,
          SLOT(onProtocolChangeEvent(QString)));
  connect(ui->mCBoxProtocol, SIGNAL(onMouseClicked(int,QString,int,int)), this,
          SLOT(onProtocolClicked(int,QString,int,int)));
  connect(ui->mCBoxStreamMode, SIGNAL(onCurrentItemChanged(QString)), this,
          SLOT(onStreamModeChangeEvent(QString)));
  connect(ui->mCBoxStreamMode, SIGNAL(onMouseClicked(int,QString,int,int)), this,
          SLOT(onStreamModeClicked(int,QString,int,int)));
  connect(ui->mEditIpAddress, SIGNAL(textChange(QString)), this, SLOT(onIpChangeEvent(QString)));
  connect(ui->mEditPort, SIGNAL(textChange(QString)), this, SLOT(onPortChangeEvent(QString)));
  connect(ui->mEditCommand_1, SIGNAL(textChange(QString)), this, SLOT(onCmd1TextChange(QString)));
  connect(ui->mEditCommand_2, SIGNAL(textChange(QString)), this, SLOT(onCmd2TextChange(QString)));
  connect(this, SIGNAL(onSelectIndexChanged(int)), this, SLOT(onScrollBarChange(int)));
  ui->mLoginInfo->setStyleSheet(theme_catalog::bundledSheet(
      QStringLiteral("QLabel { background: url(%1) left center no-repeat; %2 text-align: left "
                     "center; margin: 5px; border: none; outline: none; }")
          .arg(Machine.image_path + QLatin1String(kImageIconFolder) +
                   (smallScreen() ? QStringLiteral("sta_account_720P.png")
                            : QStringLiteral("sta_account.png")),
               getFontSytle(getNormalFontSize(Machine.resolution)))));
  ui->mCBoxStreamMode->addItem(
      QStringLiteral("Single Stream/Single Stream (save bandwidth)/Dual Stream"));
  ui->mLblPwdError->hide();
  clickedRow = -1;
}

// Only the struct of pointers is freed here. The rows were created with this page as parent, and
// Qt deletes child widgets together with their parent.
CameraEditorContent::~CameraEditorContent() { delete ui; }

// Can be called again at any time to switch the language: captions, tooltips and stream mode items
// are replaced, while the typed values stay. The protocol items are not translated, because their
// text is compared in code.
void CameraEditorContent::setLanguage(INIUtility* language) {
  const struct {
    BaseFrame* row;
    LanguageKey caption;
  } captions[] = {
      {ui->mEditCameraName, languageKey("lbl_CameraName")},
      {ui->mEditIpAddress, languageKey("Net_IP")},
      {ui->mEditPort, languageKey("Net_Port")},
      {ui->mEditLoopTime, languageKey("Camera_LoopTime")},
      {ui->mEditUserName, languageKey("Account_UserName")},
      {ui->mEditPassword, languageKey("Account_Password")},
      {ui->mCBoxStreamMode, languageKey("Camera_StreamMode")},
      {ui->mEditCameraIdx, languageKey("Camera_CameraIndex")},
      {ui->mEditMac, languageKey("Net_MAC")},
      {ui->mCBoxProtocol, languageKey("Camera_Protocol")},
      {ui->mEditCommand_1, languageKey("Camera_RtspCmd")},
  };
  // Clears the tooltips too, so the two range hints further down have to be set after this loop.
  for (const auto& c : captions) {
    c.row->label->setText(languageText(language, c.caption));
    c.row->toolTipText.clear();
  }
  // Kept out of the table because both command rows share one translation and this one gets a "2"
  // appended.
  ui->mEditCommand_2->label->setText(languageText(language, languageKey("Camera_RtspCmd")) + QLatin1Char('2'));
  ui->mEditCommand_2->toolTipText.clear();
  ui->mEditLoopTime->toolTipText = languageText(language, languageKey("lbl_10_600Sec"));
  ui->mEditCameraIdx->toolTipText = QStringLiteral("1 ~ 128");
  ui->mLoginInfo->setText(QStringLiteral("      %1").arg(languageText(language, languageKey("lbl_LoginInformation"))));
  // The items change, the choice stays; the handlers see no change.
  const int index = ui->mCBoxStreamMode->currentIndex;
  // Blocks the inner combo box until the end of the method, so it covers the clearing, the refill
  // and the restored index. Without it the stream mode slot could run during the refill and
  // rebuild or clear the second RTSP command.
  const QSignalBlocker quiet(ui->mCBoxStreamMode->comboBox);
  ui->mCBoxStreamMode->clearItem();
  ui->mCBoxStreamMode->addItem(QStringLiteral("%1/%2/%3").arg(
      languageText(language, languageKey("Camera_SingleStream")),
      languageText(language, languageKey("Camera_SingleStream_Low")),
      languageText(language, languageKey("Camera_DualStream"))));
  ui->mCBoxStreamMode->setCurrentIndex(qBound(0, index, 2));
}

// Places the rows and also puts default texts into the text rows, so a call after initialItem or
// setCameraInfo discards what they wrote there.
void CameraEditorContent::setLayout() {
  updateLayoutInformation();
  leftMargin = 15;
  topMargin = 10;
  rowWidth = width() - 80;
  rowHeight = smallScreen() ? 30 : 45;
  rowPitch = rowGap + rowHeight;
  const int w = rowWidth;
  const int h = rowHeight;
  int order = 0;
  int y = topMargin;
  // Takes y by reference, so each call uses the current height, and order++ numbers the rows in
  // the sequence of the calls: name 0, address 1, port 2, play time 3, user 4, password 5, stream
  // mode 6, camera index 7, MAC 8, protocol 9, commands 10 and 11. Moving a row shifts these
  // numbers, and the limits in onScrollBarChange have to follow.
  auto place = [&](BaseFrame* row, int x, int width) {
    row->setLayout(x, y, width, h, CONTEXT_SHOWN, ALIGNMENT_SIDE_BY_SIDE, order++);
  };
  BaseFrame* const cameraRows[] = {ui->mEditCameraName, ui->mEditIpAddress, ui->mEditPort, ui->mEditLoopTime};
  for (BaseFrame* row : cameraRows) {
    place(row, leftMargin, w);
    y += rowPitch;
  }
  ui->mSplitUp->setGeometry(0, y, width() - 10, 1);
  y += 10;
  ui->mLoginInfo->setGeometry(5, y, w, h);
  y += rowPitch;
  place(ui->mEditUserName, 35, w - rowGap);
  y += rowPitch;
  place(ui->mEditPassword, 35, w - rowGap);
  // Starts exactly where the password row ends, at 35 + w - rowGap, and is a square of the row
  // height.
  ui->mLblPwdError->setGeometry(35 + w - rowGap, y, h, h);
  y += rowPitch;
  ui->mSplitDown->setGeometry(0, y, width() - 10, 1);
  y += rowGap + 3;
  BaseFrame* const streamRows[] = {ui->mCBoxStreamMode, ui->mEditCameraIdx, ui->mEditMac,
                                   ui->mCBoxProtocol,    ui->mEditCommand_1, ui->mEditCommand_2};
  for (BaseFrame* row : streamRows) {
    place(row, leftMargin, w);
    y += rowPitch;
  }

  // The defaults below are not user input, so the text slots must not react to them. The earlier
  // state is put back instead of false, in case the caller already holds the guard.
  const bool wasGuarded = guard;
  guard = true;
  ui->mEditCameraName->setInputFormat(LINE_EDIT_TEXT, QString(), 63);
  ui->mEditCameraName->updateItem(QStringLiteral("Unknown"));
  ui->mEditIpAddress->setInputFormat(LINE_EDIT_IP, QStringLiteral("192.168.0.100"), 15);
  ui->mEditIpAddress->updateItem(QStringLiteral("192.168.0.100"));
  ui->mEditPort->setInputFormat(LINE_EDIT_NUMBER, 0, 65534, 5);
  ui->mEditPort->updateItem(QStringLiteral("10000"));
  ui->mEditLoopTime->setInputFormat(LINE_EDIT_NUMBER, 10, 600, 3);
  ui->mEditLoopTime->updateItem(QStringLiteral("30"));
  // The form's account: the factory setting, not a literal.
  ui->mEditUserName->setInputFormat(LINE_EDIT_TEXT, cameraFormUser(), 31);
  ui->mEditUserName->updateItem(cameraFormUser());
  ui->mEditPassword->setInputFormat(LINE_EDIT_PASSWORD, cameraFormPassword(), 31);
  ui->mEditPassword->updateItem(cameraFormPassword());
  ui->mEditCameraIdx->setInputFormat(LINE_EDIT_NUMBER, 1, 128, 3);
  ui->mEditCameraIdx->updateItem(QStringLiteral("1"));
  ui->mEditMac->updateItem(QLatin1String(kNoMac));
  ui->mEditCommand_1->setInputFormat(LINE_EDIT_TEXT, QString(), 128);
  ui->mEditCommand_1->updateItem(QString());
  ui->mEditCommand_2->setInputFormat(LINE_EDIT_TEXT, QString(), 128);
  ui->mEditCommand_2->updateItem(QString());
  guard = wasGuarded;
  BaseFrame* const withInput[] = {ui->mEditCameraName, ui->mEditIpAddress, ui->mEditPort,
                                  ui->mEditLoopTime,   ui->mEditUserName,  ui->mEditPassword,
                                  ui->mCBoxStreamMode, ui->mEditCameraIdx, ui->mCBoxProtocol};
  for (BaseFrame* row : withInput) {
    row->setAllowInput(true);
  }
  // The MAC is for display and takes no input. The command rows start closed and are opened by
  // onProtocolChangeEvent, setRtspCmd or onStreamModeChangeEvent once an RTSP item is in use.
  ui->mEditMac->setAllowInput(false);
  ui->mEditCommand_1->setAllowInput(false);
  ui->mEditCommand_2->setAllowInput(false);
  ui->mEditMac->selectable = false;
  // Filled on the first pass only, so a later layout keeps the protocol choice.
  if (ui->mCBoxProtocol->comboBox->items.isEmpty()) {
    ui->mCBoxProtocol->addItem(allProtocolItems());
    ui->mCBoxProtocol->setCurrentIndex(0);
  }
  // QRect::bottom() is top + height - 1, hence the + 1 to reach the real lower edge; the 20 is
  // free space below the last row.
  resize(width(), ui->mEditCommand_2->geometry().bottom() + 1 + 20);
  createEventFilter();
  updateObjectList();
}

// The two flags are independent: input decides whether the row can be edited, focusable whether it
// can be selected. A loaded camera's command row, for example, accepts input but is not
// selectable.
void CameraEditorContent::setRowUse(BaseFrame* row, bool input, bool focusable) {
  row->setAllowInput(input);
  row->selectable = focusable;
}

void CameraEditorContent::initialItem() {
  // Every stored value starts afresh: nothing of the camera edited before
  // (its RTSP commands and credentials among them) carries over.
  cameraName.clear();
  ip.clear();
  port.clear();
  playTime.clear();
  userName.clear();
  password.clear();
  camIdx = 1;
  cameraIdx.clear();
  mac.clear();
  protocolType = 0;
  rtspMode = 0;
  rtspCmd1.clear();
  lastProtocol.clear();
  streamMode = 0;
  rtspCmd2.clear();
  originalIp.clear();
  originalMac.clear();
  originalCamIdx = -1;
  transportKept = false;
  keptTransport = 0;
  protocolKept = false;
  keptProtocol = 0;
  loadedItem.clear();
  guard = false;
  clickedRow = -1;

  ui->mEditCameraName->updateItem(QStringLiteral("Unknown"));
  ui->mEditCameraName->setAllowInput(true);
  ui->mEditIpAddress->updateItem(QStringLiteral("192.168.0.100"));
  setRowUse(ui->mEditIpAddress, true, true);
  ui->mEditPort->updateItem(QStringLiteral("10000"));
  ui->mEditPort->setAllowInput(true);
  // From here the configured values of Machine replace the fixed defaults that setLayout wrote,
  // for the play time as well as for user and password.
  ui->mEditLoopTime->updateItem(QString::number(Machine.loop_time));
  ui->mEditLoopTime->setAllowInput(true);
  ui->mEditUserName->updateItem(Machine.camera_username);
  ui->mEditUserName->setAllowInput(true);
  ui->mEditPassword->updateItem(Machine.camera_password);
  ui->mEditPassword->setAllowInput(true);
  ui->mEditCameraIdx->updateItem(QStringLiteral("1"));
  setRowUse(ui->mEditCameraIdx, true, true);
  ui->mEditMac->updateItem(QLatin1String(kNoMac));
  ui->mEditMac->setAllowInput(false);
  // The whole list has to be rebuilt because setKorProtocol, setOnvifProtocol and setRtspProtocol
  // each cut it down to the items of one protocol family.
  ui->mCBoxProtocol->clearItem();
  ui->mCBoxProtocol->addItem(allProtocolItems());
  ui->mCBoxProtocol->setCurrentIndex(0);
  setRowUse(ui->mCBoxProtocol, true, true);
  // Cleared after the protocol is back at its first item. Earlier writes to the address and port
  // rows can still run the slots while an RTSP item is selected, and these would write to the
  // command rows.
  ui->mEditCommand_1->updateItem(QString());
  ui->mEditCommand_1->setAllowInput(false);
  // A stored mode outside the items is clamped, never used as an index.
  ui->mCBoxStreamMode->setCurrentIndex(qBound(0, Machine.stream_mode, 2));
  ui->mCBoxStreamMode->selectable = true;
  ui->mEditCommand_2->updateItem(QString());
  ui->mEditCommand_2->setAllowInput(false);
  camIdx = 1;
  guard = false;
}

// Fills the page from a stored record. The address, camera index, MAC and protocol family identify
// the camera and are locked or narrowed; the name, port, account, stream mode and RTSP transport
// can still be changed. The original keys are copied first, since updatCameraData later overwrites
// ip, mac and camIdx from the rows.
void CameraEditorContent::setCameraInfo(const _SEL_NODE_& node, const QString& mac_,
                                        const QString& cameraText, int camIdx_,
                                        const QString& rtspCmd2_) {
  const CameraConnectDataST& d = node.connect;
  originalIp = fieldText(d.ip);
  originalMac = mac_;
  originalCamIdx = camIdx_;

  ip = originalIp;
  ui->mEditIpAddress->updateItem(ip);
  ui->mEditIpAddress->selectable = false;
  port = QString::number(d.port);
  playTime = QString::number(d.loop_time);
  ui->mEditPort->updateItem(port);
  ui->mEditLoopTime->updateItem(playTime);
  // An RTSP camera shows the account it has, or none: the configured
  // camera account is not what its address is opened with.
  const bool rtsp = d.protocol == 1;
  userName = fieldText(d.user);
  if (userName.isEmpty() && !rtsp) userName = Machine.camera_username;
  password = fieldText(d.password);
  if (password.isEmpty() && !rtsp) password = Machine.camera_password;
  ui->mEditUserName->updateItem(userName);
  ui->mEditPassword->updateItem(password);
  camIdx = camIdx_;
  cameraIdx = cameraText;
  // The index arrives counted from 0 and is shown counted from 1: a camIdx_ of 4 appears as "5".
  ui->mEditCameraIdx->updateItem(QString::number(camIdx_ + 1));
  setRowUse(ui->mEditCameraIdx, false, false);
  mac = mac_;
  ui->mEditMac->updateItem(mac);

  rtspCmd1 = fieldText(d.rtsp_url);
  protocolType = d.protocol;
  if (d.protocol == 0) {
    setKorProtocol();
  } else if (d.protocol == 3) {
    setOnvifProtocol();
  } else {
    rtspMode = static_cast<int32_t>(d.rtsp_transport);
    // A transport no item stands for (0, "default", as the web tool, the
    // utility server and the search program write it) is shown as TCP, and
    // it and a protocol other than RTSP are kept as they are unless the user
    // picks another item.
    const bool known = rtspMode >= 1 && rtspMode <= 3;
    setRtspProtocol(known ? rtspMode - 1 : kFallbackRtspItem);
    // Set after setRtspProtocol, because a protocol change during that call would be compared with
    // the previous loadedItem and clear both flags. Example: a record with transport 0 shows item
    // 1, TCP, and keeps 0; saving unchanged writes 0 back, while picking UDP drops the kept code
    // and saves 1.
    transportKept = !known;
    keptTransport = rtspMode;
    protocolKept = d.protocol != 1;
    keptProtocol = d.protocol;
    loadedItem = ui->mCBoxProtocol->item();
    // The stored command is shown as stored: loading checks and rewrites
    // nothing.
    guard = true;
    setRtspCmd(rtspCmd1);
  }
  guard = true;
  ui->mCBoxProtocol->selectable = false;
  ui->mEditCommand_1->selectable = false;
  const int mode = static_cast<int>(d.stream_mode);
  // A stored mode outside 0..2 leaves the current selection alone. Changing the mode can run
  // onStreamModeChangeEvent, which does not look at guard and rebuilds or clears the second
  // command, so the stored second command is written after this line.
  if (mode >= 0 && mode <= 2) ui->mCBoxStreamMode->setCurrentIndex(mode);
  ui->mEditCommand_2->selectable = false;
  if (isDualStream(streamIndex())) ui->mEditCommand_2->updateItem(rtspCmd2_);
  rtspCmd2 = rtspCmd2_;
  guard = false;

  cameraName = fieldText(d.name);
  // The name row accepts 63 characters, so a longer stored name is cut to fit.
  if (cameraName.size() >= 64) cameraName = cameraName.left(63);
  // Written after the protocol has been set, because onProtocolChangeEvent puts "Unknown" into
  // this row for the kKorvane item.
  ui->mEditCameraName->updateItem(cameraName);
  updateObjectList();
}

void CameraEditorContent::setKorProtocol() {
  ui->mCBoxProtocol->clearItem();
  ui->mCBoxProtocol->addItem(QLatin1String(kKorvane));
  ui->mCBoxProtocol->setCurrentIndex(0);
  ui->mCBoxProtocol->setAllowInput(false);
}

void CameraEditorContent::setOnvifProtocol() {
  ui->mCBoxProtocol->clearItem();
  ui->mCBoxProtocol->addItem(QLatin1String(kOnvif));
  ui->mCBoxProtocol->setCurrentIndex(0);
  ui->mCBoxProtocol->setAllowInput(false);
}

void CameraEditorContent::setRtspProtocol(int index) {
  ui->mCBoxProtocol->clearItem();
  ui->mCBoxProtocol->addItem(rtspItems());
  // An index without an item would show nothing and save nothing sound.
  ui->mCBoxProtocol->setCurrentIndex(index >= 0 && index <= 2 ? index : kFallbackRtspItem);
  ui->mCBoxProtocol->setAllowInput(true);
}

// In dual stream both rows get the same text as a start. setCameraInfo calls this under guard and
// then replaces the second row with its own stored command.
void CameraEditorContent::setRtspCmd(const QString& text) {
  ui->mEditCommand_1->updateItem(text);
  ui->mEditCommand_1->setAllowInput(true);
  if (isDualStream(streamIndex())) {
    ui->mEditCommand_2->updateItem(text);
    ui->mEditCommand_2->setAllowInput(true);
  }
}

// Applies an index to the combo box clicked last, or to the one in the current row when no click
// is pending. The click is used up here, so that a later call without a click follows currentRow
// again.
void CameraEditorContent::setComboBoxIndex(int index) {
  const int order = clickedRow >= 0 ? clickedRow : currentRow;
  if (order == ui->mCBoxProtocol->orderIndex) {
    ui->mCBoxProtocol->setCurrentIndex(index);
  } else if (order == ui->mCBoxStreamMode->orderIndex) {
    ui->mCBoxStreamMode->setCurrentIndex(index);
  }
  clickedRow = -1;
}

bool CameraEditorContent::isRtspCmd(const QString& protocol) {
  return protocol == QLatin1String(kRtspHttp) || protocol == QLatin1String(kRtspTcp) ||
         protocol == QLatin1String(kRtspUdp);
}

void CameraEditorContent::combine_rtsp_cmd(LineEditCollection* row) {
  QString command = QLatin1String(kRtspPrefix);
  const QString address = ui->mEditIpAddress->item();
  const QString number = ui->mEditPort->item();
  if (!address.isEmpty()) command += address;
  if (!number.isEmpty()) command += QLatin1Char(':') + number;
  if (address.isEmpty() && number.isEmpty()) return;
  row->updateItem(command + QLatin1Char('/'));
}

void CameraEditorContent::combineRTSPCommand(LineEditCollection* row) {
  QStringList parts = row->item().split(QLatin1Char('/'));
  if (parts.size() < 3) return;
  parts[2] = ui->mEditIpAddress->item() + QLatin1Char(':') + ui->mEditPort->item();
  row->updateItem(parts.join(QLatin1Char('/')));
}

// Falls back to a bare command made of the address and port rows, which still hold their earlier
// values because takeTypedCommand updates them only after its checks. The guard is released after
// the write, so the write itself is not handled as typing.
void CameraEditorContent::rewriteFailedCommand(LineEditCollection* row) {
  row->updateItem(QStringLiteral("%1%2:%3/").arg(QLatin1String(kRtspPrefix),
                                                 ui->mEditIpAddress->item(), ui->mEditPort->item()));
  guard = false;
}

bool CameraEditorContent::checkRtspCmdLength(LineEditCollection* row, const QString& text) {
  if (text.size() > 6) return true;
  emit onErrorOccur(ERROR_RTSP_COMMAND_LENGTH);
  rewriteFailedCommand(row);
  return false;
}

bool CameraEditorContent::checkRtspCmdPreFix(const QString& text) {
  return text.left(7).toLower() == QLatin1String(kRtspPrefix);
}

bool CameraEditorContent::checkRtspCmdIpFormat(LineEditCollection* row, const QString& host) {
  static const QRegularExpression format(QStringLiteral(
      "\\A[0-9]{1,3}\\.[0-9]{1,3}\\.[0-9]{1,3}\\.[0-9]{1,3}\\z"));
  bool ok = format.match(host).hasMatch();
  if (ok) {
    for (const QString& part : host.split(QLatin1Char('.'))) {
      if (part.toInt() > 254) ok = false;
    }
  }
  if (ok) return true;
  rewriteFailedCommand(row);
  emit onErrorOccur(ERROR_RTSP_HOST);
  return false;
}

bool CameraEditorContent::checkRtspCmdPortFormat(LineEditCollection* row, const QString& number) {
  static const QRegularExpression format(QStringLiteral("\\A[0-9]{1,5}\\z"));
  if (format.match(number).hasMatch()) return true;
  emit onErrorOccur(ERROR_RTSP_PORT);
  rewriteFailedCommand(row);
  return false;
}

bool CameraEditorContent::takeTypedCommand(LineEditCollection* row, QString text) {
  if (!checkRtspCmdLength(row, text)) return false;
  if (!checkRtspCmdPreFix(text)) text = QLatin1String(kRtspPrefix) + text;
  QStringList parts = text.mid(7).split(QLatin1Char('/'));
  const QString host = parts.first();
  if (host.contains(QLatin1Char(':'))) {
    const QString address = host.section(QLatin1Char(':'), 0, 0);
    const QString number = host.section(QLatin1Char(':'), 1, 1);
    // Both parts are checked before either row is written, so a bad port does not leave a new
    // address behind.
    if (!checkRtspCmdIpFormat(row, address)) return false;
    if (!checkRtspCmdPortFormat(row, number)) return false;
    ui->mEditIpAddress->updateItem(address);
    ui->mEditPort->updateItem(number);
    row->updateItem(text);
    return true;
  }
  if (!checkRtspCmdIpFormat(row, host)) return false;
  if (!checkRtspCmdPortFormat(row, ui->mEditPort->item())) return false;
  ui->mEditIpAddress->updateItem(host);
  // A typed trailing "/" leaves an empty last part: it would end the command
  // in "//".
  if (parts.size() > 1 && parts.last().isEmpty()) parts.removeLast();
  QString command = QLatin1String(kRtspPrefix);
  for (int i = 0; i < parts.size(); ++i) {
    command += parts.at(i);
    // Part 0 is the host, the only place where the port belongs; the later parts are the path.
    if (i == 0) command += QLatin1Char(':') + ui->mEditPort->item();
    command += QLatin1Char('/');
  }
  row->updateItem(command);
  return true;
}

void CameraEditorContent::onCmd1TextChange(QString text) {
  if (guard) return;
  guard = true;
  // The return leaves guard alone because each failing check has already cleared it in
  // rewriteFailedCommand. A new check in takeTypedCommand has to do the same, or the text slots
  // stay silent from then on.
  if (showsRtsp() && !takeTypedCommand(ui->mEditCommand_1, text)) return;
  guard = false;
  if (isDualStream(streamIndex())) combineRTSPCommand(ui->mEditCommand_2);
}

void CameraEditorContent::onCmd2TextChange(QString text) {
  if (guard || !isDualStream(streamIndex())) return;
  guard = true;
  if (showsRtsp() && !takeTypedCommand(ui->mEditCommand_2, text)) return;
  guard = false;
  combineRTSPCommand(ui->mEditCommand_1);
}

// Ignores its argument and reads both the address and the port row, which is why the port slot can
// simply forward to it.
void CameraEditorContent::onIpChangeEvent(QString) {
  if (guard) return;
  guard = true;
  if (showsRtsp()) {
    combineRTSPCommand(ui->mEditCommand_1);
    if (isDualStream(streamIndex())) combineRTSPCommand(ui->mEditCommand_2);
  }
  guard = false;
}

void CameraEditorContent::onPortChangeEvent(QString text) { onIpChangeEvent(text); }

// Adapts port, name and command rows to the chosen protocol. It runs regardless of guard, and it
// changes ports only while a camera is being added, so an edit keeps the stored port.
void CameraEditorContent::onProtocolChangeEvent(QString protocol) {
  if (protocol != loadedItem) {
    transportKept = false;
    protocolKept = false;
  }
  const bool adding = actionType == USER_ACTION_ADD;
  ui->mEditIpAddress->setAllowInput(adding);
  if (protocol == QLatin1String(kKorvane) || protocol == QLatin1String(kOnvif)) {
    ui->mEditCommand_1->updateItem(QString());
    setRowUse(ui->mEditCommand_1, false, false);
    ui->mEditCommand_2->updateItem(QString());
    setRowUse(ui->mEditCommand_2, false, false);
    if (protocol == QLatin1String(kKorvane)) {
      if (adding) ui->mEditPort->updateItem(QStringLiteral("10000"));
      ui->mEditCameraName->updateItem(QStringLiteral("Unknown"));
    } else if (adding) {
      // 80 is the standard HTTP port, which carries ONVIF requests; the RTSP branch below uses
      // 554, the standard RTSP port.
      ui->mEditPort->updateItem(QStringLiteral("80"));
    }
  } else if (isRtspCmd(protocol)) {
    const bool wasGuarded = guard;
    guard = true;
    // A bare prefix gives the user something to type after. updatCameraData treats it as an empty
    // command and refuses to save it.
    if (ui->mEditCommand_1->item().isEmpty()) ui->mEditCommand_1->updateItem(QLatin1String(kRtspPrefix));
    setRowUse(ui->mEditCommand_1, true, true);
    if (isDualStream(streamIndex())) {
      if (ui->mEditCommand_2->item().isEmpty()) {
        ui->mEditCommand_2->updateItem(QLatin1String(kRtspPrefix));
      }
      setRowUse(ui->mEditCommand_2, true, true);
    } else {
      ui->mEditCommand_2->updateItem(QString());
      setRowUse(ui->mEditCommand_2, false, false);
    }
    // Has to come before the commands are built, since combine_rtsp_cmd reads the port row.
    if (adding) ui->mEditPort->updateItem(QStringLiteral("554"));
    // The first command is rebuilt only when coming from a protocol without commands. A switch
    // between two RTSP transports keeps its path.
    if (lastProtocol == QLatin1String(kKorvane) || lastProtocol == QLatin1String(kOnvif)) {
      combine_rtsp_cmd(ui->mEditCommand_1);
    }
    if (isDualStream(streamIndex())) combine_rtsp_cmd(ui->mEditCommand_2);
    guard = wasGuarded;
  }
  // Stored last, because the RTSP branch above needs the protocol that was selected before.
  lastProtocol = protocol;
  updateObjectList();
}

// Does not look at guard. Entering dual stream on an RTSP item gives the second row a fresh
// command without a path; every other combination empties and closes the row.
void CameraEditorContent::onStreamModeChangeEvent(QString) {
  if (showsRtsp() && isDualStream(streamIndex())) {
    combine_rtsp_cmd(ui->mEditCommand_2);
    setRowUse(ui->mEditCommand_2, true, true);
  } else {
    ui->mEditCommand_2->updateItem(QString());
    setRowUse(ui->mEditCommand_2, false, false);
  }
}

void CameraEditorContent::onProtocolClicked(int, QString, int order, int) { clickedRow = order; }

void CameraEditorContent::onStreamModeClicked(int, QString, int order, int) { clickedRow = order; }

// Rows 10 and 11, the two commands, ask for position 1, and rows 0 to 2 for position 0. The rows
// between leave the scroll bar where it is, and kNoRow, which means no row, is excluded.
void CameraEditorContent::onScrollBarChange(int order) {
  if (order > 9 && order < kNoRow) {
    emit onScrollBarPosChange(1);
  } else if (order >= 0 && order <= 2) {
    emit onScrollBarPosChange(0);
  }
}

// Both checks run before any field is written, so a refused save reports an error through
// onErrorOccur and leaves the stored values as they were. The caller gets no return value and
// learns of a failure only from that signal.
void CameraEditorContent::updatCameraData() {
  const QString protocol = ui->mCBoxProtocol->item();
  const bool rtsp = isRtspCmd(protocol);
  // An RTSP camera is not tested here, since its command carries the address and is tested next.
  if (!rtsp && ui->mEditIpAddress->item().isEmpty()) {
    emit onErrorOccur(ERROR_IP_ADDRESS_INVALID);
    return;
  }
  auto emptyCommand = [](const QString& c) { return c.isEmpty() || c == QLatin1String(kRtspPrefix); };
  if (rtsp && (emptyCommand(ui->mEditCommand_1->item()) ||
               (isDualStream(streamIndex()) && emptyCommand(ui->mEditCommand_2->item())))) {
    emit onErrorOccur(ERROR_RTSP_COMMAND_LENGTH);
    return;
  }
  cameraName = ui->mEditCameraName->item();
  ip = ui->mEditIpAddress->item();
  mac = ui->mEditMac->item();
  userName = ui->mEditUserName->item();
  password = ui->mEditPassword->item();
  port = ui->mEditPort->item();
  playTime = ui->mEditLoopTime->item();
  cameraIdx = QStringLiteral("Camera ") + ui->mEditCameraIdx->item();
  // Holds the number as shown, counted from 1, and becomes 0 when the row is empty or not a
  // number. originalCamIdx keeps the index as it was loaded.
  camIdx = ui->mEditCameraIdx->item().toInt();

  if (protocol == QLatin1String(kKorvane)) {
    protocolType = 0;
  } else if (protocol == QLatin1String(kOnvif)) {
    protocolType = 3;
  } else if (rtsp) {
    protocolType = protocolKept ? keptProtocol : 1;
    if (transportKept) {
      rtspMode = keptTransport;
    } else if (protocol == QLatin1String(kRtspHttp)) {
      rtspMode = 3;
    } else if (protocol == QLatin1String(kRtspTcp)) {
      rtspMode = 2;
    } else {
      rtspMode = 1;
    }
    rtspCmd1 = ui->mEditCommand_1->item();
  }
  streamMode = static_cast<uint32_t>(streamIndex());
  // Outside dual stream rtspCmd2 is not touched and may still hold the loaded command, so it has
  // to be read together with streamMode.
  if (isDualStream(streamIndex())) rtspCmd2 = ui->mEditCommand_2->item();
}
