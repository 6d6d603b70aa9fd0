// Which request a reply answers, with the real center in a process of its
// own on the real queues: its replies are held back by a full reply queue
// until the client has given up and its next request waits, as a slow or
// busy center answers late. The clients' waits run on a clock the test
// moves once the client waits on it.
#include <sys/ipc.h>
#include <sys/msg.h>

#include <testproc/FakeClock.h>

#include <atomic>
#include <cctype>
#include <cstdlib>
#include <map>
#include <random>
#include <set>
#include <sstream>

#include "exchange_model.h"
#include "seeded_search.h"
#include "shm_test_support.h"

namespace shmtest {
namespace {

const char* const kDistributors[] = {"LOOP", "CAM_REC", "WIDE"};
const char* const kReceivers[] = {"PLAYER", "RECORDER"};

// LOOP and CAM_REC write one stream each, PLAYER and RECORDER read one;
// WIDE's query answer, a page size per stream, is too long for a reply.
std::string CenterConfig()
{
    Json::Value config;
    Json::Value stream;
    stream["index"] = 0;
    stream["page_size"] = 4096;
    config["Stream"].append(stream);
    auto entry = [](const char* name, int channels, int streams) {
        Json::Value e;
        e["name"] = name;
        e["channel"] = channels;
        e["stream"] = Json::Value(Json::arrayValue);
        for (int i = 0; i < streams; ++i)
            e["stream"].append(0);
        return e;
    };
    config["Distributor"].append(entry("LOOP", 1, 1));
    config["Distributor"].append(entry("CAM_REC", 1, 1));
    config["Distributor"].append(entry("WIDE", 0, 140));
    config["Receiver"].append(entry("PLAYER", 1, 1));
    config["Receiver"].append(entry("RECORDER", 1, 1));
    return Json::writeString(Json::StreamWriterBuilder(), config);
}

const int kReplyTimeoutMs = 300;

// A message type no process id can be.
const long kFillerType = 0x7FFFFFF0;

// Holds the center's replies back: the reply queue filled to its limit with
// messages nobody else reads, so that the center's next reply waits in its
// send until Release takes them out again.
class ReplyHold {
public:
    ReplyHold() : m_q(OXA_MSG_Q::open(SHM_CENTER_REPLY_PROJ)) {}
    ~ReplyHold() { Release(); }

    void Fill()
    {
        Filler m;
        m.mtype = kFillerType;
        for (size_t size = sizeof(m.text); size > 0;) {
            if (msgsnd(m_q, &m, size, IPC_NOWAIT) != 0) {
                ASSERT_EQ(errno, EAGAIN) << std::strerror(errno);
                size /= 2;
            }
        }
    }
    void Release()
    {
        Filler m;
        while (msgrcv(m_q, &m, sizeof(m.text), kFillerType, IPC_NOWAIT | MSG_NOERROR) >= 0) {
        }
    }

private:
    struct Filler {
        long mtype;
        char text[8192];
    };
    int m_q;
};

// Replies to this process still on the reply queue.
size_t RepliesLeft()
{
    const int q = OXA_MSG_Q::open(SHM_CENTER_REPLY_PROJ);
    size_t n = 0;
    OXA_SHM_MSG m;
    while (msgrcv(q, &m, sizeof(m.text), getpid(), IPC_NOWAIT | MSG_NOERROR) >= 0)
        ++n;
    return n;
}

void Drain(int proj)
{
    const int q = OXA_MSG_Q::open(proj);
    OXA_SHM_MSG m;
    while (msgrcv(q, &m, sizeof(m.text), 0, IPC_NOWAIT | MSG_NOERROR) >= 0) {
    }
}

// A request of the test's own under a process id no client has, so that its
// reply goes to nobody else.
const int kProbePid = 0x7FFFFFF1;

class LateCenterTest : public ShmFixture {
protected:
    void SetUp() override
    {
        ShmFixture::SetUp();
        if (HasFatalFailure())
            return;
        StartCenter();
        if (HasFatalFailure())
            return;
        // The center's own streams, removed with the fixture.
        for (const char* name : kDistributors)
            Track(IPC_SHM_SRC_CTRL_INFO(Shm_Stream_Transmission_Index(name, 100, 100)));
        for (const char* name : kReceivers)
            Track(IPC_SHM_DST_CTRL_INFO(Shm_Stream_Transmission_Index(name, 100, 100)));
        OXA_SHM_CLIENT_BASE::set_clock(&clock);
        OXA_SHM_CLIENT_BASE::set_reply_timeout(kReplyTimeoutMs, 1);
    }

