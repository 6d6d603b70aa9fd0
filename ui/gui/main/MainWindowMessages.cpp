// The main window's dispatchers of records from other processes (server_ui,
// plus_web, the hotplug daemon), its answers to the PC utility, and the
// reboot and factory-reset procedures.

#include <QDebug>
#include <QFile>
#include <QLocalSocket>
#include <QProgressBar>
#include <cstdio>
#include <cstring>

#include "INIUtility.h"
#include "SystemConfig.h"
#include "camera/CameraListFile.h"
#include "camera/CameraSearchDialog.h"
#include "core/CameraListSender.h"
#include "core/HotplugReceiver.h"
#include "core/MachineProperties.h"
#include "core/UtilityInfoSender.h"
#include "core/VideoCommandSender.h"
#include "core/gui_settings.h"
#include "dialogs/FwUpdateDialog.h"
#include "dialogs/LoginDialogs.h"
#include "dialogs/SysSettingDialog.h"
#include "ipc_message/IPC_Header.h"
#include "live/ControlScreen.h"
#include "main/MainWindow.h"
#include "oxa/records/utility_records.h"
#include "widgets/CursorState.h"
#include "widgets/MessageBox.h"
#include "widgets/ToolBar.h"

namespace {

constexpr uint kDisplayStatus = 0xC0001;
// The sum of the fields read for 0xC0002: 64 bytes of address, then 32 each of mask, gateway and
// DNS.
constexpr int kNetworkRecordSize = 160;
const char kUtilityImage[] = "/tmp/tmpUpdateImg";

// A u32 little-endian at `at`.
void putWord(QByteArray* b, int at, uint32_t v) { std::memcpy(b->data() + at, &v, 4); }
// Does not check the length: the caller must know that four bytes exist at `at`. Copying avoids a
// read through a misaligned pointer.
uint32_t wordAt(const QByteArray& b, int at) {
  uint32_t v = 0;
  std::memcpy(&v, b.constData() + at, 4);
  return v;
}

// Text of a zero-padded field of `size` bytes, never read past it.
QByteArray fieldText(const QByteArray& payload, int at, int size) {
  const char* p = payload.constData() + at;
  return QByteArray(p, static_cast<int>(strnlen(p, static_cast<size_t>(size))));
}
// The bound comes from the array type, so a name that fills its field without a closing zero is
// still read correctly.
template <size_t N>
QString utf8Field(const char (&field)[N]) {
  return QString::fromUtf8(field, static_cast<int>(strnlen(field, N)));
}

QByteArray recordBytes(const UTILITY_DEVICE_INFO& info) {
  // QByteArray copies the bytes, so a temporary record may be passed in.
  return QByteArray(reinterpret_cast<const char*>(&info), static_cast<int>(sizeof info));
}

void logCyan(const QString& text) { qDebug().noquote() << QStringLiteral("\33[36m%1\33[0m").arg(text); }

// Goes together with recordSize. A code listed here with no size there, such as 0xC0001, is
// refused only when its payload is empty. A new record that is read with memcpy needs an entry in
// both.
bool needsPayload(uint code) {
  switch (code) {
    case 0xC0001:
    case 0xC0002:
    case 0xC0003:
    case UTILITY_UPDATE_LOGIN:
    case UTILITY_UPDATE_SET_CAM_INFO:
    case UTILITY_UPDATE_USER_ACCOUNT:
      return true;
    default:
      return false;
  }
}

// The least payload each record needs before any field of it is read.
int recordSize(uint code) {
  switch (code) {
    case 0xC0002:
      return kNetworkRecordSize;
    case 0xC0003:
      return 1;
    case UTILITY_UPDATE_LOGIN:
      return static_cast<int>(sizeof(_USERPASS_INFO_));
    case UTILITY_UPDATE_SET_CAM_INFO:
      return static_cast<int>(sizeof(UTILITY_DEVICE_INFO));
    case UTILITY_UPDATE_USER_ACCOUNT:
      return static_cast<int>(sizeof(_UPDATE_USERPASS_INFO_));
    default:
      return 0;
  }
}

}  // namespace

// ---- server_ui ----------------------------------------------------------------

