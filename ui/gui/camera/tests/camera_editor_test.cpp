// The camera editor under Xvfb: remote keys and the on-screen keyboard on the
// real dialog; address and RTSP command checks, protocol switching, loading
// and saving nodes (records written by the web tool among them).

#include <gtest/gtest.h>

#include <QApplication>
#include <QSignalSpy>
#include <QTest>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "INIUtility.h"
#include "SModifyConfig.h"
#include "SystemConfig.h"
#include "camera/CameraEditorDialog.h"
#include "camera/CameraListFile.h"
#include "camera_editor_driver.h"
#include "camera_place.h"
#include "core/MachineProperties.h"
#include "core/gui_settings.h"
#include "gui_test_support.h"
#include "oxa/atomic_file.h"
#include "oxa/run_program.h"
#include "widgets/KeyboardDialog.h"

namespace {

using gui_test::RemoteKey;

template <size_t N>
void SetText(char (&field)[N], const char* text) {
  std::memset(field, 0, N);
  std::strncpy(field, text, N - 1);
}

template <size_t N>
QString Text(const char (&field)[N]) {
  return QString::fromLatin1(field, static_cast<int>(strnlen(field, N)));
}

// A listed camera as the camera setup dialog holds it.
_SEL_EXTRA_NODE_ Camera(const char* ip, uint32_t protocol, uint32_t transport, const char* url,
                        uint32_t streamMode = 0) {
  _SEL_EXTRA_NODE_ n;
  std::memset(&n, 0, sizeof(n));
  CameraConnectDataST& d = n.node.connect;
  SetText(d.ip, ip);
  SetText(d.name, "Gate");
  SetText(d.user, "camuser");
  SetText(d.password, "campass");
  SetText(d.rtsp_url, url);
  d.protocol = protocol;
  d.rtsp_transport = transport;
  d.port = 554;
  d.loop_time = 45;
  d.camera_index = 2;
  d.stream_mode = streamMode;
  d.is_third_party = protocol != 0;
  convertCameraDataStruct(&n);
  const uint8_t mac[6] = {0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E};
  std::memcpy(n.node.camera.mac, mac, 6);
  return n;
}

class CameraEditor : public ::testing::Test {
 protected:
  void SetUp() override {
    Machine = MachineProperties();
    restore_device_info_default(&Machine);
    gui_test::UseTheme(QStringLiteral("gray_blue"), QStringLiteral("HD 1080P"));
    Machine.screen_width = 1920;
    Machine.screen_height = 1080;
    Machine.loop_time = 30;
    Machine.stream_mode = 0;
    Machine.camera_username = QStringLiteral("machineuser");
    Machine.camera_password = QStringLiteral("machinepass");
    dialog = std::make_unique<CameraEditorDialog>(nullptr);
    dialog->setAttribute(Qt::WA_DeleteOnClose, false);
    dialog->updateGeometry((1920 - 980) / 2, (1080 - 950) / 2, 980, 950);
    dialog->setLanguage(&language);
    dialog->changeThemeType();
    closings = std::make_unique<QSignalSpy>(dialog.get(), SIGNAL(onDialogClosing(eDialogResultDefine)));
    QObject::connect(dialog.get(), &CameraEditorDialog::onErrorOccur, [this](eErrorEvent e) {
      errors.push_back(e);
      // What the row being typed holds when the error is reported.
      rowAtError.push_back(typedRow ? typedRow->item() : QString());
    });
  }

  void Open(eUserAction action) {
    dialog->setActionType(action);
    dialog->initial();
    dialog->show();
  }

  void Edit(const _SEL_EXTRA_NODE_& n, const QString& rtspCmd2 = QString()) {
    dialog->setActionType(USER_ACTION_EDIT);
    dialog->sourceTable = TABLE_SELECT;
    dialog->initial();
    dialog->setCameraInfo(n.node, cameraMacText(n.node.camera.mac),
                          QStringLiteral("Camera %1").arg(n.node.connect.camera_index + 1),
                          static_cast<int>(n.node.connect.camera_index), rtspCmd2);
    dialog->show();
  }

  void Key(eKeyIdentity k) { gui_test::EditorKey(dialog.get(), k); }

  void Type(LineEditCollection* row, const QString& text) {
    typedRow = row;
    gui_test::EditorType(dialog.get(), row, text);
  }

  void FocusRow(BaseFrame* row) { gui_test::EditorFocusRow(dialog.get(), row); }
  void Choose(ComboBoxCollection* row, const char* item) { gui_test::EditorChoose(dialog.get(), row, item); }
  void Pick(ComboBoxCollection* row, const char* item) { gui_test::EditorPick(dialog.get(), row, item); }

  void Save() {
    Machine.click_guard = false;
    dialog->onDialogCloseEvent(DIALOG_RESULT_ACCEPT);
  }

