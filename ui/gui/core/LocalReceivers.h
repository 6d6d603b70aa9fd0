#pragma once
// The GUI's two local servers: "server_ui" (the event service connects back
// with display status, notices and the PC utility's requests) and "plus_web"
// (one header-only notice per connection from the web command tool).

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QLocalServer>
#include <QLocalSocket>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

// Reads framed messages on "server_ui" from every open connection (a stray
// connection, silent or closed, never stops the others). Bytes are kept per
// connection until whole frames are in; each frame is handed over once, in
// order, from the event loop (a handler that waits in a nested loop does not
// re-enter the reader or the dispatch).
class CameraReceiver : public QObject {
  Q_OBJECT

 public:
  // The event service's own cap on a frame (header and payload).
  static constexpr unsigned kMaxFrame = 2048;

  explicit CameraReceiver(const QString& name, QObject* parent = nullptr);
  ~CameraReceiver() override;

  bool isListening() const { return m_server->isListening(); }
  // The newest connection still open, or null.
  QLocalSocket* currentSocket() const;
  // Open connections (for tests and logs).
  int connectionCount() const { return m_conns.size(); }

 signals:
  // message: the whole frame (header and payload), a copy of its own.
  // socket: the connection it came on, for an answer; null when that
  // connection is gone by the time the frame is handed over.
  void messageReceived(QByteArray message, uint code, QLocalSocket* socket);

 public slots:
  void acceptNewConnection();
  void slotReadyReadHandler();
  void deleteLater();

 private slots:
  void dispatchPending();
  void connectionClosed();

 private:
  struct Pending {
    QByteArray frame;
    uint code;
    QPointer<QLocalSocket> socket;
  };
  struct Connection {
    QLocalSocket* socket;
    QByteArray buffer;  // bytes not yet a whole frame
  };
  Connection* find(QLocalSocket* s);
  void readFrom(Connection* c);
  void dropConnection(QLocalSocket* s, const char* why);

  QLocalServer* m_server;
  QList<Connection> m_conns;  // in the order accepted
  QList<Pending> m_pending;
  bool m_dispatchQueued = false;
  bool m_dispatching = false;
};

// Takes one header-only notice per connection on "plus_web": read as the bytes
// come (never waiting on the main thread), within a deadline per connection.
class WebReceiver : public QObject {
  Q_OBJECT

 public:
  explicit WebReceiver(const QString& name, QObject* parent = nullptr);
  ~WebReceiver() override;

  bool isListening() const { return m_server->isListening(); }
  // How long a connection may take to send its header (30000 ms).
  void setDeadline(int ms) { m_deadline_ms = ms; }
  // Open connections (for tests and logs).
  int connectionCount() const { return m_open; }

  // True for the codes the main window takes: 0xC501..0xC506, 0xC508, 0xC509.
  static bool isNoticeCode(uint code);

 signals:
  // header: the 24 header bytes, a copy of their own.
  void messageReceived(QByteArray header, uint code);

 public slots:
  void socket_new_connection();

 private:
  void readHeader(QLocalSocket* s);
  void finish(QLocalSocket* s);

  QLocalServer* m_server;
  int m_deadline_ms = 30000;
  int m_open = 0;
};

// A bare server name lies in /tmp (Qt would use $TMPDIR).
QString receiverSocketPath(const QString& name);
