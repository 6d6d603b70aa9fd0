// Wire layouts, tables, the checksum rule and the readers of the camera
// protocol, checked against byte images and against OpenSSL's Blowfish.
#include <gtest/gtest.h>

#include "KorXHandshake.h"
#include "KorXMessageIO.h"
#include "KorXProtocol.h"
#include "KorXStreamFrame.h"

#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/blowfish.h>

#include <cstring>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// Copies an object's raw memory, so that a packed struct can be compared with a literal byte
// image.
std::vector<uint8_t> Bytes(const void* p, size_t n) {
    const uint8_t* b = static_cast<const uint8_t*>(p);
    return std::vector<uint8_t>(b, b + n);
}

// Writes the low byte first whatever the host order, and overwrites in place, so the vector must
// already hold off + 4 bytes.
void Put32(std::vector<uint8_t>& b, size_t off, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[off + i] = uint8_t(v >> (8 * i));
}

// Reads the low byte first, the inverse of Put32. The casts come before the shifts so that a high
// top byte does not shift into a sign bit.
uint32_t Get32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

// Reference Blowfish-ECB with the halves of each block read little-endian.
std::vector<uint8_t> ReferenceCipher(const std::vector<uint8_t>& key, std::vector<uint8_t> data, bool encipher) {
    BF_KEY bf;
    // Blowfish's key schedule takes at most 72 key bytes, so of a 256-byte client key only the
    // start affects the result.
    BF_set_key(&bf, int(key.size()), key.data());
    // Only whole 8-byte blocks are processed; a shorter tail would be returned unchanged.
    for (size_t i = 0; i + 8 <= data.size(); i += 8) {
        // BF_encrypt and BF_decrypt work on two 32-bit numbers, which leaves the byte order to the
        // caller. OpenSSL's own ECB function loads them big-endian and would give different bytes.
        BF_LONG block[2] = {Get32(&data[i]), Get32(&data[i + 4])};
        if (encipher) {
            BF_encrypt(block, &bf);
        } else {
            BF_decrypt(block, &bf);
        }
        for (int h = 0; h < 2; ++h) {
            for (int k = 0; k < 4; ++k) data[i + 4 * h + k] = uint8_t(block[h] >> (8 * k));
        }
    }
    return data;
}

// Takes its data by value, so callers keep their plain text for later comparison.
std::vector<uint8_t> ReferenceEncipher(const std::vector<uint8_t>& key, std::vector<uint8_t> data) {
    return ReferenceCipher(key, std::move(data), true);
}

std::vector<uint8_t> ReferenceDecipher(const std::vector<uint8_t>& key, std::vector<uint8_t> data) {
    return ReferenceCipher(key, std::move(data), false);
}

// A connected pair: the test writes the peer's bytes on one end.
struct SocketPair {
    int client = -1;
    int peer = -1;
    SocketPair() {
        // Stream sockets keep no message boundaries, so the readers must find them from the length
        // words, as on TCP.
        int fds[2];
        EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
        client = fds[0];
        peer = fds[1];
        // A reader waiting for bytes that were never written fails after two seconds and does not
        // hang the test run.
        _SetSocketRecvTimeout(client, 2000);
    }
    ~SocketPair() {
        close(client);
        close(peer);
    }
    // The whole image must go out in one call. Nothing reads meanwhile unless a test starts a
    // thread, so large images can block here.
    void Write(const std::vector<uint8_t>& bytes) {
        ASSERT_EQ(write(peer, bytes.data(), bytes.size()), ssize_t(bytes.size()));
    }
    // Only the sending direction closes: the client reads what is queued and then sees the end,
    // while its own sends still reach the peer.
    void EndOfStream() { shutdown(peer, SHUT_WR); }
    // Does not wait, so it must run after the client has finished sending. No data and errors both
    // give an empty vector.
    std::vector<uint8_t> ReadAvailable() {
        std::vector<uint8_t> out(65536);
        ssize_t n = recv(peer, out.data(), out.size(), MSG_DONTWAIT);
        out.resize(n > 0 ? size_t(n) : 0);
        return out;
    }
};

// Builds the 16-byte header shared by requests and replies: sync, total length, message id and
// client id, each little-endian.
std::vector<uint8_t> Header(uint32_t sync, uint32_t length, uint32_t id, uint32_t client_id) {
    std::vector<uint8_t> h(16);
    Put32(h, 0, sync);
    Put32(h, 4, length);
    Put32(h, 8, id);
    Put32(h, 12, client_id);
    return h;
}

// The key begins with a zero byte, so code that handled it as a C string would see it as empty.
const std::vector<uint8_t> kSessionKey = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77,
                                          0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF};

}  // namespace

