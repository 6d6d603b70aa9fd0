#include "devtest/HotplugIpcServer.h"

#include <sys/stat.h>

#include <QDebug>
#include <QLocalServer>
#include <QLocalSocket>
#include <QTimer>
#include <cstring>

namespace devtest {

namespace {
const char kDone[] = "devtest_record_done";
const char kBuffer[] = "devtest_record";
}  // namespace

HotplugIpcServer::HotplugIpcServer(QString name, QObject* parent)
    : QObject(parent), server_(new QLocalServer(this)) {
  // Only the test's own user may send events.
  server_->setSocketOptions(QLocalServer::UserAccessOption);
  if (!server_->listen(name)) {
    qDebug() << "Not able to start the Server";
    return;
  }
  ::chmod(server_->fullServerName().toLocal8Bit().constData(), 0600);
  connect(server_, SIGNAL(newConnection()), this, SLOT(socket_new_connection()));
}

bool HotplugIpcServer::listening() const { return server_->isListening(); }

void HotplugIpcServer::socket_new_connection() {
  while (QLocalSocket* socket = server_->nextPendingConnection()) {
    // Reads arrive asynchronously; a connection that has not delivered its
    // record by the deadline is dropped, so no peer can hold up the GUI.
    auto* deadline = new QTimer(socket);
    deadline->setSingleShot(true);
    connect(deadline, &QTimer::timeout, socket, [socket] { socket->abort(); });
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    connect(socket, &QLocalSocket::readyRead, this, [this, socket] { readRecord(socket); });
    deadline->start(deadline_ms_);
    readRecord(socket);
  }
}

void HotplugIpcServer::readRecord(QLocalSocket* socket) {
  if (socket->property(kDone).toBool()) {
    // One record per connection: anything after it is dropped.
    socket->readAll();
    return;
  }
  QByteArray buffer = socket->property(kBuffer).toByteArray();
  buffer += socket->read(static_cast<qint64>(sizeof record_) - buffer.size());
  if (buffer.size() < static_cast<int>(sizeof record_)) {
    socket->setProperty(kBuffer, buffer);
    return;
  }
  socket->setProperty(kDone, true);
  socket->setProperty(kBuffer, QByteArray());
  socket->readAll();
  std::memset(record_, 0, sizeof record_);
  std::memcpy(record_, buffer.constData(), sizeof record_);
  emit messageReceived(record_);
}

}  // namespace devtest
