/*
 * Checks the text conversions between the locale's own encoding, UTF-8, wide strings and 16-bit
 * strings. The fixture selects a locale because the Ansi side depends on it, and puts "C" back
 * after each test. A failed conversion returns empty text and prints an iconv message on standard
 * output, so Printed captures that output and the tests compare both.
 */
#include <gtest/gtest.h>

#include "KorOS.h"
#include "KorTestSuite.h"

#include <clocale>
#include <string>

#if KOR_OS_HAS_CONVERSIONS
using KorOS::Unicode16String;

namespace {

// "Grüße, 東京 €" and a character outside the 16-bit plane.
const std::string kUtf8 = "Gr\xC3\xBC\xC3\x9F" "e, \xE6\x9D\xB1\xE4\xBA\xAC \xE2\x82\xAC \xF0\x9F\x98\x80";
const std::wstring kWide = L"Gr\u00FC\u00DFe, \u6771\u4EAC \u20AC \U0001F600";
// iconv's UTF-32 and UTF-16 encoders lead with a byte order mark, which the
// conversions pass through.
const std::wstring kWideBom = L"\uFEFF" + kWide;
// U+1F600 takes two 16-bit units: less 0x10000 it is 0xF600, whose upper ten bits 0x3D give 0xD83D
// and lower ten bits 0x200 give 0xDE00. In kWide it is a single element.
const Unicode16String kU16Bom = {0xFEFF, 'G', 'r', 0x00FC, 0x00DF, 'e', ',', ' ', 0x6771, 0x4EAC,
                                 ' ', 0x20AC, ' ', 0xD83D, 0xDE00};

class KOR_SUITE(KorConvert) : public testing::Test {
protected:
    // setlocale returns null for a locale the host does not have, which is reported here with the
    // locale's name.
    void Use(const char* name) { ASSERT_NE(setlocale(LC_ALL, name), nullptr) << name; }
    void TearDown() override { setlocale(LC_ALL, "C"); }
};

// Runs fn and returns what it printed on standard output.
template <typename Fn>
std::string Printed(Fn fn) {
    testing::internal::CaptureStdout();
    fn();
    return testing::internal::GetCapturedStdout();
}

TEST_F(KOR_SUITE(KorConvert), Utf8LocaleRoundTripsNonAsciiText) {
    Use("C.UTF-8");
    const std::string out = Printed([] {
        EXPECT_EQ(KorOS::Ansi2Unicode(kUtf8), kWideBom);
        EXPECT_EQ(KorOS::UTF82Unicode(kUtf8), kWideBom);
        EXPECT_EQ(KorOS::Unicode2UTF8(kWide), kUtf8);
        // A leading byte order mark is consumed on input, so kWide and kWideBom give the same
        // bytes.
        EXPECT_EQ(KorOS::Unicode2UTF8(kWideBom), kUtf8);
        EXPECT_EQ(KorOS::Unicode2Ansi(kWide), kUtf8);
        EXPECT_EQ(KorOS::Unicode2Ansi(KorOS::Ansi2Unicode(kUtf8)), kUtf8);
        EXPECT_EQ(KorOS::Ansi2UTF8(kUtf8), kUtf8);
        EXPECT_EQ(KorOS::UTF82Ansi(kUtf8), kUtf8);
        EXPECT_EQ(KorOS::Unicode2Unicode16(kWide), kU16Bom);
        EXPECT_EQ(KorOS::Ansi2Unicode16(kUtf8), kU16Bom);
        EXPECT_EQ(KorOS::Unicode16toUnicode(kU16Bom), kWideBom);
        EXPECT_EQ(KorOS::Unicode16toAnsi(kU16Bom), kUtf8);
        // Empty input is no error: the captured output must stay empty as well.
        EXPECT_EQ(KorOS::Ansi2UTF8(""), "");
    });
    EXPECT_EQ(out, "");
}

TEST_F(KOR_SUITE(KorConvert), CLocaleRefusesNonAsciiAnsiText) {
    Use("C");
    std::string out = Printed([] {
        EXPECT_EQ(KorOS::Ansi2Unicode(kUtf8), L"");
        EXPECT_EQ(KorOS::UTF82Ansi(kUtf8), "");
        EXPECT_EQ(KorOS::Unicode2Ansi(kWide), "");
        EXPECT_EQ(KorOS::Unicode16toAnsi(kU16Bom), "");
        EXPECT_EQ(KorOS::Ansi2Unicode16(kUtf8), Unicode16String());
    });
    // Each of the five calls fails and prints one message without a newline, so the messages run
    // together. On Linux 84 is EILSEQ, an invalid or unconvertible character.
    EXPECT_EQ(out, "iconv err2 errid:84iconv err2 errid:84iconv err2 errid:84iconv err2 errid:84"
                   "iconv err2 errid:84");

    // The UTF conversions do not depend on the locale; ASCII passes either way.
    out = Printed([] {
        EXPECT_EQ(KorOS::UTF82Unicode(kUtf8), kWideBom);
        EXPECT_EQ(KorOS::Unicode2UTF8(kWide), kUtf8);
        EXPECT_EQ(KorOS::Ansi2Unicode("plain"), L"\uFEFFplain");
        EXPECT_EQ(KorOS::UTF82Ansi("plain"), "plain");
    });
    EXPECT_EQ(out, "");
}

TEST_F(KOR_SUITE(KorConvert), EmbeddedNulEndsTheResult) {
    Use("C.UTF-8");
    // The explicit length carries the NUL and "cd" into the string; a constructor given only the
    // literal would stop at "ab" and test nothing.
    EXPECT_EQ(KorOS::UTF82Unicode(std::string("ab\0cd", 5)), L"\uFEFFab");
    EXPECT_EQ(KorOS::Unicode2UTF8(std::wstring(L"ab\0cd", 5)), "ab");
}

TEST_F(KOR_SUITE(KorConvert), OutputThatDoesNotFitGivesEmptyText) {
    Use("C.UTF-8");
    // Room for Unicode2Ansi is (n + 10) * 2 bytes; each of these needs three.
    const std::wstring fits(20, L'\u6771');
    // Twenty characters have room for (20 + 10) * 2 = 60 bytes and need exactly 60. Twenty-one
    // have room for 62 and need 63, so this is the shortest string that fails.
    const std::wstring tooLong(21, L'\u6771');
    std::string result;
    std::string out = Printed([&] { result = KorOS::Unicode2Ansi(fits); });
    EXPECT_EQ(out, "");
    EXPECT_EQ(result.size(), 60u);
    out = Printed([&] { result = KorOS::Unicode2Ansi(tooLong); });
    // On Linux 7 is E2BIG, iconv's error for a full output buffer. The part already converted is
    // dropped.
    EXPECT_EQ(out, "iconv err2 errid:7");
    EXPECT_EQ(result, "");
}

TEST(KOR_SUITE(KorIconvert), ReportsRoomLeftAndUnknownCharsets) {
    char in[] = "abc";
    char out[10] = {};
    // room goes in as the buffer's capacity and comes back as the bytes left: 10 - 3 = 7. It has
    // to be set again before the next call.
    unsigned room = sizeof(out);
    EXPECT_TRUE(Iconvert(in, 3, out, room, "UTF-8", "ISO-8859-1"));
    EXPECT_EQ(room, 7u);
    EXPECT_STREQ(out, "abc");

    room = sizeof(out);
    testing::internal::CaptureStdout();
    EXPECT_FALSE(Iconvert(in, 3, out, room, "UTF-8", "NO-SUCH-CHARSET"));
    // err1 marks an unknown charset, while the failed conversions above print err2. On Linux 22 is
    // EINVAL.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "iconv err1 errid:22");
}

}  // namespace
#endif
