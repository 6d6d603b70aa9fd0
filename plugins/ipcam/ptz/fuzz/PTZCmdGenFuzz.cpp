// Dome names, addresses, actions and speed words as a camera and the viewer
// supply them: no crash, at most four frames of at most 32 bytes.
#include "IPTZCmdGen.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 12) return 0;
    uint32_t address, param, action;
    std::memcpy(&address, data, 4);
    std::memcpy(&param, data + 4, 4);
    std::memcpy(&action, data + 8, 4);
    std::string name(reinterpret_cast<const char*>(data + 12), size - 12);
    name = name.c_str();
    std::unique_ptr<IPTZCmdGen> gen;
    try {
        gen.reset(CreatePTZCmdGen(name.c_str(), address));
    } catch (const std::invalid_argument&) {
        return 0;
    }
    if (!gen) return 0;
    IPTZCmdGen::CMD_DATA out;
    PTZBuildAction(*gen, int(action), int(param), out);
    if (out.count > 4) abort();
    for (uint32_t i = 0; i < out.count; ++i) {
        if (out.length[i] == 0 || out.length[i] > 32) abort();
    }
    return 0;
}
