/*
 * Keeps one local-socket client per server name and writes command bytes through it, connecting on
 * demand. get_instance() looks the client up in a shared list or adds it; send_command() drops a
 * connection the server has closed, reconnects with a bounded blocking wait and hands the bytes to
 * QLocalSocket. A Qt post routine, registered with the first client, deletes them all at the end.
 * The slots only log.
 */
#include "core/SocketEventClient.h"

#include <QCoreApplication>
#include <QDebug>
#include <QElapsedTimer>
#include <errno.h>
#include <sys/socket.h>

QList<SocketEventClient*> SocketEventClient::m_list;

namespace {
// One limit shared by the clients of all servers.
int g_connect_timeout_ms = 2000;
const char kClientCyan[] = "\33[36m";
const char kClientReset[] = "\33[0m";
}  // namespace

void SocketEventClient::set_connect_timeout(int ms) { g_connect_timeout_ms = ms; }
int SocketEventClient::connect_timeout() { return g_connect_timeout_ms; }

SocketEventClient* SocketEventClient::get_instance(const QString& name) {
  for (SocketEventClient* c : m_list)
    if (c->m_name == name) return c;
  return append(name);
}

SocketEventClient* SocketEventClient::append(const QString& name) {
  // The clients live until the application object ends.
  if (m_list.isEmpty()) qAddPostRoutine(&SocketEventClient::destroy_all);
  m_list.append(new SocketEventClient(name));
  return m_list.last();
}

SocketEventClient::SocketEventClient(const QString& name)
    : m_socket(new QLocalSocket(this)),
      m_name(name),
      m_path(name.startsWith(QLatin1Char('/')) ? name : QStringLiteral("/tmp/") + name) {
  connect(m_socket, SIGNAL(connected()), this, SLOT(slot_connected()));
  connect(m_socket, SIGNAL(disconnected()), this, SLOT(slot_disconnected()));
  connect(m_socket, SIGNAL(error(QLocalSocket::LocalSocketError)), this,
          SLOT(slot_error(QLocalSocket::LocalSocketError)));
}

SocketEventClient::~SocketEventClient() {
  m_socket->abort();
  // The socket is also a child of this object; deleting it here takes it off the child list, so
  // QObject does not delete it a second time.
  delete m_socket;
}

bool SocketEventClient::peer_closed() const {
  if (m_socket->state() != QLocalSocket::ConnectedState) return false;
  const qintptr fd = m_socket->socketDescriptor();
  if (fd < 0) return false;
  char byte;
  // MSG_PEEK leaves a waiting byte for the normal reader and MSG_DONTWAIT keeps the GUI from
  // blocking. A result of 0 is end of stream; EAGAIN means open but silent, which is not a close.
  const ssize_t n = ::recv(static_cast<int>(fd), &byte, 1, MSG_PEEK | MSG_DONTWAIT);
  return n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR);
}

int SocketEventClient::send_command(const void* data, unsigned length) {
  // A server that went away (and may be back) since the last command: its
  // end is seen on the next pass of the event loop, too late for this write.
  if (peer_closed()) {
    qDebug().noquote() << kClientCyan << "### [SocketEventClient] " << ('"' + m_path + '"') << "closed by the server; reconnecting"
                       << kClientReset;
    // Returns the socket to UnconnectedState, so the next line reconnects; bytes still queued for
    // the old connection are discarded.
    m_socket->abort();
  }
  if (m_socket->state() != QLocalSocket::ConnectedState && !connect_remote_server()) return -1;
  return static_cast<int>(m_socket->write(static_cast<const char*>(data), length));
}

bool SocketEventClient::connect_remote_server() {
  // connectToServer() needs an unconnected socket, so a half-made or closing connection is cut
  // first.
  if (m_socket->state() != QLocalSocket::UnconnectedState) m_socket->abort();
  QElapsedTimer took;
  took.start();
  m_socket->connectToServer(m_path, QIODevice::ReadWrite);
  if (m_socket->waitForConnected(g_connect_timeout_ms)) return true;
  qDebug().noquote() << kClientCyan << "### [SocketEventClient] " << ('"' + m_path + '"') << m_socket->state()
                     << "not connected after" << took.elapsed() << "ms; command dropped" << kClientReset;
  // Cancels the pending attempt, so the next command starts a new one instead of meeting this one
  // halfway.
  m_socket->abort();
  return false;
}

void SocketEventClient::destroy_all() {
  // Copied and cleared before the deletes, so the shared list holds no pointer to a deleted
  // client.
  const QList<SocketEventClient*> clients = m_list;
  m_list.clear();
  qDeleteAll(clients);
}

void SocketEventClient::flush() { m_socket->flush(); }

void SocketEventClient::slot_connected() {
  qDebug().noquote() << kClientCyan << "### [SocketEventClient] " << ('"' + m_path + '"') << m_socket->state()
                     << kClientReset;
}

void SocketEventClient::slot_disconnected() {
  qDebug().noquote() << kClientCyan << "### [SocketEventClient] disconnected !" << kClientReset;
}

void SocketEventClient::slot_readReady() {
  qDebug().noquote() << kClientCyan << "### [SocketEventClient] " << ('"' + m_path + '"')
                     << "  readReady! bytesAvailable: " << m_socket->bytesAvailable() << kClientReset;
}

void SocketEventClient::slot_error(QLocalSocket::LocalSocketError error) {
  qDebug().noquote() << kClientCyan << "### [SocketEventClient] Socket Error :" << ('"' + m_path + '"')
                     << error << kClientReset;
}
