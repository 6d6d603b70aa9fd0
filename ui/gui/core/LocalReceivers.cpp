/*
 * Runs two local socket servers that turn incoming bytes into messageReceived signals.
 * CameraReceiver keeps its connections open: readFrom() cuts whole frames out of a per-connection
 * buffer into one shared queue, and dispatchPending() empties that queue later from the event
 * loop, so parsing and handling stay apart. WebReceiver takes a single header per connection,
 * emits it straight from the read if its code is accepted, and then closes.
 */
#include "core/LocalReceivers.h"

#include <QDebug>
#include <cstring>

#include "ipc_message/IPC_Header.h"

// A name with a slash is used as a path unchanged; "server_ui" becomes "/tmp/server_ui".
QString receiverSocketPath(const QString& name) {
  return name.contains(QLatin1Char('/')) ? name : QStringLiteral("/tmp/") + name;
}

namespace {

// Copies the bytes out because the buffer need not be aligned for IPC_Header; callers must have a
// full header available.
IPC_Header HeaderOf(const char* data) {
  IPC_Header h;
  std::memcpy(&h, data, sizeof h);
  return h;
}

}  // namespace

// ---- server_ui --------------------------------------------------------------

CameraReceiver::CameraReceiver(const QString& name, QObject* parent)
    : QObject(parent), m_server(new QLocalServer(this)) {
  connect(m_server, SIGNAL(newConnection()), this, SLOT(acceptNewConnection()));
  if (!m_server->listen(receiverSocketPath(name))) {
    qWarning() << "\33[31m";
    qWarning() << "### [CameraReceiver] Not able to start the Server !";
    qWarning() << "\33[0m";
  }
}

CameraReceiver::~CameraReceiver() {
  m_server->close();
  delete m_server;
}

void CameraReceiver::acceptNewConnection() {
  while (QLocalSocket* s = m_server->nextPendingConnection()) {
    // Every connection is read; the newest one is where unasked-for answers go.
    m_conns.append(Connection{s, QByteArray()});
    connect(s, SIGNAL(disconnected()), this, SLOT(deleteLater()));
    connect(s, SIGNAL(disconnected()), this, SLOT(connectionClosed()));
    connect(s, SIGNAL(readyRead()), this, SLOT(slotReadyReadHandler()));
    // Bytes that came before readyRead was connected would raise no signal of their own, so they
    // are read here.
    if (s->bytesAvailable() > 0) readFrom(&m_conns.last());
  }
}

QLocalSocket* CameraReceiver::currentSocket() const {
  return m_conns.isEmpty() ? nullptr : m_conns.last().socket;
}

// The pointer refers into m_conns and holds only until that list changes.
CameraReceiver::Connection* CameraReceiver::find(QLocalSocket* s) {
  for (Connection& c : m_conns) {
    if (c.socket == s) return &c;
  }
  return nullptr;
}

// Only logs: the receiver itself lives as long as the main window.
void CameraReceiver::deleteLater() {
  qWarning() << "\33[36m";
  qWarning() << " @@@@@  CameraReceiver disconnected !";
  qWarning() << "\33[0m";
}

// Frees a connection object once its peer has gone.
void CameraReceiver::connectionClosed() {
  auto* s = qobject_cast<QLocalSocket*>(sender());
  if (s == nullptr) return;
  for (int i = 0; i < m_conns.size(); ++i) {
    if (m_conns[i].socket == s) {
      m_conns.removeAt(i);
      break;
    }
  }
  // Deferred because this slot runs inside the socket's own signal; the QObject:: prefix names the
  // base version of the call.
  s->QObject::deleteLater();
}

void CameraReceiver::dropConnection(QLocalSocket* s, const char* why) {
  qWarning() << "[CameraReceiver]" << why << "- connection closed";
  // The buffered rest goes too: after a bad header there is no known place where the next frame
  // begins.
  if (Connection* c = find(s)) c->buffer.clear();
  disconnect(s, SIGNAL(readyRead()), this, SLOT(slotReadyReadHandler()));
  s->abort();  // emits disconnected(), which frees it
}

void CameraReceiver::slotReadyReadHandler() {
  auto* s = qobject_cast<QLocalSocket*>(sender());
  if (s != nullptr) {
    if (Connection* c = find(s)) readFrom(c);
    return;
  }
  // Called directly: every connection with bytes waiting.
  const QList<Connection> conns = m_conns;
  // Walks a copy, since readFrom() can drop a connection and change m_conns; find() then skips
  // entries that have gone.
  for (const Connection& c : conns) {
    if (Connection* live = find(c.socket)) {
      if (live->socket->bytesAvailable() > 0) readFrom(live);
    }
  }
}

