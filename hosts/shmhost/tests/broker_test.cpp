// The center's broker in its host process, driven with raw JSON requests on
// the real queues: every reply and reason, requests that get none, and input
// that must neither wedge nor crash it.
#include <dirent.h>

#include "host_support.h"

namespace hosttest {
namespace {

// Starts a fresh host for each test, sends it requests through q and checks the replies or the
// host's log. Since a missing reply can't be seen directly, Sync sends a marker query after the
// request under test and returns what arrived before the marker's own reply; an empty list then
// means no reply. This relies on the broker answering in order. Teardown stops the host with
// SIGTERM and checks that its queues and shared memory are gone. The names and counts in this
// configuration are what the table's expected replies are built on.
const char* kConfig = R"(// test center
{
  "Stream": [{"index": 0, "page_size": 4096}, {"index": 1, "page_size": 8192}],
  "Distributor": [
    {"name": "LOOP", "channel": 9, "stream": [0, 1]},
    {"name": "BARE", "channel": 0, "stream": []},
    {"name": "NONE", "channel": 1, "stream": [0]}
  ],
  "Receiver": [
    {"name": "PLAYER", "channel": 9, "stream": [0, 1]},
    {"name": "SMALL", "channel": 2, "stream": [1]}
  ]
})";

// Asked after each request: its reply marks the end of the request's own.
const char* kMarker = R"({"command": "query_shm", "type": "Distributor", "name": "NONE"})";

// Adds this process's pid so that the reply can be delivered here. A pid already in the request
// stays, which lets a row send 0 on purpose. Text that doesn't parse to an object goes out
// unchanged, so malformed requests reach the broker as written. Objects are written anew, which
// loses their comments and spacing.
std::string WithPid(const std::string& request)
{
    Json::Value v = Parse(request);
    if (v.isObject() && !v.isMember("pid"))
        v["pid"] = static_cast<int>(getpid());
    return v.isObject() ? Compact(v) : request;
}

// Owns one host process and one pair of queues per test. Tests send through q, then call Sync for
// the replies or LogHas for effects that show only in the host's output.
class BrokerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(oxa::WriteFileAtomic("/tmp/center.json", kConfig));
        StartHost();
    }

    // Kept apart from SetUp so that a test can stop the host and start it again with the same
    // configuration file.
    void StartHost()
    {
        host = StartLogged({SHMHOST_PROGRAM, "/tmp/center.json"}, "/tmp/host.log");
        ASSERT_GT(host, 0);
        // Requests sent before the broker cleans its queues are dropped: ask
        // until one is answered. A slow start leaves requests waiting; the
        // next goes only into an empty queue, so it never fills.
        const bool ready = WaitFor(
            [&] {
                // A failed send is just another round of the wait, as the queue may be removed or
                // cleaned while the host comes up.
                if (QueueLength(q.request_qid()) == 0 &&
                    !q.Send(WithPid(R"({"command": "query_shm", "type": "Distributor", "name": "LOOP"})")))
                    return false;
                std::string reply;
                return q.Receive(reply, 0.1);
            },
            60);
        ASSERT_TRUE(ready) << ReadText("/tmp/host.log");
        // Several LOOP queries may have gone out before the first answer came. This takes their
        // late replies off the queue, so that the test doesn't count them as its own.
        Sync();
    }

    // Does nothing when host is -1, the mark of a host that never started or that the test has
    // already reaped. Otherwise a clean stop means exit status 0 within 20 seconds.
    void TearDown() override
    {
        if (host > 0) {
            kill(host, SIGTERM);
            EXPECT_EQ(Reap(host, 20), 0) << ReadText("/tmp/host.log");
            // The host took its queues, pages, semaphores and folders along.
            EXPECT_EQ(msgget(ftok("/tmp", SHM_CENTER_REQUEST_PROJ), 0), -1);
            EXPECT_EQ(msgget(ftok("/tmp", SHM_CENTER_REPLY_PROJ), 0), -1);
            // The whole of /dev/shm must be empty, not just the host's names, so these tests need
            // the directory to themselves. left[0] in the message is evaluated only when the check
            // fails, thus never on an empty list.
            std::vector<std::string> left;
            if (DIR* dir = opendir("/dev/shm")) {
                while (dirent* e = readdir(dir))
                    if (std::string(e->d_name) != "." && std::string(e->d_name) != "..")
                        left.push_back(e->d_name);
                closedir(dir);
            }
            EXPECT_TRUE(left.empty()) << left.size() << " left in /dev/shm, first " << left[0];
        }
    }

    // Sends the marker and returns the replies that came before its own.
    std::vector<std::string> Sync()
    {
        std::vector<std::string> before;
        EXPECT_TRUE(q.Send(WithPid(kMarker)));
        std::string reply;
        // Ten seconds without any reply count as a stopped broker; each reply that arrives starts
        // the wait anew.
        while (q.Receive(reply, 10)) {
            Json::Value v = Parse(reply);
            // Name and command together identify the marker's reply. A test that itself queries
            // the distributor NONE would have its reply taken for the marker, and the real marker
            // reply would then show up in the next Sync.
            if (v["name"] == "NONE" && v["command"] == "query_shm")
                return before;
            before.push_back(reply);
        }
        // A non-fatal failure: the test is marked failed but goes on with the replies gathered so
        // far.
        ADD_FAILURE() << "the broker stopped answering\n" << ReadText("/tmp/host.log");
        return before;
    }

    // Waits for text in the host's output; a loaded machine can keep the
    // host's request thread off the CPU for seconds.
    ::testing::AssertionResult LogHas(const std::string& text)
    {
        // Searches the whole log and not just what was added since the last call, so text that is
        // already there succeeds at once. Look for text that only the step under test can have
        // written.
        if (WaitFor([&] { return ReadText("/tmp/host.log").find(text) != std::string::npos; }, 60))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "not in the host's output:\n" << ReadText("/tmp/host.log");
    }

    // Constructed with the fixture, before SetUp starts the host.
    Queues q;
    // -1 while there is no host for TearDown to stop.
    pid_t host = -1;
};

