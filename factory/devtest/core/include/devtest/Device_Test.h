/*
 * Holds the main window's state: one reference to the shared context, one pointer per test panel
 * and the handles of the outside programs. The slot mReceived_Hotplug takes the same untyped
 * pointer that HotplugIpcServer's messageReceived signal carries, and DispatchStorage takes the
 * typed event. The *_SHOW methods each stand for one panel, and the inline accessors hand out the
 * window's own pointers without giving up ownership.
 */
#pragma once
// The device-test main window: device icons in two columns, the panel area,
// the start-up of the outside programs and the dispatch of hotplug events.

#include <QMainWindow>
#include <QPushButton>
#include <memory>

#include "devtest/DeviceState.h"
#include "devtest/DevicePanels.h"

class QTimer;

namespace devtest {

// Only pointers to these types appear below, so naming them is enough here.
class device_audio_in;
class device_audio_out;
class device_tips;
class HotplugIpcServer;

struct Ui_Device_Test {
  QWidget* centralWidget;
  QWidget* device_widget;
  QPushButton* RJ45_Button;
  QPushButton* HDD_Button;
  QPushButton* USB1_Button;
  QPushButton* USB2_Button;
  QPushButton* USB3_Button;
  QPushButton* USB4_Button;
  QPushButton* AudioIn_Button;
  QPushButton* AudioOut_Button;
  // background: the style sheet of centralWidget.
  void setupUi(QMainWindow* window, const char* background);
};

class Device_Test : public QMainWindow {
  Q_OBJECT
 public:
  Device_Test(DeviceTestContext& ctx, QWidget* parent = nullptr);

  void PARAMETER_SETTINGS();
  void GENERAL_SETTINGS();
  void FORM_SETTINGS();
  void TIPS_SETTINGS();
  void TIPS_SHOW();

  void RJ45_SHOW(const NetTexts& texts);
  void HDD_SHOW();
  void USB_SHOW(int port);
  // The method names count ports from 1 and the argument from 0: USB_3_SHOW shows port 2, whose
  // medium is mounted at /mnt/USB2.
  void USB_1_SHOW() { USB_SHOW(0); }
  void USB_2_SHOW() { USB_SHOW(1); }
  void USB_3_SHOW() { USB_SHOW(2); }
  void USB_4_SHOW() { USB_SHOW(3); }
  void AUDIO_IN_SHOW();
  void AUDIO_OUT_SHOW();
  void IO_DETECT_NETWORK();

  void hotplug_mount_USB(HOTPLUG_TYPE type, char* dev_node, const char* mount_point);
  void hotplug_umount_USB(HOTPLUG_TYPE type, const char* mount_point);

  const Ui_Device_Test& form() const { return ui; }
  QPushButton* portButton(int port) const;
  device_rj45* rj45Panel() const { return rj45_; }
  device_hdd* hddPanel() const { return hdd_; }
  // The index is used as it comes, so port must be 0 to 3; the result is null while that port has
  // no panel.
  device_usb* usbPanel(int port) const { return usb_[port]; }
  device_audio_in* audioInPanel() const { return audio_in_; }
  device_audio_out* audioOutPanel() const { return audio_out_; }
  device_tips* tipsWindow() const { return tips_; }
  HotplugIpcServer* server() const { return server_; }
  QTimer* audioTimer() const { return audio_timer_; }
  QTimer* tipsCheckTimer() const { return tips_check_timer_; }
  int panelWidth() const { return pw_; }
  int panelHeight() const { return ph_; }

 signals:
  void STARTUP_AUDIO_RUN();

 public slots:
  void mReceived_Hotplug(void* message);
  void AUDIO_CHECKED();
  void TIPS_CHECKED();

 private:
  void StartSideProgram(SideProgram which);
  void StartProgram(const QStringList& argv);
  void PlacePanel(QWidget* panel, int x, int y);
  void DispatchStorage(HotplugIpcEvent& event);
  void CopyPicture(const QString& mount_point);
  void SetStyle(QPushButton* button, bool passed, const char* picture);

  // Kept as a reference, so the context must outlive the window.
  DeviceTestContext& ctx_;
  device_audio_in* audio_in_ = nullptr;
  device_audio_out* audio_out_ = nullptr;
  device_hdd* hdd_ = nullptr;
  device_rj45* rj45_ = nullptr;
  device_usb* usb_[4] = {};
  device_tips* tips_ = nullptr;
  Ui_Device_Test ui;
  int pw_ = 0;
  int ph_ = 0;
  // Each handle is empty until a program has been started and stored in it.
  std::shared_ptr<ToolProcess> hotplug_proc_, dhcp_proc_, keyprobe_proc_;
  QTimer* audio_timer_ = nullptr;
  QTimer* tips_check_timer_ = nullptr;
  int tips_ticks_ = 0;
  HotplugIpcServer* server_ = nullptr;
};

}  // namespace devtest
