// The client's request exchange against a model of the center and its
// queues (tests/exchange_model.h): the input draws the requests and what the
// center does while the client waits and between its requests. Each request
// must end with its own answer or its time-out, never with another request's
// answer, and never without its answer when that came in time; a dropped
// reply is checked as it is read.
#include <cstdint>
#include <cstdio>

#include "../tests/exchange_model.h"
#include "private_box.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    oxa_fuzz::QuietStdout();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string wrong;
    {
        // The exchange logs every late or missing reply.
        oxa_fuzz::QuietStderr quiet;
        wrong = exchange_model::Explore(data, size);
    }
    if (!wrong.empty()) {
        std::fprintf(stderr, "%s", wrong.c_str());
        __builtin_trap();
    }
    return 0;
}
