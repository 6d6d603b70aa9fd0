// The dome protocols: one generator class each.
#pragma once

#include "IPTZCmdGen.h"

#include <cstdint>
#include <initializer_list>

// Holds the dome address; frames use its low byte.
class PTZGenBase : public IPTZCmdGen {
protected:
    // The address is kept as unsigned and is not checked here, so each protocol's own constructor
    // has to enforce its limit. A negative int becomes a very large value, -1 turning into
    // 4294967295, which a plain "greater than" test on the unsigned value then catches.
    explicit PTZGenBase(int address) : m_address(uint32_t(address)) {}
    // The cast keeps the low 8 bits: 0x102 would come out as 0x02, the same as dome 2. A limit of
    // 255 or less in the derived constructor keeps two addresses from sharing a byte.
    uint8_t Address() const { return uint8_t(m_address); }
    // Appends one frame and sets the pause after each frame.
    static void Add(CMD_DATA& data, std::initializer_list<uint8_t> bytes, uint32_t delay_ms);
    // Speed value of a step from a five-entry table; fallback outside 1..5.
    static uint8_t Speed(const uint8_t (&table)[5], uint8_t fallback, PTZ_CONTROL_SPEED step);

    // Full 32-bit value as passed in; Address() does the cut to one byte, so the member itself can
    // still be compared with a limit.
    uint32_t m_address;
};

// "Korvane_Dome7", "Korvane_Dome9": addresses up to 255.
class Dome7GenImpl : public PTZGenBase {
public:
    // Throws std::invalid_argument above 255. The exception leaves no object behind, so a
    // generator that exists has an address that fits its byte.
    explicit Dome7GenImpl(int address);
    // Both names of this class report this one, so the text cannot tell which of the two was asked
    // for. It is a string literal, and the pointer stays valid after the generator is gone.
    const char* GetDomeName() override { return "Korvane_Dome7"; }
    // The combined moves are not overridden in this class. PanLeftZoomIn, for example, runs the
    // IPTZCmdGen default, which lands in this PanLeft and sends no zoom.
    void PanLeft(PTZ_CONTROL_SPEED speed, CMD_DATA& data) override;
    void PanRight(PTZ_CONTROL_SPEED speed, CMD_DATA& data) override;
    void TiltUp(PTZ_CONTROL_SPEED speed, CMD_DATA& data) override;
    void TiltDown(PTZ_CONTROL_SPEED speed, CMD_DATA& data) override;
    // Produces the one stop frame that TiltStop and SlopeStop also send, so a change to it alters
    // all three.
    void PanStop(CMD_DATA& data) override;
    void TiltStop(CMD_DATA& data) override;
    // Takes two of the four frame slots: a speed frame first, then the one that names the
    // direction. ZoomOut works the same way.
    void ZoomIn(PTZ_CONTROL_SPEED speed, CMD_DATA& data) override;
    void ZoomOut(PTZ_CONTROL_SPEED speed, CMD_DATA& data) override;
    void ZoomStop(CMD_DATA& data) override;
    // The speed argument is ignored for both focus directions. Each sends a mode frame and then
    // the direction, again two slots.
    void FocusNear(PTZ_CONTROL_SPEED speed, CMD_DATA& data) override;
    void FocusFar(PTZ_CONTROL_SPEED speed, CMD_DATA& data) override;
    void FocusStop(CMD_DATA& data) override;
    void Home(CMD_DATA& data) override;
    void SlopeRightUp(PTZ_CONTROL_SPEED pan, PTZ_CONTROL_SPEED tilt, CMD_DATA& data) override;
    void SlopeLeftUp(PTZ_CONTROL_SPEED pan, PTZ_CONTROL_SPEED tilt, CMD_DATA& data) override;
    void SlopeRightDown(PTZ_CONTROL_SPEED pan, PTZ_CONTROL_SPEED tilt, CMD_DATA& data) override;
    void SlopeLeftDown(PTZ_CONTROL_SPEED pan, PTZ_CONTROL_SPEED tilt, CMD_DATA& data) override;
    void SlopeStop(CMD_DATA& data) override;
    void AutoFocus(CMD_DATA& data) override;
    void PresetGo(unsigned preset, CMD_DATA& data) override;

private:
    // The sum is cut to 8 bits: address 1 gives 0xF1, while address 0x20 gives 0x110 and so 0x10.
    // Move puts this byte first, Lens puts it just before the checksum.
    uint8_t D() const { return uint8_t(Address() + 0xF0); }
    // Takes finished speed bytes, not steps, so callers run Speed() first. A straight move passes
    // 0 for s2; the slopes fill both.
    void Move(uint8_t s1, uint8_t s2, uint8_t dir, CMD_DATA& data);
    // Adds the checksum itself. One call is one frame, and the order of calls is the order in
    // which the frames are stored.
    void Lens(uint8_t op, uint8_t x, CMD_DATA& data);
};

