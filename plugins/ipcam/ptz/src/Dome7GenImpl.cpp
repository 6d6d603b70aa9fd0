/*
 * Builds the serial frames for the Dome7 protocol in two families. Moves, stops, home and presets
 * start with the dome byte and end in 0xFF; zoom and focus go through Lens and end in a checksum.
 * Steps become speed bytes through one table, and every frame is appended with PTZGenBase::Add.
 * Actions of two frames depend on call order, since Add stores frames in the order it is called.
 */
#include "PTZGenImpl.h"

#include <stdexcept>

namespace {
// Indexed by step - 1, and the value falls as the step rises: step 1 gives 6, step 5 gives 1.
const uint8_t kSpeeds[5] = {6, 5, 4, 3, 1};
const uint8_t kDefaultSpeed = 4;
const uint32_t kDelayMs = 50;
}  // namespace

Dome7GenImpl::Dome7GenImpl(int address) : PTZGenBase(address) {
    // The unsigned cast lets one comparison reject negative values too.
    if (uint32_t(address) > 255) {
        throw std::invalid_argument("Dome7GenImpl addr is invalid");
    }
}

void Dome7GenImpl::Move(uint8_t s1, uint8_t s2, uint8_t dir, CMD_DATA& data) {
    Add(data, {D(), 0x56, 0x01, 0x00, 0x02, s1, s2, dir, 0xFF}, kDelayMs);
}

void Dome7GenImpl::Lens(uint8_t op, uint8_t x, CMD_DATA& data) {
    // Sums the nonzero fields, modulo 256. For ZoomStop at address 1: 0x83 + 0x82 + 0x00 + 0xF1 =
    // 0x1F6, sent as 0xF6.
    uint8_t sum = uint8_t(0x83 + op + x + D());
    Add(data, {0x83, op, x, 0x00, 0x00, D(), sum}, kDelayMs);
}

void Dome7GenImpl::PanLeft(PTZ_CONTROL_SPEED s, CMD_DATA& d) { Move(Speed(kSpeeds, kDefaultSpeed, s), 0, 0x04, d); }
void Dome7GenImpl::PanRight(PTZ_CONTROL_SPEED s, CMD_DATA& d) { Move(Speed(kSpeeds, kDefaultSpeed, s), 0, 0x05, d); }
void Dome7GenImpl::TiltUp(PTZ_CONTROL_SPEED s, CMD_DATA& d) { Move(Speed(kSpeeds, kDefaultSpeed, s), 0, 0x08, d); }
void Dome7GenImpl::TiltDown(PTZ_CONTROL_SPEED s, CMD_DATA& d) { Move(Speed(kSpeeds, kDefaultSpeed, s), 0, 0x0A, d); }

void Dome7GenImpl::SlopeRightUp(PTZ_CONTROL_SPEED p, PTZ_CONTROL_SPEED t, CMD_DATA& d) {
    Move(Speed(kSpeeds, kDefaultSpeed, p), Speed(kSpeeds, kDefaultSpeed, t), 0x0D, d);
}
void Dome7GenImpl::SlopeLeftUp(PTZ_CONTROL_SPEED p, PTZ_CONTROL_SPEED t, CMD_DATA& d) {
    Move(Speed(kSpeeds, kDefaultSpeed, p), Speed(kSpeeds, kDefaultSpeed, t), 0x0C, d);
}
void Dome7GenImpl::SlopeRightDown(PTZ_CONTROL_SPEED p, PTZ_CONTROL_SPEED t, CMD_DATA& d) {
    Move(Speed(kSpeeds, kDefaultSpeed, p), Speed(kSpeeds, kDefaultSpeed, t), 0x0F, d);
}
void Dome7GenImpl::SlopeLeftDown(PTZ_CONTROL_SPEED p, PTZ_CONTROL_SPEED t, CMD_DATA& d) {
    Move(Speed(kSpeeds, kDefaultSpeed, p), Speed(kSpeeds, kDefaultSpeed, t), 0x0E, d);
}

void Dome7GenImpl::PanStop(CMD_DATA& d) { Add(d, {D(), 0x56, 0x01, 0x00, 0x04, 0x00, 0x00, 0x00, 0xFF}, kDelayMs); }
void Dome7GenImpl::TiltStop(CMD_DATA& d) { PanStop(d); }
void Dome7GenImpl::SlopeStop(CMD_DATA& d) { PanStop(d); }

void Dome7GenImpl::Home(CMD_DATA& d) { Add(d, {D(), 0x56, 0x01, 0x00, 0x03, 0xFF}, kDelayMs); }

void Dome7GenImpl::PresetGo(unsigned preset, CMD_DATA& d) {
    // The preset is split into nibbles: 37 (0x25) goes out as 0x02, 0x05.
    Add(d, {D(), 0x56, 0x01, 0xF0, 0x02, uint8_t(preset >> 4), uint8_t(preset & 0x0F), 0xFF}, kDelayMs);
}

void Dome7GenImpl::ZoomIn(PTZ_CONTROL_SPEED s, CMD_DATA& d) {
    // Speed goes first, so it is in place when the next frame starts the zoom.
    Lens(0x94, Speed(kSpeeds, kDefaultSpeed, s), d);
    Lens(0x81, 0x00, d);
}
void Dome7GenImpl::ZoomOut(PTZ_CONTROL_SPEED s, CMD_DATA& d) {
    Lens(0x94, Speed(kSpeeds, kDefaultSpeed, s), d);
    Lens(0x80, 0x00, d);
}
void Dome7GenImpl::ZoomStop(CMD_DATA& d) { Lens(0x82, 0x00, d); }
void Dome7GenImpl::FocusNear(PTZ_CONTROL_SPEED, CMD_DATA& d) {
    Lens(0x86, 0x00, d);  // manual focus
    Lens(0x83, 0x00, d);
}
void Dome7GenImpl::FocusFar(PTZ_CONTROL_SPEED, CMD_DATA& d) {
    // Same mode frame as in FocusNear; AutoFocus sends this op with 0x01 instead.
    Lens(0x86, 0x00, d);
    Lens(0x84, 0x00, d);
}
void Dome7GenImpl::FocusStop(CMD_DATA& d) { Lens(0x85, 0x00, d); }
void Dome7GenImpl::AutoFocus(CMD_DATA& d) { Lens(0x86, 0x01, d); }
