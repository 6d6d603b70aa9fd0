/*
 * Checks the two log functions for their line format, their length limit and their destination.
 * Printed lines are read back from captured standard output, and syslog is replaced by a function
 * that records its calls in g_syslog. The tests run in every build, with kWrites choosing between
 * the expected text and no output at all.
 */
#include <gtest/gtest.h>

#include "KorOS.h"
#include "KorTestSuite.h"

#include <cstdarg>
#include <cstdio>
#include <string>
#include <syslog.h>

namespace {

#if defined(KOR_OS_VARIANT_SERVER)
const bool kWrites = true;
#else
const bool kWrites = false;
#endif

#if KOR_OS_HAS_SYSLOG
// Counts the calls but keeps the priority and text of the latest one only. Tests reset it before
// they start counting.
struct SyslogRecord {
    int calls = 0;
    int priority = -1;
    std::string text;
} g_syslog;
#endif

}  // namespace

#if KOR_OS_HAS_SYSLOG
// Stands in for the C library's syslog, so the host's log never sees a test line.
extern "C" void syslog(int priority, const char* format, ...) {
    // Larger than the 2047 characters a message can have plus its prefix, so any cut seen in the
    // text was made by _SyslogString.
    char text[4096];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    ++g_syslog.calls;
    g_syslog.priority = priority;
    g_syslog.text = text;
}
#endif

namespace {

TEST(KOR_SUITE(KorLog), PrintStringFormatsOneLine) {
    testing::internal::CaptureStdout();
    _PrintString("", "Connect", "port %d of %s", 8000, "cam");
    _PrintString("Mod", "Fn", "%s", "");
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, kWrites ? "::Connect: port 8000 of cam\nMod::Fn: \n" : "");
}

TEST(KOR_SUITE(KorLog), PrintStringCutsTheMessageTo2047Characters) {
    const std::string longText(3000, 'x');
    testing::internal::CaptureStdout();
    _PrintString("", "Fn", "%s", longText.c_str());
    // 2047 characters just fit with the terminator, so this line must equal the one cut down from
    // 3000.
    _PrintString("", "Fn", "%s", longText.substr(0, 2047).c_str());
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string line = "::Fn: " + std::string(2047, 'x') + "\n";
    EXPECT_EQ(out, kWrites ? line + line : "");
}

#if KOR_OS_HAS_SYSLOG
TEST(KOR_SUITE(KorLog), SyslogStringSendsOneInfoLine) {
    g_syslog = SyslogRecord();
    testing::internal::CaptureStdout();
    _SyslogString("", "Login", "user %s refused", "admin");
    _SyslogString("", "Fn", "%s", std::string(3000, 'y').c_str());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    if (kWrites) {
        EXPECT_EQ(g_syslog.calls, 2);
        EXPECT_EQ(g_syslog.priority, LOG_INFO);
        EXPECT_EQ(g_syslog.text, "::Fn: " + std::string(2047, 'y') + "\n");
        g_syslog = SyslogRecord();
        // The record now holds the second call's text, so the short message is sent again to check
        // its wording.
        _SyslogString("", "Login", "user %s refused", "admin");
        EXPECT_EQ(g_syslog.text, "::Login: user admin refused\n");
    } else {
        EXPECT_EQ(g_syslog.calls, 0);
    }
}
#endif

}  // namespace