// "Korvane_VISCA": addresses up to 64.
class PTZVISCAGenImpl : public PTZGenBase {
public:
    // Takes a zero-based address: 0 yields the header byte 0x81, which in VISCA is the first
    // device on the line.
    explicit PTZVISCAGenImpl(int address);
    const char* GetDomeName() override { return "Korvane_VISCA"; }
    // With no override for the combined moves, a pan or tilt with zoom comes down to the plain
    // move declared here.
    void PanLeft(PTZ_CONTROL_SPEED speed, CMD_DATA& data) override;
    void PanRight(PTZ_CONTROL_SPEED speed, CMD_DATA& data) override;
    void TiltUp(PTZ_CONTROL_SPEED speed, CMD_DATA& data) override;
    void TiltDown(PTZ_CONTROL_SPEED speed, CMD_DATA& data) override;
    void PanStop(CMD_DATA& data) override;
    void TiltStop(CMD_DATA& data) override;
    void ZoomIn(PTZ_CONTROL_SPEED speed, CMD_DATA& data) override;
    void ZoomOut(PTZ_CONTROL_SPEED speed, CMD_DATA& data) override;
    void ZoomStop(CMD_DATA& data) override;
    void FocusNear(PTZ_CONTROL_SPEED speed, CMD_DATA& data) override;
    void FocusFar(PTZ_CONTROL_SPEED speed, CMD_DATA& data) override;
    void FocusStop(CMD_DATA& data) override;
    void Home(CMD_DATA& data) override;
    void SlopeRightUp(PTZ_CONTROL_SPEED pan, PTZ_CONTROL_SPEED tilt, CMD_DATA& data) override;
    void SlopeLeftUp(PTZ_CONTROL_SPEED pan, PTZ_CONTROL_SPEED tilt, CMD_DATA& data) override;
    void SlopeRightDown(PTZ_CONTROL_SPEED pan, PTZ_CONTROL_SPEED tilt, CMD_DATA& data) override;
    void SlopeLeftDown(PTZ_CONTROL_SPEED pan, PTZ_CONTROL_SPEED tilt, CMD_DATA& data) override;
    void SlopeStop(CMD_DATA& data) override;
    void AutoFocus(CMD_DATA& data) override;
    void PresetGo(unsigned preset, CMD_DATA& data) override;

private:
    // With the limit of 64 the result runs from 0x81 to 0xC1, so the sum never wraps and the top
    // bit that marks a VISCA header stays set.
    uint8_t H() const { return uint8_t(Address() + 0x81); }
    // Four uint8_t parameters in a row: the compiler accepts them in any order, so a swapped pair
    // in a call goes unnoticed.
    void Drive(uint8_t ps, uint8_t ts, uint8_t pd, uint8_t td, CMD_DATA& data);
};

