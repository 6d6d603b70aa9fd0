// The center's configuration: built-in defaults, printouts and JSON files.
#include <gtest/gtest.h>

#include <string>

#include "oxa/atomic_file.h"
#include "vessant.h"

namespace {

// Makes a name of exactly n equal characters, to test length limits from both sides, such as 31
// against 32.
std::string Name(size_t n, char c = 'N') { return std::string(n, c); }

// Joins the sections that are not empty into one JSON object, so passing "" leaves a section out.
// Each argument must be a whole key and value pair, since it goes in as it stands and nothing
// checks it here.
std::string File(const std::string& system, const std::string& streams, const std::string& dist,
                 const std::string& recv)
{
    std::string out = "{";
    // Empty until the first section is in, then a comma. Whichever sections are left out, no stray
    // comma appears that would make the file fail as JSON before the tested rule is reached.
    std::string sep;
    for (const auto& part : {system, streams, dist, recv}) {
        if (!part.empty()) {
            out += sep + part;
            sep = ",";
        }
    }
    return out + "}";
}

// Two streams, so 0 and 1 are the stream numbers a distributor or receiver may list and 2 is the
// first one refused. The page sizes differ so that a test can tell the entries apart.
const std::string kStreams = R"("Stream": [{"index": 0, "page_size": 4096}, {"index": 1, "page_size": 8192}])";
const std::string kDist = R"("Distributor": [{"name": "LOOP", "channel": 9, "stream": [0, 1]}])";
const std::string kRecv = R"("Receiver": [{"name": "PLAYER", "channel": 9, "stream": [1]}])";

// Both arguments go into the JSON text unescaped. The case with a zero byte relies on this: its
// text holds a backslash followed by u0000, which turns into a zero byte only when the JSON is
// read.
std::string Dist(const std::string& name, const std::string& streams = "[0]")
{
    return R"("Distributor": [{"name": ")" + name + R"(", "channel": 9, "stream": )" + streams + "}]";
}

// One file text and what parse_config must return for it: 1 when the file is taken, 0 when it is
// refused.
struct ParseCase {
    const char* what;
    std::string text;
    int result;
    const char* printed; // a line the failure prints, or ""
};

// gtest finds this by argument-dependent lookup, so it must stay in the namespace of ParseCase.
// Without it a failure would show the raw bytes of the struct.
void PrintTo(const ParseCase& c, std::ostream* os) { *os << c.what; }

class ParseConfig : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParseConfig, TakesOrRefusesTheFile)
{
    const ParseCase& c = GetParam();
    const std::string path = "/tmp/shm_config.json";
    // Each case replaces the file before parsing it, so none reads the text of the case before. If
    // the write fails the test ends here, as the parse would then judge some other text.
    ASSERT_TRUE(oxa::WriteFileAtomic(path, c.text));
    OXA_SHM_CONFIG config;
    // The capture has to begin before the parse and be fetched before another one begins, because
    // gtest allows a single stdout capture at a time.
    testing::internal::CaptureStdout();
    int rc = config.parse_config(path.c_str());
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(rc, c.result) << out;
    // An empty string skips the check of the message; it does not demand silence. The text that is
    // not JSON, for example, is judged by its result alone.
    if (*c.printed) {
        EXPECT_NE(out.find(c.printed), std::string::npos) << out;
    }
    if (rc == 0) {
        // A refused file leaves an empty configuration.
        EXPECT_TRUE(config.stream.empty());
        EXPECT_TRUE(config.distributor.empty());
        EXPECT_TRUE(config.receiver.empty());
        // The counts are fields of their own beside the vectors, so empty vectors do not prove
        // that the counts were reset.
        EXPECT_EQ(config.stream_num + config.distributor_num + config.receiver_num, 0);
        // Not even the default /dev/shm may remain, also when the refused section comes after
        // System.
        EXPECT_STREQ(config.ROOT_PATH, "");
    }
}

