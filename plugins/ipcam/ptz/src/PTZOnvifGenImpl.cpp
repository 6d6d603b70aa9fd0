/*
 * Builds three-byte records of address, operation and value, with no sync byte or checksum; they
 * are not ONVIF's XML messages. Plain moves map their step through the speed table and add one
 * record through Record. Diagonals go through Slope, which adds two records, so the receiver gets
 * pan and tilt as separate moves. Stops reuse a move operation with value 0.
 */
#include "PTZGenImpl.h"

namespace {
// The table and the default hold no 0, which keeps a move distinct from a stop. Step 3 selects the
// third entry, 14.
const uint8_t kSpeeds[5] = {4, 9, 14, 19, 24};
const uint8_t kDefaultSpeed = 14;
const uint32_t kDelayMs = 30;
// Longer pause for the two-record diagonals and their stop; both records of a pair pass the same
// value.
const uint32_t kSlopeDelayMs = 50;

enum : uint8_t {
    kTiltUp = 0x00,
    kTiltDown = 0x01,
    kPanLeft = 0x02,
    kPanRight = 0x03,
    kZoomIn = 0x04,
    kZoomOut = 0x05,
    kFocusNear = 0x06,
    kFocusFar = 0x07,
};
}  // namespace

PTZOnvifGenImpl::PTZOnvifGenImpl(int address) : PTZGenBase(address) {}

// The value byte is a speed for moves, 0 for stops and the preset number for PresetGo.
void PTZOnvifGenImpl::Record(uint8_t op, uint8_t x, uint32_t delay_ms, CMD_DATA& d) {
    Add(d, {Address(), op, x}, delay_ms);
}

// Two records: the pan move, then the tilt move.
void PTZOnvifGenImpl::Slope(uint8_t pan_op, uint8_t tilt_op, PTZ_CONTROL_SPEED pan, PTZ_CONTROL_SPEED tilt,
                            CMD_DATA& d) {
    Record(pan_op, Speed(kSpeeds, kDefaultSpeed, pan), kSlopeDelayMs, d);
    Record(tilt_op, Speed(kSpeeds, kDefaultSpeed, tilt), kSlopeDelayMs, d);
}

void PTZOnvifGenImpl::TiltUp(PTZ_CONTROL_SPEED s, CMD_DATA& d) { Record(kTiltUp, Speed(kSpeeds, kDefaultSpeed, s), kDelayMs, d); }
void PTZOnvifGenImpl::TiltDown(PTZ_CONTROL_SPEED s, CMD_DATA& d) { Record(kTiltDown, Speed(kSpeeds, kDefaultSpeed, s), kDelayMs, d); }
void PTZOnvifGenImpl::PanLeft(PTZ_CONTROL_SPEED s, CMD_DATA& d) { Record(kPanLeft, Speed(kSpeeds, kDefaultSpeed, s), kDelayMs, d); }
void PTZOnvifGenImpl::PanRight(PTZ_CONTROL_SPEED s, CMD_DATA& d) { Record(kPanRight, Speed(kSpeeds, kDefaultSpeed, s), kDelayMs, d); }
void PTZOnvifGenImpl::ZoomIn(PTZ_CONTROL_SPEED s, CMD_DATA& d) { Record(kZoomIn, Speed(kSpeeds, kDefaultSpeed, s), kDelayMs, d); }
void PTZOnvifGenImpl::ZoomOut(PTZ_CONTROL_SPEED s, CMD_DATA& d) { Record(kZoomOut, Speed(kSpeeds, kDefaultSpeed, s), kDelayMs, d); }
void PTZOnvifGenImpl::FocusNear(PTZ_CONTROL_SPEED s, CMD_DATA& d) { Record(kFocusNear, Speed(kSpeeds, kDefaultSpeed, s), kDelayMs, d); }
void PTZOnvifGenImpl::FocusFar(PTZ_CONTROL_SPEED s, CMD_DATA& d) { Record(kFocusFar, Speed(kSpeeds, kDefaultSpeed, s), kDelayMs, d); }

// Either pan operation could carry the 0; this sends the pan-right one, and no direction is
// remembered between calls.
void PTZOnvifGenImpl::PanStop(CMD_DATA& d) { Record(kPanRight, 0, kDelayMs, d); }
void PTZOnvifGenImpl::TiltStop(CMD_DATA& d) { Record(kTiltDown, 0, kDelayMs, d); }
void PTZOnvifGenImpl::ZoomStop(CMD_DATA& d) { Record(kZoomOut, 0, kDelayMs, d); }
void PTZOnvifGenImpl::FocusStop(CMD_DATA& d) { Record(kFocusFar, 0, kDelayMs, d); }
void PTZOnvifGenImpl::Home(CMD_DATA& d) { Record(0x0A, 0x0E, kDelayMs, d); }
void PTZOnvifGenImpl::AutoFocus(CMD_DATA& d) { Record(0x11, 0x0E, kDelayMs, d); }
// Only the low byte of the preset fits, so 300 is sent as 44.
void PTZOnvifGenImpl::PresetGo(unsigned preset, CMD_DATA& d) { Record(0x09, uint8_t(preset), kDelayMs, d); }

void PTZOnvifGenImpl::SlopeRightUp(PTZ_CONTROL_SPEED p, PTZ_CONTROL_SPEED t, CMD_DATA& d) { Slope(kPanRight, kTiltUp, p, t, d); }
void PTZOnvifGenImpl::SlopeLeftUp(PTZ_CONTROL_SPEED p, PTZ_CONTROL_SPEED t, CMD_DATA& d) { Slope(kPanLeft, kTiltUp, p, t, d); }
void PTZOnvifGenImpl::SlopeRightDown(PTZ_CONTROL_SPEED p, PTZ_CONTROL_SPEED t, CMD_DATA& d) { Slope(kPanRight, kTiltDown, p, t, d); }
void PTZOnvifGenImpl::SlopeLeftDown(PTZ_CONTROL_SPEED p, PTZ_CONTROL_SPEED t, CMD_DATA& d) { Slope(kPanLeft, kTiltDown, p, t, d); }
// Mirrors Slope with one zero-speed record per axis, pan first, since a single record can halt
// only the axis its operation names.
void PTZOnvifGenImpl::SlopeStop(CMD_DATA& d) {
    Record(kPanRight, 0, kSlopeDelayMs, d);
    Record(kTiltDown, 0, kSlopeDelayMs, d);
}