// Pelco-D frames: FF A C1 C2 D1 D2 K. The published protocol ("Pelco_D")
// and the maker's variant ("Korvane_PelcoD", address + 1, zoom bits with the
// moves, lens frames) share the layout.
class PTZPelcoDGenImpl : public PTZGenBase {
public:
    // The public way in takes just the address. A derived variant uses the protected constructor
    // below when it needs its own address byte, pause or speed table.
    explicit PTZPelcoDGenImpl(int address);
    // Virtual like the moves, so the variant derived from this class reports its own name while it
    // reuses the inherited methods.
    const char* GetDomeName() override { return "Pelco_D"; }
    void PanLeft(PTZ_CONTROL_SPEED speed, CMD_DATA& data) override;
    void PanRight(PTZ_CONTROL_SPEED speed, CMD_DATA& data) override;
    void TiltUp(PTZ_CONTROL_SPEED speed, CMD_DATA& data) override;
    void TiltDown(PTZ_CONTROL_SPEED speed, CMD_DATA& data) override;
    void PanStop(CMD_DATA& data) override;
    void TiltStop(CMD_DATA& data) override;
    void ZoomIn(PTZ_CONTROL_SPEED speed, CMD_DATA& data) override;
    void ZoomOut(PTZ_CONTROL_SPEED speed, CMD_DATA& data) override;
    void ZoomStop(CMD_DATA& data) override;
    void FocusNear(PTZ_CONTROL_SPEED speed, CMD_DATA& data) override;
    void FocusFar(PTZ_CONTROL_SPEED speed, CMD_DATA& data) override;
    void FocusStop(CMD_DATA& data) override;
    void Home(CMD_DATA& data) override;
    void SlopeRightUp(PTZ_CONTROL_SPEED pan, PTZ_CONTROL_SPEED tilt, CMD_DATA& data) override;
    void SlopeLeftUp(PTZ_CONTROL_SPEED pan, PTZ_CONTROL_SPEED tilt, CMD_DATA& data) override;
    void SlopeRightDown(PTZ_CONTROL_SPEED pan, PTZ_CONTROL_SPEED tilt, CMD_DATA& data) override;
    void SlopeLeftDown(PTZ_CONTROL_SPEED pan, PTZ_CONTROL_SPEED tilt, CMD_DATA& data) override;
    void SlopeStop(CMD_DATA& data) override;
    void AutoFocus(CMD_DATA& data) override;
    void PresetGo(unsigned preset, CMD_DATA& data) override;

protected:
    // Takes the table as a reference to an array of exactly five, so a table of another length
    // does not compile. Speed() relies on that size for its index.
    PTZPelcoDGenImpl(int address, uint8_t address_byte, uint32_t delay_ms, const uint8_t (&speeds)[5],
                     uint8_t fallback);
    // Looks the step up in whichever table this object was given: step 3 reads the third entry,
    // while 0 or 6 yields m_fallback. Inherited moves thus follow the variant's speeds without an
    // override.
    uint8_t V(PTZ_CONTROL_SPEED step) const { return Speed(*m_speeds, m_fallback, step); }
    // In published Pelco-D the last byte is the sum of the bytes after FF, modulo 256: 01 00 04 20
    // 00 ends in 25.
    void Frame(uint8_t c1, uint8_t c2, uint8_t d1, uint8_t d2, CMD_DATA& data);

    // Held apart from m_address because the byte on the line can differ from the dome address:
    // with the maker's variant, dome 4 is sent as 5.
    uint8_t m_addressByte;
    // Pause in milliseconds, set per object since the two variants may differ. CMD_DATA has a
    // single delay_ms, so the frames of one action share it.
    uint32_t m_delay;
    // A pointer to the whole five-entry array, not a copy. The table must outlive the generator,
    // as one with static storage does.
    const uint8_t (*m_speeds)[5];
    // Speed byte for a step outside 1..5, so that a bad step never indexes the table.
    uint8_t m_fallback;
};