void MainWindow::onCameraEvent(QByteArray message, uint code, QLocalSocket* socket) {
  const QByteArray payload = message.mid(static_cast<int>(IPC_HEADER_SIZE));
  // The only length check for the records copied below and in onUtilityRequest. For 0xC0002 a
  // payload of 159 bytes is refused and one of 160 or more is accepted.
  if (needsPayload(code) && (payload.isEmpty() || payload.size() < recordSize(code))) {
    std::printf("[MainWindow] server_ui code 0x%X: payload of %d bytes refused\n", code, payload.size());
    std::fflush(stdout);
    // A refused record is reported as handled too, just like one that was carried out.
    emit recordHandled(code);
    return;
  }
  // Some codes carry their number in the header itself, at byte 20. It is read only when the whole
  // header has arrived; otherwise it is 0.
  const uint32_t value = message.size() >= static_cast<int>(IPC_HEADER_SIZE) ? wordAt(message, 20) : 0;
  switch (code) {
    case kDisplayStatus:
      applyDisplayStatus(payload);
      break;
    case 0xC0002:
      // Cleared first: with DHCP on, onTimerCount would soon read the network information into
      // Machine again, over the fixed addresses set here.
      Machine.dhcp_enable = false;
      Machine.ip = QString::fromLatin1(fieldText(payload, 0, 64));
      Machine.mask = QString::fromLatin1(fieldText(payload, 64, 32));
      Machine.gateway = QString::fromLatin1(fieldText(payload, 96, 32));
      Machine.dns = QString::fromLatin1(fieldText(payload, 128, 32));
      setup_network_mode(false);
      write_network_to_ini(&Machine);
      break;
    case 0xC0003:
      // The name has no fixed length: it runs to the first zero or to the end of the payload.
      Machine.device_name = QString::fromLocal8Bit(fieldText(payload, 0, payload.size()));
      write_devicename_to_ini(Machine.device_name);
      break;
    case 0xC0004:
      onDeviceReboot();
      break;
    case 0xC0005:
      setupLoadDefault();
      break;
    case 0xC0006:
      send_play_command(0xF060B, IPC_ALL_WINDOWS);
      initialCameraList(false);
      break;
    case 0xF0013:
    case 0xF0014:
    case 0xF0015:
      // The comparison is unsigned, so a negative number sent as a word becomes very large and
      // fails it. Of the three codes, only 0xF0013 passes true.
      if (value < static_cast<uint32_t>(tiles.size())) tiles[static_cast<int>(value)]->setScreenSheetIcon(code == 0xF0013);
      break;
    case 0xF0206:
      Machine.live_view_ready = true;
      break;
    case 0xF0405:
      // Levels are 0 to 4: another would be stored and shown by the volume box.
      if (value > 4) {
        std::printf("[MainWindow] volume %u out of range 0-4: ignored\n", value);
        break;
      }
      // Set here and not through onVolumnChange, which would send the level out again as 0xF0405.
      Machine.volume = static_cast<int>(value);
      toolBar->updateVolumnIcon(Machine.volume);
      break;
    default:
      // Relies on the utility codes lying between these two values. One in that range without a
      // case of its own ends in the default branch of onUtilityRequest.
      if (code >= UTILITY_UPDATE_REBOOT && code <= UTILITY_UPDATE_USER_ACCOUNT)
        onUtilityRequest(message, code, socket);
      else
        std::printf("[MainWindow] server_ui code 0x%X ignored\n", code);
      break;
  }
  std::fflush(stdout);
  emit recordHandled(code);
}

void MainWindow::answerUtility(QLocalSocket* socket, const QByteArray& message, const QByteArray& payload) {
  // The PC may have gone away while its request was being worked on. The answer is then dropped,
  // but the work already done stays.
  if (!socket || socket->state() != QLocalSocket::ConnectedState) return;
  // The request's header is sent back with only two words changed: the total length at byte 4 and
  // the payload length at byte 8. A four-byte result gives header size + 4 and 4.
  QByteArray answer = message.left(static_cast<int>(IPC_HEADER_SIZE));
  putWord(&answer, 4, IPC_HEADER_SIZE + static_cast<uint32_t>(payload.size()));
  putWord(&answer, 8, static_cast<uint32_t>(payload.size()));
  answer += payload;
  socket->write(answer);
  socket->flush();
}