  // Saves the node loaded unchanged: the dialog closes and the node it
  // stores is the node loaded, byte for byte.
  void SaveUnchanged(const _SEL_EXTRA_NODE_& node) {
    Save();
    ASSERT_EQ(closings->size(), 1);
    closings->clear();
    _SEL_EXTRA_NODE_ saved = node;
    ASSERT_TRUE(dialog->isEditedCamera(saved));
    dialog->storeEdit(&saved, true);
    EXPECT_EQ(std::memcmp(&saved, &node, sizeof(node)), 0);
  }

  Ui_CameraEditorContent* ui() const { return dialog->page->ui; }

  INIUtility language{QStringLiteral("/opt/box/translator/english.ini")};
  std::unique_ptr<CameraEditorDialog> dialog;
  std::unique_ptr<QSignalSpy> closings;
  std::vector<eErrorEvent> errors;
  std::vector<QString> rowAtError;
  LineEditCollection* typedRow = nullptr;
};

TEST_F(CameraEditor, TypedRtspCommandChecks) {
  const struct {
    const char* typed;
    const char* ip;
    const char* port;
    const char* command;
    int error;               // -1 none
    const char* rowAtError;  // what the row shows when the error is reported
  } cases[] = {
      {"192.168.1.20/live", "192.168.1.20", "554", "rtsp://192.168.1.20:554/live/", -1, ""},
      {"rtsp://10.0.0.7:8554/stream1", "10.0.0.7", "8554", "rtsp://10.0.0.7:8554/stream1", -1, ""},
      {"RTSP://10.0.0.8/a", "10.0.0.8", "554", "rtsp://10.0.0.8:554/a/", -1, ""},
      {"10.0.0.9", "10.0.0.9", "554", "rtsp://10.0.0.9:554/", -1, ""},
      // A typed closing '/' gives no second one.
      {"10.0.0.9/live/", "10.0.0.9", "554", "rtsp://10.0.0.9:554/live/", -1, ""},
      // Any five digits pass as a port.
      {"rtsp://10.0.0.7:99999/s", "10.0.0.7", "99999", "rtsp://10.0.0.7:99999/s", -1, ""},
      {"rtsp://10.0.0.255/live", "192.168.0.100", "554", "rtsp://192.168.0.100:554/", 7,
       "rtsp://192.168.0.100:554/"},
      {"rtsp://256.1.1.1/x", "192.168.0.100", "554", "rtsp://192.168.0.100:554/", 7,
       "rtsp://192.168.0.100:554/"},
      {"rtsp://cam.example/x", "192.168.0.100", "554", "rtsp://192.168.0.100:554/", 7,
       "rtsp://192.168.0.100:554/"},
      {"rtsp://10.0.0.7:123456/s", "192.168.0.100", "554", "rtsp://192.168.0.100:554/", 6,
       "rtsp://10.0.0.7:123456/s"},
      {"rtsp://10.0.0.7:/s", "192.168.0.100", "554", "rtsp://192.168.0.100:554/", 6,
       "rtsp://10.0.0.7:/s"},
      {"abc", "192.168.0.100", "554", "rtsp://192.168.0.100:554/", 3, "abc"},
      {"1.2.3.", "192.168.0.100", "554", "rtsp://192.168.0.100:554/", 3, "1.2.3."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    for (LineEditCollection* row : {ui()->mEditCommand_1, ui()->mEditCommand_2}) {
      SCOPED_TRACE(row->objectName().toStdString());
      errors.clear();
      rowAtError.clear();
      Open(USER_ACTION_ADD);
      // Picked as the remote or the menu picks them (walked in other tests).
      ui()->mCBoxStreamMode->setCurrentIndex(2);
      ui()->mCBoxProtocol->setCurrentIndex(3);
      ASSERT_EQ(ui()->mCBoxProtocol->item(), QLatin1String(CameraEditorContent::kRtspTcp));
      EXPECT_EQ(ui()->mEditPort->item(), QStringLiteral("554"));
      EXPECT_EQ(ui()->mEditCommand_1->item(), QStringLiteral("rtsp://192.168.0.100:554/"));
      Type(row, QLatin1String(c.typed));
      EXPECT_EQ(ui()->mEditIpAddress->item(), QLatin1String(c.ip));
      EXPECT_EQ(ui()->mEditPort->item(), QLatin1String(c.port));
      EXPECT_EQ(row->item(), QLatin1String(c.command));
      if (c.error < 0) {
        EXPECT_TRUE(errors.empty());
        // The other command takes the new address and port, path kept.
        LineEditCollection* other = row == ui()->mEditCommand_1 ? ui()->mEditCommand_2 : ui()->mEditCommand_1;
        EXPECT_EQ(other->item(), QStringLiteral("rtsp://%1:%2/").arg(QLatin1String(c.ip), QLatin1String(c.port)));
      } else {
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_EQ(errors[0], static_cast<eErrorEvent>(c.error));
        EXPECT_EQ(rowAtError[0], QLatin1String(c.rowAtError));
      }
      // A typing error does not hold back the save.
      typedRow = nullptr;
      errors.clear();
      closings->clear();
      Save();
      EXPECT_TRUE(errors.empty());
      ASSERT_EQ(closings->size(), 1);
      EXPECT_EQ(dialog->ip(), QLatin1String(c.ip));
      EXPECT_EQ(dialog->rtspMode(), 2);
      EXPECT_EQ(dialog->protocolType(), 1u);
    }
  }
}

TEST_F(CameraEditor, ProtocolSwitching) {
  Open(USER_ACTION_ADD);
  // Adding starts with the maker's protocol: no commands, port 10000.
  EXPECT_EQ(ui()->mCBoxProtocol->item(), QLatin1String(CameraEditorContent::kKorvane));
  EXPECT_EQ(ui()->mCBoxProtocol->comboBox->items.size(), 5);
  EXPECT_EQ(ui()->mEditPort->item(), QStringLiteral("10000"));
  EXPECT_FALSE(ui()->mEditCommand_1->selectable);
  EXPECT_FALSE(ui()->mEditCommand_1->allowInput);
  Type(ui()->mEditCameraName, QStringLiteral("Lobby"));

  Choose(ui()->mCBoxProtocol, CameraEditorContent::kRtspTcp);
  EXPECT_EQ(ui()->mEditPort->item(), QStringLiteral("554"));
  EXPECT_EQ(ui()->mEditCommand_1->item(), QStringLiteral("rtsp://192.168.0.100:554/"));
  EXPECT_TRUE(ui()->mEditCommand_1->selectable);
  EXPECT_TRUE(ui()->mEditCommand_1->allowInput);
  EXPECT_EQ(ui()->mEditCommand_2->item(), QString());
  EXPECT_FALSE(ui()->mEditCommand_2->selectable);

  // Address and port edits replace the host part only.
  Type(ui()->mEditCommand_1, QStringLiteral("rtsp://10.1.1.5:554/live/main"));
  Type(ui()->mEditIpAddress, QStringLiteral("10.1.1.6"));
  EXPECT_EQ(ui()->mEditCommand_1->item(), QStringLiteral("rtsp://10.1.1.6:554/live/main"));
  Type(ui()->mEditPort, QStringLiteral("8554"));
  EXPECT_EQ(ui()->mEditCommand_1->item(), QStringLiteral("rtsp://10.1.1.6:8554/live/main"));

  // Dual stream opens the second command; single closes it again.
  Choose(ui()->mCBoxStreamMode, "Dual Stream");
  EXPECT_EQ(ui()->mEditCommand_2->item(), QStringLiteral("rtsp://10.1.1.6:8554/"));
  EXPECT_TRUE(ui()->mEditCommand_2->selectable);
  Type(ui()->mEditCommand_2, QStringLiteral("rtsp://10.1.1.6:8554/live/sub"));
  Type(ui()->mEditIpAddress, QStringLiteral("10.1.1.7"));
  EXPECT_EQ(ui()->mEditCommand_1->item(), QStringLiteral("rtsp://10.1.1.7:8554/live/main"));
  EXPECT_EQ(ui()->mEditCommand_2->item(), QStringLiteral("rtsp://10.1.1.7:8554/live/sub"));
  Choose(ui()->mCBoxStreamMode, "Single Stream");
  EXPECT_EQ(ui()->mEditCommand_2->item(), QString());
  EXPECT_FALSE(ui()->mEditCommand_2->selectable);
  Type(ui()->mEditIpAddress, QStringLiteral("10.1.1.8"));
  EXPECT_EQ(ui()->mEditCommand_1->item(), QStringLiteral("rtsp://10.1.1.8:8554/live/main"));

  // The transport follows the item.
  const struct {
    const char* item;
    int transport;
  } transports[] = {{CameraEditorContent::kRtspHttp, 3},
                    {CameraEditorContent::kRtspUdp, 1},
                    {CameraEditorContent::kRtspTcp, 2}};
  for (const auto& t : transports) {
    Pick(ui()->mCBoxProtocol, t.item);
    Save();
    EXPECT_EQ(dialog->protocolType(), 1u) << t.item;
    EXPECT_EQ(dialog->rtspMode(), t.transport) << t.item;
    EXPECT_EQ(dialog->rtspCmd1(), QStringLiteral("rtsp://10.1.1.8:8554/live/main"));
  }

  // ONVIF: no commands, port 80, the name stays.
  Pick(ui()->mCBoxProtocol, CameraEditorContent::kOnvif);
  EXPECT_EQ(ui()->mEditCommand_1->item(), QString());
  EXPECT_EQ(ui()->mEditCommand_2->item(), QString());
  EXPECT_FALSE(ui()->mEditCommand_1->selectable);
  EXPECT_EQ(ui()->mEditPort->item(), QStringLiteral("80"));
  EXPECT_EQ(ui()->mEditCameraName->item(), QStringLiteral("Lobby"));
  // Back to RTSP from ONVIF: the command is built from address and port.
  Pick(ui()->mCBoxProtocol, CameraEditorContent::kRtspUdp);
  EXPECT_EQ(ui()->mEditCommand_1->item(), QStringLiteral("rtsp://10.1.1.8:554/"));
  // The maker's protocol resets the typed name.
  Choose(ui()->mCBoxProtocol, CameraEditorContent::kKorvane);
  EXPECT_EQ(ui()->mEditCameraName->item(), QStringLiteral("Unknown"));
  EXPECT_EQ(ui()->mEditPort->item(), QStringLiteral("10000"));
  Save();
  EXPECT_EQ(dialog->protocolType(), 0u);
}

TEST_F(CameraEditor, ProtocolMenuPickEqualsClick) {
  for (bool byClick : {false, true}) {
    SCOPED_TRACE(byClick ? "click" : "remote");
    Open(USER_ACTION_ADD);
    FocusRow(ui()->mCBoxProtocol);
    if (byClick) {
      QTest::mouseClick(ui()->mCBoxProtocol->comboBox->textLabel, Qt::LeftButton);
    } else {
      Key(KEY_OK);
    }
    ASSERT_TRUE(dialog->contextMenu->isVisible());
    EXPECT_TRUE(dialog->cover->isVisible());
    EXPECT_EQ(dialog->contextMenu->menu->buttons.size(), 5);
    Key(KEY_DOWN);
    Key(KEY_DOWN);
    Key(KEY_DOWN);
    Key(KEY_OK);
    EXPECT_FALSE(dialog->contextMenu->isVisible());
    EXPECT_FALSE(dialog->cover->isVisible());
    EXPECT_EQ(ui()->mCBoxProtocol->item(), QLatin1String(CameraEditorContent::kRtspTcp));
    EXPECT_EQ(ui()->mEditCommand_1->item(), QStringLiteral("rtsp://192.168.0.100:554/"));
    // Back closes the menu and changes nothing.
    Key(KEY_OK);
    ASSERT_TRUE(dialog->contextMenu->isVisible());
    Key(KEY_DOWN);
    Key(KEY_BACK);
    EXPECT_FALSE(dialog->contextMenu->isVisible());
    EXPECT_EQ(ui()->mCBoxProtocol->item(), QLatin1String(CameraEditorContent::kRtspTcp));
  }
}

TEST_F(CameraEditor, SaveChecksAndGuard) {
  // An RTSP camera stored without a command: error 3, the editor stays open.
  Edit(Camera("10.3.3.3", 1, 2, ""));
  EXPECT_EQ(ui()->mEditCommand_1->item(), QString());
  Save();
  EXPECT_EQ(errors, std::vector<eErrorEvent>{ERROR_RTSP_COMMAND_LENGTH});
  EXPECT_EQ(closings->size(), 0);
  Type(ui()->mEditCommand_1, QStringLiteral("10.3.3.3/ch1"));
  Save();
  ASSERT_EQ(closings->size(), 1);
  EXPECT_EQ(closings->at(0).at(0).value<eDialogResultDefine>(), DIALOG_RESULT_ACCEPT);
  EXPECT_EQ(dialog->rtspCmd1(), QStringLiteral("rtsp://10.3.3.3:554/ch1/"));
  // Dual stream checks the second command too: a bare prefix is no command.
  errors.clear();
  Edit(Camera("10.3.3.3", 1, 2, "rtsp://10.3.3.3:554/ch1", 2), QStringLiteral("rtsp://"));
  EXPECT_EQ(ui()->mEditCommand_2->item(), QStringLiteral("rtsp://"));
  Save();
  EXPECT_EQ(errors, std::vector<eErrorEvent>{ERROR_RTSP_COMMAND_LENGTH});
  EXPECT_EQ(closings->size(), 1);

  // The maker's protocol with an empty address: error 1.
  errors.clear();
  Edit(Camera("", 0, 0, ""));
  Save();
  EXPECT_EQ(errors, std::vector<eErrorEvent>{ERROR_IP_ADDRESS_INVALID});
  EXPECT_EQ(closings->size(), 1);

  // A second press within the guard does nothing, a cancel included.
  Open(USER_ACTION_ADD);
  Save();
  ASSERT_EQ(closings->size(), 2);
  dialog->onDialogCloseEvent(DIALOG_RESULT_ACCEPT);
  dialog->onDialogCloseEvent(DIALOG_RESULT_REJECT);
  EXPECT_EQ(closings->size(), 2);
  Machine.click_guard = false;
  dialog->onDialogCloseEvent(DIALOG_RESULT_REJECT);
  ASSERT_EQ(closings->size(), 3);
  EXPECT_EQ(closings->at(2).at(0).value<eDialogResultDefine>(), DIALOG_RESULT_REJECT);
}

TEST_F(CameraEditor, LoadingARecord) {
  const struct {
    int nameLength;
    int shown;
  } names[] = {{70, 63}, {64, 63}, {63, 63}, {5, 5}};
  for (const auto& c : names) {
    _SEL_EXTRA_NODE_ n = Camera("10.0.0.5", 0, 0, "");
    std::memset(n.node.connect.name, 0, sizeof(n.node.connect.name));
    std::memset(n.node.connect.name, 'n', static_cast<size_t>(std::min(c.nameLength, 64)));
    Edit(n);
    EXPECT_EQ(ui()->mEditCameraName->item().size(), c.shown) << c.nameLength;
  }
  // Rows by use when editing; an empty account shows the configured one.
  _SEL_EXTRA_NODE_ n = Camera("10.0.0.5", 3, 0, "");
  SetText(n.node.connect.user, "");
  SetText(n.node.connect.password, "");
  Edit(n);
  EXPECT_EQ(ui()->mEditUserName->item(), QStringLiteral("machineuser"));
  EXPECT_EQ(ui()->mEditPassword->item(), QStringLiteral("machinepass"));
  EXPECT_EQ(ui()->mEditIpAddress->item(), QStringLiteral("10.0.0.5"));
  EXPECT_FALSE(ui()->mEditIpAddress->selectable);
  EXPECT_FALSE(ui()->mEditIpAddress->allowInput);
  EXPECT_EQ(ui()->mEditCameraIdx->item(), QStringLiteral("3"));
  EXPECT_FALSE(ui()->mEditCameraIdx->selectable);
  EXPECT_EQ(ui()->mEditMac->item(), QStringLiteral("001A2B3C4D5E"));
  EXPECT_EQ(ui()->mCBoxProtocol->comboBox->items, QStringList{QStringLiteral("ONVIF")});
  EXPECT_FALSE(ui()->mCBoxProtocol->selectable);
  EXPECT_EQ(ui()->mEditPort->item(), QStringLiteral("554"));
  EXPECT_EQ(ui()->mEditLoopTime->item(), QStringLiteral("45"));
  EXPECT_EQ(dialog->page->findFirstObject(), 0);
  Save();
  ASSERT_EQ(closings->size(), 1);
  EXPECT_EQ(dialog->camIdx(), 3);
  EXPECT_EQ(dialog->cameraIdx(), QStringLiteral("Camera 3"));
  EXPECT_EQ(dialog->protocolType(), 3u);
}

// Records whose transport no item stands for: shown as TCP, never a crash,
// and the stored codes kept until the user picks an item.
TEST_F(CameraEditor, TransportWithoutAnItem) {
  const struct {
    uint32_t protocol;   // viewer coding
    uint32_t transport;
    const char* pick;    // item the user picks, or null
    uint32_t saved;
  } cases[] = {
      {1, 0, nullptr, 0},
      {2, 0, nullptr, 0},
      {4, 0, nullptr, 0},
      {1, 5, nullptr, 5},
      {1, 0xFFFFFFFFu, nullptr, 0xFFFFFFFFu},
      {1, 0, CameraEditorContent::kRtspUdp, 1},
      {1, 0, CameraEditorContent::kRtspHttp, 3},
      {2, 0, CameraEditorContent::kRtspUdp, 1},
      {1, 2, nullptr, 2},
      {1, 3, nullptr, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.protocol << "/" << c.transport << "/"
                                    << (c.pick ? c.pick : "-"));
    const _SEL_EXTRA_NODE_ stored = Camera("10.0.0.6", c.protocol, c.transport, "rtsp://10.0.0.6/ch1");
    Edit(stored);
    EXPECT_TRUE(CameraEditorContent::isRtspCmd(ui()->mCBoxProtocol->item()));
    if (c.transport < 1 || c.transport > 3) {
      EXPECT_EQ(ui()->mCBoxProtocol->item(), QLatin1String(CameraEditorContent::kRtspTcp));
    }
    EXPECT_EQ(ui()->mEditCommand_1->item(), QStringLiteral("rtsp://10.0.0.6/ch1"));
    if (c.pick) {
      // The row is not focusable when editing: the user clicks it.
      ui()->mCBoxProtocol->onMouseClickEvent();
      ASSERT_TRUE(dialog->contextMenu->isVisible());
      const int index = ui()->mCBoxProtocol->comboBox->findItem(QLatin1String(c.pick));
      dialog->onContextMenuPageChangeEvent(index);
      EXPECT_EQ(ui()->mCBoxProtocol->item(), QLatin1String(c.pick));
    }
    Save();
    ASSERT_TRUE(errors.empty());
    ASSERT_EQ(closings->size(), 1);
    closings->clear();
    EXPECT_EQ(static_cast<uint32_t>(dialog->rtspMode()), c.saved);
    _SEL_EXTRA_NODE_ node = stored;
    ASSERT_TRUE(dialog->isEditedCamera(node));
    dialog->storeEdit(&node, true);
    EXPECT_EQ(node.node.connect.rtsp_transport, c.saved);
    // A protocol the row cannot show is kept too, unless an item was picked.
    EXPECT_EQ(node.node.connect.protocol, c.pick ? 1u : c.protocol);
    EXPECT_EQ(Text(node.node.connect.rtsp_url), QStringLiteral("rtsp://10.0.0.6/ch1"));
    EXPECT_EQ(std::memcmp(&node.node.camera, &stored.node.camera, sizeof(VANTREL_CONNECT_STRU)), 0);
  }
}

#ifdef WEBCTL_BIN
// Records as the web tool writes them, edited and saved unchanged.
TEST_F(CameraEditor, RecordsOfTheWebTool) {
  const struct {
    std::vector<std::string> args;
    const char* item;
    uint32_t protocol;
    uint32_t transport;
  } cases[] = {
      {{"-protocol", "3", "-rtsp", "0"}, CameraEditorContent::kRtspTcp, 2, 0},
      {{"-protocol", "1", "-rtsp", "1"}, CameraEditorContent::kRtspTcp, 1, 2},
      {{"-protocol", "1", "-rtsp", "0"}, CameraEditorContent::kRtspUdp, 1, 1},
      {{"-protocol", "2"}, CameraEditorContent::kOnvif, 3, 0},
      {{"-protocol", "0"}, CameraEditorContent::kKorvane, 0, 0},
  };
  const std::string file = "/tmp/webtool.list";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[1] + (c.args.size() > 2 ? "/" + c.args[3] : ""));
    ::unlink(file.c_str());
    std::vector<std::string> argv = {WEBCTL_BIN, "-save_cam", "-ip", "10.0.0.44", "-name", "Yard",
                                     "-port", "8554", "-login", "web", "webpw", "-cam", "1",
                                     "-url", "rtsp://web:pw@10.0.0.44/ch1", "-file", file};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    const oxa::RunResult run = oxa::RunProgram(argv, true);
    std::string bytes;
    ASSERT_TRUE(oxa::ReadFile(file, &bytes)) << run.output;
    ASSERT_EQ(bytes.size(), sizeof(VANTREL_CONNECT_STRU));
    _SEL_EXTRA_NODE_ node;
    std::memset(&node, 0, sizeof(node));
    std::memcpy(&node.node.camera, bytes.data(), bytes.size());
    get_camera_connect_data_by_kor(&node.node.connect, node.node.camera);
    ASSERT_EQ(node.node.connect.protocol, c.protocol);
    ASSERT_EQ(node.node.connect.rtsp_transport, c.transport);

    Edit(node);
    EXPECT_EQ(ui()->mCBoxProtocol->item(), QLatin1String(c.item));
    EXPECT_EQ(ui()->mEditUserName->item(), QStringLiteral("web"));
    EXPECT_EQ(ui()->mEditPassword->item(), QStringLiteral("webpw"));
    EXPECT_EQ(ui()->mEditPort->item(), QStringLiteral("8554"));
    EXPECT_EQ(ui()->mEditCameraIdx->item(), QStringLiteral("2"));
    EXPECT_TRUE(errors.empty());
    // Saved unchanged: the connect record is the same, the URL with its
    // account included.
    SaveUnchanged(node);
  }
}
#endif

