#include "camera/CameraEditorDialog.h"

#include <QScrollBar>
#include <algorithm>
#include <QStringList>
#include <cstring>

#include "INIUtility.h"
#include "camera/CameraListFile.h"
#include "core/MachineProperties.h"
#include "core/system_helpers.h"
#include "widgets/StyleSheet.h"

namespace {


// A text into a record field: Latin-1, cut to leave the closing NUL.
template <size_t N>
void latin1Field(char (&field)[N], const QString& text) {
  const QByteArray bytes = text.toLatin1();
  const size_t n = std::min(static_cast<size_t>(bytes.size()), N - 1);
  std::memset(field, 0, N);
  std::memcpy(field, bytes.constData(), n);
}

}  // namespace

CameraEditorDialog::CameraEditorDialog(QWidget* parent)
    : BaseDialog(parent, true), scrollArea(new QScrollArea(bodyFrame)) {
  scrollArea->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  scrollArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scrollArea->setFrameShape(QFrame::NoFrame);
  set_scroll_area_style(scrollArea);
  page = new CameraEditorContent(scrollArea);
  connect(page, SIGNAL(onIpaddressItemClicked(BaseLineEdit*,QString)), this,
          SLOT(onIpaddressItemClickEvent(BaseLineEdit*,QString)));
  connect(page, SIGNAL(onNumberItemClicked(BaseLineEdit*,int,int,int)), this,
          SLOT(onNumberItemClickEvent(BaseLineEdit*,int,int,int)));
  connect(page, SIGNAL(onTextItemClicked(BaseLineEdit*,int,bool)), this,
          SLOT(onTextItemClickEvent(BaseLineEdit*,int,bool)));
  connect(page, SIGNAL(onErrorOccur(eErrorEvent)), this, SLOT(onErrorOccurEvent(eErrorEvent)));
  connect(page, SIGNAL(onWidgetFocusChanged(eDialogStatusDefine,eDialogLayoutDefine)), this,
          SLOT(changeDialogStatusEvent(eDialogStatusDefine,eDialogLayoutDefine)));
  connect(page, SIGNAL(onItemClicked(int,QString,int)), this,
          SLOT(onContentPressEvent(int,QString,int)));
  connect(page, SIGNAL(onScrollBarPosChange(int)), this, SLOT(onScrollBarEvent(int)));
  errorFlag = false;
  setTitleVisible(false);
  scrollArea->setWidget(page);
  // The body's colour shows through the page.
  scrollArea->viewport()->setAutoFillBackground(false);
  page->setAutoFillBackground(false);
}

// The page is the scroll area's widget and goes with it.
CameraEditorDialog::~CameraEditorDialog() = default;

void CameraEditorDialog::setCameraInfo(const _SEL_NODE_& node, const QString& mac,
                                       const QString& cameraText, int camIdx,
                                       const QString& rtspCmd2) {
  page->setCameraInfo(node, mac, cameraText, camIdx, rtspCmd2);
}

void CameraEditorDialog::initial() {
  focusArea = DIALOG_LAYOUT_CONTENT;
  page->initialItem();
  page->findFirstObject();
  buttonBar->initStatus();
  contextMenu->hide();
}

void CameraEditorDialog::updateGeometry(int x, int y, int w, int h) {
  createLayout(x, y, w, h);
  const int bottom = bodyFrame->height() - buttonBar->height() + 4;
  scrollArea->setGeometry(15, 15, w - 16 - 15, bottom - 15);
  scrollArea->horizontalScrollBar()->setMaximumWidth(w - 30);
  page->updateGeometry(0, 0, w - 50, smallScreen() ? 660 : 990);
  page->setLayout();
}

void CameraEditorDialog::setLanguage(INIUtility* language) {
  page->setLanguage(language);
  buttonBar->setButtonText(language->getStringValueByKey(QStringLiteral("Btn_Save")),
                           language->getStringValueByKey(QStringLiteral("Btn_Cancel")));
}

void CameraEditorDialog::changeThemeType() {
  const QString colour = Machine.theme_color == QLatin1String("light_orange")
                             ? QStringLiteral("#CDC2B3")
                             : QStringLiteral("#B7BABE");
  buttonBar->setStyleSheet(QStringLiteral("QFrame { background-color: %1; border-width: 16px; "
                                          "border-style: solid; border-color: %1; "
                                          "border-radius: 25px;}")
                               .arg(colour));
  set_container_style(bodyFrame);
}

void CameraEditorDialog::displayLockScreen(bool shown) {
  if (shown) {
    showCover();
  } else if (cover) {
    cover->hide();
  }
}

void CameraEditorDialog::onLockScreenCloseEvent() {
  emit closeMsgBoxError();
  BaseDialog::onLockScreenCloseEvent();
}