// One request with its exact expected reply. what labels the row and also becomes its test name,
// so labels must stay distinct after every character other than a letter or digit turns into an
// underscore.
struct Row {
    const char* what;
    const char* request;
    const char* reply; // "" when the broker sends none
};

// Lets the test framework print a row as its label instead of as raw bytes.
void PrintTo(const Row& r, std::ostream* os) { *os << r.what; }

// Each row runs against its own host, so order doesn't matter. Channel and stream are indexes
// below the entry's counts: LOOP has 9 channels and 2 streams, so 8 and 1 succeed while channel 9
// or stream 2 fails. The pair 100 and 100 names the single stream and works even for BARE, which
// lists no streams; 100 with stream 0 fails. A receiver's channel must lie within both its own
// entry and its pair's, and its reply joins the source's page with its own semaphores: PLAYER on
// LOOP at 3 and 1 gets shmLOOP_3_1 and /DST_PLAYER_SEM_3_1_0.
const Row kRows[] = {
    {"query distributor",
     R"({"command": "query_shm", "type": "Distributor", "name": "LOOP"})",
     R"({"channel": 9, "command": "query_shm", "name": "LOOP", "page_size": [4096, 8192], "root_path": "/dev/shm",
         "shm_path": "shm", "status": "success", "stream": 2, "type": "Distributor"})"},
    {"query entry without streams",
     R"({"command": "query_shm", "type": "Distributor", "name": "BARE", "ignored": [1, 2]})",
     R"({"channel": 0, "command": "query_shm", "name": "BARE", "root_path": "/dev/shm", "shm_path": "shm",
         "status": "success", "stream": 0, "type": "Distributor"})"},
    {"query receiver",
     R"({"command": "query_shm", "type": "Receiver", "name": "SMALL"})",
     R"({"channel": 2, "command": "query_shm", "name": "SMALL", "page_size": [8192], "root_path": "/dev/shm",
         "shm_path": "shm", "status": "success", "stream": 1, "type": "Receiver"})"},
    {"query unknown distributor",
     R"({"command": "query_shm", "type": "Distributor", "name": "GHOST"})",
     R"({"command": "query_shm", "status": "invalid_name", "reason": "Can't Find Shm Name GHOST Distributor"})"},
    {"query unknown receiver",
     R"({"command": "query_shm", "type": "Receiver", "name": "LOOP"})",
     R"({"command": "query_shm", "status": "invalid_name", "reason": "Can't Find Shm Name LOOP Receiver"})"},
    {"query other type",
     R"({"command": "query_shm", "type": "receiver", "name": "SMALL"})",
     R"({"command": "query_shm", "status": "invalid_name", "reason": "Invalid Type receiver"})"},
    {"register last channel and stream",
     R"({"command": "register", "type": "Distributor", "name": "LOOP", "channel": 8, "stream": 1})",
     R"({"command": "register", "status": "success", "shm_path": "shmLOOP_8_1", "sem_path_src": "/SRC_LOOP_SEM_8_1_0",
         "sem_path_dst": "/SRC_LOOP_SEM_8_1_1", "sem_path_exist": "/SRC_LOOP_SEM_8_1_2"})"},
    {"register channel beyond the count",
     R"({"command": "register", "type": "Distributor", "name": "LOOP", "channel": 9, "stream": 0})",
     R"({"command": "register", "status": "fail", "reason": "Can't Find Channel 9, Stream 0 Distributor"})"},
    {"register stream beyond the list",
     R"({"command": "register", "type": "Distributor", "name": "LOOP", "channel": 0, "stream": 2})",
     R"({"command": "register", "status": "fail", "reason": "Can't Find Channel 0, Stream 2 Distributor"})"},
    {"register negative channel",
     R"({"command": "register", "type": "Distributor", "name": "LOOP", "channel": -1, "stream": 0})",
     R"({"command": "register", "status": "fail", "reason": "Can't Find Channel -1, Stream 0 Distributor"})"},
    {"register single stream of an entry without streams",
     R"({"command": "register", "type": "Distributor", "name": "BARE", "channel": 100, "stream": 100})",
     R"({"command": "register", "status": "success", "shm_path": "shmBARE_100_100",
         "sem_path_src": "/SRC_BARE_SEM_100_100_0", "sem_path_dst": "/SRC_BARE_SEM_100_100_1",
         "sem_path_exist": "/SRC_BARE_SEM_100_100_2"})"},
    {"register channel 0 of an entry without streams",
     R"({"command": "register", "type": "Distributor", "name": "BARE", "channel": 0, "stream": 0})",
     R"({"command": "register", "status": "fail", "reason": "Can't Find Channel 0, Stream 0 Distributor"})"},
    {"register channel 100 alone",
     R"({"command": "register", "type": "Distributor", "name": "LOOP", "channel": 100, "stream": 0})",
     R"({"command": "register", "status": "fail", "reason": "Can't Find Channel 100, Stream 0 Distributor"})"},
    {"register unknown distributor",
     R"({"command": "register", "type": "Distributor", "name": "GHOST", "channel": 100, "stream": 100})",
     R"({"command": "register", "status": "fail", "reason": "Can't Find Channel 100, Stream 100 Distributor"})"},
    {"register receiver single stream",
     R"({"command": "register", "type": "Receiver", "name": "PLAYER", "pair_name": "LOOP", "channel": 100,
         "stream": 100})",
     R"({"command": "register", "status": "success", "shm_path": "shmPLAYER_100_100",
         "sem_path_src": "/DST_PLAYER_SEM_100_100_0", "sem_path_dst": "/DST_PLAYER_SEM_100_100_1",
         "sem_path_exist": "/DST_PLAYER_SEM_100_100_2"})"},
    {"register receiver channel reads the source page",
     R"({"command": "register", "type": "Receiver", "name": "PLAYER", "pair_name": "LOOP", "channel": 3,
         "stream": 1})",
     R"({"command": "register", "status": "success", "shm_path": "shmLOOP_3_1", "sem_path_src": "/DST_PLAYER_SEM_3_1_0",
         "sem_path_dst": "/DST_PLAYER_SEM_3_1_1", "sem_path_exist": "/DST_PLAYER_SEM_3_1_2"})"},
    {"register receiver within both entries",
     R"({"command": "register", "type": "Receiver", "name": "SMALL", "pair_name": "LOOP", "channel": 1, "stream": 0})",
     R"({"command": "register", "status": "success", "shm_path": "shmLOOP_1_0", "sem_path_src": "/DST_SMALL_SEM_1_0_0",
         "sem_path_dst": "/DST_SMALL_SEM_1_0_1", "sem_path_exist": "/DST_SMALL_SEM_1_0_2"})"},
    {"register receiver beyond its own entry",
     R"({"command": "register", "type": "Receiver", "name": "SMALL", "pair_name": "LOOP", "channel": 2, "stream": 0})",
     R"({"command": "register", "status": "fail", "reason": "Can't Find Channel 2, Stream 0 Receiver"})"},
    {"register receiver beyond the pair's entry",
     R"({"command": "register", "type": "Receiver", "name": "PLAYER", "pair_name": "BARE", "channel": 0, "stream": 0})",
     R"({"command": "register", "status": "fail", "reason": "Can't Find Channel 0, Stream 0 Receiver"})"},
    {"register receiver with unknown pair",
     R"({"command": "register", "type": "Receiver", "name": "PLAYER", "pair_name": "GHOST", "channel": 100,
         "stream": 100})",
     R"({"command": "register", "status": "fail", "reason": "Can't Find Channel 100, Stream 100 Receiver"})"},
    {"register unknown receiver",
     R"({"command": "register", "type": "Receiver", "name": "GHOST", "pair_name": "LOOP", "channel": 100,
         "stream": 100})",
     R"({"command": "register", "status": "fail", "reason": "Can't Find Channel 100, Stream 100 Receiver"})"},
    {"register other type",
     R"({"command": "register", "type": "Writer", "name": "LOOP", "channel": 100, "stream": 100})",
     R"({"command": "register", "status": "fail", "reason": "Invalid Register Type Writer"})"},
    {"register without type",
     R"({"command": "register", "name": "LOOP"})",
     R"({"command": "register", "status": "fail", "reason": "Invalid Register Type "})"},
    {"deregister any distributor",
     R"({"command": "deregister", "type": "Distributor", "name": "GHOST", "channel": 5, "stream": 5})",
     R"({"command": "deregister", "status": "success"})"},
    {"deregister receiver",
     R"({"command": "deregister", "type": "Receiver", "name": "PLAYER", "channel": 100, "stream": 100})",
     R"({"command": "deregister", "status": "success"})"},
    {"deregister receiver never linked",
     R"({"command": "deregister", "type": "Receiver", "name": "SMALL", "channel": 100, "stream": 100})",
     R"({"command": "deregister", "status": "success"})"},
    {"deregister other type",
     R"({"command": "deregister", "type": "X", "name": "LOOP"})",
     R"({"command": "deregister", "status": "fail", "reason": "Invalid Deregister Type X"})"},
    {"pair single stream",
     R"({"command": "pair_src", "type": "Receiver", "name": "PLAYER", "pair_name": "LOOP", "channel": 100,
         "stream": 100})",
     R"({"command": "pair_src", "status": "success", "shm_path": "shmLOOP_100_100",
         "sem_path_src": "/DST_PLAYER_SEM_100_100_0", "sem_path_dst": "/DST_PLAYER_SEM_100_100_1",
         "sem_path_exist": "/DST_PLAYER_SEM_100_100_2"})"},
    {"pair ignores channel and stream",
     R"({"command": "pair_src", "type": "Receiver", "name": "SMALL", "pair_name": "BARE", "channel": 42,
         "stream": 7})",
     R"({"command": "pair_src", "status": "success", "shm_path": "shmBARE_42_7", "sem_path_src": "/DST_SMALL_SEM_42_7_0",
         "sem_path_dst": "/DST_SMALL_SEM_42_7_1", "sem_path_exist": "/DST_SMALL_SEM_42_7_2"})"},
    {"pair with NONE listed unpairs",
     R"({"command": "pair_src", "type": "Receiver", "name": "PLAYER", "pair_name": "NONE", "channel": 100,
         "stream": 100})",
     R"({"command": "pair_src", "status": "success"})"},
    {"pair as distributor",
     R"({"command": "pair_src", "type": "Distributor", "name": "LOOP", "pair_name": "LOOP"})",
     R"({"command": "pair_src", "status": "invalid_name", "reason": "Can't Find Shm Name LOOP"})"},
    {"pair unknown receiver",
     R"({"command": "pair_src", "type": "Receiver", "name": "GHOST", "pair_name": "GHOST2"})",
     R"({"command": "pair_src", "status": "invalid_name", "reason": "Can't Find Shm Name GHOST"})"},
    {"pair unknown source",
     R"({"command": "pair_src", "type": "Receiver", "name": "PLAYER", "pair_name": "GHOST"})",
     R"({"command": "pair_src", "status": "invalid_name", "reason": "Can't Find Shm Pair Name GHOST"})"},
    {"kick_idle", R"({"command": "kick_idle", "enable": true})", ""},
    {"query_status", R"({"command": "query_status"})", ""},
    {"not json", "register please", ""},
    {"array", R"(["register"])", ""},
    {"command a number", R"({"command": 5})", ""},
    {"no command", R"({"type": "Distributor", "name": "LOOP"})", ""},
    {"unknown command", R"({"command": "Register", "type": "Distributor", "name": "LOOP"})", ""},
    {"comments allowed", "/* c */ {\"command\": \"deregister\", // x\n \"type\": \"Distributor\"}",
     R"({"command": "deregister", "status": "success"})"},
    {"no pid: served, reply not deliverable",
     R"({"command": "deregister", "type": "Distributor", "name": "LOOP", "pid": 0})", ""},
};

// Adds the row parameter to the fixture in a class of its own, so the plain BrokerTest tests run
// once and not once per row.
class BrokerTable : public BrokerTest, public ::testing::WithParamInterface<Row> {};

// Sends the row's request and compares the reply twice: first as parsed JSON, which gives a
// readable difference, then byte for byte, which also fixes the layout.
TEST_P(BrokerTable, RepliesExactly)
{
    const Row& row = GetParam();
    std::string request = WithPid(row.request);
    // Built by hand because WithPid would parse and rewrite the text, and the comments under test
    // would be gone before the broker saw them. The line break ends the second comment; without it
    // the rest of the request would be part of that comment.
    if (std::string(row.what) == "comments allowed")
        request = "/* c */ {\"command\": \"deregister\", // x\n \"type\": \"Distributor\", \"pid\": " +
                  std::to_string(getpid()) + "}";
    ASSERT_TRUE(q.Send(request));
    std::vector<std::string> replies = Sync();
    // For a row without a reply, only the marker may be answered.
    if (!*row.reply) {
        EXPECT_TRUE(replies.empty()) << replies[0];
        return;
    }
    ASSERT_EQ(replies.size(), 1u);
    Json::Value expected = Parse(row.reply);
    // Guards the table itself: a typing error in the expected text fails here and not as a
    // puzzling mismatch below.
    ASSERT_TRUE(expected.isObject()) << row.reply;
    EXPECT_EQ(Parse(replies[0]), expected) << replies[0];
    // Written with one tab of indentation, members in name order.
    Json::StreamWriterBuilder b;
    b["indentation"] = "\t";
    EXPECT_EQ(replies[0], Json::writeString(b, expected));
}

INSTANTIATE_TEST_SUITE_P(Requests, BrokerTable, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<Row>& info) {
                             // Test names may hold only letters, digits and underscores: "not
                             // json" becomes not_json.
                             std::string n;
                             // The cast matters because isalnum is undefined for negative values,
                             // which a plain char can hold.
                             for (const char* p = info.param.what; *p; ++p)
                                 n += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             return n;
                         });

// These commands send no reply, so their effect is checked in the host's log. Each LogHas also
// waits until its command has been carried out, before the next is sent.
TEST_F(BrokerTest, KickIdleAndStatusGoToTheHostsOutput)
{
    ASSERT_TRUE(q.Send(WithPid(R"({"command": "kick_idle", "enable": true})")));
    EXPECT_TRUE(LogHas("In SHM_CENTER_KICK_IDLE execute, 1\n"));
    // Without the enable member the command switches kicking off, which the log shows as 0.
    ASSERT_TRUE(q.Send(WithPid(R"({"command": "kick_idle"})")));
    EXPECT_TRUE(LogHas("In SHM_CENTER_KICK_IDLE execute, 0\n"));
    ASSERT_TRUE(q.Send(WithPid(R"({"command": "query_status"})")));
    // The three headings follow each other directly, so the status lists no entries: nothing has
    // registered with this fresh host.
    EXPECT_TRUE(LogHas("======== Distributor =======\n======== Transmission ========\n======== Receiver =======\n"));
    // One Sync covers all three requests, as a reply to any of them would come before the
    // marker's.
    EXPECT_TRUE(Sync().empty());
}

// Sends requests at and beyond the size limits, each followed by a Sync, so that a broker stuck on
// one of them fails at that step and not at a later one.
TEST_F(BrokerTest, OversizedMessagesAndLongNamesNeitherWedgeNorCrashIt)
{
    // Longer than a request: taken off the queue cut short and dropped.
    std::vector<char> big(5000, '{');
    ASSERT_TRUE(q.SendRaw(big));
    EXPECT_TRUE(Sync().empty());
    EXPECT_TRUE(LogHas("Drop request longer than 1028 bytes"));
    // A full request without its closing zero byte.
    std::string text = WithPid(R"({"command": "query_shm", "type": "Distributor", "name": "LOOP"})");
    // Padding with blanks leaves no zero byte anywhere, so the broker has to find the end of the
    // text by the message size. Blanks after the object are still valid JSON.
    std::vector<char> full(SHM_CENTER_REQUEST_SIZE, ' ');
    std::memcpy(full.data(), text.data(), text.size());
    ASSERT_TRUE(q.SendRaw(full));
    std::vector<std::string> replies = Sync();
    ASSERT_EQ(replies.size(), 1u); // still a whole JSON text
    EXPECT_EQ(Parse(replies[0])["status"], "success");
    // Shorter than a request.
    std::vector<char> small(text.begin(), text.end());
    ASSERT_TRUE(q.SendRaw(small));
    EXPECT_EQ(Sync().size(), 1u);

    // Names and types that fill the whole request echo back cut to what a
    // client reads.
    const std::string name(960, 'N');
    // reason_start holds only the beginning of the expected reason, since the end of a long echo
    // is cut. In the last row each control character becomes a six-byte escape when WithPid
    // rewrites the request, so 160 of them fill 960 bytes, as much as the long name does.
    const struct {
        std::string request;
        std::string reason_start;
    } long_ones[] = {
        {R"({"command": "query_shm", "type": "Distributor", "name": ")" + name + "\"}",
         "Can't Find Shm Name NNNN"},
        {R"({"command": "register", "type": ")" + name + "\"}", "Invalid Register Type NNNN"},
        {R"({"command": "deregister", "type": ")" + name + "\"}", "Invalid Deregister Type NNNN"},
        {R"({"command": "pair_src", "type": "Receiver", "name": ")" + name + "\"}", "Can't Find Shm Name NNNN"},
        {R"({"command": "query_shm", "type": ")" + std::string(160, '\x01') + "\"}", "Invalid Type "},
    };
    for (const auto& c : long_ones) {
        std::string request = WithPid(c.request);
        // Checks the test's own input: the request must fit whole, or it would exercise the
        // oversize path above instead. With 960 bytes of name, 67 are left for everything else,
        // the pid included.
        ASSERT_LE(request.size(), 1027u);
        ASSERT_TRUE(q.Send(request));
        replies = Sync();
        ASSERT_EQ(replies.size(), 1u) << c.reason_start;
        // The limit holds for the reply as written, with its escapes, and the reply must still
        // parse: the cut has to fall within the reason and not in the finished JSON text.
        EXPECT_LE(replies[0].size(), 1023u);
        Json::Value v = Parse(replies[0]);
        ASSERT_TRUE(v.isObject()) << replies[0];
        EXPECT_EQ(v["reason"].asString().rfind(c.reason_start, 0), 0u) << replies[0];
    }
    // Nesting that the JSON reader refuses.
    ASSERT_TRUE(q.Send(std::string(1000, '[')));
    EXPECT_TRUE(Sync().empty());
    // With WNOHANG, waitpid returns 0 while the child still runs and leaves it for TearDown to
    // reap.
    EXPECT_EQ(waitpid(host, nullptr, WNOHANG), 0) << "the host died";
}

