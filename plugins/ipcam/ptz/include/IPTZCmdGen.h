// PTZ command generators: one class per dome protocol turns an abstract PTZ
// action into the dome's own serial frames, which the camera passes through
// to its RS-485 line.
#pragma once

#include "ipcamx/PTZ_CONTROL_TYPE.h"

#include <cstdint>

class IPTZCmdGen {
public:
    // The frames one action produces; the caller zero-fills it first.
    struct CMD_DATA {
        uint8_t frame[4][32];
        uint32_t length[4];
        uint32_t count;     // 0: nothing to send for this action
        uint32_t delay_ms;  // pause after each frame
    };

    virtual const char* GetDomeName() = 0;
    virtual void PanLeft(PTZ_CONTROL_SPEED speed, CMD_DATA& data) = 0;
    virtual void PanRight(PTZ_CONTROL_SPEED speed, CMD_DATA& data) = 0;
    virtual void TiltUp(PTZ_CONTROL_SPEED speed, CMD_DATA& data) = 0;
    virtual void TiltDown(PTZ_CONTROL_SPEED speed, CMD_DATA& data) = 0;
    virtual void PanStop(CMD_DATA& data) = 0;
    virtual void TiltStop(CMD_DATA& data) = 0;
    virtual void ZoomIn(PTZ_CONTROL_SPEED speed, CMD_DATA& data) = 0;
    virtual void ZoomOut(PTZ_CONTROL_SPEED speed, CMD_DATA& data) = 0;
    virtual void ZoomStop(CMD_DATA& data) = 0;
    // Combined moves: the plain move unless a protocol carries both.
    virtual void PanLeftZoomIn(PTZ_CONTROL_SPEED speed, CMD_DATA& data);
    virtual void PanRightZoomIn(PTZ_CONTROL_SPEED speed, CMD_DATA& data);
    virtual void TiltUpZoomIn(PTZ_CONTROL_SPEED speed, CMD_DATA& data);
    virtual void TiltDownZoomIn(PTZ_CONTROL_SPEED speed, CMD_DATA& data);
    virtual void PanLeftZoomOut(PTZ_CONTROL_SPEED speed, CMD_DATA& data);
    virtual void PanRightZoomOut(PTZ_CONTROL_SPEED speed, CMD_DATA& data);
    virtual void TiltUpZoomOut(PTZ_CONTROL_SPEED speed, CMD_DATA& data);
    virtual void TiltDownZoomOut(PTZ_CONTROL_SPEED speed, CMD_DATA& data);
    virtual void FocusNear(PTZ_CONTROL_SPEED speed, CMD_DATA& data) = 0;
    virtual void FocusFar(PTZ_CONTROL_SPEED speed, CMD_DATA& data) = 0;
    virtual void FocusStop(CMD_DATA& data) = 0;
    virtual void Home(CMD_DATA& data) = 0;
    virtual void SlopeRightUp(PTZ_CONTROL_SPEED pan, PTZ_CONTROL_SPEED tilt, CMD_DATA& data) = 0;
    virtual void SlopeLeftUp(PTZ_CONTROL_SPEED pan, PTZ_CONTROL_SPEED tilt, CMD_DATA& data) = 0;
    virtual void SlopeRightDown(PTZ_CONTROL_SPEED pan, PTZ_CONTROL_SPEED tilt, CMD_DATA& data) = 0;
    virtual void SlopeLeftDown(PTZ_CONTROL_SPEED pan, PTZ_CONTROL_SPEED tilt, CMD_DATA& data) = 0;
    virtual void SlopeRightUpZoomIn(PTZ_CONTROL_SPEED pan, PTZ_CONTROL_SPEED tilt, CMD_DATA& data);
    virtual void SlopeLeftUpZoomIn(PTZ_CONTROL_SPEED pan, PTZ_CONTROL_SPEED tilt, CMD_DATA& data);
    virtual void SlopeRightDownZoomIn(PTZ_CONTROL_SPEED pan, PTZ_CONTROL_SPEED tilt, CMD_DATA& data);
    virtual void SlopeLeftDownZoomIn(PTZ_CONTROL_SPEED pan, PTZ_CONTROL_SPEED tilt, CMD_DATA& data);
    virtual void SlopeRightUpZoomOut(PTZ_CONTROL_SPEED pan, PTZ_CONTROL_SPEED tilt, CMD_DATA& data);
    virtual void SlopeLeftUpZoomOut(PTZ_CONTROL_SPEED pan, PTZ_CONTROL_SPEED tilt, CMD_DATA& data);
    virtual void SlopeRightDownZoomOut(PTZ_CONTROL_SPEED pan, PTZ_CONTROL_SPEED tilt, CMD_DATA& data);
    virtual void SlopeLeftDownZoomOut(PTZ_CONTROL_SPEED pan, PTZ_CONTROL_SPEED tilt, CMD_DATA& data);
    virtual void SlopeStop(CMD_DATA& data) = 0;
    virtual void AutoFocus(CMD_DATA& data) = 0;
    virtual void PresetGo(unsigned preset, CMD_DATA& data) = 0;
    virtual ~IPTZCmdGen() {}
};

// The generator for a dome-protocol name (compared without regard to the
// case of letters), or null for an unknown name. Throws
// std::invalid_argument when the address is above the generator's limit.
IPTZCmdGen* CreatePTZCmdGen(const char* dome_name, uint32_t address);

// Fills data (zeroed here) with the frames of one PTZ_CONTROL_TYPE action
// and its speed word: pan step in bits 16 to 31, tilt step in bits 8 to 11,
// signed zoom step in bits 0 to 7, or the preset number for PRESET_GO.
// False for an action that is refused; a generator may still produce no
// frame (count 0) for an action it does not carry.
bool PTZBuildAction(IPTZCmdGen& gen, int action, int param, IPTZCmdGen::CMD_DATA& data);
