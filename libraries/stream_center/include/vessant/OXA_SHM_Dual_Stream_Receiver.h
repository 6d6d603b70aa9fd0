// Reads one of two streams (main or sub) and switches between them.
#pragma once

#include <vector>

#include "vessant/SHM_Stream_Receiver.h"

class OXA_SHM_Dual_Stream_Receiver {
public:
    OXA_SHM_Dual_Stream_Receiver();
    virtual ~OXA_SHM_Dual_Stream_Receiver() = default;

    // Replaces the pair (not owned); the cursor stays.
    void set_dual_stream(OXA_SHM_Stream_Receiver* main, OXA_SHM_Stream_Receiver* sub);
    // -1 without a cursor, 0 main, 1 sub.
    int get_current_stream_index() const;
    // Makes r the cursor and pauses the stream left; -1 when there was none.
    int set_cursor(OXA_SHM_Stream_Receiver* r);
    virtual int switch_stream();
    int enable_main_stream();
    int enable_sub_stream();
    int receive_frame(STREAM_FRAME_FORMAT* frame);

private:
    int index_of(const OXA_SHM_Stream_Receiver* r) const;

    OXA_SHM_Stream_Receiver* m_cursor = nullptr;
    std::vector<OXA_SHM_Stream_Receiver*> m_streams;
};