// RTSP cameras as the local run's camera saver places them (an account in
// the credential fields, the address without it): the editor shows each as
// it is, its port and its account or none, and saves it unchanged.
TEST_F(CameraEditor, RtspCamerasOfTheRunShowAsTheyAre) {
  std::vector<VANTREL_CONNECT_STRU> records;
  std::vector<CameraExtraConnectDataST> extras;
  runcam::PlaceCameras(&records, &extras, {},
                       {{"/root/cameras.txt", 1, "rtsp://viewer:s3cret@10.77.0.1:8600/main"},
                        {"/root/cameras.txt", 2, "rtsp://10.77.0.1:8554/open"},
                        {"/root/cameras.txt", 3, "rtsp://10.77.0.1/default-port"}},
                       {});
  ASSERT_EQ(records.size(), 3u);
  const struct {
    const char* port;
    const char* user;
    const char* password;
    const char* command;
  } shown[] = {
      {"8600", "viewer", "s3cret", "rtsp://10.77.0.1:8600/main"},
      {"8554", "", "", "rtsp://10.77.0.1:8554/open"},
      {"554", "", "", "rtsp://10.77.0.1/default-port"},
  };
  for (size_t i = 0; i < records.size(); ++i) {
    SCOPED_TRACE(shown[i].command);
    _SEL_EXTRA_NODE_ node;
    std::memset(&node, 0, sizeof(node));
    node.node.camera = records[i];
    get_camera_connect_data_by_kor(&node.node.connect, node.node.camera);
    Edit(node);
    EXPECT_EQ(ui()->mEditPort->item(), QLatin1String(shown[i].port));
    EXPECT_EQ(ui()->mEditUserName->item(), QLatin1String(shown[i].user));
    EXPECT_EQ(ui()->mEditPassword->item(), QLatin1String(shown[i].password));
    EXPECT_EQ(ui()->mEditCommand_1->item(), QLatin1String(shown[i].command));
    EXPECT_EQ(ui()->mCBoxProtocol->item(), QLatin1String(CameraEditorContent::kRtspTcp));
    EXPECT_TRUE(errors.empty());
    SaveUnchanged(node);
  }
}

