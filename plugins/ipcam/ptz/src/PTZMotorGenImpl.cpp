/*
 * Builds seven-byte frames, shaped like Pelco-D, for zoom and focus only. The methods ignore the
 * speed step and set command bits, and Frame adds the sync byte, fixed address and checksum.
 */
#include "PTZGenImpl.h"

namespace {
const uint32_t kDelayMs = 50;
}  // namespace

PTZMotorGenImpl::PTZMotorGenImpl(int address) : PTZGenBase(address) {}

// Always address 01; the sync byte is part of the sum.
void PTZMotorGenImpl::Frame(uint8_t c1, uint8_t c2, uint8_t d1, uint8_t d2, CMD_DATA& d) {
    // 0xFF + 0x01 is 0x100, which drops out of the low byte, so ZoomIn ends in 0x20, the plain sum
    // of the other four bytes.
    uint8_t sum = uint8_t(0xFF + 0x01 + c1 + c2 + d1 + d2);
    Add(d, {0xFF, 0x01, c1, c2, d1, d2, sum}, kDelayMs);
}

void PTZMotorGenImpl::ZoomIn(PTZ_CONTROL_SPEED, CMD_DATA& d) { Frame(0, 0x20, 0, 0, d); }
void PTZMotorGenImpl::ZoomOut(PTZ_CONTROL_SPEED, CMD_DATA& d) { Frame(0, 0x40, 0, 0, d); }
void PTZMotorGenImpl::ZoomStop(CMD_DATA& d) { Frame(0, 0, 0, 0, d); }
void PTZMotorGenImpl::FocusNear(PTZ_CONTROL_SPEED, CMD_DATA& d) { Frame(0x01, 0, 0, 0, d); }
void PTZMotorGenImpl::FocusFar(PTZ_CONTROL_SPEED, CMD_DATA& d) { Frame(0, 0x80, 0, 0, d); }
void PTZMotorGenImpl::FocusStop(CMD_DATA& d) { Frame(0x01, 0x80, 0, 0, d); }
void PTZMotorGenImpl::AutoFocus(CMD_DATA& d) { Frame(0, 0x2B, 0, 0, d); }
