/*
 * Turns a GUI command into queue actions: a bare code selects a fixed list, while a move packet is
 * translated through a direction table and compared with the last move remembered. A true result
 * can come with an empty list, so callers must accept having nothing to send.
 */
#include "PTZ_Move_Mapper.h"

bool PTZ_Move_Mapper::map(uint32_t code, const PTZ_MOVE_Packet* packet,
                          std::vector<_PTZ_Control_Command_Stru>& actions) {
  actions.clear();
  if (packet == nullptr) {
    switch (code) {
      case 0xF0501:
        actions.push_back({FOCUSIN, 2});
        return true;
      case 0xF0502:
        actions.push_back({FOCUSOUT, 2});
        return true;
      case 0xF0504:
        actions.push_back({AUTO_FOCUS_ON, 0});
        return true;
      case 0xF0505:
        actions.push_back({HOME, 0});
        return true;
      case 0xF0506:
        actions.push_back({ZOOMIN, 1});
        return true;
      case 0xF0507:
        actions.push_back({ZOOMOUT, 255});
        return true;
      case 0xF0508:
        actions.push_back({TILT_STOP, 0});
        actions.push_back({ZOOM_STOP, 0});
        return true;
      case 0xF050A:
        actions.push_back({TILT_STOP, 0});
        actions.push_back({ZOOM_STOP, 0});
        // A following direction 8 packet with speed 0 then adds no further stops.
        m_last = {TILT_STOP, 0};
        return true;
      case 0xF0503:
      case VIDEO_CMD_PTZ_MOVE:
        return true;
      default:
        return false;
    }
  }
  if (code != VIDEO_CMD_PTZ_MOVE) return false;
  static const int32_t kDirection[] = {LEFT,   RIGHT,    UP,        DOWN,    UPLEFT,
                                       UPRIGHT, DOWNLEFT, DOWNRIGHT, PAN_STOP};
  // Keeps the index within the nine table entries.
  if (packet->direction < 0 || packet->direction > 8) return false;
  const int32_t action = kDirection[packet->direction];
  const int32_t speed = packet->speed;
  if (action == m_last.action && speed == m_last.speed) return false;
  if (speed != 0) {
    actions.push_back({action, speed});
    m_last = {action, speed};
  }
  // After LEFT at speed 5, direction 8 with speed 0 skips the push above and queues TILT_STOP and
  // ZOOM_STOP. With speed 3, PAN_STOP goes first.
  if (packet->direction == 8 && m_last.action != TILT_STOP) {
    actions.push_back({TILT_STOP, speed});
    actions.push_back({ZOOM_STOP, speed});
    m_last = {TILT_STOP, 0};
  }
  return true;
}