// An RTSP command typed with another host while editing: the camera is still
// found by the keys it was loaded with, and the edit lands in it.
TEST_F(CameraEditor, EditWithAnotherHostKeepsTheCamera) {
  QList<_SEL_EXTRA_NODE_> list;
  list << Camera("10.0.0.5", 1, 2, "rtsp://10.0.0.5:554/a") << Camera("10.0.0.6", 1, 2, "rtsp://10.0.0.6:554/b");
  Edit(list[1]);
  Type(ui()->mEditUserName, QStringLiteral("newuser"));
  Type(ui()->mEditPassword, QStringLiteral("newpass"));
  Type(ui()->mEditCommand_1, QStringLiteral("rtsp://10.0.0.99:8554/b2"));
  EXPECT_EQ(ui()->mEditIpAddress->item(), QStringLiteral("10.0.0.99"));
  Save();
  ASSERT_EQ(closings->size(), 1);
  EXPECT_EQ(dialog->ip(), QStringLiteral("10.0.0.99"));
  // By the address handed back, no camera matches.
  int byNewAddress = 0, byKeys = 0;
  for (const _SEL_EXTRA_NODE_& n : list) {
    if (Text(n.node.connect.ip) == dialog->ip()) ++byNewAddress;
  }
  EXPECT_EQ(byNewAddress, 0);
  for (_SEL_EXTRA_NODE_& n : list) {
    if (dialog->isEditedCamera(n)) {
      ++byKeys;
      dialog->storeEdit(&n, true);
    }
  }
  ASSERT_EQ(byKeys, 1);
  const _SEL_EXTRA_NODE_& edited = list[1];
  EXPECT_EQ(Text(edited.node.connect.user), QStringLiteral("newuser"));
  EXPECT_EQ(Text(edited.node.connect.password), QStringLiteral("newpass"));
  EXPECT_EQ(Text(edited.node.connect.rtsp_url), QStringLiteral("rtsp://10.0.0.99:8554/b2"));
  EXPECT_EQ(edited.node.connect.port, 8554u);
  // One address in both records afterwards.
  EXPECT_EQ(Text(edited.node.connect.ip), QStringLiteral("10.0.0.99"));
  EXPECT_EQ(Text(edited.node.camera.ip), QStringLiteral("10.0.0.99"));
  EXPECT_EQ(Text(list[0].node.connect.ip), QStringLiteral("10.0.0.5"));
  EXPECT_EQ(Text(list[0].node.connect.user), QStringLiteral("camuser"));
}

