// A page as another process may have left it: any bytes, any length word.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "../src/shm_page.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The mapping is exactly the input, so any read past it is caught.
    std::vector<uint8_t> page(data, data + size);
    STREAM_FRAME_FORMAT header;
    const void* addr = page.empty() ? nullptr : page.data();
    if (shm_page_read_header(addr, static_cast<long>(page.size()), header) == ShmPageRead::ok) {
        // A checked length: the payload a reader copies or uses in place.
        std::vector<unsigned char> out(header.length);
        if (header.length > 0)
            std::memcpy(out.data(), static_cast<const unsigned char*>(addr) + SHM_FRAME_HEADER_SIZE, header.length);
    }
    return 0;
}
