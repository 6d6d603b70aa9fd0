// Pelco-D frames, the published protocol and the maker's variant.
#include "PTZGenImpl.h"

namespace {
// Speeds for steps 1 to 5. In the variant's table step 3 gives 24 (0x18). A step outside the five,
// such as 9, takes the fallback, which is 31 (0x1F) for plain Pelco-D.
const uint8_t kPelcoSpeeds[5] = {28, 29, 31, 35, 42};
const uint8_t kPelcoDefault = 31;
const uint8_t kKorSpeeds[5] = {5, 12, 24, 36, 48};
const uint8_t kKorDefault = 5;

// One bit per direction in the second command byte. The diagonals are the OR of their two axes:
// 0x0A is right 0x02 with up 0x08. The zoom bits overlap none of them, so they can be added to a
// move.
enum : uint8_t {
    kLeft = 0x04,
    kRight = 0x02,
    kUp = 0x08,
    kDown = 0x10,
    kRightUp = 0x0A,
    kLeftUp = 0x0C,
    kRightDown = 0x12,
    kLeftDown = 0x14,
    kZoomIn = 0x20,
    kZoomOut = 0x40,
};
}  // namespace

// Delegates to the constructor below with the address's low byte. No range is checked, so 0x1FF is
// accepted and goes out as FF.
PTZPelcoDGenImpl::PTZPelcoDGenImpl(int address)
    : PTZPelcoDGenImpl(address, uint8_t(address), 50, kPelcoSpeeds, kPelcoDefault) {}

// Shared by the plain protocol and the variant, which differ in address byte, pause and speeds.
// The table is kept by pointer, not copied, so it must outlive the generator; both tables here
// have static storage.
PTZPelcoDGenImpl::PTZPelcoDGenImpl(int address, uint8_t address_byte, uint32_t delay_ms,
                                   const uint8_t (&speeds)[5], uint8_t fallback)
    : PTZGenBase(address), m_addressByte(address_byte), m_delay(delay_ms), m_speeds(&speeds), m_fallback(fallback) {}

// The checksum covers the five bytes after the sync byte, modulo 256. PanLeft at step 3 for
// address 1 gives 01 + 00 + 04 + 1F + 00 = 24. The address comes from m_addressByte, not
// Address(), so that the variant can shift it.
void PTZPelcoDGenImpl::Frame(uint8_t c1, uint8_t c2, uint8_t d1, uint8_t d2, CMD_DATA& d) {
    uint8_t sum = uint8_t(m_addressByte + c1 + c2 + d1 + d2);
    Add(d, {0xFF, m_addressByte, c1, c2, d1, d2, sum}, m_delay);
}