// A camera added after an edited one starts from nothing of it.
TEST_F(CameraEditor, NewCameraAfterAnEditCarriesNothingOver) {
  const _SEL_EXTRA_NODE_ old =
      Camera("10.0.0.5", 1, 0, "rtsp://admin:secret@10.0.0.5/main", 2);
  Edit(old, QStringLiteral("rtsp://admin:secret@10.0.0.5/sub"));
  EXPECT_EQ(ui()->mEditCommand_2->item(), QStringLiteral("rtsp://admin:secret@10.0.0.5/sub"));
  Save();
  ASSERT_EQ(closings->size(), 1);
  ASSERT_EQ(dialog->rtspCmd1(), QStringLiteral("rtsp://admin:secret@10.0.0.5/main"));

  for (const char* protocol : {CameraEditorContent::kKorvane, CameraEditorContent::kOnvif}) {
    SCOPED_TRACE(protocol);
    Open(USER_ACTION_ADD);
    Choose(ui()->mCBoxProtocol, protocol);
    Save();
    ASSERT_TRUE(errors.empty());
    EXPECT_EQ(dialog->rtspCmd1(), QString());
    EXPECT_EQ(dialog->rtspCmd2(), QString());
    EXPECT_EQ(dialog->rtspMode(), 0);
    EXPECT_EQ(dialog->userName(), QStringLiteral("machineuser"));
    EXPECT_EQ(dialog->password(), QStringLiteral("machinepass"));
    EXPECT_EQ(dialog->mac(), QStringLiteral("000000000000"));
    EXPECT_EQ(dialog->camIdx(), 1);
    EXPECT_EQ(dialog->originalCamIdx(), -1);
    const _SEL_EXTRA_NODE_ added = dialog->newCamera();
    EXPECT_EQ(Text(added.node.connect.rtsp_url), QString());
    EXPECT_EQ(Text(added.extra.sub_rtsp_url), QString());
    EXPECT_EQ(Text(added.node.camera.rtsp_url), QString());
    EXPECT_EQ(added.node.connect.camera_index, 0u);
    EXPECT_FALSE(dialog->isEditedCamera(old));
  }
}

