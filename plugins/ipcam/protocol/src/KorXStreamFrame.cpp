/*
 * Decodes stream frames and translates their numeric codes through fixed tables. A frame is a
 * header, an extension when the size index has its special value, and then the payload. A caller
 * reading from a socket parses the header first, then the extension if info->extended is set;
 * KorxParseFrame does both for a frame already in memory. The checksum is a separate step that
 * parsing does not perform, so callers must ask for it. The functions share no mutable state.
 */
#include "KorXStreamFrame.h"

#include <cstring>

namespace {

struct PictureSize {
    uint16_t width;
    uint16_t height;
};

// Index -> width x height; 35 and 36 are 2569 x 1920 and 1284 x 960 as the
// cameras send them.
const PictureSize kPictureSizes[KORX_PICTURE_SIZE_COUNT] = {
    {0, 0},       {80, 60},     {160, 120},   {320, 120},   {320, 240},   {320, 288},
    {320, 576},   {360, 240},   {360, 288},   {360, 576},   {640, 240},   {640, 480},
    {720, 240},   {720, 288},   {720, 480},   {720, 576},   {800, 600},   {1024, 768},
    {1280, 960},  {1280, 1024}, {1600, 1200}, {176, 144},   {176, 112},   {352, 240},
    {352, 288},   {704, 240},   {704, 480},   {704, 288},   {704, 576},   {480, 360},
    {240, 180},   {384, 288},   {256, 192},   {640, 512},   {2048, 1536}, {2569, 1920},
    {1284, 960},  {1920, 1200}, {960, 600},   {2560, 1600}, {1280, 800},  {2032, 1536},
    {2592, 1944}, {2560, 1920},
};

// Each entry is channels, sample rate and bits per sample, found by index; the order of the rows
// is part of the protocol mapping.
const KorxAudioFormat kAudioFormats[24] = {
    {0, 0, 0},        {1, 8000, 8},     {1, 32000, 8},    {1, 44100, 8},    {1, 48000, 8},
    {1, 8000, 3},     {1, 32000, 16},   {1, 44100, 16},   {1, 48000, 16},   {1, 8000, 4},
    {1, 8000, 5},     {1, 8000, 6},     {1, 8000, 7},     {1, 8000, 2},     {1, 8000, 16},
    {1, 16000, 8},    {1, 16000, 16},   {2, 44100, 8},    {2, 44100, 16},   {2, 16000, 8},
    {2, 16000, 16},   {2, 8000, 8},     {2, 8000, 16},    {2, 8000, 3},
};

}  // namespace

KorxStreamClass KorxClassifyStream(uint32_t data_type) {
    if (data_type == 0) {
        return KORX_STREAM_VIDEO_LOST;
    }
    if (data_type == 11) {
        return KORX_STREAM_LOST_OR_KEEP_ALIVE;
    }
    // This bound must precede the mask tests, because shifting a 32-bit value by 32 or more is
    // undefined.
    if (data_type >= 30) {
        return KORX_STREAM_OTHER;
    }
    if (KORX_VIDEO_TYPE_MASK & (1u << data_type)) {
        return KORX_STREAM_VIDEO;
    }
    if (KORX_AUDIO_TYPE_MASK & (1u << data_type)) {
        return KORX_STREAM_AUDIO;
    }
    return KORX_STREAM_OTHER;
}

uint32_t KorxVideoFourCC(uint32_t data_type) {
    switch (data_type) {
    case 2: return KorxFourCC('K', 'M', '4', '0');
    case 4: return KorxFourCC('K', 'J', 'P', 'G');
    case 5: return KorxFourCC('M', 'J', 'P', 'G');
    case 6: return KorxFourCC('K', '2', '6', '4');
    case 10: return KorxFourCC('K', 'A', 'V', 'C');
    case 25: return KorxFourCC('X', '2', '6', '4');
    case 28:
    case 29: return KorxFourCC('H', 'E', 'V', 'C');
    default: return 0;  // type 12 and every non-video type
    }
}

// Zero is a real codec number here (type 14), so unknown types return -1 and callers must test for
// a negative value.
int KorxAudioCodec(uint32_t data_type) {
    switch (data_type) {
    case 3: return 8;
    case 7: return 7;
    case 8: return 9;
    case 9: return 13;
    case 14: return 0;
    case 15: return 12;
    case 16: return 1;
    case 17: return 2;
    case 18: return 5;
    case 19: return 10;
    case 20: return 11;
    case 21: return 6;
    case 23: return 15;
    case 26: return 14;
    default: return -1;
    }
}