void CameraReceiver::readFrom(Connection* c) {
  QLocalSocket* s = c->socket;
  c->buffer.append(s->readAll());
  QByteArray& buffer = c->buffer;
  const char* fault = nullptr;
  bool added = false;
  while (buffer.size() >= static_cast<int>(IPC_HEADER_SIZE)) {
    IPC_Header h = HeaderOf(buffer.constData());
    if (h.sync != IPC_HEADER_SYNC) {
      fault = "bad sync word";
      break;
    }
    // Checking the payload first bounds the sum to 2048. With the 24-byte header, a payload of 100
    // needs a total of 124, and a payload above 2024 is refused.
    if (h.payload_length > kMaxFrame - IPC_HEADER_SIZE ||
        h.total_length != IPC_HEADER_SIZE + h.payload_length) {
      qWarning() << "[CameraReceiver] frame length" << h.total_length << "payload" << h.payload_length;
      fault = "bad frame length";
      break;
    }
    // The frame is still incomplete; its start stays in the buffer until the next readyRead.
    if (buffer.size() < static_cast<int>(h.total_length)) break;
    m_pending.append(Pending{buffer.left(static_cast<int>(h.total_length)), h.code, s});
    buffer.remove(0, static_cast<int>(h.total_length));
    added = true;
  }
  // Frames taken before a fault are still handed over.
  if (added && !m_dispatchQueued && !m_dispatching) {
    m_dispatchQueued = true;
    QMetaObject::invokeMethod(this, "dispatchPending", Qt::QueuedConnection);
  }
  // Comes last because the abort can remove the connection entry, leaving c and buffer dangling.
  if (fault != nullptr) dropConnection(s, fault);
}

void CameraReceiver::dispatchPending() {
  m_dispatchQueued = false;
  if (m_dispatching) return;  // a handler waits in a nested loop: the outer pass goes on
  m_dispatching = true;
  while (!m_pending.isEmpty()) {
    // Taken off the list before the emit, so a handler that spins a nested event loop can let
    // readFrom() append without disturbing this frame.
    Pending p = m_pending.takeFirst();
    emit messageReceived(p.frame, p.code, p.socket.data());
  }
  m_dispatching = false;
}

// ---- plus_web ---------------------------------------------------------------

WebReceiver::WebReceiver(const QString& name, QObject* parent)
    : QObject(parent), m_server(new QLocalServer(this)) {
  if (!m_server->listen(receiverSocketPath(name))) {
    qWarning() << "\33[36m";
    qWarning() << "### [WebReceiver] Not able to start the Server !";
    qWarning() << "\33[0m";
  }
  // Connecting after listen() loses nothing, as new connections are reported from the event loop.
  connect(m_server, SIGNAL(newConnection()), this, SLOT(socket_new_connection()));
}

WebReceiver::~WebReceiver() {
  m_server->close();
  delete m_server;
}

bool WebReceiver::isNoticeCode(uint code) {
  switch (code) {
    case 0xC501: case 0xC502: case 0xC503: case 0xC504:
    case 0xC505: case 0xC506: case 0xC508: case 0xC509:
      return true;
    default:
      return false;
  }
}

void WebReceiver::socket_new_connection() {
  while (QLocalSocket* s = m_server->nextPendingConnection()) {
    ++m_open;
    connect(s, &QLocalSocket::disconnected, s, &QObject::deleteLater);
    // Counts down on destruction rather than on disconnect, so a socket waiting for its deferred
    // delete still counts as open.
    connect(s, &QObject::destroyed, this, [this] { --m_open; });
    // Owned by the socket, so the deadline goes away with it.
    auto* timer = new QTimer(s);
    timer->setSingleShot(true);
    connect(timer, &QTimer::timeout, s, [s] {
      qWarning() << "[WebReceiver] no notice within the deadline - connection closed";
      s->abort();
    });
    timer->start(m_deadline_ms);
    connect(s, &QLocalSocket::readyRead, this, [this, s] { readHeader(s); });
    // Handles a header that arrived before the readyRead connection was made.
    readHeader(s);
  }
}

void WebReceiver::readHeader(QLocalSocket* s) {
  // The header has been handled already; later bytes are read and thrown away so that one
  // connection gives at most one notice.
  if (s->property("done").toBool()) {
    s->readAll();
    return;
  }
  if (s->bytesAvailable() < static_cast<qint64>(IPC_HEADER_SIZE)) return;
  QByteArray header = s->read(IPC_HEADER_SIZE);
  // Set before the emit, so a read re-entered from a handler's event loop cannot emit a second
  // notice.
  s->setProperty("done", true);
  IPC_Header h = HeaderOf(header.constData());
  if (h.sync != IPC_HEADER_SYNC || h.total_length != IPC_HEADER_SIZE || h.payload_length != 0) {
    qWarning() << "[WebReceiver] not a notice header - dropped";
  } else if (!isNoticeCode(h.code)) {
    qWarning() << "[WebReceiver] notice" << Qt::hex << h.code << "dropped";
  } else {
    emit messageReceived(header, h.code);
  }
  finish(s);
}

// No answer is written: the connection ends once its header is handled.
void WebReceiver::finish(QLocalSocket* s) {
  s->disconnectFromServer();
  // If the socket is already unconnected, disconnected() may have fired before it was connected to
  // deleteLater, so the delete is asked for here; asking twice does no harm.
  if (s->state() == QLocalSocket::UnconnectedState) s->QObject::deleteLater();
}