TEST(KorXWire, SyncWordsAndOpeningMessagesByteForByte) {
    // The expected bytes read low byte first: 1E 0C is 0x0C1E for the kind, and 00 50 01 00 is
    // 0x15000 for the version.
    INIT_IDENTIFY identify = {KORX_REPLY_SYNC, 16, KORX_BOX_SERVER_KIND, KORX_PROTOCOL_VERSION};
    EXPECT_EQ(Bytes(&identify, sizeof(identify)),
              (std::vector<uint8_t>{'K', 'o', 'R', 'v', 16, 0, 0, 0, 0x1E, 0x0C, 0, 0, 0x00, 0x50, 0x01, 0x00}));
    // A request differs from a reply in the letter case of its sync word: kOrV here against KoRv
    // above.
    CMD_HEADER get_version = KorxRequestHeader(CMD_GET_VERSION, 16, 0);
    EXPECT_EQ(Bytes(&get_version, sizeof(get_version)),
              (std::vector<uint8_t>{'k', 'O', 'r', 'V', 16, 0, 0, 0, 3, 0, 0, 0, 0, 0, 0, 0}));
    uint32_t frame_sync = KORX_FRAME_SYNC;
    EXPECT_EQ(Bytes(&frame_sync, 4), (std::vector<uint8_t>{'e', 'S', 'o', 'R'}));
}

TEST(KorXWire, LoginUnderAKnownSessionKeyMatchesReferenceBlowfish) {
    CMD_LOGIN_STRU login;
    ASSERT_TRUE(KorxBuildLogin(&login, kSessionKey.data(), "admin", "secret", true, KORX_CONN_STATUS, 0x4D2));
    std::vector<uint8_t> bytes = Bytes(&login, sizeof(login));
    // The 88 bytes are a 16-byte header, two 32-byte text fields and two 32-bit words.
    ASSERT_EQ(bytes.size(), 88u);
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 16), Header(KORX_REQUEST_SYNC, 88, 1, 0x4D2));
    // The reference input is zero-filled to 32 bytes, because padding is enciphered along with the
    // text and leftover memory there would change the result.
    std::vector<uint8_t> user(32, 0), password(32, 0);
    std::memcpy(user.data(), "admin", 5);
    std::memcpy(password.data(), "secret", 6);
    // Each field is four cipher blocks, and the header in front of them stays in the clear.
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 16, bytes.begin() + 48), ReferenceEncipher(kSessionKey, user));
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 48, bytes.begin() + 80), ReferenceEncipher(kSessionKey, password));
    // The word at offset 80 carries the true argument as 1, and the one at 84 carries the
    // connection type.
    EXPECT_EQ(Get32(&bytes[80]), 1u);
    EXPECT_EQ(Get32(&bytes[84]), 3u);
}

// A field is 32 bytes including a terminating zero, so 31 characters is the longest text that
// fits. The empty strings show that a blank login is still built, and the last case puts the
// excess in the password.
TEST(KorXWire, LoginFieldsHoldThirtyOneCharactersAndRefuseMore) {
    struct Case {
        std::string user;
        std::string password;
        bool fits;
    } cases[] = {
        {std::string(31, 'u'), "p", true},
        {"", "", true},
        {std::string(32, 'u'), "p", false},
        {"u", std::string(63, 'p'), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.user.size());
        CMD_LOGIN_STRU login;
        EXPECT_EQ(KorxBuildLogin(&login, kSessionKey.data(), c.user.c_str(), c.password.c_str(), false,
                                 KORX_CONN_COMMAND, 0),
                  c.fits);
        // After a refusal the struct's contents are not examined, since only the return value
        // matters then.
        if (!c.fits) continue;
        std::vector<uint8_t> plain = ReferenceDecipher(kSessionKey, Bytes(login.user, 32));
        std::vector<uint8_t> expected(32, 0);
        std::memcpy(expected.data(), c.user.data(), c.user.size());
        EXPECT_EQ(plain, expected);  // text, then zeros to the end of the field
        // One byte more than the field, leaving room for a terminator after 32 deciphered bytes.
        char text[33];
        ASSERT_TRUE(KorxDecodeLoginField(kSessionKey.data(), login.user, text));
        EXPECT_EQ(std::string(text), c.user);
    }
}

