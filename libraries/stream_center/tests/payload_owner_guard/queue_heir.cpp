// Must not compile: a class of a listed distributor, with its base's
// constructors, in no list itself.
#include <memory>

#include "vessant/SHM_Stream_Distributor.h"

class Queue_Heir : public OXA_SHM_Stream_Queue_Distributor {
public:
    using OXA_SHM_Stream_Queue_Distributor::OXA_SHM_Stream_Queue_Distributor;
};

std::unique_ptr<OXA_SHM_Stream_Distributor> Make(const std::string& page)
{
    return std::make_unique<Queue_Heir>(page, "/a", "/b", "/c");
}