// Both outputs are written even for an unknown index, as zeros. Index 0 also gives 0 x 0 but
// returns true.
bool KorxPictureSize(uint32_t index, uint32_t* width, uint32_t* height) {
    bool known = index < KORX_PICTURE_SIZE_COUNT;
    *width = known ? kPictureSizes[index].width : 0;
    *height = known ? kPictureSizes[index].height : 0;
    return known;
}

KorxAudioFormat KorxAudioFormatOf(uint32_t index) {
    if (index == 0 || index >= sizeof(kAudioFormats) / sizeof(kAudioFormats[0])) {
        return KorxAudioFormat{0, 0, 0};
    }
    return kAudioFormats[index];
}

uint32_t KorxPayloadSum(const uint8_t* payload, size_t length) {
    uint32_t sum = 0;
    // Longer payloads are summed only at their ends: for 300 bytes, offsets 0 to 127 and 172 to
    // 299. At most 256 bytes are added, so the sum cannot exceed 65280.
    if (length > 256) {
        for (size_t i = 0; i < 128; ++i) {
            sum += payload[i];
        }
        for (size_t i = length - 128; i < length; ++i) {
            sum += payload[i];
        }
    } else {
        for (size_t i = 0; i < length; ++i) {
            sum += payload[i];
        }
    }
    return sum;
}

bool KorxChecksumPasses(uint32_t checksum, const uint8_t* payload, size_t length) {
    // A zero word means no checksum was supplied, so the payload is not touched and may be null.
    if (checksum == 0) {
        return true;
    }
    if (length == 0) {
        return false;
    }
    return KorxPayloadSum(payload, length) == checksum;
}

KorxFrameCheck KorxParseFrameHeader(const uint8_t* bytes, KorxFrameInfo* info) {
    // Clearing first means that fields not reached after an early return read as zero.
    std::memset(info, 0, sizeof(*info));
    std::memcpy(&info->header, bytes, sizeof(info->header));
    const KORX_FRAME_HEADER& h = info->header;
    if (h.sync != KORX_FRAME_SYNC) {
        return KORX_FRAME_BAD_SYNC;
    }
    info->extended = h.size_index == KORX_SIZE_INDEX_EXTENDED;
    // The smallest legal length is 36 bytes, or 68 with the 32-byte extension. Checking it first
    // keeps the subtraction below from wrapping.
    uint32_t head = sizeof(KORX_FRAME_HEADER) + (info->extended ? sizeof(KORX_FRAME_EXTENSION) : 0);
    if (h.length < head || h.length > KORX_MAX_FRAME_LENGTH) {
        return KORX_FRAME_BAD_LENGTH;
    }
    info->payload_length = h.length - head;
    // For an extended frame the dimensions stay zero until KorxParseFrameExtension fills them in.
    if (!info->extended) {
        KorxPictureSize(h.size_index, &info->width, &info->height);
    }
    // Seconds are signed and widened before multiplying: 0xFFFFFFFF with 500 ms gives -1000 + 500
    // = -500.
    info->time_ms = int64_t(int32_t(h.seconds)) * 1000 + h.milliseconds;
    info->key_frame = h.frame_kind == 0;
    return KORX_FRAME_OK;
}

void KorxParseFrameExtension(const uint8_t* bytes, KorxFrameInfo* info) {
    std::memcpy(&info->extension, bytes, sizeof(info->extension));
    info->width = info->extension.width;
    info->height = info->extension.height;
}

// On success *payload points into data, so it is valid only as long as that buffer; on failure it
// is null. Bytes after the frame's own length are ignored.
KorxFrameCheck KorxParseFrame(const uint8_t* data, size_t size, KorxFrameInfo* info,
                              const uint8_t** payload) {
    *payload = nullptr;
    if (size < sizeof(KORX_FRAME_HEADER)) {
        std::memset(info, 0, sizeof(*info));
        return KORX_FRAME_BAD_LENGTH;
    }
    KorxFrameCheck check = KorxParseFrameHeader(data, info);
    if (check != KORX_FRAME_OK) {
        return check;
    }
    // The header check has proved that the length covers any extension, so this one test also
    // bounds the extension read below.
    if (size < info->header.length) {
        return KORX_FRAME_BAD_LENGTH;
    }
    size_t offset = sizeof(KORX_FRAME_HEADER);
    if (info->extended) {
        KorxParseFrameExtension(data + offset, info);
        offset += sizeof(KORX_FRAME_EXTENSION);
    }
    *payload = data + offset;
    return KORX_FRAME_OK;
}