TEST_F(CameraEditor, AddedCameraNode) {
  Open(USER_ACTION_ADD);
  Type(ui()->mEditCameraName, QStringLiteral("Dock"));
  Choose(ui()->mCBoxProtocol, CameraEditorContent::kRtspHttp);
  Type(ui()->mEditCommand_1, QStringLiteral("10.2.2.2/h264"));
  Type(ui()->mEditCameraIdx, QStringLiteral("4"));
  Save();
  ASSERT_EQ(closings->size(), 1);
  EXPECT_EQ(dialog->cameraIdx(), QStringLiteral("Camera 4"));
  const _SEL_EXTRA_NODE_ n = dialog->newCamera();
  const CameraConnectDataST& d = n.node.connect;
  EXPECT_EQ(Text(d.name), QStringLiteral("Dock"));
  EXPECT_EQ(Text(d.ip), QStringLiteral("10.2.2.2"));
  EXPECT_EQ(d.port, 554u);
  EXPECT_EQ(d.camera_index, 3u);
  EXPECT_EQ(d.protocol, 1u);
  EXPECT_EQ(d.rtsp_transport, 3u);
  EXPECT_EQ(d.is_third_party, 1u);
  EXPECT_EQ(d.loop_time, 30u);
  EXPECT_EQ(Text(d.rtsp_url), QStringLiteral("rtsp://10.2.2.2:554/h264/"));
  // The list record in its own coding.
  EXPECT_EQ(n.node.camera.protocol, 1);
  EXPECT_EQ(n.node.camera.rtsp_mode, 3);
  EXPECT_EQ(n.node.camera.camera_type, 188);
  EXPECT_EQ(n.node.camera.in_use, 1);
}