// Stops the first host, puts a request into the queue while no broker runs, then starts a second
// host, which must not answer it.
TEST_F(BrokerTest, RequestQueuedBeforeTheBrokerStartsIsDiscarded)
{
    kill(host, SIGTERM);
    ASSERT_EQ(Reap(host, 20), 0);
    // The pid is already reaped; should a later assertion end the test early, TearDown must not
    // signal it.
    host = -1;
    Queues early; // the queues exist again, without a broker
    ASSERT_TRUE(early.Send(WithPid(R"({"command": "query_shm", "type": "Distributor", "name": "BARE"})")));
    // Proves that the request is really waiting, as the test would otherwise pass without testing
    // anything.
    ASSERT_EQ(QueueLength(early.request_qid()), 1u);
    // The old q refers to queues that the first host removed when it stopped, so it has to be
    // replaced before StartHost uses it.
    q = Queues();
    // StartHost sends nothing while the request queue holds a message, so its own query goes out
    // only after the early request has left the queue.
    StartHost();
    std::vector<std::string> replies = Sync();
    EXPECT_TRUE(replies.empty());
    std::string extra;
    EXPECT_FALSE(q.Receive(extra, 0.2)) << extra; // nothing for BARE ever came
}

TEST_F(BrokerTest, ClientsInOneProcessAndTheHostsKickIdleRunTogether)
{
    // Many requests from two threads while the host's own thread kicks idle
    // destinations every second; the broker's tables are locked.
    OXA_SHM_CLIENT_BASE::set_reply_timeout(5000, 2);
    // Capturing starts before the threads and ends after both are joined, so no thread prints
    // while the output is being switched.
    testing::internal::CaptureStdout();
    // Both threads add to it, and the assertion reads it after the joins.
    std::atomic<int> wrong{0};
    // Moves one receiver between two sources. It starts on LOOP, goes to BARE at step 0 and back
    // to LOOP at step 1, so each of the 20 steps changes the source and none repeats the current
    // pairing.
    auto pairing = [&](const char* source) {
        try {
            OXA_SHM_SINGLE_CLIENT_RECEIVER r("PLAYER", source);
            for (int i = 0; i < 20; ++i) {
                r.pair_src(i % 2 ? "LOOP" : "BARE");
                // Adds 1 when the pairing left no receiver, and 0 otherwise.
                wrong += r.get_receiver() == nullptr;
            }
        } catch (const char*) {
            ++wrong;
        }
    };
    // Builds and destroys a new client on each of its 20 passes while the other thread is pairing.
    // The expected 2 is SMALL's channel count in kConfig, so an answer meant for the other thread
    // would show up as a wrong number.
    auto querying = [&] {
        for (int i = 0; i < 20; ++i) {
            OXA_SHM_CLIENT_RECEIVER r("SMALL");
            wrong += r.get_channel_num() != 2;
        }
    };
    std::thread a(pairing, "LOOP"), b(querying);
    a.join();
    b.join();
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(wrong, 0);
    // Shows that the broker still answers after the load and that no reply for this process was
    // left unread.
    EXPECT_TRUE(Sync().empty());
}

} // namespace
} // namespace hosttest