void MainWindow::onUtilityRequest(const QByteArray& message, uint code, QLocalSocket* socket) {
  const QByteArray payload = message.mid(static_cast<int>(IPC_HEADER_SIZE));
  // Answers with a single word, 1 for done or accepted and 0 for refused.
  auto result = [&](uint32_t r) {
    QByteArray b(4, '\0');
    putWord(&b, 0, r);
    answerUtility(socket, message, b);
  };
  switch (code) {
    case UTILITY_UPDATE_REBOOT:
      Machine.live_view_ready = false;
      onRebootEvent();
      break;
    case UTILITY_UPDATE_LOAD_DEFAULT:
      // The PC hears that the defaults are taken before the box reboots.
      result(1);
      setupLoadDefault();
      break;
    case UTILITY_UPDATE_LOGIN: {
      // While the box has never had an account the maker's credential opens
      // it; once it has had one, nothing brings that credential back.
      _USERPASS_INFO_ given{}, stored{};
      std::memcpy(&given, payload.constData(), sizeof given);
      const bool factory = Machine.first_login && !SystemConfigHadAccount();
      const QByteArray user = factory ? QByteArray(GuiFactoryCredential()) : Machine.username.toLocal8Bit();
      const QByteArray pass = factory ? QByteArray(GuiFactoryCredential()) : Machine.password.toLocal8Bit();
      // Copying one byte less than the field into a zeroed struct keeps a closing zero. A longer
      // name or password is cut to fit.
      std::strncpy(stored.username, user.constData(), sizeof stored.username - 1);
      std::strncpy(stored.password, pass.constData(), sizeof stored.password - 1);
      result(verify_login_password(&given, &stored) ? 1 : 0);
      break;
    }
    case UTILITY_UPDATE_FW_DOWNLOAD_START:
      logCyan(QStringLiteral("Utility is trying to upgrade firmware to device, please prepare to download"));
      break;
    case UTILITY_UPDATE_FW_DOWNLOAD_FAIL:
      logCyan(QStringLiteral("Device download firmware fail, please recover the system status"));
      break;
    case UTILITY_UPDATE_FW_RECEIVED:
      // The image check runs in its own thread, so the empty answer goes out without waiting for
      // its outcome.
      startUtilityFirmware();
      answerUtility(socket, message, QByteArray());
      break;
    case UTILITY_UPDATE_GET_CAM_INFO:
      answerUtility(socket, message, recordBytes(make_localhost_info()));
      break;
    case UTILITY_UPDATE_SET_CAM_INFO: {
      UTILITY_DEVICE_INFO given;
      std::memcpy(&given, payload.constData(), sizeof given);
      remove_screen_split();
      // Of the record received only layout_code is used here. The new layout is held in memory,
      // and UTILITY_UPDATE_PLAY_EXTRA_CAM later saves it.
      Machine.split_type = get_kor_screen_type_to_oxa(static_cast<int>(given.layout_code));
      answerUtility(socket, message, recordBytes(make_camera_list_info()));
      break;
    }
    case UTILITY_UPDATE_CLEAR_CAM_INFO:
      logCyan(QStringLiteral("Utility Send empty cam info, we treate it as clean cam info\n"));
      remove_liveview_list();
      setFullScreen(0, true);
      send_play_command(0xF0201, IPC_ALL_WINDOWS);
      initControlScreenInfo(16, false);
      send_play_command(0xF0205, 0);
      closeAllPage();
      break;
    case UTILITY_UPDATE_PLAY_EXTRA_CAM:
      save_screen_split_type(Machine.split_type);
      // The list must be created before initialCameraList takes it up, and the PC is answered only
      // after both.
      create_camera_list_for_oxa();
      initialCameraList(false);
      answerUtility(socket, message, QByteArray());
      break;
    case UTILITY_UPDATE_UPGRADE_PERCENTAGE:
      logCyan(QStringLiteral("UTILITY_UPDATE_UPGRADE_PERCENTAGE --> Machine.utility.util_DW_P: %1")
                  .arg(Machine.utility.util_DW_P));
      Machine.utility.util_DW_P = progressDialog->progressBar->value();
      break;
    case UTILITY_UPDATE_USER_ACCOUNT: {
      logCyan(QStringLiteral("UTILITY_UPDATE_USER_ACCOUNT~~~~~~~~~~~~~~~~~~~~~~`"));
      _UPDATE_USERPASS_INFO_ change;
      std::memcpy(&change, payload.constData(), sizeof change);
      if (Machine.first_login) {
        Machine.first_login = false;
      } else {
        _USERPASS_INFO_ given{}, stored{};
        std::memcpy(given.username, change.username, sizeof given.username);
        std::memcpy(given.password, change.password, sizeof given.password);
        std::strncpy(stored.username, Machine.username.toLocal8Bit().constData(), sizeof stored.username - 1);
        std::strncpy(stored.password, Machine.password.toLocal8Bit().constData(), sizeof stored.password - 1);
        // A wrong present account gets no answer at all.
        if (!verify_login_password(&given, &stored)) break;
      }
      Machine.username = utf8Field(change.new_username);
      Machine.password = utf8Field(change.new_password);
      // The account is stored before the PC hears 1, so a confirmed change is already written.
      write_account_to_ini(&Machine);
      result(1);
      // With an account set from the PC, the dialog asking for the first one has nothing left to
      // ask and is closed.
      if (firstLoginDialog->isVisible()) {
        firstLoginDialog->closeDialog();
        Machine.first_login = false;
      }
      break;
    }
    default:
      std::printf("[MainWindow] utility code 0x%X ignored\n", code);
      break;
  }
}