// Pan speed goes in the first data byte and tilt speed in the second; the unused axis sends 0.
void PTZPelcoDGenImpl::PanLeft(PTZ_CONTROL_SPEED s, CMD_DATA& d) { Frame(0, kLeft, V(s), 0, d); }
void PTZPelcoDGenImpl::PanRight(PTZ_CONTROL_SPEED s, CMD_DATA& d) { Frame(0, kRight, V(s), 0, d); }
void PTZPelcoDGenImpl::TiltUp(PTZ_CONTROL_SPEED s, CMD_DATA& d) { Frame(0, kUp, 0, V(s), d); }
void PTZPelcoDGenImpl::TiltDown(PTZ_CONTROL_SPEED s, CMD_DATA& d) { Frame(0, kDown, 0, V(s), d); }
void PTZPelcoDGenImpl::SlopeRightUp(PTZ_CONTROL_SPEED p, PTZ_CONTROL_SPEED t, CMD_DATA& d) { Frame(0, kRightUp, V(p), V(t), d); }
void PTZPelcoDGenImpl::SlopeLeftUp(PTZ_CONTROL_SPEED p, PTZ_CONTROL_SPEED t, CMD_DATA& d) { Frame(0, kLeftUp, V(p), V(t), d); }
void PTZPelcoDGenImpl::SlopeRightDown(PTZ_CONTROL_SPEED p, PTZ_CONTROL_SPEED t, CMD_DATA& d) { Frame(0, kRightDown, V(p), V(t), d); }
void PTZPelcoDGenImpl::SlopeLeftDown(PTZ_CONTROL_SPEED p, PTZ_CONTROL_SPEED t, CMD_DATA& d) { Frame(0, kLeftDown, V(p), V(t), d); }
// Zoom frames carry no speed, so the step is ignored.
void PTZPelcoDGenImpl::ZoomIn(PTZ_CONTROL_SPEED, CMD_DATA& d) { Frame(0, kZoomIn, 0, 0, d); }
void PTZPelcoDGenImpl::ZoomOut(PTZ_CONTROL_SPEED, CMD_DATA& d) { Frame(0, kZoomOut, 0, 0, d); }
void PTZPelcoDGenImpl::FocusNear(PTZ_CONTROL_SPEED, CMD_DATA& d) { Frame(0, 0x80, 0, 0, d); }
void PTZPelcoDGenImpl::FocusFar(PTZ_CONTROL_SPEED, CMD_DATA& d) { Frame(0x01, 0, 0, 0, d); }
// The five stops send the same frame. With no command bit set it halts whatever is moving, so
// PanStop also ends a tilt or a zoom.
void PTZPelcoDGenImpl::PanStop(CMD_DATA& d) { Frame(0, 0, 0, 0, d); }
void PTZPelcoDGenImpl::TiltStop(CMD_DATA& d) { Frame(0, 0, 0, 0, d); }
void PTZPelcoDGenImpl::ZoomStop(CMD_DATA& d) { Frame(0, 0, 0, 0, d); }
void PTZPelcoDGenImpl::FocusStop(CMD_DATA& d) { Frame(0, 0, 0, 0, d); }
void PTZPelcoDGenImpl::SlopeStop(CMD_DATA& d) { Frame(0, 0, 0, 0, d); }
void PTZPelcoDGenImpl::Home(CMD_DATA& d) { Frame(0, 0x07, 0, 0x22, d); }  // preset 34
// The preset's low byte only: 300 is sent as 0x2C. Preset 34 yields the same frame as Home.
void PTZPelcoDGenImpl::PresetGo(unsigned preset, CMD_DATA& d) { Frame(0, 0x07, 0, uint8_t(preset), d); }
// Adds no frame, so data.count stays 0 while PTZBuildAction still returns true.
void PTZPelcoDGenImpl::AutoFocus(CMD_DATA&) {}

// The maker's variant: address + 1, its own speeds and pause, zoom bits
// carried with the moves, and focus frames that switch auto focus off first.
PTZKorPelcoDGenImpl::PTZKorPelcoDGenImpl(int address)
    : PTZPelcoDGenImpl(address, uint8_t(address + 1), 100, kKorSpeeds, kKorDefault) {}