TEST_F(CameraEditor, RemoteFocusWalk) {
  Open(USER_ACTION_ADD);
  EXPECT_EQ(dialog->page->currentRow, 0);
  // Cancel: the Cancel button; OK there cancels.
  Key(KEY_CANCEL);
  EXPECT_EQ(dialog->focusArea, int(DIALOG_LAYOUT_BUTTONS));
  EXPECT_EQ(dialog->buttonBar->status, DIALOG_STATUS_SECOND_BUTTON);
  // Up returns to the page's last focusable row (the protocol row: the
  // commands are closed with the maker's protocol).
  Key(KEY_UP);
  EXPECT_EQ(dialog->focusArea, int(DIALOG_LAYOUT_CONTENT));
  EXPECT_EQ(dialog->page->currentRow, ui()->mCBoxProtocol->orderIndex);
  // Down from the last row: the Save button; OK saves.
  Key(KEY_DOWN);
  EXPECT_EQ(dialog->focusArea, int(DIALOG_LAYOUT_BUTTONS));
  EXPECT_EQ(dialog->buttonBar->status, DIALOG_STATUS_FIRST_BUTTON);
  Machine.click_guard = false;
  Key(KEY_OK);
  ASSERT_EQ(closings->size(), 1);
  EXPECT_EQ(closings->at(0).at(0).value<eDialogResultDefine>(), DIALOG_RESULT_ACCEPT);
  // The MAC row is never reached.
  Open(USER_ACTION_ADD);
  std::vector<int> seen;
  for (int i = 0; i < 12 && dialog->focusArea == DIALOG_LAYOUT_CONTENT; ++i) {
    seen.push_back(dialog->page->currentRow);
    Key(KEY_DOWN);
  }
  EXPECT_EQ(seen, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 9}));
}

