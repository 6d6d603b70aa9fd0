// Stream frames from a camera: the in-memory parser and the socket reader.
#include "KorXMessageIO.h"
#include "KorXStreamFrame.h"

#include <cstddef>
#include <cstdint>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    KorxFrameInfo info;
    const uint8_t* payload = nullptr;
    if (KorxParseFrame(data, size, &info, &payload) == KORX_FRAME_OK) {
        // An accepted frame must have its payload wholly inside the input; the trap turns a wrong
        // bound into a crash the fuzzer reports.
        if (payload < data || payload + info.payload_length > data + size) {
            __builtin_trap();
        }
        KorxChecksumPasses(info.extension.checksum, payload, info.payload_length);
        KorxVideoFourCC(info.header.data_type);
        KorxAudioCodec(info.header.data_type);
        KorxAudioFormatOf(info.header.audio_format);
    }

    // The same bytes now go through the socket reader, with fds[1] playing the camera.
    int fds[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) {
        return 0;
    }
    if (size > 0 && write(fds[1], data, size) != ssize_t(size)) {
        close(fds[0]);
        close(fds[1]);
        return 0;
    }
    // Ends the stream after the last byte, so the reader gets an end of stream instead of
    // blocking, and the loop below finishes.
    shutdown(fds[1], SHUT_WR);
    std::vector<uint8_t> buffer;
    while (KorxRecvStreamFrame(fds[0], buffer, &info) == KORX_READ_OK) {
        // The buffer is reused and may still be larger from an earlier frame, so only a smaller
        // size is wrong.
        if (buffer.size() < info.payload_length) {
            __builtin_trap();
        }
        KorxChecksumPasses(info.extension.checksum, buffer.data(), info.payload_length);
    }
    close(fds[0]);
    close(fds[1]);
    return 0;
}
