// Frames for tests and benches that write into the stream center: a record
// together with the payload buffer it owns, so that handing a frame off
// never wraps a bare pointer by hand.
#pragma once

#include <cstdint>
#include <cstring>
#include <utility>

#include "vessant/SHM_Frame_Buffer_Pool.h"
#include "vessant/SHM_Stream_Distributor.h"
#include "vessant/STREAM_FRAME_FORMAT.h"

namespace vessant_test {

struct TestFrame {
    // Zeroed but for channel, stream, type and length; payload names the
    // buffer below for as long as this frame holds it.
    STREAM_FRAME_FORMAT frame;
    Frame_Payload payload;

    unsigned char* bytes() const { return payload.get(); }
    // The record and its payload to d.hand_off_frame(): the payload goes
    // with the call whatever it answers.
    int hand_to(OXA_SHM_Stream_Distributor& d)
    {
        unsigned char* handed = payload.get();
        int result = d.hand_off_frame(frame, std::move(payload));
        if (frame.payload == handed)
            frame.payload = nullptr;
        return result;
    }
};

// A video record of channel and stream whose payload is a buffer of length
// bytes from the stream center's pool (not filled; none for length 0), as
// the viewer's frame writers take them.
inline TestFrame FrameWithPayload(int channel, int stream, uint32_t length)
{
    TestFrame t;
    std::memset(&t.frame, 0, sizeof(t.frame));
    t.frame.channel = channel;
    t.frame.stream = stream;
    t.frame.frame_type = OXA_FRAME_TYPE_VIDEO;
    t.frame.length = length;
    t.payload = SHM_Frame_Buffer_Pool::take_payload(length);
    t.frame.payload = t.payload.get();
    return t;
}

} // namespace vessant_test
