/*
 * Turns daemon broadcasts into fixed-size GUI records and emits them as messageReceived. The
 * thread in run() receives raw bytes and hands them to query, whose factory builds a message
 * object; that object's execute() writes the record. Bare codes take a shorter path, going from
 * the factory straight to send_message without an object. Queries and IO commands run on the
 * caller's thread through the same query object.
 */
#include "core/HotplugReceiver.h"

#include <errno.h>
#include <stdio.h>

#include <QDebug>
#include <cstring>

#include "core/PeerWait.h"
#include "core/system_helpers.h"

namespace {

bool IsBareCode(uint32_t code) {
  switch (code) {
    case 0x16F0: case 0x1710: case 0x1720: case 0x1721: case 0x1730: case 0x1731:
    case 0x1740: case 0x1741: case 0x1750: case 0x1751: case 0x1760:
      return true;
    default:
      return false;
  }
}

}  // namespace

// The record pointers are only borrowed from this message, so it must outlive the write;
// destination needs room for a full UI record.
void UI_Hotplug_All_Dev_Status_Msg::execute(void* destination) {
  const Hotplug_Port_Record* records[HOTPLUG_PORT_COUNT];
  for (int i = 0; i < HOTPLUG_PORT_COUNT; ++i) records[i] = record(i);
  WriteUiHotplugRecord(destination, HOTPLUG_CMD_REPLY_ALL_DEV_STATUS, records, HOTPLUG_PORT_COUNT);
}

void UI_Hotplug_Dev_Status_Change_Msg::execute(void* destination) {
  const Hotplug_Port_Record* records[1] = {record()};
  WriteUiHotplugRecord(destination, HOTPLUG_CMD_REPLY_PLUG_CHANGE, records, 1);
}

// The caller owns the returned message and must delete it. Null means either rejected input or a
// bare code that was already delivered.
Abstract_Hotplug_Msg* UI_Hotplug_Query_Msg_Factory::create_msg(char* raw, int size) {
  if (raw == nullptr || size < HOTPLUG_HEAD_SIZE) return nullptr;
  Hotplug_Msg_Head head;
  // The size check above makes this copy safe to read, and memcpy avoids relying on raw's
  // alignment.
  std::memcpy(&head, raw, sizeof head);
  if (head.length != static_cast<uint32_t>(size)) return nullptr;
  // Only the code is filled in; the rest of the record stays zero.
  if (IsBareCode(head.code)) {
    char record[UI_HOTPLUG_BARE_SIZE] = {};
    std::memcpy(record, &head.code, sizeof head.code);
    if (receiver != nullptr) receiver->send_message(record);
    return nullptr;
  }
  Abstract_Hotplug_Msg* m = nullptr;
  switch (head.code) {
    case HOTPLUG_CMD_REPLY_NO_DATA: m = new Hotplug_No_Data_Msg; break;
    case HOTPLUG_CMD_REPLY_PLUG_CHANGE: m = new UI_Hotplug_Dev_Status_Change_Msg; break;
    case HOTPLUG_CMD_REPLY_ALL_DEV_STATUS: m = new UI_Hotplug_All_Dev_Status_Msg; break;
    case HOTPLUG_CMD_REPLY_HDD_TEMPATURE: m = new Hotplug_HDD_Tempature_Msg; break;
    case HOTPLUG_CMD_REPLY_STORAGE_CAPACITY: m = new Hotplug_Storage_Capacity_Msg; break;
    default: return nullptr;
  }
  if (!m->copy_data(raw, size)) {
    printf("Not Match size %d, %d\n", size, size);
    fflush(stdout);
    delete m;
    return nullptr;
  }
  return m;
}

// The query keeps working through observer, so observer must stay declared before it: members are
// built in declaration order and destroyed in reverse.
HotplugReceiver::HotplugReceiver(const std::string& path)
    : observer(path), query(&observer), factory(this), m_peer(new PeerWait(path)) {
  query.set_msg_factory(&factory);
}

HotplugReceiver::~HotplugReceiver() {
  if (isRunning() && !stop(2000)) {
    // Blocked in the library's receive with no daemon: the thread owns
    // nothing of ours but these members, so the process must not go on.
    qWarning() << "[HotplugReceiver] receive thread still blocked at exit";
    terminate();
    wait();
  }
}

bool HotplugReceiver::stop(int timeout_ms) {
  // The flag is set before the wake-up, so a thread roused by m_peer already sees it when it tests
  // its loop condition.
  m_stop = true;
  m_peer->stop();
  return wait(static_cast<unsigned long>(timeout_ms));
}

void HotplugReceiver::query_io_status() {
  QByteArray record(UI_HOTPLUG_RECORD_SIZE, '\0');
  query.query_io_status(record.data());
  emit messageReceived(record);
}

void HotplugReceiver::send_message(const void* record) {
  QByteArray copy(UI_HOTPLUG_RECORD_SIZE, '\0');
  // Reads exactly UI_HOTPLUG_BARE_SIZE bytes, so record must hold at least that many; the
  // remainder of the emitted copy is zero.
  std::memcpy(copy.data(), record, UI_HOTPLUG_BARE_SIZE);
  emit messageReceived(copy);
}

int HotplugReceiver::send_io_cmd(HOTPLUG_SOCKET_CMD_TYPE code) { return query.do_io_cmd(code); }

int HotplugReceiver::write_rtc() {
  return run_program({QStringLiteral("hwclock"), QStringLiteral("--systohc"), QStringLiteral("--utc")});
}

int HotplugReceiver::read_rtc() {
  return run_program({QStringLiteral("hwclock"), QStringLiteral("--hctosys")});
}

// While the daemon is there the thread sleeps in the library's blocking
// receive; while its socket is missing it waits for it to be created. A
// failed receive is counted and followed by a pause, so a daemon that keeps
// failing does not keep this thread spinning; a run of failures is logged
// once.
void HotplugReceiver::run() {
  // Shared by the missing socket and the failed receive, and cleared only by a successful receive,
  // so moving from one to the other prints no second line.
  bool failing = false;
  while (!m_stop) {
    if (!m_peer->exists()) {
      if (!failing) {
        printf("Hotplug daemon not there yet, waiting for it\n");
        fflush(stdout);
        failing = true;
      }
      m_peer->waitForPeer(m_backoff_ms);
      continue;
    }
    char buffer[HOTPLUG_MSG_MAX] = {};
    int n = observer.broadcast_recv(buffer, sizeof buffer);
    // A stop request may have arrived during the blocking receive; whatever it returned is then
    // dropped.
    if (m_stop) break;
    if (n < 0) {
      // Every failure counts though only the first is printed: at the default 1000 ms pause, a
      // daemon failing for ten seconds adds about ten.
      ++m_errors;
      if (!failing) {
        printf("Recv Fail %s\n", strerror(errno));
        fflush(stdout);
        failing = true;
      }
      m_peer->pause(m_backoff_ms);
      continue;
    }
    failing = false;
    Abstract_Hotplug_Msg* m = query.factory_create_msg(buffer, n);
    // Nothing is lost here for bare codes, since the factory has already emitted their record.
    if (m == nullptr) continue;
    QByteArray record(UI_HOTPLUG_RECORD_SIZE, '\0');
    m->execute(record.data());
    delete m;
    emit messageReceived(record);
  }
}