// The form's account: the factory file's keys when it has them, else the
// build settings.
TEST_F(CameraEditor, FormAccountFromTheFactoryFile) {
  const std::string file = "/tmp/factory-System.ini";
  ASSERT_TRUE(oxa::WriteFileAtomic(file, "Camera.LoopTime = 30\n"));
  EXPECT_EQ(cameraFormCredential(file, "Camera.Username", GuiDefaultCameraUser()),
            QString::fromUtf8(GuiDefaultCameraUser()));
  SetConfigValue(file, "Camera.Username", EncryptedField("factoryuser"));
  SetConfigValue(file, "Camera.Password", EncryptedField("factorypass"));
  EXPECT_EQ(cameraFormCredential(file, "Camera.Username", GuiDefaultCameraUser()),
            QStringLiteral("factoryuser"));
  EXPECT_EQ(cameraFormCredential(file, "Camera.Password", GuiDefaultCameraPassword()),
            QStringLiteral("factorypass"));
  // The box's own factory file; the rows start from it.
  EXPECT_EQ(ui()->mEditUserName->defaultText, cameraFormUser());
  EXPECT_EQ(ui()->mEditPassword->defaultText, cameraFormPassword());
  EXPECT_FALSE(cameraFormUser().isEmpty());
}

}  // namespace
