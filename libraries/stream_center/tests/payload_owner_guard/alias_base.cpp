// Must not compile: a distributor that keeps a lent payload, its base named
// through an alias, in no list.
#include <memory>

#include "vessant/SHM_Stream_Distributor.h"

using Page_Writer = OXA_SHM_Stream_Distributor;

class Keeping_Writer : public Page_Writer {
public:
#ifdef KEEPING_WRITER_MAKES_ITS_SEAL
    Keeping_Writer() : SHM_Payload_Owner_Seal(this) {}
#endif
    using Page_Writer::distribute_frame;
    int distribute_frame(STREAM_FRAME_FORMAT* frame) override
    {
        kept = frame->payload;
        return 1;
    }
    unsigned char* kept = nullptr;
};

std::unique_ptr<OXA_SHM_Stream_Distributor> Make() { return std::make_unique<Keeping_Writer>(); }
