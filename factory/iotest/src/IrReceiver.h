#pragma once
// The IR remote reader of the IO tests: 8-byte key records from the IR
// service's stream socket /tmp/ir_server.

#include <QByteArray>
#include <QThread>
#include <cstdint>

namespace iotest {

struct IrKeyStatus {
  uint32_t code;   // the remote's NEC code
  uint32_t state;  // 0 pressed, 1 released, other held
};
static_assert(sizeof(IrKeyStatus) == 8, "key record is 8 bytes");

constexpr char kIrServerPath[] = "/tmp/ir_server";

// A UNIX stream socket connected to path; -1 (printed) when it cannot be.
int connect_ir(const char* path);

// The key's name in the remote's table, "nokey" when it is not there.
const char* IrKeyName(uint32_t code);
// "DOWN", "UP" or "HOLD".
const char* IrStateName(uint32_t state);

class IrReceiver : public QThread {
  Q_OBJECT
 public:
  explicit IrReceiver(QObject* parent);
  // Stops the reader (it polls every 100 ms).
  ~IrReceiver() override;

 signals:
  // A copy of the 8-byte record.
  void messageReceived(QByteArray record);

 protected:
  void run() override;
};

}  // namespace iotest
