// Choosing a generator by dome name, and turning an action and its speed
// word into generator calls.
#include "IPTZCmdGen.h"
#include "PTZGenImpl.h"

#include <cstdlib>
#include <cstring>

namespace {

// Folds only the ASCII letters A to Z, so a match does not depend on the process locale.
char Lower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

// Equal length, differing at most in the case of letters.
bool SameName(const char* a, const char* b) {
    for (; *a && *b; ++a, ++b) {
        if (Lower(*a) != Lower(*b)) {
            return false;
        }
    }
    // The loop stops at the first terminator in either name, so both must end together. "Pelco_"
    // against "Pelco_D" compares a terminator with 'D' and fails.
    return *a == *b;
}

}  // namespace

// The caller owns the returned generator and deletes it. Null stands for both a null name and an
// unknown one. A bad address is reported differently: the VISCA and VPTZ constructors throw
// std::invalid_argument, which passes through to the caller.
IPTZCmdGen* CreatePTZCmdGen(const char* dome_name, uint32_t address) {
    if (dome_name == nullptr) {
        return nullptr;
    }
    // 0xFFFFFFFF turns into -1 here. The VISCA and VPTZ constructors cast back to unsigned before
    // their range check, so such an address is still refused as too large.
    int a = int(address);
    if (SameName(dome_name, "Korvane_Dome7") || SameName(dome_name, "Korvane_Dome9")) {
        return new Dome7GenImpl(a);
    }
    if (SameName(dome_name, "Korvane_VISCA")) {
        return new PTZVISCAGenImpl(a);
    }
    if (SameName(dome_name, "Pelco_D")) {
        return new PTZPelcoDGenImpl(a);
    }
    if (SameName(dome_name, "Pelco_P")) {
        return new PTZPelcoPGenImpl(a);
    }
    if (SameName(dome_name, "Korvane_VPTZ")) {
        return new PTZKorVPTZGenImpl(a);
    }
    if (SameName(dome_name, "Korvane_PelcoD")) {
        return new PTZKorPelcoDGenImpl(a);
    }
    if (SameName(dome_name, "Korvane_Motor")) {
        return new PTZMotorGenImpl(a);
    }
    if (SameName(dome_name, "ONVIF")) {
        return new PTZOnvifGenImpl(a);
    }
    return nullptr;
}

// Clears data first, because the generators append frames to it and a stale count would shift
// them. True means the action is known, not that a frame was made: AutoFocus on plain Pelco-D and
// Pelco-P adds none. An unknown action leaves data zeroed.
bool PTZBuildAction(IPTZCmdGen& gen, int action, int param, IPTZCmdGen::CMD_DATA& data) {
    std::memset(&data, 0, sizeof(data));
    // The speed word holds pan from bit 16 up, tilt in bits 8 to 11 and zoom in the low byte.
    // 0x3FF gives pan 0, tilt 3 and zoom -1, so UP becomes TiltUpZoomOut.
    PTZ_CONTROL_SPEED pan = param >> 16;
    PTZ_CONTROL_SPEED tilt = (param >> 8) & 0x0F;
    // The cast through int8_t gives the byte its sign: 0x01 zooms in, 0xFF is -1 and zooms out, 0
    // leaves the plain move.
    int zoom = int8_t(uint8_t(param & 0xFF));
    PTZ_CONTROL_SPEED magnitude = std::abs(zoom);
    typedef void (IPTZCmdGen::*Single)(PTZ_CONTROL_SPEED, IPTZCmdGen::CMD_DATA&);
    typedef void (IPTZCmdGen::*Slope)(PTZ_CONTROL_SPEED, PTZ_CONTROL_SPEED, IPTZCmdGen::CMD_DATA&);
    // Calls through a member pointer, so the generator's own override runs.
    auto single = [&](Single plain, Single in, Single out, PTZ_CONTROL_SPEED speed) {
        (gen.*(zoom == 0 ? plain : zoom > 0 ? in : out))(speed, data);
    };
    auto slope = [&](Slope plain, Slope in, Slope out) {
        (gen.*(zoom == 0 ? plain : zoom > 0 ? in : out))(pan, tilt, data);
    };
    switch (action) {
    case UP:
        single(&IPTZCmdGen::TiltUp, &IPTZCmdGen::TiltUpZoomIn, &IPTZCmdGen::TiltUpZoomOut, tilt);
        return true;
    case DOWN:
        single(&IPTZCmdGen::TiltDown, &IPTZCmdGen::TiltDownZoomIn, &IPTZCmdGen::TiltDownZoomOut, tilt);
        return true;
    case LEFT:
        single(&IPTZCmdGen::PanLeft, &IPTZCmdGen::PanLeftZoomIn, &IPTZCmdGen::PanLeftZoomOut, pan);
        return true;
    case RIGHT:
        single(&IPTZCmdGen::PanRight, &IPTZCmdGen::PanRightZoomIn, &IPTZCmdGen::PanRightZoomOut, pan);
        return true;
    case ZOOMIN: gen.ZoomIn(magnitude, data); return true;
    case ZOOMOUT: gen.ZoomOut(magnitude, data); return true;
    // The speed word is not read for focus; both directions use step 3.
    case FOCUSIN: gen.FocusNear(3, data); return true;
    case FOCUSOUT: gen.FocusFar(3, data); return true;
    // Here the whole param is the preset number, not packed speeds.
    case PRESET_GO: gen.PresetGo(unsigned(param), data); return true;
    case HOME: gen.Home(data); return true;
    case DOWNLEFT:
        slope(&IPTZCmdGen::SlopeLeftDown, &IPTZCmdGen::SlopeLeftDownZoomIn, &IPTZCmdGen::SlopeLeftDownZoomOut);
        return true;
    case DOWNRIGHT:
        slope(&IPTZCmdGen::SlopeRightDown, &IPTZCmdGen::SlopeRightDownZoomIn, &IPTZCmdGen::SlopeRightDownZoomOut);
        return true;
    case UPLEFT:
        slope(&IPTZCmdGen::SlopeLeftUp, &IPTZCmdGen::SlopeLeftUpZoomIn, &IPTZCmdGen::SlopeLeftUpZoomOut);
        return true;
    case UPRIGHT:
        slope(&IPTZCmdGen::SlopeRightUp, &IPTZCmdGen::SlopeRightUpZoomIn, &IPTZCmdGen::SlopeRightUpZoomOut);
        return true;
    case AUTO_FOCUS_ON: gen.AutoFocus(data); return true;
    case PAN_STOP: gen.PanStop(data); return true;
    case TILT_STOP: gen.TiltStop(data); return true;
    case ZOOM_STOP: gen.ZoomStop(data); return true;
    case FOCUS_STOP: gen.FocusStop(data); return true;
    case SLOPE_STOP: gen.SlopeStop(data); return true;
    default: return false;  // presets set, iris, auto iris, speed and unknown codes
    }
}
