// Configuration files and broker requests: JSON from outside the process.
#include <cstdint>
#include <cstdio>
#include <string>

#include "vessant.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // The parsers print a line for every refused section.
    if (!std::freopen("/dev/null", "w", stdout))
        return 0;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string text(reinterpret_cast<const char*>(data), size);
    OXA_SHM_CONFIG config;
    if (config.parse_config_with_json(text) && !config.verify_config())
        config.clear_config();
    for (const auto* e : config.distributor)
        if (e->name[sizeof(e->name) - 1] != '\0')
            __builtin_trap();
    delete Factory_Shm_Center_Action(text, nullptr);
    return 0;
}
