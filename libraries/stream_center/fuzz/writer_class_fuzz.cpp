// The client writer's class over steps drawn by the input
// (tests/writer_class_model.h): the deepest source a step counts, and the
// class each step leaves the writer in, checked after every step.
#include <cstdint>
#include <cstdio>

#include "../tests/writer_class_model.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string wrong = writer_class_model::Explore(data, size);
    if (!wrong.empty()) {
        std::fprintf(stderr, "%s", wrong.c_str());
        __builtin_trap();
    }
    return 0;
}
