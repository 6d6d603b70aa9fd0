#pragma once
// The GUI's client of a local server: one per server name, created on first
// use and kept until the program ends. Every command to the event service
// goes through the one for "server_video".

#include <QList>
#include <QLocalSocket>
#include <QObject>
#include <QString>

class SocketEventClient : public QObject {
  Q_OBJECT

 public:
  // The client of `name` (exact, case-sensitive); created when missing. Never
  // connects.
  static SocketEventClient* get_instance(const QString& name);

  // Connects when not connected (bounded wait), then writes the bytes; they
  // leave on the next pass of the event loop. The write's result, or -1 when
  // no connection could be made (nothing is queued then).
  int send_command(const void* data, unsigned length);
  bool connect_remote_server();
  void flush();

  // The socket path: a bare name lies in /tmp (not in Qt's $TMPDIR).
  QString server_path() const { return m_path; }
  QLocalSocket::LocalSocketState state() const { return m_socket->state(); }
  // Bytes written but not yet handed to the socket (the peer reads slowly).
  qint64 bytes_to_write() const { return m_socket->bytesToWrite(); }

  // Longest wait for a connection, in ms (30000 on the box would freeze the
  // GUI that long; the wait is kept short and logged).
  static void set_connect_timeout(int ms);
  static int connect_timeout();

  ~SocketEventClient() override;

 public slots:
  void slot_connected();
  void slot_disconnected();
  void slot_readReady();
  void slot_error(QLocalSocket::LocalSocketError error);

 private:
  explicit SocketEventClient(const QString& name);
  static SocketEventClient* append(const QString& name);
  static void destroy_all();
  // The server closed its end (seen without waiting for the event loop).
  bool peer_closed() const;

  QLocalSocket* m_socket;
  QString m_name;
  QString m_path;
  static QList<SocketEventClient*> m_list;
};
