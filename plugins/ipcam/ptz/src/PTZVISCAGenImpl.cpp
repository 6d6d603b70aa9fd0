/*
 * Builds VISCA packets: a header byte from H(), a command and its arguments, and the terminator
 * 0xFF, with no checksum. Pan and tilt go through Drive, which always states both axes; zoom,
 * focus, home and presets append their packets directly. Focus moves take two packets and the
 * other actions one.
 */
#include "PTZGenImpl.h"

#include <stdexcept>

namespace {
// Step 3 selects 6, which is also the fallback for steps outside the table.
const uint8_t kSpeeds[5] = {1, 3, 6, 9, 12};
const uint8_t kDefaultSpeed = 6;
const uint32_t kDelayMs = 100;
}  // namespace

PTZVISCAGenImpl::PTZVISCAGenImpl(int address) : PTZGenBase(address) {
    // Addresses 0 to 64 pass. The cast turns a negative value into a large one, so it is refused
    // by the same test.
    if (uint32_t(address) > 64) {
        throw std::invalid_argument("PTZVISCAGenImpl addr value invalid");
    }
}

// ps and ts are the pan and tilt speeds. pd is 1 for left and 2 for right, td is 1 for up and 2
// for down, and 3 holds that axis still.
void PTZVISCAGenImpl::Drive(uint8_t ps, uint8_t ts, uint8_t pd, uint8_t td, CMD_DATA& d) {
    Add(d, {H(), 0x01, 0x06, 0x01, ps, ts, pd, td, 0xFF}, kDelayMs);
}

// The idle axis gets speed 0 and direction 3, so a pan also ends a tilt in progress.
void PTZVISCAGenImpl::PanLeft(PTZ_CONTROL_SPEED s, CMD_DATA& d) { Drive(Speed(kSpeeds, kDefaultSpeed, s), 0, 0x01, 0x03, d); }
void PTZVISCAGenImpl::PanRight(PTZ_CONTROL_SPEED s, CMD_DATA& d) { Drive(Speed(kSpeeds, kDefaultSpeed, s), 0, 0x02, 0x03, d); }
void PTZVISCAGenImpl::TiltUp(PTZ_CONTROL_SPEED s, CMD_DATA& d) { Drive(0, Speed(kSpeeds, kDefaultSpeed, s), 0x03, 0x01, d); }
void PTZVISCAGenImpl::TiltDown(PTZ_CONTROL_SPEED s, CMD_DATA& d) { Drive(0, Speed(kSpeeds, kDefaultSpeed, s), 0x03, 0x02, d); }

void PTZVISCAGenImpl::SlopeRightUp(PTZ_CONTROL_SPEED p, PTZ_CONTROL_SPEED t, CMD_DATA& d) {
    Drive(Speed(kSpeeds, kDefaultSpeed, p), Speed(kSpeeds, kDefaultSpeed, t), 0x02, 0x01, d);
}
void PTZVISCAGenImpl::SlopeLeftUp(PTZ_CONTROL_SPEED p, PTZ_CONTROL_SPEED t, CMD_DATA& d) {
    Drive(Speed(kSpeeds, kDefaultSpeed, p), Speed(kSpeeds, kDefaultSpeed, t), 0x01, 0x01, d);
}
void PTZVISCAGenImpl::SlopeRightDown(PTZ_CONTROL_SPEED p, PTZ_CONTROL_SPEED t, CMD_DATA& d) {
    Drive(Speed(kSpeeds, kDefaultSpeed, p), Speed(kSpeeds, kDefaultSpeed, t), 0x02, 0x02, d);
}
void PTZVISCAGenImpl::SlopeLeftDown(PTZ_CONTROL_SPEED p, PTZ_CONTROL_SPEED t, CMD_DATA& d) {
    Drive(Speed(kSpeeds, kDefaultSpeed, p), Speed(kSpeeds, kDefaultSpeed, t), 0x01, 0x02, d);
}

// Both directions are 3 in each of the three stops, so each halts both axes; they differ only in
// the speed bytes.
void PTZVISCAGenImpl::PanStop(CMD_DATA& d) { Drive(0x01, 0x00, 0x03, 0x03, d); }
void PTZVISCAGenImpl::TiltStop(CMD_DATA& d) { Drive(0x00, 0x01, 0x03, 0x03, d); }
void PTZVISCAGenImpl::SlopeStop(CMD_DATA& d) { Drive(0x00, 0x00, 0x03, 0x03, d); }

// No speed argument is sent, so the zoom step has no effect here.
void PTZVISCAGenImpl::ZoomIn(PTZ_CONTROL_SPEED, CMD_DATA& d) { Add(d, {H(), 0x01, 0x04, 0x07, 0x02, 0xFF}, kDelayMs); }
void PTZVISCAGenImpl::ZoomOut(PTZ_CONTROL_SPEED, CMD_DATA& d) { Add(d, {H(), 0x01, 0x04, 0x07, 0x03, 0xFF}, kDelayMs); }
void PTZVISCAGenImpl::ZoomStop(CMD_DATA& d) { Add(d, {H(), 0x01, 0x04, 0x07, 0x00, 0xFF}, kDelayMs); }

// The first packet switches to manual focus and has to go first, as auto focus could otherwise
// override the move. AutoFocus sends the same command with 0x02 to switch back.
void PTZVISCAGenImpl::FocusNear(PTZ_CONTROL_SPEED, CMD_DATA& d) {
    Add(d, {H(), 0x01, 0x04, 0x38, 0x03, 0xFF}, kDelayMs);
    Add(d, {H(), 0x01, 0x04, 0x08, 0x03, 0xFF}, kDelayMs);
}
void PTZVISCAGenImpl::FocusFar(PTZ_CONTROL_SPEED, CMD_DATA& d) {
    Add(d, {H(), 0x01, 0x04, 0x38, 0x03, 0xFF}, kDelayMs);
    Add(d, {H(), 0x01, 0x04, 0x08, 0x02, 0xFF}, kDelayMs);
}
void PTZVISCAGenImpl::FocusStop(CMD_DATA& d) { Add(d, {H(), 0x01, 0x04, 0x08, 0x00, 0xFF}, kDelayMs); }
void PTZVISCAGenImpl::AutoFocus(CMD_DATA& d) { Add(d, {H(), 0x01, 0x04, 0x38, 0x02, 0xFF}, kDelayMs); }

void PTZVISCAGenImpl::Home(CMD_DATA& d) { Add(d, {H(), 0x01, 0x06, 0x04, 0xFF}, kDelayMs); }
void PTZVISCAGenImpl::PresetGo(unsigned preset, CMD_DATA& d) {
    // Splits the preset into two nibbles, which keeps the arguments of presets up to 255 clear of
    // the 0xFF terminator: 44 (0x2C) is sent as 02 0C.
    Add(d, {H(), 0x01, 0x04, 0xF0, 0x02, uint8_t(preset >> 4), uint8_t(preset & 0x0F), 0xFF}, kDelayMs);
}
