#pragma once
// The remote control's keys: a thread reads the IR service's 8-byte key
// records from /tmp/ir_server and hands each one over as a copy of its own.

#include <QByteArray>
#include <QThread>
#include <atomic>
#include <memory>

class PeerWait;

// A connected AF_UNIX stream socket to path, or -1 ("connect failed" and the
// system error on a failed connection).
int connect_ir(const char* path);

class IrReceiver : public QThread {
  Q_OBJECT

 public:
  explicit IrReceiver(QObject* parent = nullptr, const char* path = "/tmp/ir_server");
  ~IrReceiver() override;

  // Ends the thread at once and waits for it.
  void stop();
  // Longest wait between connection attempts while the service's socket is
  // there but refuses (1000 ms unless set); while it is missing the thread
  // waits for it to be created.
  void setRetryInterval(int ms) { m_retry_ms = ms; }
  // Connections made so far (for tests and logs).
  int connectCount() const { return m_connects.load(); }

 signals:
  // key: one whole 8-byte KeyStatus record.
  void messageReceived(QByteArray key);

 protected:
  void run() override;

 private:
  QByteArray m_path;
  std::unique_ptr<PeerWait> m_peer;
  std::atomic<bool> m_stop{false};
  std::atomic<int> m_retry_ms{1000};
  std::atomic<int> m_connects{0};
};