// Several limits are tested on both sides. With two streams, stream 1 passes while 2 and -1 fail.
// A path of 20 and a name of 31 make page names of 59, so 8 characters are added; 31 + 31 + 8 = 70
// exceeds 63 and is refused, though a name of 31 passes in a file without System. The ROOT_PATH
// case is a slash plus 31 characters, 32 in all.
INSTANTIATE_TEST_SUITE_P(
    Files, ParseConfig,
    ::testing::Values(
        ParseCase{"complete", File("", kStreams, kDist, kRecv), 1, ""},
        ParseCase{"comments", "// box\n/* all */" + File("", kStreams, kDist, kRecv) + "// end\n", 1, ""},
        ParseCase{"not json", "{ \"Stream\": [", 0, ""},
        ParseCase{"array root", "[1, 2]", 0, "Parse System Fail"},
        ParseCase{"nesting beyond the reader's limit", std::string(3000, '[') + std::string(3000, ']'), 0, ""},
        ParseCase{"no Stream", File("", "", kDist, kRecv), 0, "Parse Stream Fail"},
        ParseCase{"empty Stream", File("", R"("Stream": [])", kDist, kRecv), 0, "Parse Stream Fail"},
        ParseCase{"Stream an object", File("", R"("Stream": {"index": 0})", kDist, kRecv), 0, "Parse Stream Fail"},
        ParseCase{"Stream without page_size", File("", R"("Stream": [{"index": 0}])", kDist, kRecv), 0,
                  "Parse Stream Fail"},
        ParseCase{"page_size a string", File("", R"("Stream": [{"index": 0, "page_size": "4096"}])", kDist, kRecv),
                  0, "Parse Stream Fail"},
        ParseCase{"negative page_size", File("", R"("Stream": [{"index": 0, "page_size": -1}])", kDist, kRecv), 0,
                  "Parse Stream Fail"},
        ParseCase{"page_size beyond a page object", File("", R"("Stream": [{"index": 0, "page_size": 2147483600}])",
                                                         kDist, kRecv),
                  0, "Parse Stream Fail"},
        ParseCase{"no Distributor", File("", kStreams, "", kRecv), 0, "Parse Distributor Fail"},
        ParseCase{"Distributor without stream list",
                  File("", kStreams, R"("Distributor": [{"name": "LOOP", "channel": 9}])", kRecv), 0,
                  "Parse Distributor Fail"},
        ParseCase{"channel a string",
                  File("", kStreams, R"("Distributor": [{"name": "LOOP", "channel": "9", "stream": []}])", kRecv),
                  0, "Parse Distributor Fail"},
        ParseCase{"name a number", File("", kStreams, R"("Distributor": [{"name": 7, "channel": 9, "stream": []}])",
                                        kRecv),
                  0, "Parse Distributor Fail"},
        ParseCase{"empty stream list", File("", kStreams, Dist("LOOP", "[]"), kRecv), 1, ""},
        ParseCase{"stream one below the count", File("", kStreams, Dist("LOOP", "[1]"), kRecv), 1, ""},
        ParseCase{"stream equal to the count", File("", kStreams, Dist("LOOP", "[2]"), kRecv), 0,
                  "Parse Distributor Fail"},
        ParseCase{"negative stream", File("", kStreams, Dist("LOOP", "[-1]"), kRecv), 0, "Parse Distributor Fail"},
        ParseCase{"stream a string", File("", kStreams, Dist("LOOP", R"(["0"])"), kRecv), 0,
                  "Parse Distributor Fail"},
        ParseCase{"no Receiver", File("", kStreams, kDist, ""), 0, "Parse Receiver Fail"},
        ParseCase{"empty Receiver", File("", kStreams, kDist, R"("Receiver": [])"), 0, "Parse Receiver Fail"},
        ParseCase{"name of 31 characters", File("", kStreams, Dist(Name(31)), kRecv), 1, ""},
        ParseCase{"name of 32 characters", File("", kStreams, Dist(Name(32)), kRecv), 0, "Parse Distributor Fail"},
        ParseCase{"receiver name of 32 characters",
                  File("", kStreams, kDist, R"("Receiver": [{"name": ")" + Name(32) + R"(", "channel": 1, "stream": []}])"),
                  0, "Parse Receiver Fail"},
        ParseCase{"name with a zero byte", File("", kStreams, Dist("LO\\u0000OP"), kRecv), 0,
                  "Parse Distributor Fail"},
        ParseCase{"ROOT_PATH of 32 characters", File(R"("System": {"ROOT_PATH": "/)" + Name(31) + R"("})", kStreams,
                                                     kDist, kRecv),
                  0, "Parse System Fail"},
        ParseCase{"SHM_PATH of 31 characters and a long name: page names over 63",
                  File(R"("System": {"SHM_PATH": ")" + Name(31, 's') + R"("})", kStreams, Dist(Name(31)), kRecv), 0,
                  "makes stream names longer"},
        ParseCase{"SHM_PATH of 20 and a name of 31: page names of 59",
                  File(R"("System": {"SHM_PATH": ")" + Name(20, 's') + R"("})", kStreams, Dist(Name(31)), kRecv), 1,
                  ""}),
    [](const ::testing::TestParamInfo<ParseCase>& info) {
        // gtest takes only letters, digits and underscores in these names and wants them unique,
        // so "no Stream" becomes no_Stream. Two descriptions that differ only in punctuation would
        // collide.
        std::string n;
        for (const char* p = info.param.what; *p; ++p)
            n += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
        return n;
    });