// Changes just what differs from the published protocol. Plain moves, slopes, stops, plain zoom,
// FocusStop and PresetGo are inherited, so an edit to those in PTZPelcoDGenImpl changes this dome
// as well.
class PTZKorPelcoDGenImpl : public PTZPelcoDGenImpl {
public:
    explicit PTZKorPelcoDGenImpl(int address);
    const char* GetDomeName() override { return "Korvane_PelcoD"; }
    // This and the fifteen combined moves after it replace the IPTZCmdGen defaults, which would
    // send the plain move and lose the zoom. Removing one still compiles and quietly brings that
    // default back.
    void PanLeftZoomIn(PTZ_CONTROL_SPEED speed, CMD_DATA& data) override;
    void PanRightZoomIn(PTZ_CONTROL_SPEED speed, CMD_DATA& data) override;
    void TiltUpZoomIn(PTZ_CONTROL_SPEED speed, CMD_DATA& data) override;
    void TiltDownZoomIn(PTZ_CONTROL_SPEED speed, CMD_DATA& data) override;
    void PanLeftZoomOut(PTZ_CONTROL_SPEED speed, CMD_DATA& data) override;
    void PanRightZoomOut(PTZ_CONTROL_SPEED speed, CMD_DATA& data) override;
    void TiltUpZoomOut(PTZ_CONTROL_SPEED speed, CMD_DATA& data) override;
    void TiltDownZoomOut(PTZ_CONTROL_SPEED speed, CMD_DATA& data) override;
    void SlopeRightUpZoomIn(PTZ_CONTROL_SPEED pan, PTZ_CONTROL_SPEED tilt, CMD_DATA& data) override;
    void SlopeLeftUpZoomIn(PTZ_CONTROL_SPEED pan, PTZ_CONTROL_SPEED tilt, CMD_DATA& data) override;
    void SlopeRightDownZoomIn(PTZ_CONTROL_SPEED pan, PTZ_CONTROL_SPEED tilt, CMD_DATA& data) override;
    void SlopeLeftDownZoomIn(PTZ_CONTROL_SPEED pan, PTZ_CONTROL_SPEED tilt, CMD_DATA& data) override;
    void SlopeRightUpZoomOut(PTZ_CONTROL_SPEED pan, PTZ_CONTROL_SPEED tilt, CMD_DATA& data) override;
    void SlopeLeftUpZoomOut(PTZ_CONTROL_SPEED pan, PTZ_CONTROL_SPEED tilt, CMD_DATA& data) override;
    void SlopeRightDownZoomOut(PTZ_CONTROL_SPEED pan, PTZ_CONTROL_SPEED tilt, CMD_DATA& data) override;
    void SlopeLeftDownZoomOut(PTZ_CONTROL_SPEED pan, PTZ_CONTROL_SPEED tilt, CMD_DATA& data) override;
    // FocusNear and FocusFar are replaced here while FocusStop is not, so a focus move started by
    // this class is ended by the inherited stop.
    void FocusNear(PTZ_CONTROL_SPEED speed, CMD_DATA& data) override;
    void FocusFar(PTZ_CONTROL_SPEED speed, CMD_DATA& data) override;
    void AutoFocus(CMD_DATA& data) override;
    void Home(CMD_DATA& data) override;
};

// "Pelco_P": A0 A D1 D2 D3 D4 AF K.
class PTZPelcoPGenImpl : public PTZGenBase {
public:
    // Derives from PTZGenBase, not from the Pelco-D class: the two frame layouts differ, and
    // nothing set for one reaches the other.
    explicit PTZPelcoPGenImpl(int address);
    const char* GetDomeName() override { return "Pelco_P"; }
    void PanLeft(PTZ_CONTROL_SPEED speed, CMD_DATA& data) override;
    void PanRight(PTZ_CONTROL_SPEED speed, CMD_DATA& data) override;
    void TiltUp(PTZ_CONTROL_SPEED speed, CMD_DATA& data) override;
    void TiltDown(PTZ_CONTROL_SPEED speed, CMD_DATA& data) override;
    void PanStop(CMD_DATA& data) override;
    void TiltStop(CMD_DATA& data) override;
    void ZoomIn(PTZ_CONTROL_SPEED speed, CMD_DATA& data) override;
    void ZoomOut(PTZ_CONTROL_SPEED speed, CMD_DATA& data) override;
    void ZoomStop(CMD_DATA& data) override;
    void FocusNear(PTZ_CONTROL_SPEED speed, CMD_DATA& data) override;
    void FocusFar(PTZ_CONTROL_SPEED speed, CMD_DATA& data) override;
    void FocusStop(CMD_DATA& data) override;
    void Home(CMD_DATA& data) override;
    void SlopeRightUp(PTZ_CONTROL_SPEED pan, PTZ_CONTROL_SPEED tilt, CMD_DATA& data) override;
    void SlopeLeftUp(PTZ_CONTROL_SPEED pan, PTZ_CONTROL_SPEED tilt, CMD_DATA& data) override;
    void SlopeRightDown(PTZ_CONTROL_SPEED pan, PTZ_CONTROL_SPEED tilt, CMD_DATA& data) override;
    void SlopeLeftDown(PTZ_CONTROL_SPEED pan, PTZ_CONTROL_SPEED tilt, CMD_DATA& data) override;
    void SlopeStop(CMD_DATA& data) override;
    void AutoFocus(CMD_DATA& data) override;
    void PresetGo(unsigned preset, CMD_DATA& data) override;

private:
    // In published Pelco-P the last byte is the XOR of the seven before it, not a sum as in
    // Pelco-D: A0 00 00 04 20 00 AF ends in 2B.
    void Frame(uint8_t d1, uint8_t d2, uint8_t d3, uint8_t d4, CMD_DATA& data);
};

