// Compiles: a test's stand-in that says so and makes the seal as itself.
#include "vessant/SHM_Stream_Distributor.h"

class Counting_Distributor : public OXA_SHM_Stream_Distributor {
public:
    static constexpr bool kStandIn = true;
    Counting_Distributor() : SHM_Payload_Owner_Seal(this) {}
    using OXA_SHM_Stream_Distributor::distribute_frame;
    int distribute_frame(STREAM_FRAME_FORMAT*) override { return ++frames, 1; }
    int frames = 0;
};

int Count()
{
    Counting_Distributor d;
    STREAM_FRAME_FORMAT f{};
    return d.distribute_frame(&f);
}