// System keys are treated more leniently than the rest: a number as SHM_PATH gives the default,
// whereas a number as a distributor's name refuses the whole file. An overlong ROOT_PATH is still
// refused, as the cases above show.
TEST(ConfigFile, ReadsEverySectionAndDefaultsTheSystemKeys)
{
    const std::string path = "/tmp/shm_config.json";
    ASSERT_TRUE(oxa::WriteFileAtomic(path, File(R"("System": {"SHM_PATH": 5, "kick_idle": true, "SEM_PATH": "s2"})",
                                                kStreams,
                                                R"("Distributor": [{"name": "LOOP", "channel": 9, "stream": [0, 1]},
                                                                   {"name": "BARE", "channel": 0, "stream": []}])",
                                                kRecv)));
    OXA_SHM_CONFIG config;
    ASSERT_EQ(config.parse_config(path.c_str()), 1);
    EXPECT_STREQ(config.ROOT_PATH, "/dev/shm"); // missing
    EXPECT_STREQ(config.SHM_PATH, "shm");       // of another type
    EXPECT_STREQ(config.SEM_PATH, "s2");
    EXPECT_TRUE(config.kick_idle);
    // The counts are asserted, not just expected, because the lines after them index the vectors.
    ASSERT_EQ(config.stream_num, 2);
    // The second entry is the one checked: index 1 with 8192 shows that file order is kept and
    // that the first entry was not read twice.
    EXPECT_EQ(config.stream[1]->index, 1);
    EXPECT_EQ(config.stream[1]->page_size, 8192);
    ASSERT_EQ(config.distributor_num, 2);
    EXPECT_STREQ(config.distributor[0]->name, "LOOP");
    EXPECT_EQ(config.distributor[0]->channel, 9);
    EXPECT_EQ(config.distributor[0]->stream, (std::vector<int32_t>{0, 1}));
    EXPECT_STREQ(config.distributor[1]->name, "BARE");
    EXPECT_TRUE(config.distributor[1]->stream.empty());
    ASSERT_EQ(config.receiver_num, 1);
    EXPECT_EQ(config.receiver[0]->stream, (std::vector<int32_t>{1}));
}

TEST(ConfigFile, MissingFile)
{
    OXA_SHM_CONFIG config;
    testing::internal::CaptureStdout();
    EXPECT_EQ(config.parse_config("/tmp/none.json"), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Failed to open file /tmp/none.json\n");
    // The capture has ended by now, so a null path is checked for its result only, not for what it
    // may print.
    EXPECT_EQ(config.parse_config(nullptr), 0);
}

TEST(ConfigFile, BoxConfigurationServesTheViewer)
{
    // The image's file: "LOOP" with at least 9 channels and 2 streams, and a
    // page that holds a 4K key frame.
    std::string path = std::string(std::getenv("OXA_SOURCE_DIR")) + "/box/config/shmhost.json";
    OXA_SHM_CONFIG config;
    ASSERT_EQ(config.parse_config(path.c_str()), 1);
    const _SHM_DIST_RECV_CONFIG_* loop = nullptr;
    // The loop does not stop at a match, so with two entries named LOOP the last one would be
    // checked.
    for (auto* d : config.distributor)
        if (std::string(d->name) == "LOOP")
            loop = d;
    ASSERT_NE(loop, nullptr);
    EXPECT_GE(loop->channel, 9);
    EXPECT_GE(loop->stream.size(), 2u);
    bool player = false;
    for (auto* r : config.receiver)
        player |= std::string(r->name) == "PLAYER";
    EXPECT_TRUE(player);
    // Only the first stream is measured, against 4194304 bytes, four times the built-in default of
    // 1048576. Calling front() is valid because a file with an empty Stream list would have failed
    // the parse above.
    EXPECT_GE(config.stream.front()->page_size, 4 * 1024 * 1024);
}

TEST(ConfigDefaults, LoadAndPrint)
{
    OXA_SHM_CONFIG config;
    config.load_default();
    testing::internal::CaptureStdout();
    config.print_config();
    std::string out = testing::internal::GetCapturedStdout();
    // Cuts the printout just after its first blank line, so the system values, the counts and the
    // stream list are compared exactly, while the entries after them are only searched for.
    EXPECT_EQ(out.substr(0, out.find("\n\n") + 2), "Root Path /dev/shm\nShm Path shm\nSem Path sem\nStream Num 2\n"
                                                   "Distributor Num 3\nReceiver Num 4\n"
                                                   "Stream Index 0, Page Size 1048576\n"
                                                   "Stream Index 1, Page Size 1048576\n\n");
    // These defaults list no streams, so nothing follows the colon and its space before the blank
    // line.
    EXPECT_NE(out.find("Distributor Name CAM_LOOP, Channel 9\nSupprt Stream : \n\n"), std::string::npos);
    EXPECT_NE(out.find("Receiver Name REMOTE_PLAYBACK, Channel 4\nSupprt Stream : \n\n"), std::string::npos);
    // The self test must print the same text as the defaults above, byte for byte, so a change to
    // the defaults or to the layout has to reach both.
    testing::internal::CaptureStdout();
    EXPECT_EQ(shm_center_self_test(), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), out);
    // Clearing has to undo load_default completely: counts, vectors and path strings, not just the
    // lists.
    config.clear_config();
    EXPECT_EQ(config.distributor_num, 0);
    EXPECT_TRUE(config.receiver.empty());
    EXPECT_STREQ(config.SHM_PATH, "");
}

} // namespace
