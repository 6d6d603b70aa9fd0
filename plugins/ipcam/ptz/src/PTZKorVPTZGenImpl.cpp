/*
 * Builds eight-byte frames for one dome protocol: command, address, packed speed, preset, three
 * zero bytes and a checksum. Each action method only picks a command code and packs its steps,
 * then hands over to Frame, which appends the finished frame to the caller's CMD_DATA. Stops have
 * their own command codes per axis, so PanStop and TiltStop send different frames.
 */
#include "PTZGenImpl.h"

#include <stdexcept>

namespace {
const uint32_t kDelayMs = 50;
// Pan, zoom and focus steps go in the low nibble and tilt in the high one, so a diagonal fits both
// in one byte. Steps wrap at 16: 17 is sent as 1.
uint8_t Low(PTZ_CONTROL_SPEED step) { return uint8_t(step & 0x0F); }
uint8_t High(PTZ_CONTROL_SPEED step) { return uint8_t((step & 0x0F) << 4); }
}  // namespace

PTZKorVPTZGenImpl::PTZKorVPTZGenImpl(int address) : PTZGenBase(address) {
    // The cast makes a negative address a huge number, so one comparison refuses both ends.
    if (uint32_t(address) > 255) {
        throw std::invalid_argument("PTZKorVPTZGenImpl addr is invalid");
    }
}

// The checksum is the low byte of the sum of the four variable bytes. TiltUp at step 3 for address
// 1 gives 01 01 30 00 00 00 00 32.
void PTZKorVPTZGenImpl::Frame(uint8_t cmd, uint8_t s, uint8_t b3, CMD_DATA& d) {
    uint8_t a = Address();
    uint8_t sum = uint8_t(cmd + a + s + b3);
    Add(d, {cmd, a, s, b3, 0x00, 0x00, 0x00, sum}, kDelayMs);
}

void PTZKorVPTZGenImpl::TiltUp(PTZ_CONTROL_SPEED s, CMD_DATA& d) { Frame(0x01, High(s), 0, d); }
void PTZKorVPTZGenImpl::TiltDown(PTZ_CONTROL_SPEED s, CMD_DATA& d) { Frame(0x02, High(s), 0, d); }
void PTZKorVPTZGenImpl::PanLeft(PTZ_CONTROL_SPEED s, CMD_DATA& d) { Frame(0x03, Low(s), 0, d); }
void PTZKorVPTZGenImpl::PanRight(PTZ_CONTROL_SPEED s, CMD_DATA& d) { Frame(0x04, Low(s), 0, d); }
void PTZKorVPTZGenImpl::ZoomIn(PTZ_CONTROL_SPEED s, CMD_DATA& d) { Frame(0x05, Low(s), 0, d); }
void PTZKorVPTZGenImpl::ZoomOut(PTZ_CONTROL_SPEED s, CMD_DATA& d) { Frame(0x06, Low(s), 0, d); }
void PTZKorVPTZGenImpl::FocusNear(PTZ_CONTROL_SPEED s, CMD_DATA& d) { Frame(0x07, Low(s), 0, d); }
void PTZKorVPTZGenImpl::FocusFar(PTZ_CONTROL_SPEED s, CMD_DATA& d) { Frame(0x08, Low(s), 0, d); }

void PTZKorVPTZGenImpl::SlopeLeftDown(PTZ_CONTROL_SPEED p, PTZ_CONTROL_SPEED t, CMD_DATA& d) {
    // Pan 3 and tilt 2 pack into 0x23; the nibbles cannot overlap, so adding them equals OR.
    Frame(0x0C, uint8_t(High(t) + Low(p)), 0, d);
}
void PTZKorVPTZGenImpl::SlopeRightDown(PTZ_CONTROL_SPEED p, PTZ_CONTROL_SPEED t, CMD_DATA& d) {
    Frame(0x0D, uint8_t(High(t) + Low(p)), 0, d);
}
void PTZKorVPTZGenImpl::SlopeLeftUp(PTZ_CONTROL_SPEED p, PTZ_CONTROL_SPEED t, CMD_DATA& d) {
    Frame(0x0E, uint8_t(High(t) + Low(p)), 0, d);
}
void PTZKorVPTZGenImpl::SlopeRightUp(PTZ_CONTROL_SPEED p, PTZ_CONTROL_SPEED t, CMD_DATA& d) {
    Frame(0x0F, uint8_t(High(t) + Low(p)), 0, d);
}

// Keeps the preset's low byte, so 300 goes out as 0x2C.
void PTZKorVPTZGenImpl::PresetGo(unsigned preset, CMD_DATA& d) { Frame(0x0A, 0, uint8_t(preset), d); }
void PTZKorVPTZGenImpl::Home(CMD_DATA& d) { Frame(0x0B, 0, 0, d); }
void PTZKorVPTZGenImpl::AutoFocus(CMD_DATA& d) { Frame(0x12, 0, 0, d); }
void PTZKorVPTZGenImpl::PanStop(CMD_DATA& d) { Frame(0x17, 0, 0, d); }
void PTZKorVPTZGenImpl::TiltStop(CMD_DATA& d) { Frame(0x18, 0, 0, d); }
void PTZKorVPTZGenImpl::ZoomStop(CMD_DATA& d) { Frame(0x19, 0, 0, d); }
void PTZKorVPTZGenImpl::FocusStop(CMD_DATA& d) { Frame(0x1A, 0, 0, d); }
void PTZKorVPTZGenImpl::SlopeStop(CMD_DATA& d) { Frame(0x1B, 0, 0, d); }