    void TearDown() override
    {
        hold.Release();
        KillCenter();
        Drain(SHM_CENTER_REQUEST_PROJ);
        Drain(SHM_CENTER_REPLY_PROJ);
        OXA_SHM_CLIENT_BASE::set_clock(nullptr);
        OXA_SHM_CLIENT_BASE::set_reply_timeout(5000, 3);
        // The center's folders; its pages and semaphores lie beside them.
        rmdir("/dev/shm/shm");
        rmdir("/dev/shm/sem");
        ShmFixture::TearDown();
    }

    // The center in a process of its own, as its host runs it: it empties
    // both queues as it starts.
    void StartCenter()
    {
        int ready[2];
        ASSERT_EQ(pipe(ready), 0);
        m_center = Fork([&] {
            close(ready[0]);
            if (!freopen("/tmp/center.log", "a", stdout))
                return 2;
            OXA_SHM_CENTER::set_send_timeout(600000);
            auto* config = new OXA_SHM_CONFIG;
            if (!config->parse_config_with_json(CenterConfig()) || !config->verify_config())
                return 3;
            new OXA_SHM_CENTER(config);
            std::fflush(stdout);
            const char up = 1;
            if (write(ready[1], &up, 1) != 1)
                return 4;
            for (;;)
                pause();
        });
        close(ready[1]);
        char up = 0;
        const ssize_t got = read(ready[0], &up, 1);
        close(ready[0]);
        ASSERT_EQ(got, 1) << "the center did not start";
    }
    // Killed, as a crash ends it: its queues stay, with what they hold; a
    // reply it was sending is lost.
    void KillCenter()
    {
        if (m_center <= 0)
            return;
        kill(m_center, SIGKILL);
        Reap(m_center);
        m_center = -1;
    }
    bool CenterRuns() const { return m_center > 0; }

    // Once the center has answered a request of the test's own sent now, it
    // has answered every request it read before (it answers in order).
    bool CenterCaughtUp()
    {
        Json::Value probe;
        probe["command"] = "deregister";
        probe["type"] = "Distributor";
        probe["name"] = "PROBE";
        probe["channel"] = 0;
        probe["stream"] = 0;
        probe["pid"] = kProbePid;
        const std::string text = Json::writeString(Json::StreamWriterBuilder(), probe);
        OXA_SHM_MSG m;
        std::memset(&m, 0, sizeof(m));
        m.mtype = 1;
        std::memcpy(m.text, text.data(), text.size());
        if (msgsnd(OXA_MSG_Q::open(SHM_CENTER_REQUEST_PROJ), &m, SHM_CENTER_REQUEST_SIZE, 0) != 0)
            return false;
        const int q = OXA_MSG_Q::open(SHM_CENTER_REPLY_PROJ);
        return WaitFor([&] { return msgrcv(q, &m, sizeof(m.text), kProbePid, IPC_NOWAIT | MSG_NOERROR) >= 0; },
                       testproc::ManualClock::kEventWaitMs / 1000);
    }

    // Once the client waits for the reply to its request: the request goes
    // unanswered for its whole time-out.
    void TimeOut()
    {
        ASSERT_TRUE(clock.WaitForWaiters(1)) << "the client never waited";
        clock.advance_ms(kReplyTimeoutMs);
    }
    // Once the client waits for the reply to its request: the held replies
    // go, then the center reads that request.
    void ReleaseWhileItWaits()
    {
        ASSERT_TRUE(clock.WaitForWaiters(1)) << "the client never waited";
        hold.Release();
    }
    // The client's request (done once it has ended) is answered by the
    // center: each time the client waits, once the center has answered all
    // it read, a request still waiting has let its answer go, and its time
    // runs out. False when the center stopped answering.
    bool AnsweredOnTheClock(const std::atomic<bool>& done, int timeout_ms = kReplyTimeoutMs)
    {
        for (;;) {
            if (!WaitFor([&] { return done || clock.Waiters() > 0; }, testproc::ManualClock::kEventWaitMs / 1000))
                return false;
            if (done)
                return true;
            if (!CenterCaughtUp())
                return false;
            if (!done)
                clock.advance_ms(timeout_ms);
        }
    }
    // Runs the client's two requests with the center's replies held: the
    // first goes unanswered for its time-out, and the held replies go once
    // the second waits.
    void FirstAnsweredOnceTheSecondWaits(std::function<void()> requests);