// One frame moves and zooms together, with the speed applying to the move alone. TiltUpZoomIn at
// step 3 for address 0 combines 0x08 and 0x20 and gives FF 01 00 28 00 18 41.
void PTZKorPelcoDGenImpl::PanLeftZoomIn(PTZ_CONTROL_SPEED s, CMD_DATA& d) { Frame(0, kLeft | kZoomIn, V(s), 0, d); }
void PTZKorPelcoDGenImpl::PanRightZoomIn(PTZ_CONTROL_SPEED s, CMD_DATA& d) { Frame(0, kRight | kZoomIn, V(s), 0, d); }
void PTZKorPelcoDGenImpl::TiltUpZoomIn(PTZ_CONTROL_SPEED s, CMD_DATA& d) { Frame(0, kUp | kZoomIn, 0, V(s), d); }
void PTZKorPelcoDGenImpl::TiltDownZoomIn(PTZ_CONTROL_SPEED s, CMD_DATA& d) { Frame(0, kDown | kZoomIn, 0, V(s), d); }
void PTZKorPelcoDGenImpl::PanLeftZoomOut(PTZ_CONTROL_SPEED s, CMD_DATA& d) { Frame(0, kLeft | kZoomOut, V(s), 0, d); }
void PTZKorPelcoDGenImpl::PanRightZoomOut(PTZ_CONTROL_SPEED s, CMD_DATA& d) { Frame(0, kRight | kZoomOut, V(s), 0, d); }
void PTZKorPelcoDGenImpl::TiltUpZoomOut(PTZ_CONTROL_SPEED s, CMD_DATA& d) { Frame(0, kUp | kZoomOut, 0, V(s), d); }
void PTZKorPelcoDGenImpl::TiltDownZoomOut(PTZ_CONTROL_SPEED s, CMD_DATA& d) { Frame(0, kDown | kZoomOut, 0, V(s), d); }
// For diagonals three bits are set in one byte: right, up and zoom in make 0x2A.
void PTZKorPelcoDGenImpl::SlopeRightUpZoomIn(PTZ_CONTROL_SPEED p, PTZ_CONTROL_SPEED t, CMD_DATA& d) {
    Frame(0, kRightUp | kZoomIn, V(p), V(t), d);
}
void PTZKorPelcoDGenImpl::SlopeLeftUpZoomIn(PTZ_CONTROL_SPEED p, PTZ_CONTROL_SPEED t, CMD_DATA& d) {
    Frame(0, kLeftUp | kZoomIn, V(p), V(t), d);
}
void PTZKorPelcoDGenImpl::SlopeRightDownZoomIn(PTZ_CONTROL_SPEED p, PTZ_CONTROL_SPEED t, CMD_DATA& d) {
    Frame(0, kRightDown | kZoomIn, V(p), V(t), d);
}
void PTZKorPelcoDGenImpl::SlopeLeftDownZoomIn(PTZ_CONTROL_SPEED p, PTZ_CONTROL_SPEED t, CMD_DATA& d) {
    Frame(0, kLeftDown | kZoomIn, V(p), V(t), d);
}
void PTZKorPelcoDGenImpl::SlopeRightUpZoomOut(PTZ_CONTROL_SPEED p, PTZ_CONTROL_SPEED t, CMD_DATA& d) {
    Frame(0, kRightUp | kZoomOut, V(p), V(t), d);
}
void PTZKorPelcoDGenImpl::SlopeLeftUpZoomOut(PTZ_CONTROL_SPEED p, PTZ_CONTROL_SPEED t, CMD_DATA& d) {
    Frame(0, kLeftUp | kZoomOut, V(p), V(t), d);
}
void PTZKorPelcoDGenImpl::SlopeRightDownZoomOut(PTZ_CONTROL_SPEED p, PTZ_CONTROL_SPEED t, CMD_DATA& d) {
    Frame(0, kRightDown | kZoomOut, V(p), V(t), d);
}
void PTZKorPelcoDGenImpl::SlopeLeftDownZoomOut(PTZ_CONTROL_SPEED p, PTZ_CONTROL_SPEED t, CMD_DATA& d) {
    Frame(0, kLeftDown | kZoomOut, V(p), V(t), d);
}
// Order matters: the frame that switches auto focus off must reach the camera before the focus
// move. Both frames share one CMD_DATA, so a caller has to send data.count frames, not just the
// first.
void PTZKorPelcoDGenImpl::FocusNear(PTZ_CONTROL_SPEED, CMD_DATA& d) {
    Frame(0, 0x2B, 0, 0x02, d);  // auto focus off
    Frame(0, 0x80, 0, 0, d);
}
void PTZKorPelcoDGenImpl::FocusFar(PTZ_CONTROL_SPEED, CMD_DATA& d) {
    Frame(0, 0x2B, 0, 0x02, d);
    Frame(0x01, 0, 0, 0, d);
}
// Two frames with the same command and different values; 0x00 is sent last and is the setting the
// camera is left with.
void PTZKorPelcoDGenImpl::AutoFocus(CMD_DATA& d) {
    Frame(0, 0x2B, 0, 0x01, d);
    Frame(0, 0x2B, 0, 0x00, d);
}
// Overrides the base's preset 34, so on this variant Home and PresetGo(0) send the same bytes.
void PTZKorPelcoDGenImpl::Home(CMD_DATA& d) { Frame(0, 0x07, 0, 0x00, d); }  // preset 0
