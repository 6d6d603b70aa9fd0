#pragma once
// The GUI's PTZ commands as PTZ actions for the PTZ queue.

#include <cstdint>
#include <vector>

#include "CameraPTZ.h"
#include "ipc_message/IPC_Header.h"

// The PTZ actions of a GUI PTZ command. The last move sent is remembered so a
// repeat of it is dropped.
class PTZ_Move_Mapper {
 public:
  // Fills `actions` with what to send; false when the command is dropped or
  // not recognised.
  bool map(uint32_t code, const PTZ_MOVE_Packet* packet,
           std::vector<_PTZ_Control_Command_Stru>& actions);
  _PTZ_Control_Command_Stru last_ctrl() const { return m_last; }

 private:
  _PTZ_Control_Command_Stru m_last{0, 0};
};
