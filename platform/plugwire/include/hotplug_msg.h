#pragma once
// The hotplug protocol between iodaemon and its clients: command codes,
// reply codes, device kinds, the wire records and the message classes that
// hold a received message.

#include <cstddef>
#include <cstdint>

// Where iodaemon listens; clients connect here.
#define PLUGWIRE_SOCKET_PATH "/tmp/plugwire.sock"

enum HOTPLUG_SOCKET_CMD_TYPE : uint32_t {
  HOTPLUG_CMD_QUERY_ALL_DEV_STATUS = 0x1601,
  HOTPLUG_CMD_QUERY_PANEL_STATUS = 0x1605,
  HOTPLUG_CMD_LED_GREEN_ON = 0x1620,
  HOTPLUG_CMD_LED_GREEN_OFF = 0x1621,
  HOTPLUG_CMD_LED_GREEN_INTERNAL_OFF = 0x1623,
  HOTPLUG_CMD_RTC_READ = 0x1630,
  HOTPLUG_CMD_RTC_WRITE = 0x1631,
  HOTPLUG_CMD_AMP_ON = 0x1640,
  HOTPLUG_CMD_AMP_OFF = 0x1641,
  HOTPLUG_CMD_PANEL_ON = 0x1650,
  HOTPLUG_CMD_PANEL_OFF = 0x1651,
  HOTPLUG_CMD_DEV_REBOOT = 0x16F0,
};

enum HOTPLUG_REPLY_TYPE : uint32_t {
  HOTPLUG_CMD_REPLY_NO_DATA = 0x1701,
  HOTPLUG_CMD_REPLY_PLUG_CHANGE = 0x1702,
  HOTPLUG_CMD_REPLY_ALL_DEV_STATUS = 0x1704,
  HOTPLUG_CMD_REPLY_HDD_TEMPATURE = 0x1706,
  HOTPLUG_CMD_REPLY_STORAGE_CAPACITY = 0x1707,
  HOTPLUG_CMD_REPLY_LOAD_DEFAULT = 0x1710,
  HOTPLUG_CMD_REPLY_LED_GREEN_ON = 0x1720,
  HOTPLUG_CMD_REPLY_LED_GREEN_OFF = 0x1721,
  HOTPLUG_CMD_REPLY_RTC_READ = 0x1730,
  HOTPLUG_CMD_REPLY_RTC_WRITE = 0x1731,
  HOTPLUG_CMD_REPLY_AMP_ON = 0x1740,
  HOTPLUG_CMD_REPLY_AMP_OFF = 0x1741,
  HOTPLUG_CMD_REPLY_PANEL_ON = 0x1750,
  HOTPLUG_CMD_REPLY_PANEL_OFF = 0x1751,
  HOTPLUG_CMD_REPLY_PANEL_BUTTON = 0x1760,
  HOTPLUG_CMD_REPLY_DEV_REBOOT = 0x17F0,
};

enum HOTPLUG_TYPE : int32_t {
  HOTPLUG_TYPE_USB_STORAGE = 0,
  HOTPLUG_TYPE_SD_CARD = 1,
  HOTPLUG_TYPE_USB_JOYSTICK = 4,
  HOTPLUG_TYPE_USB_MOUSE = 5,
  HOTPLUG_TYPE_HDD = 7,
  HOTPLUG_TYPE_ETHERNET = 8,
  HOTPLUG_TYPE_UNKNOWN = 9,
};

enum HOTPLUG_ACTION : int32_t {
  HOTPLUG_ACTION_ADD = 0,
  HOTPLUG_ACTION_REMOVE = 1,
};

// All integers little-endian, texts NUL-terminated and zero-padded.
struct Hotplug_Msg_Head {
  uint32_t code;
  uint32_t length;  // whole message, head included
  uint32_t reserved1;
  uint32_t reserved2;
};

struct Hotplug_Port_Record {
  int32_t port_index;
  int32_t action;
  int32_t type;
  char dev_point[32];
  char mount_point[32];
};

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "records are little-endian");
static_assert(sizeof(Hotplug_Msg_Head) == 16, "head is 16 bytes");
static_assert(sizeof(Hotplug_Port_Record) == 76, "port record is 76 bytes");
static_assert(offsetof(Hotplug_Port_Record, type) == 8, "kind at 8");
static_assert(offsetof(Hotplug_Port_Record, dev_point) == 12, "device node at 12");
static_assert(offsetof(Hotplug_Port_Record, mount_point) == 44, "mount point at 44");

constexpr int HOTPLUG_PORT_COUNT = 6;
constexpr int HOTPLUG_MSG_MAX = 1024;  // no message or request is longer
constexpr int HOTPLUG_HEAD_SIZE = 16;
constexpr int HOTPLUG_PLUG_CHANGE_SIZE = 16 + 76;                      // 92
constexpr int HOTPLUG_ALL_DEV_SIZE = 16 + 76 * HOTPLUG_PORT_COUNT;    // 472
constexpr int HOTPLUG_HDD_TEMPATURE_SIZE = 16 + 8;                     // port index, degrees
constexpr int HOTPLUG_STORAGE_CAPACITY_SIZE = 16 + 8 + 16;             // port index, pad, total, free

// One received message. copy_data stores the raw bytes only when their
// number is the size this kind expects and the head's length word agrees.
class Abstract_Hotplug_Msg {
 public:
  virtual ~Abstract_Hotplug_Msg();
  // Non-zero when stored; 0 (and nothing stored) on a length mismatch.
  virtual int copy_data(char* msg, int len);
  // Writes the message into dst (a 1024-byte buffer): the raw bytes.
  virtual void execute(void* dst);

  int size() const { return m_size; }
  bool stored() const { return m_stored; }
  const char* data() const { return m_data; }
  const Hotplug_Msg_Head* head() const;

 protected:
  explicit Abstract_Hotplug_Msg(int size);

 private:
  int m_size;
  bool m_stored = false;
  alignas(8) char m_data[HOTPLUG_MSG_MAX] = {};
};

// Head-only messages (0x1701 and the bare reply codes).
class Hotplug_No_Data_Msg : public Abstract_Hotplug_Msg {
 public:
  Hotplug_No_Data_Msg();
};

// 0x1702: the head and one port record.
class Hotplug_Plug_Change_Msg : public Abstract_Hotplug_Msg {
 public:
  Hotplug_Plug_Change_Msg();
  const Hotplug_Port_Record* record() const;
};

// 0x1704: the head and six port records, record i for port index i.
class Hotplug_All_Dev_Msg : public Abstract_Hotplug_Msg {
 public:
  Hotplug_All_Dev_Msg();
  // Null outside 0..5.
  const Hotplug_Port_Record* record(int i) const;
};

// 0x1706 (never sent by iodaemon): head, i32 port index, i32 degrees.
class Hotplug_HDD_Tempature_Msg : public Abstract_Hotplug_Msg {
 public:
  Hotplug_HDD_Tempature_Msg();
};

// 0x1707 (never sent by iodaemon): head, i32 port index, i32 0, u64 total
// bytes, u64 free bytes.
class Hotplug_Storage_Capacity_Msg : public Abstract_Hotplug_Msg {
 public:
  Hotplug_Storage_Capacity_Msg();
};

// A client's factory: turns a raw message into a message object (or null).
class Abstract_Hotplug_Msg_Factory {
 public:
  virtual ~Abstract_Hotplug_Msg_Factory();
  virtual Abstract_Hotplug_Msg* create_msg(char* msg, int len) = 0;
};