// ---- Firmware from the PC utility ---------------------------------------------

void MainWindow::startUtilityFirmware() {
  logCyan(QStringLiteral("Your firmware download has finished, and you can upgrade device now\n"));
  logCyan(QStringLiteral(
      "please create a thread, and call the \"update_progress\" function which can report upgrade percentage to "
      "utility"));
  // Set to 0 even when a check is already running and the next line returns.
  Machine.utility.util_DW_P = 0;
  if (utilityUpdate && utilityUpdate->isRunning()) return;  // one check at a time
  cover->display();
  // The window stays hidden during the check. onUpdateComplete brings it back only when the image
  // was refused.
  hide();
  // The thread of an earlier check has ended by now, as isRunning was tested above, so it can be
  // deleted. Its signal connection goes with it, and on the first run the pointer may be null.
  delete utilityUpdate;
  utilityUpdate = new MyProcress(this, QLatin1String(kUtilityImage));
  connect(utilityUpdate, SIGNAL(processFinish(int)), this, SLOT(onUpdateComplete(int)));
  utilityUpdate->start(QThread::InheritPriority);
}

void MainWindow::onUpdateComplete(int status) {
  if (status == 0) {
    // The image was accepted and the flash runs.
    progressDialog->accepted = true;
    return;
  }
  // Refused (also a checker that did not start or crashed): the window comes
  // back and says so.
  show();
  messageBox->initialTitle(MESSAGE_BOX_ERROR);
  messageBox->setTitelText(languageFile->getStringValueByKey(QStringLiteral("Msg_FirmwareCheckFail")));
  // Clears the text that an earlier message, such as the one for rebooting, left in the shared
  // box.
  messageBox->setDescription(QString());
  // The same box serves each refusal. Without the unique connection a second refusal would connect
  // the slot again and one click would run it twice.
  connect(messageBox, &BaseMessageBox::onButtonClicked, this, &MainWindow::onMessageBoxCloseEvent,
          Qt::UniqueConnection);
  cover->display();
  // The cover is raised before the box. The other way round it would lie over the button that
  // closes the box.
  cover->raise();
  messageBox->display();
  messageBox->raise();
}

void MainWindow::onMessageBoxCloseEvent(int) {
  messageBox->hide();
  cover->hide();
}

void MainWindow::onFwUpdateFinish() { onDeviceReboot(); }

// ---- plus_web -------------------------------------------------------------------

void MainWindow::onWebEvent(QByteArray header, uint code) {
  Q_UNUSED(header);
  switch (code) {
    case 0xC501:
      import_device_info(&Machine);
      // The web page has already changed the settings, so they are read into Machine first and the
      // layout follows from them. The cameras stay the same; 0xC503 is the case that rebuilds the
      // list.
      changeScreenLayout(Machine.split_type);
      // Applies the focused tile's full-screen state again, since the layout has just been laid
      // out anew.
      if (focusedTile >= 0 && focusedTile < tiles.size()) setFullScreen(focusedTile, tiles[focusedTile]->fullScreen);
      // Stops at the smaller of the layout's window count and the number of tiles, so a layout
      // with more windows than tiles does not read past the list.
      for (int i = 0; i < getSplitCount(Machine.split_type) && i < tiles.size(); ++i) {
        tiles[i]->updateLayout();
        tiles[i]->initial(false);
      }
      send_play_command(0xF0302, IPC_ALL_WINDOWS);
      break;
    case 0xC503:
      // The camera list changed on the web page.
      Machine.live_view_ready = false;
      import_device_info(&Machine);
      if (Machine.buffering_enable) settingDialog->setupBufferingTime();
      create_camera_list_for_oxa();
      initialCameraList(false);
      break;
    case 0xC504:
      import_device_info(&Machine);
      // The import may have brought an account set on the web page, so the dialog asking for the
      // first one is closed.
      if (firstLoginDialog->isVisible()) {
        firstLoginDialog->closeDialog();
        Machine.first_login = false;
      }
      break;
    case 0xC505:
      Machine.live_view_ready = false;
      onRebootEvent();
      break;
    case 0xC506:
      setupLoadDefault();
      break;
    case 0xC508:
      updateExtraINI();
      break;
    case 0xC509:
      execute_process(QStringList{QStringLiteral("pkill"), QStringLiteral("-9"), QStringLiteral("-n"),
                                  QStringLiteral("/opt/box/bin/mongoose")});
      break;
    default:  // 0xC502 and the rest
      std::printf("[MainWindow] plus_web notice 0x%X ignored\n", code);
      break;
  }
  std::fflush(stdout);
  emit recordHandled(code);
}