// The total is 36 bytes ahead of the body plus the inner size rounded up to 8. So 288 gives 324,
// 980 grows to 984 and gives 1020, and a single byte takes a whole block and gives 44, even with
// no cipher flag set.
TEST(KorXWire, EnvelopeSizesAndLayers) {
    std::vector<uint8_t> client_key(256);
    // Varying key bytes make a wrong offset or length within the cipher's key schedule show up as
    // different output.
    for (size_t i = 0; i < client_key.size(); ++i) client_key[i] = uint8_t(i * 7 + 1);
    struct Case {
        size_t inner;
        uint32_t flags;
        size_t total;
    } cases[] = {{288, 2, 324}, {736, 3, 772}, {980, 3, 1020}, {1, 0, 44}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.inner);
        std::vector<uint8_t> inner(c.inner);
        for (size_t i = 0; i < inner.size(); ++i) inner[i] = uint8_t(i + 1);
        std::vector<uint8_t> m = KorxBuildEncryptCommand(0x4D2, c.flags, inner.data(), inner.size(), client_key.data(),
                                                         client_key.size(), kSessionKey.data());
        ASSERT_EQ(m.size(), c.total);
        EXPECT_EQ(std::vector<uint8_t>(m.begin(), m.begin() + 16),
                  Header(KORX_REQUEST_SYNC, uint32_t(c.total), 2561, 0x4D2));
        EXPECT_EQ(Get32(&m[16]), c.flags);
        // The sixteen bytes between the flags word and the body are expected to be zero.
        EXPECT_EQ(std::vector<uint8_t>(m.begin() + 20, m.begin() + 36), std::vector<uint8_t>(16, 0));
        std::vector<uint8_t> body(m.begin() + 36, m.end());
        // Layers come off in reverse order: flag 2 is the outer one under the session key, flag 1
        // the inner one under the client key. Swapping these two lines would break the cases with
        // flags 3.
        if (c.flags & 2) body = ReferenceDecipher(kSessionKey, body);
        if (c.flags & 1) body = ReferenceDecipher(client_key, body);
        std::vector<uint8_t> padded = inner;
        padded.resize(body.size(), 0);  // zero-filled to the block
        EXPECT_EQ(body, padded);
    }
}

// Both lengths exceed the 72 key bytes that Blowfish uses, so the 256-byte key and its 128-byte
// prefix must encipher alike.
TEST(KorXWire, ClientKeyPrefixGivesTheSameCipher) {
    std::vector<uint8_t> key(256);
    for (size_t i = 0; i < key.size(); ++i) key[i] = uint8_t(255 - i);
    std::vector<uint8_t> a(64, 0x5A), b(64, 0x5A);
    ASSERT_TRUE(KorxEncipher(key.data(), 256, a.data(), a.size()));
    ASSERT_TRUE(KorxEncipher(key.data(), 128, b.data(), b.size()));
    EXPECT_EQ(a, b);
    EXPECT_FALSE(KorxEncipher(key.data(), 16, a.data(), 7));  // whole blocks only
}

TEST(KorXStreamTables, TypeMasksFourCCsAndAudioCodecs) {
    // Running to 39 takes in types beyond 29, where classification must give neither video nor
    // audio.
    for (uint32_t t = 0; t < 40; ++t) {
        SCOPED_TRACE(t);
        KorxStreamClass c = KorxClassifyStream(t);
        // The masks are written out again as literals, so a changed constant in the header is
        // caught. The t < 30 test also keeps the shift within 32 bits.
        bool video = t < 30 && (0x32001474u >> t & 1);
        bool audio = t < 30 && (0x04BFC388u >> t & 1);
        if (t == 0) {
            EXPECT_EQ(c, KORX_STREAM_VIDEO_LOST);
        } else if (t == 11) {
            EXPECT_EQ(c, KORX_STREAM_LOST_OR_KEEP_ALIVE);
        } else {
            EXPECT_EQ(c == KORX_STREAM_VIDEO, video);
            EXPECT_EQ(c == KORX_STREAM_AUDIO, audio);
        }
        // Ties the codec table to the audio mask in both directions: a type has a codec number
        // exactly when it is audio.
        EXPECT_EQ(KorxAudioCodec(t) >= 0, audio);
        // Checked one way only, because type 12 counts as video yet has no four-character code.
        if (!video) {
            EXPECT_EQ(KorxVideoFourCC(t), 0u);
        }
    }
    struct {
        uint32_t type;
        const char* fourcc;
    } video[] = {{2, "KM40"}, {4, "KJPG"}, {5, "MJPG"}, {6, "K264"}, {10, "KAVC"}, {25, "X264"}, {28, "HEVC"}, {29, "HEVC"}};
    for (auto& v : video) {
        uint32_t expected;
        // Copying the text into an integer puts the first character in the lowest byte on a
        // little-endian host, which is the order the code must have.
        std::memcpy(&expected, v.fourcc, 4);
        EXPECT_EQ(KorxVideoFourCC(v.type), expected) << v.type;
    }
    EXPECT_EQ(KorxVideoFourCC(12), 0u);
    const int audio[][2] = {{3, 8},  {7, 7},   {8, 9},   {9, 13},  {14, 0}, {15, 12}, {16, 1},
                            {17, 2}, {18, 5},  {19, 10}, {20, 11}, {21, 6}, {23, 15}, {26, 14}};
    for (auto& a : audio) EXPECT_EQ(KorxAudioCodec(uint32_t(a[0])), a[1]) << a[0];
}