    testproc::ManualClock clock;
    ReplyHold hold;

private:
    pid_t m_center = -1;
};

// A client's operation on a thread of its own, so that the test can move the
// clock and release the replies while it waits.
class Running {
public:
    explicit Running(std::function<void()> body) : m_thread(std::move(body)) {}
    ~Running() { m_thread.join(); }

private:
    std::thread m_thread;
};

void LateCenterTest::FirstAnsweredOnceTheSecondWaits(std::function<void()> requests)
{
    hold.Fill();
    Running client(std::move(requests));
    TimeOut();
    ReleaseWhileItWaits();
}

// The page a receiver reads for channel 0, stream 0; empty when it has none.
std::string PageOf(OXA_SHM_CLIENT_RECEIVER& receiver)
{
    OXA_SHM_Stream_Receiver* r = receiver.get_receiver(0, 0);
    return r && r->get_shm() ? r->get_shm()->get_shm_path() : std::string();
}

// What a client operation threw, or null.
template <typename Fn>
const char* Thrown(Fn fn)
{
    try {
        fn();
    } catch (const char* text) {
        return text;
    }
    return nullptr;
}

// Query: "GONE" is refused only once LOOP's query waits (time-out 300 ms, one
// try); LOOP's constructor takes its own answer, not GONE's refusal, and
// nothing is left on the queue.
TEST_F(LateCenterTest, AQueryRefusedLateIsNoAnswerToTheNextName)
{
    testing::internal::CaptureStderr();
    const char* gone_thrown = "none yet";
    const char* loop_thrown = "none yet";
    int channels = -1, streams = -1, page = -1;
    FirstAnsweredOnceTheSecondWaits([&] {
        gone_thrown = Thrown([] { OXA_SHM_CLIENT_DISTRIBUTOR gone("GONE", false); });
        loop_thrown = Thrown([&] {
            OXA_SHM_CLIENT_DISTRIBUTOR loop("LOOP", false);
            channels = loop.get_channel_num();
            streams = loop.get_stream_num();
            page = loop.get_shm_page_size(0);
        });
    });
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(gone_thrown, nullptr) << "GONE's query ends at its time-out";
    EXPECT_NE(err.find("No reply from the stream center to query_shm within 300 ms (try 1 of 1)"), std::string::npos)
        << err;
    EXPECT_EQ(loop_thrown, nullptr) << err;
    EXPECT_EQ(channels, 1);
    EXPECT_EQ(streams, 1);
    EXPECT_EQ(page, 4096);
    EXPECT_EQ(RepliesLeft(), 0u) << "a reply left unread";
}

// Pairing: PLAYER, paired with LOOP, pairs with GHOST (refused once the next
// pairing waits), then with CAM_REC, which the center accepts: the receiver
// follows CAM_REC.
TEST_F(LateCenterTest, APairingRefusedLateIsNoAnswerToTheNextPairing)
{
    CreateStream(IPC_SHM_DST_CTRL_INFO(Shm_Stream_Transmission_Index("PLAYER", 0, 0), "LOOP"), 4096);
    CreateStream(IPC_SHM_DST_CTRL_INFO(Shm_Stream_Transmission_Index("PLAYER", 0, 0), "CAM_REC"), 4096);
    testing::internal::CaptureStderr();
    const char* ghost_thrown = "none yet";
    const char* cam_thrown = "none yet";
    std::string pair, page;
    {
        OXA_SHM_CLIENT_RECEIVER player("PLAYER", "LOOP");
        FirstAnsweredOnceTheSecondWaits([&] {
            ghost_thrown = Thrown([&] { player.pair_src("GHOST"); });
            cam_thrown = Thrown([&] { player.pair_src("CAM_REC"); });
        });
        pair = player.get_pair_name();
        page = PageOf(player);
    }
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(ghost_thrown, nullptr) << "GHOST's pairing ends at its time-out";
    EXPECT_EQ(cam_thrown, nullptr) << err;
    EXPECT_EQ(pair, "CAM_REC");
    EXPECT_EQ(page, "shmCAM_REC_0_0");
    EXPECT_EQ(RepliesLeft(), 0u) << "a reply left unread";
}

// Registration: PLAYER registers channel 0, stream 0 with GHOST (refused once
// the next registration waits), then the same channel and stream with
// CAM_REC, which the center registers: the reader is made on CAM_REC's page.
TEST_F(LateCenterTest, ARegistrationRefusedLateIsNoAnswerToTheSameStreamWithAnotherPair)
{
    CreateStream(IPC_SHM_DST_CTRL_INFO(Shm_Stream_Transmission_Index("PLAYER", 0, 0), "CAM_REC"), 4096);
    testing::internal::CaptureStderr();
    std::string pair, page;
    {
        OXA_SHM_CLIENT_RECEIVER player("PLAYER");
        FirstAnsweredOnceTheSecondWaits([&] {
            player.reg_shm(0, 0, "GHOST");
            player.reg_shm(0, 0, "CAM_REC");
        });
        pair = player.get_pair_name();
        page = PageOf(player);
    }
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(pair, "CAM_REC") << err;
    EXPECT_EQ(page, "shmCAM_REC_0_0") << "no reader made although the center registered it\n" << err;
    EXPECT_NE(err.find("may answer an earlier register request: dropped"), std::string::npos) << err;
    EXPECT_EQ(RepliesLeft(), 0u) << "a reply left unread";
}

// A reason read back names the request it was written for, whatever the
// names hold (the words of other reasons, spaces, nothing), and no request
// that differs in what it names.
TEST(CenterRefusals, ReadBackToTheRequestTheyRefuseWhateverItsNames)
{
    const std::string names[] = {"LOOP", "", "A Receiver", "B Distributor", "Pair Name X", "Can't Find Shm Name",
                                 "Stream 0 Receiver", "x}{y"};
    for (SHM_Refusal_Kind kind : SHM_Center_Refusal::kinds()) {
        for (const std::string& name : names) {
            SHM_Center_Request r;
            const std::string command = SHM_Center_Refusal::command_of(kind);
            r.command = command.empty() ? "query_shm" : command;
            r.type = kind == SHM_Refusal_Kind::Register_Receiver_Channel || kind == SHM_Refusal_Kind::Query_Receiver_Name
                         ? "Receiver"
                         : kind == SHM_Refusal_Kind::Register_Type || kind == SHM_Refusal_Kind::Deregister_Type ||
                                   kind == SHM_Refusal_Kind::Query_Type
                               ? name
                               : "Distributor";
            r.name = name;
            r.pair_name = name + "'s source";
            r.channel = -3;
            r.stream = 100;
            const Json::Value reply = SHM_Center_Refusal::reply(kind, r);
            SCOPED_TRACE(reply["reason"].asString());
            SHM_Center_Refusal read;
            ASSERT_TRUE(SHM_Center_Refusal::read(reply, &read));
            EXPECT_EQ(read.kind, kind);
            EXPECT_TRUE(read.fits(r));
            EXPECT_EQ(SHM_Center_Refusal::reason(read.kind, read.members), reply["reason"].asString());
            struct Change {
                unsigned member;
                std::function<void(SHM_Center_Request&)> apply;
            };
            const Change changes[] = {
                {SHM_Center_Refusal::Type, [](SHM_Center_Request& q) { q.type += "s"; }},
                {SHM_Center_Refusal::Name, [](SHM_Center_Request& q) { q.name += "2"; }},
                {SHM_Center_Refusal::Pair_Name, [](SHM_Center_Request& q) { q.pair_name += "2"; }},
                {SHM_Center_Refusal::Channel, [](SHM_Center_Request& q) { ++q.channel; }},
                {SHM_Center_Refusal::Stream, [](SHM_Center_Request& q) { ++q.stream; }},
                {0, [](SHM_Center_Request& q) { q.command += "s"; }},
            };
            for (const Change& c : changes) {
                SHM_Center_Request other = r;
                c.apply(other);
                const bool named = c.member == 0 || (read.named & c.member);
                EXPECT_EQ(read.fits(other), !named) << "member " << c.member;
            }
        }
    }
}

// The family around the three: requests through one client's request(),
// each compared with the reply the center gives it when nothing is late.

Json::Value Ask(const char* command, const char* type, const std::string& name)
{
    return exchange_model::Request(command, type, name, static_cast<int>(getpid()));
}

Json::Value AskStream(const char* command, const char* type, const std::string& name, int channel, int stream,
                      const char* pair_name = nullptr)
{
    return exchange_model::StreamRequest(command, type, name, channel, stream, pair_name, static_cast<int>(getpid()));
}

// A request the center refuses, by the kind of its refusal; kind is empty
// for a refusal whose reason the center cuts to fit the reply.
struct Refused {
    const char* what;
    std::vector<SHM_Refusal_Kind> kind;
    Json::Value request;
};

std::vector<Refused> RefusedRequests()
{
    using K = SHM_Refusal_Kind;
    return {
        {"register of an unknown distributor", {K::Register_Distributor_Channel},
         AskStream("register", "Distributor", "GONE", 0, 0)},
        {"register with an unknown pair", {K::Register_Receiver_Channel},
         AskStream("register", "Receiver", "PLAYER", 0, 0, "GHOST")},
        {"register of another type", {K::Register_Type}, AskStream("register", "Camera", "LOOP", 0, 0)},
        {"deregister of another type", {K::Deregister_Type}, AskStream("deregister", "Camera", "LOOP", 0, 0)},
        {"pairing of an unknown receiver", {K::Pair_Name},
         AskStream("pair_src", "Receiver", "NOBODY", 0, 0, "LOOP")},
        {"pairing with an unknown source", {K::Pair_Pair_Name},
         AskStream("pair_src", "Receiver", "PLAYER", 0, 0, "GHOST")},
        {"query of an unknown distributor", {K::Query_Distributor_Name}, Ask("query_shm", "Distributor", "GONE")},
        {"query of an unknown receiver", {K::Query_Receiver_Name}, Ask("query_shm", "Receiver", "GONE")},
        {"query of another type", {K::Query_Type}, Ask("query_shm", "Camera", "LOOP")},
        {"query whose answer is too long", {K::Reply_Too_Long}, Ask("query_shm", "Distributor", "WIDE")},
        {"query of a name too long for the reason", {}, Ask("query_shm", "Distributor", std::string(950, 'N'))},
    };
}

// Requests the center answers with success: two of each kind, of other names
// or streams.
struct Answered {
    const char* what;
    Json::Value a, b;
};

std::vector<Answered> AnsweredRequests()
{
    return {
        {"query of a distributor", Ask("query_shm", "Distributor", "LOOP"), Ask("query_shm", "Distributor", "CAM_REC")},
        {"query of a receiver", Ask("query_shm", "Receiver", "PLAYER"), Ask("query_shm", "Receiver", "RECORDER")},
        {"register of a distributor", AskStream("register", "Distributor", "LOOP", 0, 0),
         AskStream("register", "Distributor", "CAM_REC", 0, 0)},
        {"register of a receiver", AskStream("register", "Receiver", "PLAYER", 0, 0, "LOOP"),
         AskStream("register", "Receiver", "RECORDER", 0, 0, "CAM_REC")},
        {"pairing", AskStream("pair_src", "Receiver", "PLAYER", 0, 0, "LOOP"),
         AskStream("pair_src", "Receiver", "RECORDER", 0, 0, "CAM_REC")},
        {"deregister of a distributor", AskStream("deregister", "Distributor", "LOOP", 0, 0),
         AskStream("deregister", "Distributor", "CAM_REC", 0, 0)},
        {"deregister of a receiver", AskStream("deregister", "Receiver", "PLAYER", 0, 0),
         AskStream("deregister", "Receiver", "RECORDER", 0, 0)},
    };
}

bool Tabbed(const Json::Value& request) { return request["command"].asString() == "pair_src"; }

std::string Compact(const Json::Value& v)
{
    Json::StreamWriterBuilder b;
    b["indentation"] = "";
    return Json::writeString(b, v);
}

// A center that is gone: a request sent to it waits out its time-out, and a
// new center empties both queues as it starts, so its answer never comes.
// The next request, whose answer that one could have taken, gets its own.
struct AfterRestart {
    const char* what;
    Json::Value unanswered; // sent while the center is down
    std::vector<Json::Value> answered; // sent once a new center runs
    int tries;
};

std::vector<AfterRestart> AfterRestartRows()
{
    return {
        {"DistributorDeregistration", AskStream("deregister", "Distributor", "LOOP", 100, 100),
         {AskStream("deregister", "Distributor", "LOOP", 0, 0)}, 1},
        {"ReceiverDeregistration", AskStream("deregister", "Receiver", "PLAYER", 0, 0),
         {AskStream("deregister", "Receiver", "RECORDER", 0, 0)}, 1},
        {"RefusedRegistration", AskStream("register", "Distributor", "GONE", 0, 0),
         {AskStream("register", "Distributor", "GONE2", 0, 0)}, 1},
        {"QueryTooLong", Ask("query_shm", "Distributor", "LOOP"), {Ask("query_shm", "Distributor", "WIDE")}, 1},
        // The box's three tries: three requests owed, and each later
        // deregistration of another stream answered at its first try.
        {"ThreeTries", AskStream("deregister", "Distributor", "LOOP", 100, 100),
         {AskStream("deregister", "Distributor", "LOOP", 0, 0), AskStream("deregister", "Distributor", "LOOP", 0, 1),
          AskStream("deregister", "Distributor", "LOOP", 1, 0)},
         3},
    };
}

// What the center answers each request of the rows.
Json::Value CenterAnswer(const Json::Value& request)
{
    Json::Value reply;
    if (request["name"].asString() == "GONE2") {
        reply["command"] = "register";
        reply["status"] = "fail";
        reply["reason"] = "Can't Find Channel 0, Stream 0 Distributor";
    } else if (request["name"].asString() == "WIDE") {
        reply["command"] = "query_shm";
        reply["status"] = "fail";
        reply["reason"] = "Reply Too Long";
    } else {
        reply["command"] = "deregister";
        reply["status"] = "success";
    }
    return reply;
}

enum class Timing { TestClock, RealTime };

class AnsweredAfterRestart : public LateCenterTest,
                             public ::testing::WithParamInterface<std::tuple<size_t, Timing>> {
};

TEST_P(AnsweredAfterRestart, ByItsOwnAnswer)
{
    const AfterRestart row = AfterRestartRows().at(std::get<0>(GetParam()));
    const bool real = std::get<1>(GetParam()) == Timing::RealTime;
    // Real waits: the unanswered request's own 300 ms; an answered request
    // waits as long as on the box, which no loaded machine makes it miss.
    if (real)
        OXA_SHM_CLIENT_BASE::set_clock(nullptr);
    OXA_SHM_CLIENT_BASE client;
    testing::internal::CaptureStderr();
    KillCenter();
    OXA_SHM_CLIENT_BASE::set_reply_timeout(kReplyTimeoutMs, row.tries);
    bool ok = true;
    Json::Value reply;
    if (real) {
        ok = client.request(row.unanswered, false, reply);
    } else {
        Running asking([&] { ok = client.request(row.unanswered, false, reply); });
        for (int i = 0; i < row.tries; ++i)
            TimeOut();
    }
    EXPECT_FALSE(ok) << "no center, no answer";
    StartCenter();
    ASSERT_FALSE(HasFatalFailure());
    const int answer_ms = real ? 5000 : kReplyTimeoutMs;
    OXA_SHM_CLIENT_BASE::set_reply_timeout(answer_ms, row.tries);
    std::vector<std::string> wrong;
    for (const Json::Value& request : row.answered) {
        ok = false;
        reply = Json::Value();
        if (real) {
            ok = client.request(request, false, reply);
        } else {
            std::atomic<bool> done{false};
            Running asking([&] {
                ok = client.request(request, false, reply);
                done = true;
            });
            EXPECT_TRUE(AnsweredOnTheClock(done, answer_ms)) << "the center stopped answering";
        }
        if (!ok || !(reply == CenterAnswer(request)))
            wrong.push_back(Compact(request) + (ok ? " took " + Compact(reply) : " got no answer"));
    }
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(wrong.empty()) << ::testing::PrintToString(wrong) << "\n" << err;
    EXPECT_EQ(RepliesLeft(), 0u) << "a reply left unread";
}

INSTANTIATE_TEST_SUITE_P(Center, AnsweredAfterRestart,
                         ::testing::Combine(::testing::Range<size_t>(0, AfterRestartRows().size()),
                                            ::testing::Values(Timing::TestClock, Timing::RealTime)),
                         [](const ::testing::TestParamInfo<std::tuple<size_t, Timing>>& info) {
                             return std::string(AfterRestartRows().at(std::get<0>(info.param)).what) +
                                    (std::get<1>(info.param) == Timing::RealTime ? "RealTime" : "TestClock");
                         });

// A request of a sequence and what becomes of its reply: it comes at once;
// it is held past the request's time-out (or no center runs); or the replies
// held so far go while it waits, and its own comes after them.
enum class Fate { Answered, TimedOut, Released };

// What happens to the center before a request: it is killed (a reply it
// holds is lost, and what is sent to it waits on the queue), or a new one
// starts, emptying both queues (Up: only when none runs).
enum class Center { Keep, Kill, Restart, Up };

struct Step {
    Json::Value request;
    bool fill_before = false; // the center's replies are held from this request on
    Fate fate = Fate::Answered;
    Center center = Center::Keep;
};

class LateFamilyTest : public LateCenterTest {
protected:
    void SetUp() override
    {
        LateCenterTest::SetUp();
        if (HasFatalFailure())
            return;
        // The client logs every late reply it drops; failures go to standard output.
        testing::internal::CaptureStderr();
        // The center's own answer to each request, asked when nothing is late.
        for (const Refused& r : RefusedRequests())
            Learn(r.request);
        for (const Answered& a : AnsweredRequests()) {
            Learn(a.a);
            Learn(a.b);
        }
        Learn(Last());
    }
    void TearDown() override
    {
        const std::string log = testing::internal::GetCapturedStderr();
        if (HasFailure())
            std::printf("The client's log:\n%s", log.c_str());
        LateCenterTest::TearDown();
    }