// ---- Hotplug ---------------------------------------------------------------------

void MainWindow::onHotplugEvent(QByteArray record) {
  // A record of our own, whole: short ones are padded with zeros.
  QByteArray r = record.left(UI_HOTPLUG_RECORD_SIZE);
  if (r.size() < UI_HOTPLUG_RECORD_SIZE) r.append(QByteArray(UI_HOTPLUG_RECORD_SIZE - r.size(), '\0'));
  const uint32_t code = wordAt(r, 0);
  // Copies the i-th port entry out of the bytes after the bare header. The copy avoids misaligned
  // access, and the caller must keep `i` within the record.
  auto entry = [&](int i) {
    _UI_HOTPLUG_DEV_STATUS_ e{};
    std::memcpy(&e, r.constData() + UI_HOTPLUG_BARE_SIZE + i * static_cast<int>(sizeof e), sizeof e);
    return e;
  };
  switch (code) {
    case 0x1704:
      // This record describes all ports at once. Entries 0 to 4 are devices and empty ones are
      // skipped; entry 5 is the network, of which only the action is used.
      for (int i = 0; i < 5; ++i) {
        const _UI_HOTPLUG_DEV_STATUS_ e = entry(i);
        if (e.type != kHotplugEmptyPort) updateExtDeviceStatus(e);
      }
      toolBar->updateStorageIcon(get_device_item());
      toolBar->updateNetworkIcon(entry(5).action);
      break;
    case 0x1702:
      // A single change always sits in entry 0, whichever port it concerns; the port is named by
      // its port_index.
      updateExtDeviceStatus(entry(0));
      toolBar->updateStorageIcon(get_device_item());
      settingDialog->updateExtStorage();
      updateDialog->updateExtStorage();
      break;
    case 0x1710:
      setupLoadDefault();
      break;
    case 0x1750:
      // 0x1760 marks a query as pending and asks for the panel's state; 0x1750 answers on and
      // 0x1751 off. If the answer agrees with panel_on, the panel is switched over: on, 0x1760,
      // 0x1750 ends with it off. If it disagrees, only panel_on is corrected.
      if (Machine.panel_on && Machine.panel_query_pending) {
        hotplugReceiver->set_panel_off();
        Machine.panel_on = false;
      } else {
        Machine.panel_on = true;
      }
      Machine.panel_query_pending = false;
      break;
    case 0x1751:
      if (Machine.panel_on) {
        Machine.panel_on = false;
      } else if (Machine.panel_query_pending) {
        // The other half of the switch: the panel was taken to be off, 0x1751 confirms it, and the
        // pending query turns it on. Without a pending query nothing is switched.
        hotplugReceiver->set_panel_on();
        Machine.panel_on = true;
      }
      Machine.panel_query_pending = false;
      break;
    case 0x1760:
      Machine.panel_query_pending = true;
      queryPanelStatus();
      break;
    case 0x17F0:
      std::printf("You Can Reboot Now..........\n");
      break;
    default:
      break;
  }
  std::fflush(stdout);
  emit recordHandled(code);
}

