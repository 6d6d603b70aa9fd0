/*
 * Builds eight-byte Pelco-P frames, from a 0xA0 start byte to a 0xAF end byte followed by an XOR
 * check. The action methods set direction bits and look up speeds, and Frame wraps them and
 * appends one frame to the caller's CMD_DATA. Nothing is remembered between calls, so a stop does
 * not depend on which move came before.
 */
#include "PTZGenImpl.h"

namespace {
// Step 1 gives 28 (0x1C). A step outside the five entries falls back to 31.
const uint8_t kSpeeds[5] = {28, 29, 31, 35, 42};
const uint8_t kDefaultSpeed = 31;
const uint32_t kDelayMs = 50;
}  // namespace

PTZPelcoPGenImpl::PTZPelcoPGenImpl(int address) : PTZGenBase(address) {}

// The check is an XOR of the seven bytes before it, start and end bytes included, not a sum as in
// Pelco-D. PanLeft at step 1 for address 1 gives A0 01 00 04 1C 00 AF 16.
void PTZPelcoPGenImpl::Frame(uint8_t d1, uint8_t d2, uint8_t d3, uint8_t d4, CMD_DATA& d) {
    uint8_t a = Address();
    uint8_t check = uint8_t(0xA0 ^ a ^ d1 ^ d2 ^ d3 ^ d4 ^ 0xAF);
    Add(d, {0xA0, a, d1, d2, d3, d4, 0xAF, check}, kDelayMs);
}

void PTZPelcoPGenImpl::PanLeft(PTZ_CONTROL_SPEED s, CMD_DATA& d) { Frame(0, 0x04, Speed(kSpeeds, kDefaultSpeed, s), 0, d); }
void PTZPelcoPGenImpl::PanRight(PTZ_CONTROL_SPEED s, CMD_DATA& d) { Frame(0, 0x02, Speed(kSpeeds, kDefaultSpeed, s), 0, d); }
void PTZPelcoPGenImpl::TiltUp(PTZ_CONTROL_SPEED s, CMD_DATA& d) { Frame(0, 0x08, 0, Speed(kSpeeds, kDefaultSpeed, s), d); }
void PTZPelcoPGenImpl::TiltDown(PTZ_CONTROL_SPEED s, CMD_DATA& d) { Frame(0, 0x10, 0, Speed(kSpeeds, kDefaultSpeed, s), d); }

// The direction byte is the OR of the two single-axis codes, here 0x02 and 0x08, with pan speed
// before tilt speed.
void PTZPelcoPGenImpl::SlopeRightUp(PTZ_CONTROL_SPEED p, PTZ_CONTROL_SPEED t, CMD_DATA& d) {
    Frame(0, 0x0A, Speed(kSpeeds, kDefaultSpeed, p), Speed(kSpeeds, kDefaultSpeed, t), d);
}
void PTZPelcoPGenImpl::SlopeLeftUp(PTZ_CONTROL_SPEED p, PTZ_CONTROL_SPEED t, CMD_DATA& d) {
    Frame(0, 0x0C, Speed(kSpeeds, kDefaultSpeed, p), Speed(kSpeeds, kDefaultSpeed, t), d);
}
void PTZPelcoPGenImpl::SlopeRightDown(PTZ_CONTROL_SPEED p, PTZ_CONTROL_SPEED t, CMD_DATA& d) {
    Frame(0, 0x12, Speed(kSpeeds, kDefaultSpeed, p), Speed(kSpeeds, kDefaultSpeed, t), d);
}
void PTZPelcoPGenImpl::SlopeLeftDown(PTZ_CONTROL_SPEED p, PTZ_CONTROL_SPEED t, CMD_DATA& d) {
    Frame(0, 0x14, Speed(kSpeeds, kDefaultSpeed, p), Speed(kSpeeds, kDefaultSpeed, t), d);
}

void PTZPelcoPGenImpl::ZoomIn(PTZ_CONTROL_SPEED, CMD_DATA& d) { Frame(0, 0x20, 0, 0, d); }
void PTZPelcoPGenImpl::ZoomOut(PTZ_CONTROL_SPEED, CMD_DATA& d) { Frame(0, 0x40, 0, 0, d); }
void PTZPelcoPGenImpl::FocusNear(PTZ_CONTROL_SPEED, CMD_DATA& d) { Frame(0x02, 0, 0, 0, d); }
void PTZPelcoPGenImpl::FocusFar(PTZ_CONTROL_SPEED, CMD_DATA& d) { Frame(0x01, 0, 0, 0, d); }
// No bits set means stop for pan, tilt, zoom and focus alike, so the five stops are
// interchangeable on the wire.
void PTZPelcoPGenImpl::PanStop(CMD_DATA& d) { Frame(0, 0, 0, 0, d); }
void PTZPelcoPGenImpl::TiltStop(CMD_DATA& d) { Frame(0, 0, 0, 0, d); }
void PTZPelcoPGenImpl::ZoomStop(CMD_DATA& d) { Frame(0, 0, 0, 0, d); }
void PTZPelcoPGenImpl::FocusStop(CMD_DATA& d) { Frame(0, 0, 0, 0, d); }
void PTZPelcoPGenImpl::SlopeStop(CMD_DATA& d) { Frame(0, 0, 0, 0, d); }
// The same bytes as PresetGo(34).
void PTZPelcoPGenImpl::Home(CMD_DATA& d) { Frame(0, 0x07, 0, 0x22, d); }
void PTZPelcoPGenImpl::PresetGo(unsigned preset, CMD_DATA& d) { Frame(0, 0x07, 0, uint8_t(preset), d); }
// Leaves data without a frame; the action still counts as accepted.
void PTZPelcoPGenImpl::AutoFocus(CMD_DATA&) {}
