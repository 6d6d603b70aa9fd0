#pragma once
// The local socket on which the outside "hotplug" program delivers one
// 668-byte event record per connection.

#include <QByteArray>
#include <QObject>
#include <QString>

#include "devtest/DeviceState.h"

class QLocalServer;
class QLocalSocket;

namespace devtest {

class HotplugIpcServer : public QObject {
  Q_OBJECT
 public:
  HotplugIpcServer(QString name, QObject* parent = nullptr);
  bool listening() const;
  // Longest time a connection may take to deliver its record.
  void setDeadline(int ms) { deadline_ms_ = ms; }

 signals:
  void messageReceived(void* message);

 public slots:
  void socket_new_connection();

 private:
  void readRecord(QLocalSocket* socket);

  QLocalServer* server_;
  int deadline_ms_ = 30000;
  char record_[sizeof(HotplugIpcEvent)] = {};
};

}  // namespace devtest
