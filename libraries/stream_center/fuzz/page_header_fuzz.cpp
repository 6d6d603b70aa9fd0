// A page as another process may have left it: any bytes, any length word.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "../src/shm_page.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The mapping is exactly the input, so any read past it is caught.
    std::vector<uint8_t> page(data, data + size);
    STREAM_FRAME_FORMAT header;
    const void* addr = page.empty() ? nullptr : page.data();
    if (shm_page_read_header(addr, static_cast<long>(page.size()), header) == ShmPageRead::ok) {
        std::vector<unsigned char> out(header.length);
        shm_page_read_payload(addr, header, out.data());
    }
    return 0;
}