// "Korvane_VPTZ": CMD A S B3 B4 B5 B6 K; addresses up to 255.
class PTZKorVPTZGenImpl : public PTZGenBase {
public:
    explicit PTZKorVPTZGenImpl(int address);
    const char* GetDomeName() override { return "Korvane_VPTZ"; }
    void PanLeft(PTZ_CONTROL_SPEED speed, CMD_DATA& data) override;
    void PanRight(PTZ_CONTROL_SPEED speed, CMD_DATA& data) override;
    void TiltUp(PTZ_CONTROL_SPEED speed, CMD_DATA& data) override;
    void TiltDown(PTZ_CONTROL_SPEED speed, CMD_DATA& data) override;
    void PanStop(CMD_DATA& data) override;
    void TiltStop(CMD_DATA& data) override;
    void ZoomIn(PTZ_CONTROL_SPEED speed, CMD_DATA& data) override;
    void ZoomOut(PTZ_CONTROL_SPEED speed, CMD_DATA& data) override;
    void ZoomStop(CMD_DATA& data) override;
    void FocusNear(PTZ_CONTROL_SPEED speed, CMD_DATA& data) override;
    void FocusFar(PTZ_CONTROL_SPEED speed, CMD_DATA& data) override;
    void FocusStop(CMD_DATA& data) override;
    void Home(CMD_DATA& data) override;
    void SlopeRightUp(PTZ_CONTROL_SPEED pan, PTZ_CONTROL_SPEED tilt, CMD_DATA& data) override;
    void SlopeLeftUp(PTZ_CONTROL_SPEED pan, PTZ_CONTROL_SPEED tilt, CMD_DATA& data) override;
    void SlopeRightDown(PTZ_CONTROL_SPEED pan, PTZ_CONTROL_SPEED tilt, CMD_DATA& data) override;
    void SlopeLeftDown(PTZ_CONTROL_SPEED pan, PTZ_CONTROL_SPEED tilt, CMD_DATA& data) override;
    void SlopeStop(CMD_DATA& data) override;
    void AutoFocus(CMD_DATA& data) override;
    void PresetGo(unsigned preset, CMD_DATA& data) override;

private:
    // A caller chooses CMD, S and B3 alone. The address, B4 to B6 and K are not parameters, so a
    // move that needs one of them to vary needs a wider signature.
    void Frame(uint8_t cmd, uint8_t s, uint8_t b3, CMD_DATA& data);
};