TEST(KorXStreamTables, PictureSizesAndAudioFormats) {
    const uint32_t sizes[][3] = {{0, 0, 0},        {1, 80, 60},     {13, 720, 288},   {20, 1600, 1200},
                                 {35, 2569, 1920}, {36, 1284, 960}, {42, 2592, 1944}, {43, 2560, 1920}};
    for (auto& s : sizes) {
        uint32_t w, h;
        EXPECT_TRUE(KorxPictureSize(s[0], &w, &h));
        EXPECT_EQ(w, s[1]) << s[0];
        EXPECT_EQ(h, s[2]) << s[0];
    }
    // The table has 44 entries, so 43 above is the last valid index and 44 the first refused one.
    for (uint32_t index : {44u, 100u, 254u, 255u, 100000u}) {
        // Starting from 1 proves that the outputs are overwritten on failure and do not merely
        // happen to be zero.
        uint32_t w = 1, h = 1;
        EXPECT_FALSE(KorxPictureSize(index, &w, &h));
        EXPECT_EQ(w, 0u);
        EXPECT_EQ(h, 0u);
    }
    KorxAudioFormat f = KorxAudioFormatOf(1);
    EXPECT_EQ(f.channels, 1u);
    EXPECT_EQ(f.sample_rate, 8000u);
    EXPECT_EQ(f.bits_per_sample, 8u);
    // Index 23 is the last of the 24 rows, and 24 below is the first past the end.
    f = KorxAudioFormatOf(23);
    EXPECT_EQ(f.channels, 2u);
    EXPECT_EQ(f.bits_per_sample, 3u);
    for (uint32_t index : {0u, 24u, 255u}) {
        f = KorxAudioFormatOf(index);
        EXPECT_EQ(f.channels + f.sample_rate + f.bits_per_sample, 0u) << index;
    }
}

// With 300 bytes the covered parts are 0 to 127 and 172 to 299, leaving 44 bytes in the middle
// that can change unnoticed.
TEST(KorXStreamTables, ChecksumCoversTheEndsOfLongPayloads) {
    std::vector<uint8_t> p(300);
    for (size_t i = 0; i < p.size(); ++i) p[i] = uint8_t(i % 251);
    uint32_t expected = 0;
    for (size_t i = 0; i < 128; ++i) expected += p[i];
    for (size_t i = 172; i < 300; ++i) expected += p[i];
    EXPECT_EQ(KorxPayloadSum(p.data(), p.size()), expected);
    EXPECT_TRUE(KorxChecksumPasses(expected, p.data(), p.size()));
    p[150] ^= 0xFF;  // the middle is not covered
    EXPECT_TRUE(KorxChecksumPasses(expected, p.data(), p.size()));
    // The first byte goes from 0 to 1, which raises the sum by one and is enough to fail.
    p[0] ^= 0x01;
    EXPECT_FALSE(KorxChecksumPasses(expected, p.data(), p.size()));

    // At 256 bytes the two 128-byte ends meet exactly, so summing everything and summing the ends
    // agree; one byte more would leave a gap.
    std::vector<uint8_t> small(256, 1);
    EXPECT_EQ(KorxPayloadSum(small.data(), small.size()), 256u);
    EXPECT_TRUE(KorxChecksumPasses(0, nullptr, 0));   // no checksum
    EXPECT_FALSE(KorxChecksumPasses(5, nullptr, 0));  // empty payload, word set
}

namespace {

// Returns just the 36 header bytes whatever length claims, so a test can state a length that the
// data does not match. Callers append the extension and payload themselves.
std::vector<uint8_t> FrameBytes(uint32_t length, uint8_t size_index, uint32_t data_type = 25) {
    std::vector<uint8_t> f(36);
    Put32(f, 0, KORX_FRAME_SYNC);
    Put32(f, 4, length);
    Put32(f, 8, KORX_FRAME_STREAM_DATA);
    f[14] = uint8_t(data_type);
    Put32(f, 16, 7);
    Put32(f, 20, 0xFFFFFFFF);  // -1 s
    // F4 01 is 0x01F4, or 500, in little-endian order.
    f[24] = 0xF4;
    f[25] = 0x01;  // 500 ms
    f[32] = size_index;
    f[34] = 0;
    return f;
}

}  // namespace