void MainWindow::updateExtDeviceStatus(const _UI_HOTPLUG_DEV_STATUS_& e) {
  const int i = e.port_index;
  // Ports 0-3 USB, 4 the SD slot, 5 the network; anything else is no port.
  if (i < 0 || i >= kHotplugPorts) {
    std::printf("[MainWindow] hotplug entry for port %d ignored\n", i);
    return;
  }
  HOTPLUG_MSG& slot = Machine.ports[i];
  // Action 0 is a device arriving and 1 one leaving; other values change nothing. Port 5 only
  // updates the network icon and leaves its slot untouched.
  if (e.action == 0) {
    if (i == 5) {
      toolBar->updateNetworkIcon(0);
      return;
    }
    slot.dev_type = e.type;
    slot.mount_point = QString::fromLocal8Bit(e.mount_point, static_cast<int>(strnlen(e.mount_point, sizeof e.mount_point)));
    if (e.type == 3 || e.type == 4) {
      // One byte longer than the field and zeroed, so a device name that fills the whole field
      // still ends in a zero.
      char node[sizeof e.dev_point + 1] = {};
      std::memcpy(node, e.dev_point, sizeof e.dev_point);
      run_joystick_process(node);
    } else if (e.type == 5) {
      toolBar->updateMouseIcon(true);
      setMouseCursorHidden(false);
      set_cursor_visible(true);
      Machine.mouse_present = true;
    }
  } else if (e.action == 1) {
    if (i == 5) {
      toolBar->updateNetworkIcon(1);
      return;
    }
    // Tests the type stored when the device arrived, not the one in this record. That is why the
    // slot is emptied only afterwards; emptied first, a leaving mouse would not be noticed and its
    // pointer would stay.
    if (slot.dev_type == 5) {
      toolBar->updateMouseIcon(false);
      setMouseCursorHidden(true);
      set_cursor_visible(false);
      Machine.mouse_present = false;
    }
    slot.dev_type = kHotplugEmptyPort;
    slot.mount_point.clear();
  }
}

void MainWindow::queryPanelStatus() { hotplugReceiver->query_panel_status(); }

void MainWindow::setAmpEnable(bool on) {
  if (on)
    hotplugReceiver->set_amp_on();
  else
    hotplugReceiver->set_amp_off();
}

// ---- Pages, reboot and factory reset ----------------------------------------------

void MainWindow::closeAllPage() {
  for (BaseDialog* d : pages) d->hide();
  // The remote would stay with a page no longer on the screen, under the
  // cover and with the video frozen: back to the live view.
  if (pageStatus >= 0 && pageStatus < pages.size()) changeMainwindowPageStatus(4, true);
}

void MainWindow::onLoadDefaultEvent() { setupLoadDefault(); }

void MainWindow::onFirmwareRebootEvent() { onDeviceReboot(); }

void MainWindow::onRebootEvent() {
  cover->display();
  messageBox->initialTitle(MESSAGE_BOX_INFORMATION);
  messageBox->setTitelText(languageFile->getStringValueByKey(QStringLiteral("Msg_Rebooting")));
  messageBox->setDescription(languageFile->getStringValueByKey(QStringLiteral("Msg_NotTurnOffPower")));
  messageBox->display();
  // Called last, as the message must be on the screen before the delay and the reboot begin.
  onDeviceReboot();
}

void MainWindow::onDeviceReboot() {
  // The delay comes before the hotplug daemon is told and before the system reboots, so a message
  // put up by onRebootEvent can be read.
  system_sleep(rebootDelayMs);
  hotplugReceiver->dev_reboot();
  hotplugReceiver->set_led_green_off();
  setup_reboot();
}

// Reached from server_ui, the PC utility, the web page, hotplug code 0x1710 and the load-default
// event. Each of these paths ends in a reboot.
void MainWindow::setupLoadDefault() {
  restore_device_info_default(&Machine);
  SystemConfigForget();  // the user file, its good copy and the account mark
  // Written after the defaults have been restored into Machine, so the exported values are the
  // default ones.
  export_extra_info(&Machine);
  // The camera list is removed only when the country setup file exists; otherwise it survives the
  // reset.
  if (QFile::exists(QLatin1String(kCountrySetupFile))) remove_liveview_list();
  remove_file(QStringLiteral("/opt/user/user_ca.pem"));
  for (const char* f : {"/opt/user/conf/wnd_ctrl.ini", "/opt/user/conf/joystick_config.ini", "/opt/user/conf/extra.ini",
                        "/opt/user/conf/device.dtb"})
    remove_file(QLatin1String(f));
  // The reboot comes after the last file is removed, so the box starts again without the old
  // settings.
  onRebootEvent();
}
