/*
 * Supplies what the protocol classes share: default combined moves, the frame writer and the speed
 * lookup. The defaults call the virtual plain move, so the derived class's version runs and its
 * frames reach the caller's CMD_DATA through Add.
 */
#include "IPTZCmdGen.h"
#include "PTZGenImpl.h"

// Combined moves without a zoom of their own: the plain move.
void IPTZCmdGen::PanLeftZoomIn(PTZ_CONTROL_SPEED speed, CMD_DATA& data) { PanLeft(speed, data); }
void IPTZCmdGen::PanRightZoomIn(PTZ_CONTROL_SPEED speed, CMD_DATA& data) { PanRight(speed, data); }
void IPTZCmdGen::TiltUpZoomIn(PTZ_CONTROL_SPEED speed, CMD_DATA& data) { TiltUp(speed, data); }
void IPTZCmdGen::TiltDownZoomIn(PTZ_CONTROL_SPEED speed, CMD_DATA& data) { TiltDown(speed, data); }
void IPTZCmdGen::PanLeftZoomOut(PTZ_CONTROL_SPEED speed, CMD_DATA& data) { PanLeft(speed, data); }
void IPTZCmdGen::PanRightZoomOut(PTZ_CONTROL_SPEED speed, CMD_DATA& data) { PanRight(speed, data); }
void IPTZCmdGen::TiltUpZoomOut(PTZ_CONTROL_SPEED speed, CMD_DATA& data) { TiltUp(speed, data); }
void IPTZCmdGen::TiltDownZoomOut(PTZ_CONTROL_SPEED speed, CMD_DATA& data) { TiltDown(speed, data); }

// Both steps are passed on unchanged; only the zoom is dropped.
void IPTZCmdGen::SlopeRightUpZoomIn(PTZ_CONTROL_SPEED pan, PTZ_CONTROL_SPEED tilt, CMD_DATA& data) {
    SlopeRightUp(pan, tilt, data);
}
void IPTZCmdGen::SlopeLeftUpZoomIn(PTZ_CONTROL_SPEED pan, PTZ_CONTROL_SPEED tilt, CMD_DATA& data) {
    SlopeLeftUp(pan, tilt, data);
}
void IPTZCmdGen::SlopeRightDownZoomIn(PTZ_CONTROL_SPEED pan, PTZ_CONTROL_SPEED tilt, CMD_DATA& data) {
    SlopeRightDown(pan, tilt, data);
}
void IPTZCmdGen::SlopeLeftDownZoomIn(PTZ_CONTROL_SPEED pan, PTZ_CONTROL_SPEED tilt, CMD_DATA& data) {
    SlopeLeftDown(pan, tilt, data);
}
void IPTZCmdGen::SlopeRightUpZoomOut(PTZ_CONTROL_SPEED pan, PTZ_CONTROL_SPEED tilt, CMD_DATA& data) {
    SlopeRightUp(pan, tilt, data);
}
void IPTZCmdGen::SlopeLeftUpZoomOut(PTZ_CONTROL_SPEED pan, PTZ_CONTROL_SPEED tilt, CMD_DATA& data) {
    SlopeLeftUp(pan, tilt, data);
}
void IPTZCmdGen::SlopeRightDownZoomOut(PTZ_CONTROL_SPEED pan, PTZ_CONTROL_SPEED tilt, CMD_DATA& data) {
    SlopeRightDown(pan, tilt, data);
}
void IPTZCmdGen::SlopeLeftDownZoomOut(PTZ_CONTROL_SPEED pan, PTZ_CONTROL_SPEED tilt, CMD_DATA& data) {
    SlopeLeftDown(pan, tilt, data);
}

void PTZGenBase::Add(CMD_DATA& data, std::initializer_list<uint8_t> bytes, uint32_t delay_ms) {
    // A fifth frame or one above 32 bytes is dropped whole, with no error and data unchanged.
    // Since count is the write index, data must be zeroed before the first Add.
    if (data.count >= 4 || bytes.size() > sizeof(data.frame[0])) {
        return;
    }
    uint32_t n = 0;
    for (uint8_t b : bytes) {
        data.frame[data.count][n++] = b;
    }
    data.length[data.count] = n;
    ++data.count;
    // Overwritten by each call, so the last frame's pause holds for all.
    data.delay_ms = delay_ms;
}

uint8_t PTZGenBase::Speed(const uint8_t (&table)[5], uint8_t fallback, PTZ_CONTROL_SPEED step) {
    // The range test must come before the index: step 3 reads table[2], while step 0 would read
    // table[-1].
    return step >= 1 && step <= 5 ? table[step - 1] : fallback;
}