TEST(KorXStreamFrame, HeaderLengthsTable) {
    // The rows sit on both sides of each limit: 35 and 36 for a plain header, 67 and 68 with the
    // extension, and 8 MiB and one byte more for the cap. The all-ones length must be refused and
    // not wrap.
    struct Case {
        uint32_t length;
        uint8_t size_index;
        KorxFrameCheck check;
        uint32_t payload;
    } cases[] = {
        {36, 13, KORX_FRAME_OK, 0},
        {35, 13, KORX_FRAME_BAD_LENGTH, 0},
        {0, 13, KORX_FRAME_BAD_LENGTH, 0},
        {67, 255, KORX_FRAME_BAD_LENGTH, 0},
        {68, 255, KORX_FRAME_OK, 0},
        {1068, 255, KORX_FRAME_OK, 1000},
        {8u * 1024 * 1024, 2, KORX_FRAME_OK, 8u * 1024 * 1024 - 36},
        {8u * 1024 * 1024 + 1, 2, KORX_FRAME_BAD_LENGTH, 0},
        {0xFFFFFFFF, 255, KORX_FRAME_BAD_LENGTH, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        KorxFrameInfo info;
        std::vector<uint8_t> f = FrameBytes(c.length, c.size_index);
        ASSERT_EQ(KorxParseFrameHeader(f.data(), &info), c.check);
        // The payload length means something only after a successful parse.
        if (c.check == KORX_FRAME_OK) {
            EXPECT_EQ(info.payload_length, c.payload);
        }
    }
    KorxFrameInfo info;
    std::vector<uint8_t> f = FrameBytes(36, 13);
    ASSERT_EQ(KorxParseFrameHeader(f.data(), &info), KORX_FRAME_OK);
    // Size index 13 is looked up in the picture table as 720 x 288.
    EXPECT_EQ(info.width, 720u);
    EXPECT_EQ(info.height, 288u);
    EXPECT_EQ(info.time_ms, -500);  // seconds taken as signed
    EXPECT_TRUE(info.key_frame);
    // An index beyond the table does not make the frame invalid; it is accepted with dimensions of
    // zero.
    f = FrameBytes(36, 200);
    ASSERT_EQ(KorxParseFrameHeader(f.data(), &info), KORX_FRAME_OK);
    EXPECT_EQ(info.width, 0u);  // past the table
    f[0] = 'x';
    EXPECT_EQ(KorxParseFrameHeader(f.data(), &info), KORX_FRAME_BAD_SYNC);
    // A whole frame in memory shorter than its length word.
    f = FrameBytes(100, 2);
    // One byte short of the length word is refused, and the exact 100 bytes then pass.
    f.resize(99);
    const uint8_t* payload;
    EXPECT_EQ(KorxParseFrame(f.data(), f.size(), &info, &payload), KORX_FRAME_BAD_LENGTH);
    f.resize(100);
    ASSERT_EQ(KorxParseFrame(f.data(), f.size(), &info, &payload), KORX_FRAME_OK);
    // Compares addresses, not contents: the payload must point into the caller's buffer, right
    // after the header.
    EXPECT_EQ(payload, f.data() + 36);
}

TEST(KorXStreamFrame, ReaderSkipsBadSyncAndDeliversChecksumFailures) {
    SocketPair s;
    std::vector<uint8_t> payload(300, 0x11);
    // The length word covers header, extension and payload: 36 + 32 + 300 = 368.
    std::vector<uint8_t> frame = FrameBytes(36 + 32 + 300, 255);
    std::vector<uint8_t> ext(32, 0);
    Put32(ext, 0, 1920);
    Put32(ext, 4, 1080);
    // The real sum is 256 covered bytes of 0x11, or 4352, so 12345 cannot match.
    Put32(ext, 28, 12345);  // wrong
    frame.insert(frame.end(), ext.begin(), ext.end());
    frame.insert(frame.end(), payload.begin(), payload.end());
    // The junk is exactly one header long, so the reader discards it in one step and the next read
    // begins on the good frame.
    s.Write(std::vector<uint8_t>(36, 0xEE));
    s.Write(frame);
    s.Write(FrameBytes(20, 2));  // below the header: the stream cannot be followed
    std::vector<uint8_t> buffer;
    KorxFrameInfo info;
    ASSERT_EQ(KorxRecvStreamFrame(s.client, buffer, &info), KORX_READ_OK);
    EXPECT_EQ(info.payload_length, 300u);
    EXPECT_EQ(info.width, 1920u);
    EXPECT_EQ(info.height, 1080u);
    // The reader returns the payload without verifying it; deciding what to do with a mismatch is
    // left to its caller.
    EXPECT_FALSE(KorxChecksumPasses(info.extension.checksum, buffer.data(), info.payload_length));
    // The range is limited to 300 bytes because the buffer may be larger than the payload it
    // holds.
    EXPECT_EQ(std::vector<uint8_t>(buffer.begin(), buffer.begin() + 300), payload);
    EXPECT_EQ(KorxRecvStreamFrame(s.client, buffer, &info), KORX_READ_BAD_LENGTH);
    // Closing the sending side makes the last read fail at once, where it would otherwise wait for
    // the timeout.
    s.EndOfStream();
    EXPECT_EQ(KorxRecvStreamFrame(s.client, buffer, &info), KORX_READ_FAILED);
}

// The length must exceed the 16-byte header and stay within max, so 16 alone is refused while 20
// and 64 pass. The all-ones length must be refused before any attempt to read that many bytes.
TEST(KorXMessageIO, VariableReplyReaderRefusesBadLengths) {
    struct Case {
        uint32_t length;
        unsigned max;
        uint32_t result;
    } cases[] = {{15, 64, ERR_LOCAL_FAILURE}, {16, 64, ERR_LOCAL_FAILURE}, {65, 64, ERR_LOCAL_FAILURE},
                 {20, 64, ERR_OK},            {64, 64, ERR_OK},            {0xFFFFFFFF, 200, ERR_LOCAL_FAILURE}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        SocketPair s;
        std::vector<uint8_t> m = Header(KORX_REPLY_SYNC, c.length, 289, 1);
        // The refused lengths 15, 65 and all ones get a bare header, since the reader must reject
        // them on the header alone.
        if (c.length >= 16 && c.length <= 64) m.resize(c.length, 0xAB);
        s.Write(m);
        // Sixteen spare zero bytes follow the allowed area, and the body is 0xAB, so a write past
        // max would show up in the check below.
        std::vector<uint8_t> buf(c.max + 16, 0);
        EXPECT_EQ(_VsRepRecv(s.client, buf.data(), c.max, 0), c.result);
        EXPECT_EQ(buf[c.max], 0);  // nothing written past max
    }
}

// Here a bare 16-byte message is valid, unlike in the variable reply reader. The cap of 64 KiB is
// inclusive, and a request sync word is refused on a status connection.
TEST(KorXMessageIO, StatusReaderRefusesLengthsOutsideHeaderAndCap) {
    struct Case {
        uint32_t sync;
        uint32_t length;
        KorxReadResult result;
    } cases[] = {{KORX_REPLY_SYNC, 16, KORX_READ_OK},
                 {KORX_REPLY_SYNC, 100, KORX_READ_OK},
                 {KORX_REPLY_SYNC, 64 * 1024, KORX_READ_OK},
                 {KORX_REPLY_SYNC, 8, KORX_READ_BAD_LENGTH},
                 {KORX_REPLY_SYNC, 64 * 1024 + 1, KORX_READ_BAD_LENGTH},
                 {KORX_REQUEST_SYNC, 16, KORX_READ_BAD_SYNC}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        SocketPair s;
        std::vector<uint8_t> m = Header(c.sync, c.length, STA_KEEP_ALIVE, 0);
        if (c.result == KORX_READ_OK) m.resize(c.length, 0x42);
        // Writing from another thread lets the 64 KiB case proceed even if the socket cannot queue
        // the whole message before reading starts.
        std::thread writer([&] { s.Write(m); });
        std::vector<uint8_t> message;
        REP_HEADER header;
        EXPECT_EQ(KorxRecvStatusMessage(s.client, message, &header), c.result);
        // The thread holds references to s and m, so it must finish before either goes out of
        // scope.
        writer.join();
        if (c.result == KORX_READ_OK) {
            // The buffer may be larger than the message, so only its first c.length bytes are
            // compared.
            ASSERT_GE(message.size(), c.length);
            EXPECT_EQ(std::vector<uint8_t>(message.begin(), message.begin() + c.length), m);
        }
    }
}

TEST(KorXMessageIO, EncryptedReplyAcceptsEitherSyncAndRefusesHugeLengths) {
    std::vector<uint8_t> client_key(256, 0x3C);
    struct Case {
        uint32_t sync;
        uint32_t id;
        uint32_t result;
        uint32_t length;
        uint32_t expected;
    } cases[] = {
        {KORX_REPLY_SYNC, 2561, ERR_OK, 40, ERR_OK},
        {KORX_REQUEST_SYNC, 2561, ERR_OK, 40, ERR_OK},
        {KORX_FRAME_SYNC, 2561, ERR_OK, 40, ERR_LOCAL_FAILURE},
        {KORX_REPLY_SYNC, 2562, ERR_OK, 40, ERR_LOCAL_FAILURE},
        {KORX_REPLY_SYNC, 2561, ERR_DECRYPT, 4000, ERR_DECRYPT},
        {KORX_REPLY_SYNC, 2561, ERR_OK, 0x7FFFFFFF, ERR_LOCAL_FAILURE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        SocketPair s;
        std::vector<uint8_t> m = Header(c.sync, c.length, c.id, 1);
        // The fixed part of this reply is 40 bytes, with the result at offset 16 and the layer
        // flags at 20.
        m.resize(40, 0);
        Put32(m, 16, c.result);
        s.Write(m);
        // With the stream ended, a reader that tried to fetch the claimed remainder would fail
        // immediately.
        s.EndOfStream();
        std::vector<uint8_t> payload;
        size_t length = 99;
        EXPECT_EQ(KorxRecvEncryptResponse(s.client, client_key.data(), 256, kSessionKey.data(), &payload, &length),
                  c.expected);
        EXPECT_TRUE(payload.empty());
    }
    // A payload enciphered with both layers comes back plain, rounded up to 8.
    SocketPair s;
    std::vector<uint8_t> plain(13, 0x77);
    plain.resize(16, 0);
    // Client key first and session key second, the same nesting as in the envelopes the client
    // sends.
    std::vector<uint8_t> body = ReferenceEncipher(kSessionKey, ReferenceEncipher(client_key, plain));
    std::vector<uint8_t> m = Header(KORX_REPLY_SYNC, 40 + 13, 2561, 1);
    m.resize(40, 0);
    Put32(m, 16, ERR_OK);
    // Flags value 3 sets both bits, so both layers must be removed.
    Put32(m, 20, 3);
    // The length word announces 13 payload bytes and just 13 are sent, though the enciphered body
    // has 16.
    m.insert(m.end(), body.begin(), body.begin() + 13);
    s.Write(m);
    s.EndOfStream();
    std::vector<uint8_t> payload;
    size_t length = 0;
    ASSERT_EQ(KorxRecvEncryptResponse(s.client, client_key.data(), 256, kSessionKey.data(), &payload, &length), ERR_OK);
    // The reported length is the 13 bytes announced, while the vector holds the two whole cipher
    // blocks.
    EXPECT_EQ(length, 13u);
    EXPECT_EQ(payload.size(), 16u);
}

namespace {

// Server side of a handshake scripted from byte images.
struct LoginScript {
    std::vector<uint8_t> identify = Header(KORX_REPLY_SYNC, 16, 600, 0x15000);
    std::vector<uint8_t> version;
    std::vector<uint8_t> login_reply;
    LoginScript() {
        // The version reply is 36 bytes: header, the 16-byte session key and four zero bytes.
        version = Header(KORX_REPLY_SYNC, 36, 3, 0);
        version.insert(version.end(), kSessionKey.begin(), kSessionKey.end());
        version.resize(36, 0);
        // The login reply is a header and a result word. Its header offers client id 0x99,
        // distinct from the 0x55 that RunLogin passes in.
        login_reply = Header(KORX_REPLY_SYNC, 20, 1, 0x99);
        login_reply.resize(20, 0);
        Put32(login_reply, 16, ERR_OK);
    }
};

// The replies are all queued before the client starts, so no second thread is needed. This works
// because the client reads them in a fixed order and the socket holds the short messages.
uint32_t RunLogin(const LoginScript& script, uint32_t type, KorxSession* session, KorxLoginStage* stage,
                  std::vector<uint8_t>* sent) {
    SocketPair s;
    s.Write(script.identify);
    s.Write(script.version);
    s.Write(script.login_reply);
    // Ending the stream makes a shortened script fail straight away at the stage that runs out of
    // bytes.
    s.EndOfStream();
    uint32_t r = KorxClientLogin(s.client, "admin", "secret", false, type, 0x55, session, stage);
    *sent = s.ReadAvailable();
    return r;
}

}  // namespace

// Each case pairs a result with the stage where the handshake stopped, as many failures share one
// error code. A command connection takes the id from the reply, 0x99, while a status connection
// keeps its own 0x55.
TEST(KorXHandshake, ClientLoginTable) {
    struct Case {
        const char* name;
        void (*edit)(LoginScript&);
        uint32_t type;
        uint32_t result;
        KorxLoginStage stage;
        uint32_t client_id;
    } cases[] = {
        {"accepted on command", [](LoginScript&) {}, KORX_CONN_COMMAND, ERR_OK, KORX_LOGIN_DONE, 0x99},
        {"status keeps its id", [](LoginScript&) {}, KORX_CONN_STATUS, ERR_OK, KORX_LOGIN_DONE, 0x55},
        {"refused", [](LoginScript& s) { Put32(s.login_reply, 16, ERR_FAILURE); }, 0, ERR_FAILURE,
         KORX_LOGIN_REFUSED, 0},
        {"account", [](LoginScript& s) { Put32(s.login_reply, 16, ERR_ACCOUNT_NOT_INITIALIZED); }, 0,
         ERR_ACCOUNT_NOT_INITIALIZED, KORX_LOGIN_REFUSED, 0},
        {"bad reply sync", [](LoginScript& s) { Put32(s.login_reply, 0, KORX_REQUEST_SYNC); }, 0, ERR_LOCAL_FAILURE,
         KORX_LOGIN_BAD_RESULT, 0},
        {"bad reply id", [](LoginScript& s) { Put32(s.login_reply, 8, 2); }, 0, ERR_LOCAL_FAILURE,
         KORX_LOGIN_BAD_RESULT, 0},
        {"bad identify", [](LoginScript& s) { Put32(s.identify, 0, KORX_REQUEST_SYNC); }, 0, ERR_LOCAL_FAILURE,
         KORX_LOGIN_BAD_IDENTIFY, 0},
        {"bad version id", [](LoginScript& s) { Put32(s.version, 8, 4); }, 0, ERR_LOCAL_FAILURE,
         KORX_LOGIN_BAD_VERSION, 0},
        {"short version",
         [](LoginScript& s) {
             // The reply after the cut must go too, otherwise its bytes would fill the missing 16
             // and the failure would move to a later check.
             s.version.resize(20);
             s.login_reply.clear();
         },
         0, ERR_LOCAL_FAILURE, KORX_LOGIN_RECV_VERSION, 0},
        {"nothing",
         [](LoginScript& s) {
             // Five bytes are less than one header, so even the first read cannot complete.
             s.identify.resize(5);
             s.version.clear();
             s.login_reply.clear();
         },
         0, ERR_LOCAL_FAILURE, KORX_LOGIN_RECV_IDENTIFY, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LoginScript script;
        c.edit(script);
        KorxSession session;
        KorxLoginStage stage;
        std::vector<uint8_t> sent;
        EXPECT_EQ(RunLogin(script, c.type, &session, &stage, &sent), c.result);
        EXPECT_EQ(stage, c.stage);
        // Session contents and sent bytes are checked only after success; a failed login makes no
        // promise about them here.
        if (c.result == ERR_OK) {
            EXPECT_EQ(session.client_id, c.client_id);
            EXPECT_EQ(session.kind, 600u);
            EXPECT_EQ(session.version, 0x15000u);
            EXPECT_EQ(Bytes(session.session_key, 16), kSessionKey);
            // The client sends two messages, the 16-byte version request and the 88-byte login,
            // which arrive as one run of bytes.
            ASSERT_EQ(sent.size(), 16u + 88u);
            EXPECT_EQ(std::vector<uint8_t>(sent.begin(), sent.begin() + 16), Header(KORX_REQUEST_SYNC, 16, 3, 0));
            // The offsets are relative to the login message, which starts at 16; its client id is
            // at 12 and its connection type at 84.
            EXPECT_EQ(Get32(&sent[16 + 12]), 0x55u);  // the client id given
            EXPECT_EQ(Get32(&sent[16 + 84]), c.type);
        }
    }
}

TEST(KorXMessageIO, DrainDiscardsStaleBytesAndNoticesAClosedPeer) {
    SocketPair s;
    // 5000 bytes exceed the 4096-byte scratch buffer, so draining takes more than one receive.
    s.Write(std::vector<uint8_t>(5000, 0x33));
    EXPECT_TRUE(KorxDrainSocket(s.client, 20));
    s.Write(Header(KORX_REPLY_SYNC, 20, 56, 0));
    uint8_t head[16];
    // Only the 16 header bytes were written, so this read empties the socket again before the next
    // step.
    ASSERT_EQ(_Rrecv(s.client, head, 16, 0), 1);
    EXPECT_EQ(Get32(head), KORX_REPLY_SYNC);  // the next message starts clean
    s.Write(std::vector<uint8_t>(3000, 0x33));
    // The 3000 queued bytes go over the limit of 1000, so the drain gives up and does not wait for
    // quiet.
    EXPECT_FALSE(KorxDrainSocket(s.client, 20, 1000));  // a peer that keeps talking
    s.EndOfStream();
    // At the end of the stream poll reports the socket readable and recv returns zero, which
    // counts as failure and not as quiet.
    EXPECT_FALSE(KorxDrainSocket(s.client, 20));
}