    void Learn(const Json::Value& request)
    {
        Json::Value reply;
        ASSERT_TRUE(client.request(request, Tabbed(request), reply)) << Compact(request);
        own[Compact(request)] = reply;
    }

    // Runs the steps in order, then a request of its own, answered after
    // every reply held before it; "" when each request got its own answer or
    // its time-out, else what went wrong: another request's answer, or a
    // time-out although its own answer came in time. A request that repeats
    // an earlier one word for word may take that one's late answer: the
    // same question's.
    std::string Run(std::vector<Step> steps)
    {
        steps.push_back({Last(), false, Fate::Answered, Center::Up});
        std::ostringstream wrong;
        for (size_t i = 0; i < steps.size(); ++i) {
            const Step& s = steps[i];
            if (s.center == Center::Kill)
                KillCenter();
            if (s.center == Center::Restart || (s.center == Center::Up && !CenterRuns())) {
                StartCenter();
                if (HasFatalFailure())
                    return "no center at step " + std::to_string(i);
            }
            if (s.fill_before)
                hold.Fill();
            std::atomic<bool> done{false};
            bool ok = false;
            Json::Value reply;
            {
                Running asking([&] {
                    ok = client.request(s.request, Tabbed(s.request), reply);
                    done = true;
                });
                if (s.fate != Fate::Answered &&
                    !WaitFor([&] { return done || clock.Waiters() > 0; }, testproc::ManualClock::kEventWaitMs / 1000))
                    wrong << "step " << i << " neither waited nor ended\n";
                if (s.fate == Fate::TimedOut && !done)
                    clock.advance_ms(kReplyTimeoutMs);
                if (s.fate == Fate::Released)
                    hold.Release();
                if (s.fate != Fate::TimedOut && !AnsweredOnTheClock(done))
                    wrong << "step " << i << " the center stopped answering\n";
            }
            const std::string key = Compact(s.request);
            if (ok && !(reply == own[key]))
                wrong << "step " << i << " " << key << " took " << Compact(reply) << ", not its own "
                      << Compact(own[key]) << "\n";
            if (!ok && s.fate != Fate::TimedOut)
                wrong << "step " << i << " " << key << " got no answer, although it came in time\n";
        }
        const size_t left = RepliesLeft();
        if (left)
            wrong << left << " replies left unread\n";
        return wrong.str();
    }