// "Korvane_Motor": a zoom and focus lens, always address 01.
class PTZMotorGenImpl : public PTZGenBase {
public:
    // Accepts an address like the other generators, though the frames go to 01 whatever the caller
    // passes.
    explicit PTZMotorGenImpl(int address);
    const char* GetDomeName() override { return "Korvane_Motor"; }
    // The empty bodies are needed because these methods are pure virtual in IPTZCmdGen. They leave
    // data as it was, so a zeroed CMD_DATA keeps count 0, which means nothing to send. The
    // inherited combined moves end here too: PanLeftZoomIn calls PanLeft and sends no zoom either.
    void PanLeft(PTZ_CONTROL_SPEED, CMD_DATA&) override {}
    void PanRight(PTZ_CONTROL_SPEED, CMD_DATA&) override {}
    void TiltUp(PTZ_CONTROL_SPEED, CMD_DATA&) override {}
    void TiltDown(PTZ_CONTROL_SPEED, CMD_DATA&) override {}
    void PanStop(CMD_DATA&) override {}
    void TiltStop(CMD_DATA&) override {}
    // From here to FocusStop, together with AutoFocus, are the actions this lens can carry.
    void ZoomIn(PTZ_CONTROL_SPEED speed, CMD_DATA& data) override;
    void ZoomOut(PTZ_CONTROL_SPEED speed, CMD_DATA& data) override;
    void ZoomStop(CMD_DATA& data) override;
    void FocusNear(PTZ_CONTROL_SPEED speed, CMD_DATA& data) override;
    void FocusFar(PTZ_CONTROL_SPEED speed, CMD_DATA& data) override;
    void FocusStop(CMD_DATA& data) override;
    void Home(CMD_DATA&) override {}
    void SlopeRightUp(PTZ_CONTROL_SPEED, PTZ_CONTROL_SPEED, CMD_DATA&) override {}
    void SlopeLeftUp(PTZ_CONTROL_SPEED, PTZ_CONTROL_SPEED, CMD_DATA&) override {}
    void SlopeRightDown(PTZ_CONTROL_SPEED, PTZ_CONTROL_SPEED, CMD_DATA&) override {}
    void SlopeLeftDown(PTZ_CONTROL_SPEED, PTZ_CONTROL_SPEED, CMD_DATA&) override {}
    void SlopeStop(CMD_DATA&) override {}
    void AutoFocus(CMD_DATA& data) override;
    void PresetGo(unsigned, CMD_DATA&) override {}

private:
    // Has the same parameters as the Pelco-D Frame but is a separate function of an unrelated
    // class; a change to one does not reach the other.
    void Frame(uint8_t c1, uint8_t c2, uint8_t d1, uint8_t d2, CMD_DATA& data);
};

// "ONVIF": 3-byte action records A OP X for cameras that run the PTZ.
class PTZOnvifGenImpl : public PTZGenBase {
public:
    explicit PTZOnvifGenImpl(int address);
    const char* GetDomeName() override { return "ONVIF"; }
    // Pan or tilt with zoom is not overridden, so such an action produces what the plain move
    // alone produces.
    void PanLeft(PTZ_CONTROL_SPEED speed, CMD_DATA& data) override;
    void PanRight(PTZ_CONTROL_SPEED speed, CMD_DATA& data) override;
    void TiltUp(PTZ_CONTROL_SPEED speed, CMD_DATA& data) override;
    void TiltDown(PTZ_CONTROL_SPEED speed, CMD_DATA& data) override;
    void PanStop(CMD_DATA& data) override;
    void TiltStop(CMD_DATA& data) override;
    void ZoomIn(PTZ_CONTROL_SPEED speed, CMD_DATA& data) override;
    void ZoomOut(PTZ_CONTROL_SPEED speed, CMD_DATA& data) override;
    void ZoomStop(CMD_DATA& data) override;
    void FocusNear(PTZ_CONTROL_SPEED speed, CMD_DATA& data) override;
    void FocusFar(PTZ_CONTROL_SPEED speed, CMD_DATA& data) override;
    void FocusStop(CMD_DATA& data) override;
    void Home(CMD_DATA& data) override;
    void SlopeRightUp(PTZ_CONTROL_SPEED pan, PTZ_CONTROL_SPEED tilt, CMD_DATA& data) override;
    void SlopeLeftUp(PTZ_CONTROL_SPEED pan, PTZ_CONTROL_SPEED tilt, CMD_DATA& data) override;
    void SlopeRightDown(PTZ_CONTROL_SPEED pan, PTZ_CONTROL_SPEED tilt, CMD_DATA& data) override;
    void SlopeLeftDown(PTZ_CONTROL_SPEED pan, PTZ_CONTROL_SPEED tilt, CMD_DATA& data) override;
    void SlopeStop(CMD_DATA& data) override;
    void AutoFocus(CMD_DATA& data) override;
    void PresetGo(unsigned preset, CMD_DATA& data) override;

private:
    // The pause is an argument here instead of a fixed value, so each action can choose its own.
    // Records of one action still share the single delay_ms of CMD_DATA.
    void Record(uint8_t op, uint8_t x, uint32_t delay_ms, CMD_DATA& data);
    // Shared by the four diagonals. It receives steps, not speed bytes, so callers must not
    // convert them first, unlike the callers of Dome7GenImpl::Move.
    void Slope(uint8_t pan_op, uint8_t tilt_op, PTZ_CONTROL_SPEED pan, PTZ_CONTROL_SPEED tilt, CMD_DATA& data);
};
