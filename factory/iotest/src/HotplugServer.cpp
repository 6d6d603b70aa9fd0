/*
 * Turns the hotplug daemon's messages into fixed-size records and hands them to the dialogs by
 * signal. The reader thread's run() receives bytes, has a message object made from them, lets that
 * object's execute() fill a record and emits it. Codes without a payload take a shorter path: the
 * factory emits their record itself and returns null. The query and command methods run on the
 * caller's thread but go through the same m_query as the reader.
 */
#include "HotplugServer.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace iotest {

void UI_Hotplug_All_Dev_Status_Msg::execute(void* dst) {
  // Without stored data dst stays untouched, so the buffer run() has zeroed goes out as zeros.
  if (dst == nullptr || !stored()) return;
  const Hotplug_Port_Record* ports[HOTPLUG_PORT_COUNT];
  for (int k = 0; k < HOTPLUG_PORT_COUNT; ++k) ports[k] = record(k);
  WriteUiHotplugRecord(dst, HOTPLUG_CMD_REPLY_ALL_DEV_STATUS, ports, HOTPLUG_PORT_COUNT);
}

void UI_Hotplug_Dev_Status_Change_Msg::execute(void* dst) {
  if (dst == nullptr || !stored()) return;
  const Hotplug_Port_Record* ports[1] = {record()};
  WriteUiHotplugRecord(dst, HOTPLUG_CMD_REPLY_PLUG_CHANGE, ports, 1);
}

Abstract_Hotplug_Msg* UI_Hotplug_Query_Msg_Factory::create_msg(char* msg, int len) {
  // The header is two 32-bit words, code and total length. A negative len also stops here, before
  // the cast to unsigned below.
  if (msg == nullptr || len < 8) return nullptr;
  uint32_t word[2];
  std::memcpy(word, msg, sizeof word);
  if (word[1] != static_cast<uint32_t>(len)) return nullptr;
  Abstract_Hotplug_Msg* m = nullptr;
  switch (word[0]) {
    case HOTPLUG_CMD_REPLY_NO_DATA: m = new Hotplug_No_Data_Msg; break;
    case HOTPLUG_CMD_REPLY_PLUG_CHANGE: m = new UI_Hotplug_Dev_Status_Change_Msg; break;
    case HOTPLUG_CMD_REPLY_ALL_DEV_STATUS: m = new UI_Hotplug_All_Dev_Status_Msg; break;
    case HOTPLUG_CMD_REPLY_HDD_TEMPATURE: m = new Hotplug_HDD_Tempature_Msg; break;
    case HOTPLUG_CMD_REPLY_STORAGE_CAPACITY: m = new Hotplug_Storage_Capacity_Msg; break;
    case HOTPLUG_CMD_DEV_REBOOT:
    case HOTPLUG_CMD_REPLY_LOAD_DEFAULT:
    case HOTPLUG_CMD_REPLY_LED_GREEN_ON:
    case HOTPLUG_CMD_REPLY_LED_GREEN_OFF:
    case HOTPLUG_CMD_REPLY_RTC_READ:
    case HOTPLUG_CMD_REPLY_RTC_WRITE:
    case HOTPLUG_CMD_REPLY_AMP_ON:
    case HOTPLUG_CMD_REPLY_AMP_OFF:
    case HOTPLUG_CMD_REPLY_PANEL_ON:
    case HOTPLUG_CMD_REPLY_PANEL_OFF:
    case HOTPLUG_CMD_REPLY_PANEL_BUTTON: {
      // Only the code's four bytes are set, the rest stays zero. The null returned afterwards
      // tells run() that nothing is left to execute.
      char bare[UI_HOTPLUG_BARE_SIZE] = {0};
      std::memcpy(bare, &word[0], 4);
      if (m_owner) m_owner->emitRecord(bare, sizeof bare);
      return nullptr;
    }
    default: return nullptr;
  }
  // A refused object has no other owner yet, so it is freed here.
  if (!m->copy_data(msg, len)) {
    std::printf("Not Match size %d, %d\n", m->size(), len);
    std::fflush(stdout);
    delete m;
    return nullptr;
  }
  return m;
}

HotplugServer::HotplugServer()
    : m_observer(new Hotplug_Sock_Observer),
      m_query(new Hotplug_Query(m_observer)),
      m_factory(new UI_Hotplug_Query_Msg_Factory(this)) {
  m_query->set_msg_factory(m_factory);
}

HotplugServer::~HotplugServer() {
  // The flag has to be set before wait(), and the deletes have to follow it, because run() uses
  // the observer and the query until it returns.
  requestInterruption();
  wait();
  delete m_query;
  delete m_factory;
  delete m_observer;
}

void HotplugServer::emitRecord(const char* data, int len) {
  emit messageReceived(QByteArray(data, len));
}

void HotplugServer::query_io_status() {
  char buf[UI_HOTPLUG_BUFFER] = {0};
  m_query->query_io_status(buf);
  emitRecord(buf, sizeof buf);
}

int HotplugServer::do_io_cmd(unsigned int code) { return m_query->do_io_cmd(code); }

void HotplugServer::run() {
  char msg[UI_HOTPLUG_BUFFER];
  char record[UI_HOTPLUG_BUFFER];
  while (!isInterruptionRequested()) {
    int n = m_observer->broadcast_recv(msg, sizeof msg);
    if (n < 0) {
      if (isInterruptionRequested()) break;
      std::printf("Recv Fail %s\n", std::strerror(errno));
      std::fflush(stdout);
      continue;
    }
    Abstract_Hotplug_Msg* m = m_query->factory_create_msg(msg, n);
    if (m == nullptr) continue;
    // execute() may write nothing, so without this the previous message's record could be sent
    // again.
    std::memset(record, 0, sizeof record);
    m->execute(record);
    emitRecord(record, sizeof record);
    delete m;
  }
}

}  // namespace iotest