    // The request that ends a run: the center answers any name's deregister.
    static Json::Value Last() { return AskStream("deregister", "Distributor", "LAST", 0, 0); }

    OXA_SHM_CLIENT_BASE client;
    std::map<std::string, Json::Value> own;
};

// Every refusal kind the center sends, drawn by a request of the table and
// read back by the client's reading of the same table.
TEST_F(LateFamilyTest, EveryRefusalKindOfTheCenterReadsBackToItsRequest)
{
    std::set<SHM_Refusal_Kind> drawn;
    for (const Refused& r : RefusedRequests()) {
        SCOPED_TRACE(r.what);
        const Json::Value& reply = own[Compact(r.request)];
        SHM_Center_Refusal read;
        const bool known = SHM_Center_Refusal::read(reply, &read);
        if (r.kind.empty()) {
            EXPECT_FALSE(known) << Compact(reply);
            EXPECT_NE(reply["status"].asString(), "success");
            continue;
        }
        ASSERT_TRUE(known) << Compact(reply);
        EXPECT_EQ(read.kind, r.kind[0]);
        EXPECT_TRUE(read.fits(SHM_Center_Request::read(r.request)));
        drawn.insert(read.kind);
    }
    for (SHM_Refusal_Kind kind : SHM_Center_Refusal::kinds())
        EXPECT_EQ(drawn.count(kind), 1u) << "refusal kind " << static_cast<int>(kind) << " has no request here";
}

// Each refused request (one test each), with each kind of request after it,
// answered on time, late, late by two requests, or late behind a success of
// another name: every request gets its own answer or its time-out.
class EachRefusal : public LateFamilyTest, public ::testing::WithParamInterface<size_t> {
};

TEST_P(EachRefusal, AnswersItsOwnRequestOnly)
{
    const Refused r = RefusedRequests().at(GetParam());
    struct Timing {
        const char* what;
        std::function<std::vector<Step>(const Json::Value& refused, const Answered& next)> steps;
    };
    const Timing timings[] = {
        {"on time",
         [](const Json::Value& refused, const Answered& next) {
             return std::vector<Step>{{refused, false, Fate::Answered}, {next.a, false, Fate::Answered}};
         }},
        {"late",
         [](const Json::Value& refused, const Answered& next) {
             return std::vector<Step>{{refused, true, Fate::TimedOut}, {next.a, false, Fate::Released}};
         }},
        {"late by two requests",
         [](const Json::Value& refused, const Answered& next) {
             return std::vector<Step>{{refused, true, Fate::TimedOut},
                                      {next.a, false, Fate::TimedOut},
                                      {next.b, false, Fate::Released}};
         }},
        {"behind a success of another name",
         [](const Json::Value& refused, const Answered& next) {
             return std::vector<Step>{{next.b, true, Fate::TimedOut},
                                      {refused, false, Fate::TimedOut},
                                      {next.a, false, Fate::Released}};
         }},
    };
    for (const Answered& next : AnsweredRequests())
        for (const Timing& t : timings) {
            SCOPED_TRACE(std::string(r.what) + ", then " + next.what + ", " + t.what);
            EXPECT_EQ(Run(t.steps(r.request, next)), "");
        }
}

INSTANTIATE_TEST_SUITE_P(Center, EachRefusal, ::testing::Range<size_t>(0, RefusedRequests().size()),
                         [](const ::testing::TestParamInfo<size_t>& info) {
                             std::string name;
                             bool upper = true;
                             for (const char* c = RefusedRequests().at(info.param).what; *c; ++c) {
                                 if (!std::isalnum(static_cast<unsigned char>(*c))) {
                                     upper = true;
                                     continue;
                                 }
                                 name += upper ? static_cast<char>(std::toupper(static_cast<unsigned char>(*c))) : *c;
                                 upper = false;
                             }
                             return name;
                         });

// Requests of every kind in a random order, each answered at once, held
// past its time-out, or answered after the replies held before it, with the
// center killed (losing the reply it holds) and started again among them.
TEST_F(LateFamilyTest, RandomInterleavingsGiveEachRequestItsOwnAnswerOrItsTimeOut)
{
    std::vector<Json::Value> pool;
    for (const Refused& r : RefusedRequests())
        pool.push_back(r.request);
    for (const Answered& a : AnsweredRequests()) {
        pool.push_back(a.a);
        pool.push_back(a.b);
    }
    const uint32_t seed = seeded_search::First();
    const std::string replay = seeded_search::Replay(seed);
    // Also before the run: a run that hangs reaches no failure message.
    std::printf("%s\n", replay.c_str());
    std::fflush(stdout);
    SCOPED_TRACE(replay);
    std::mt19937 rng(seed);
    std::vector<Step> steps;
    bool held = false;
    bool down = false;
    for (int i = 0; i < 200; ++i) {
        Step s;
        s.request = pool[rng() % pool.size()];
        if (!down && rng() % 20 == 0) {
            s.center = Center::Kill;
            down = true;
        } else if (down && rng() % 3 == 0) {
            s.center = Center::Restart;
            down = held = false;
        }
        if (down) {
            s.fate = Fate::TimedOut;
        } else {
            if (!held && rng() % 3 == 0)
                held = s.fill_before = true;
            if (held) {
                s.fate = rng() % 2 ? Fate::TimedOut : Fate::Released;
                held = s.fate == Fate::TimedOut;
            }
        }
        steps.push_back(s);
    }
    if (held && !down)
        steps.push_back({pool[rng() % pool.size()], false, Fate::Released});
    EXPECT_EQ(Run(steps), "");
}

} // namespace
} // namespace shmtest
