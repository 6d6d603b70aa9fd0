/*
 * Reads frames from one of two receivers, main at index 0 and sub at index 1, through a cursor.
 * Moves of the cursor go through set_cursor, which pauses the receiver left behind. The receivers
 * are borrowed: nothing here deletes them, so they must outlive their use.
 */
#include "vessant/OXA_SHM_Dual_Stream_Receiver.h"

#include <cstdio>

OXA_SHM_Dual_Stream_Receiver::OXA_SHM_Dual_Stream_Receiver() : m_streams(2, nullptr) {}

void OXA_SHM_Dual_Stream_Receiver::set_dual_stream(OXA_SHM_Stream_Receiver* main, OXA_SHM_Stream_Receiver* sub)
{
    m_streams[0] = main;
    m_streams[1] = sub;
}

int OXA_SHM_Dual_Stream_Receiver::index_of(const OXA_SHM_Stream_Receiver* r) const
{
    // Tested first, since a null pointer would otherwise match an empty slot.
    if (!r)
        return -1;
    if (r == m_streams[0])
        return 0;
    if (r == m_streams[1])
        return 1;
    return -1;
}

int OXA_SHM_Dual_Stream_Receiver::get_current_stream_index() const { return index_of(m_cursor); }

// Returns the index of the stream left, or -1 if there was none or it is neither of the two. The
// cursor moves before the pause, so the next receive_frame goes to the new stream.
int OXA_SHM_Dual_Stream_Receiver::set_cursor(OXA_SHM_Stream_Receiver* r)
{
    std::printf("In Dual Starm set_cursor...\n");
    OXA_SHM_Stream_Receiver* old = m_cursor;
    int old_index = index_of(old);
    m_cursor = r;
    if (!old)
        return -1;
    std::printf("In Dual Starm set_cursor %d receive_frame_pause...\n", old_index);
    old->receive_frame_pause();
    return old_index;
}

int OXA_SHM_Dual_Stream_Receiver::switch_stream()
{
    if (!m_cursor)
        return 0;
    int index = index_of(m_cursor);
    if (index < 0) {
        std::printf("Can't Get Any Stream\n");
        return 0;
    }
    int other = (index + 1) % 2;
    if (!m_streams[other]) {
        std::printf("Stream Index %d is NULL, switch stream fail.\n", other);
        return 0;
    }
    set_cursor(m_streams[other]);
    return 1;
}

// Returns the index in use before the call: 0 if main already was, 1 when coming from sub, -1 with
// no cursor.
int OXA_SHM_Dual_Stream_Receiver::enable_main_stream()
{
    if (m_cursor && m_cursor == m_streams[0])
        return 0;
    return set_cursor(m_streams[0]);
}

int OXA_SHM_Dual_Stream_Receiver::enable_sub_stream()
{
    if (m_cursor && m_cursor == m_streams[1])
        return 1;
    return set_cursor(m_streams[1]);
}

int OXA_SHM_Dual_Stream_Receiver::receive_frame(STREAM_FRAME_FORMAT* frame)
{
    if (!m_cursor) {
        std::printf("There is not stream_receiver_cursor\n");
        return 0;
    }
    return m_cursor->receive_frame(frame);
}