void CameraEditorDialog::passIrCommand(int area, eKeyIdentity key) {
  if (area == DIALOG_LAYOUT_CONTENT) {
    page->recvKeyPress(key);
  } else if (area == DIALOG_LAYOUT_BUTTONS) {
    if (key == KEY_UP || key == KEY_DOWN || key == KEY_LEFT || key == KEY_RIGHT || key == KEY_OK) {
      buttonBar->recvKeyPress(key);
    }
  }
}

void CameraEditorDialog::recvIrPressEvent(KeyStatus key) {
  const auto k = static_cast<eKeyIdentity>(key.key);
  const bool pressed = key.status == KEY_STATE_PRESSED;
  if (contextMenuTakesKey(key)) return;
  if (isKeyboradVisible()) {
    keyboard->recvIrPressEvent(key);
    return;
  }
  if (k == KEY_OK && pressed) {
    passIrCommand(focusArea, KEY_OK);
  } else if ((k == KEY_CANCEL || k == KEY_BACK) && pressed) {
    page->clearSelect();
    changeDialogStatusEvent(DIALOG_STATUS_LEAVE_DOWN, DIALOG_LAYOUT_CONTENT);
  } else if ((k == KEY_UP || k == KEY_DOWN || k == KEY_LEFT || k == KEY_RIGHT) &&
             key.status != KEY_STATE_RELEASED) {
    passIrCommand(focusArea, k);
  }
}

void CameraEditorDialog::changeDialogStatusEvent(eDialogStatusDefine status,
                                                 eDialogLayoutDefine layout) {
  cycleFocusArea(page, status, layout);
}

void CameraEditorDialog::onContentPressEvent(int type, QString data, int currentIdx) {
  buttonBar->initStatus();
  if (type != BaseFrame::CHOICE_ROW) return;
  displayLockScreen(true);
  contextMenu->clear();
  insertContextMenuItems(data);
  showContextMenu(currentIdx);
}

void CameraEditorDialog::onContextMenuPageChangeEvent(int index) {
  contextMenu->hide();
  if (cover) cover->hide();
  page->setComboBoxIndex(index);
}

void CameraEditorDialog::onScrollBarEvent(int value) {
  QScrollBar* bar = scrollArea->verticalScrollBar();
  bar->setValue(value == 0 ? 0 : bar->maximum());
}

void CameraEditorDialog::onErrorOccurEvent(eErrorEvent value) {
  errorFlag = true;
  emit onErrorOccur(value);
}

void CameraEditorDialog::onDialogCloseEvent(eDialogResultDefine result) {
  page->clearSelect();
  if (Machine.click_guard) return;
  Machine.click_guard = true;
  errorFlag = false;
  if (result == DIALOG_RESULT_ACCEPT) page->updatCameraData();
  if (!errorFlag) emit onDialogClosing(result);
  errorFlag = false;
}

bool CameraEditorDialog::isEditedCamera(const _SEL_EXTRA_NODE_& node) const {
  return page->originalCamIdx >= 0 && fieldText(node.node.connect.ip) == page->originalIp &&
         cameraMacText(node.node.camera.mac) == page->originalMac &&
         static_cast<int>(node.node.connect.camera_index) == page->originalCamIdx;
}

void CameraEditorDialog::storeEdit(_SEL_EXTRA_NODE_* node, bool replaceName) const {
  CameraConnectDataST& d = node->node.connect;
  latin1Field(d.user, userName());
  latin1Field(d.password, password());
  d.port = port().toUInt();
  d.protocol = protocolType();
  d.loop_time = playTime().toUInt();
  d.rtsp_transport = static_cast<uint32_t>(rtspMode());
  if (replaceName) latin1Field(d.name, cameraName());
  latin1Field(d.rtsp_url, rtspCmd1());
  d.stream_mode = streamMode();
  latin1Field(node->extra.sub_rtsp_url, rtspCmd2());
  // The address follows a command typed with another host, in both records,
  // so that the camera's rows and its saved records keep one address.
  if (ip() != fieldText(d.ip)) {
    latin1Field(d.ip, ip());
    latin1Field(node->node.camera.ip, ip());
    latin1Field(d.camera.ip, ip());
  }
}

_SEL_EXTRA_NODE_ CameraEditorDialog::newCamera() const {
  _SEL_EXTRA_NODE_ node;
  std::memset(&node, 0, sizeof(node));
  CameraConnectDataST& d = node.node.connect;
  d.device_type = 0;
  d.camera_index = static_cast<uint32_t>(camIdx() - 1);
  latin1Field(d.name, cameraName());
  d.port = port().toUInt();
  d.protocol = protocolType();
  d.is_third_party = protocolType() != 0 ? 1 : 0;
  d.loop_time = playTime().toUInt();
  d.rtsp_transport = static_cast<uint32_t>(rtspMode());
  latin1Field(d.rtsp_url, rtspCmd1());
  latin1Field(d.user, userName());
  latin1Field(d.password, password());
  latin1Field(d.ip, ip());
  d.stream_mode = streamMode();
  latin1Field(node.extra.sub_rtsp_url, rtspCmd2());
  convertCameraDataStruct(&node);
  return node;
}
