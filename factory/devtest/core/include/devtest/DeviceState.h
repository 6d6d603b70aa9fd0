#pragma once
// The test state every part of the device test shares: the `Device` record,
// the `Pass` flags, the hotplug event record and the build's profile.

#include <QtGlobal>
#include <cstddef>
#include <cstdint>

#include "devtest/DeviceTestHost.h"
#include "devtest/DeviceTestProfile.h"
#include "hotplug_msg.h"

class QTextCodec;
class QTimer;

namespace devtest {

struct DeviceRecord {
  int32_t usb[4];
  int32_t mouse[4];
  int32_t audio_in;
  int32_t audio_out;
  int32_t hdd;
  int32_t rj45;
  int32_t power;
  int32_t reset;
  uint8_t audio_done;
  uint8_t audio_in_done;
  uint8_t rerun;
  uint8_t box_mode;
  int32_t height;
  int32_t width;
};
static_assert(sizeof(DeviceRecord) == 68, "Device record is 68 bytes");
static_assert(offsetof(DeviceRecord, audio_done) == 56, "byte flags follow the i32 fields");
static_assert(offsetof(DeviceRecord, width) == 64, "width is last");

// One record per connection from the outside "hotplug" program.
struct HotplugIpcEvent {
  int32_t event_class;
  int32_t port;
  int32_t action;
  int32_t type;
  char reserved[268];
  char dev_node[384];
};
static_assert(sizeof(HotplugIpcEvent) == 668, "event record is 668 bytes");
static_assert(offsetof(HotplugIpcEvent, dev_node) == 284, "dev_node at 284");

enum EventClass : int32_t { kEventStorage = 0, kEventNetwork = 1, kEventButton = 2 };
enum NetAction : int32_t { kCableDisconnected = 2, kCableConnected = 3 };
enum ButtonType : int32_t { kResetButton = 0, kPowerButton = 1 };

// Pass flag indexes.
enum PassIndex {
  kPassUsb1 = 0,
  kPassAudioIn = 4,
  kPassAudioOut = 5,
  kPassHdd = 6,
  kPassNet = 7,
  kPassPower = 8,
  kPassReset = 9,
};

struct DeviceTestContext {
  DeviceTestContext(const DeviceTestProfile& p, DeviceTestHost& h) : profile(p), host(h) {}

  const DeviceTestProfile& profile;
  DeviceTestHost& host;
  DeviceRecord Device{};
  uint8_t Pass[12]{};
  // Tests drive the timers' slots themselves.
  bool run_timers = true;
  // The codec of translated and 8-bit texts (Qt 4's codec for tr and C strings).
  QTextCodec* text_codec = nullptr;

  bool BareBoard() const { return profile.select_dialog && Device.box_mode == 0; }
  void StartTimer(QTimer* timer, int ms) const;
  // Runs a waited-for command given as one text ("sleep 1", "usleep 500000").
  void RunText(const char* command) const;
};

// Sets the codecs of the profile; returns the text codec.
QTextCodec* ApplyCodecs(Codecs codecs);

// Registers the compiled-in pictures (":/images/").
void InitResources();

// Writes a line to standard output (the Parts' "print").
void Print(const char* format, ...) Q_ATTRIBUTE_FORMAT_PRINTF(1, 2);

}  // namespace devtest
