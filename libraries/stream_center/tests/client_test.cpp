// Distributor and receiver clients against a broker of the test's own on the
// real queues: the requests they send, how they take replies and refusals,
// and what they do when no broker answers.
#include <fcntl.h>
#include <poll.h>
#include <semaphore.h>
#include <sys/mman.h>
#include <sys/ipc.h>
#include <sys/msg.h>

#include <testproc/FakeClock.h>

#include <atomic>
#include <mutex>

#include "shm_test_support.h"

namespace shmtest {
namespace {

using Handler = std::function<bool(const Json::Value& request, Json::Value& reply)>;

// Reads requests off the request queue and answers them with the handler.
class FakeBroker {
public:
    // The handler runs on the broker's own thread, so whatever it captures by reference must be
    // declared before the broker and outlive it. The thread starts last, once both queue ids are
    // set and the queue is marked.
    explicit FakeBroker(Handler handler) : m_handler(std::move(handler))
    {
        m_request = OXA_MSG_Q::open(SHM_CENTER_REQUEST_PROJ);
        m_reply = OXA_MSG_Q::open(SHM_CENTER_REPLY_PROJ);
        // As a center that starts: the clients' requests from now on are its.
        OXA_MSG_Q(m_request).mark_reader();
        m_thread = std::thread([this] { Run(); });
    }
    // Run looks at the flag between requests: a request being handled is still finished and
    // answered, one still waiting on the queue is left there. The join comes before the members
    // go, since the thread uses them all along.
    ~FakeBroker()
    {
        m_stop = true;
        m_thread.join();
    }

    // Gives a copy taken under the lock, so a test can walk through it while the broker goes on
    // recording.
    std::vector<std::string> Requests()
    {
        std::lock_guard<std::mutex> g(m_lock);
        return m_texts;
    }

private:
    // One request at a time: read, record, ask the handler, answer. While a handler blocks,
    // nothing is taken off the request queue, so the client's next request stays there to be seen.
    // WaitForTheNextRequest depends on this.
    void Run()
    {
        OXA_SHM_MSG msg;
        while (!m_stop) {
            // msgrcv adds no terminating zero. Clearing the buffer before each read ends the text
            // where the message ends and leaves no tail of a longer earlier request behind a
            // shorter one.
            std::memset(&msg, 0, sizeof(msg));
            // Type 0 takes the oldest message whatever its type, so requests are handled in the
            // order sent. IPC_NOWAIT keeps the loop turning on an empty queue; a blocking read
            // would never see m_stop and the destructor's join would hang.
            if (msgrcv(m_request, &msg, SHM_CENTER_REQUEST_SIZE, 0, IPC_NOWAIT) < 0) {
                usleep(200);
                continue;
            }
            std::string text(msg.text);
            {
                // The text is recorded before the answer goes out: a client that has its reply
                // finds its request already in Requests(), which is why tests can check counts
                // without waiting. The lock covers the push alone, so a handler that blocks does
                // not block Requests().
                std::lock_guard<std::mutex> g(m_lock);
                m_texts.push_back(text);
            }
            Json::Value request, reply;
            Json::Reader().parse(text, request);
            // A handler that returns false leaves the request recorded but unanswered.
            if (!m_handler(request, reply))
                continue;
            Json::StreamWriterBuilder b;
            b["indentation"] = "\t";
            std::string out = Json::writeString(b, reply);
            OXA_SHM_MSG answer{};
            // The sender's pid becomes the message type, which tells the replies of different
            // processes apart on the one reply queue. Two clients in one process share that type.
            // msgsnd takes positive types only, so a request has to carry its pid.
            answer.mtype = request["pid"].asInt();
            std::memcpy(answer.text, out.data(), out.size());
            // The size counts the text alone, without the type field and without a terminating
            // zero.
            msgsnd(m_reply, &answer, out.size(), 0);
        }
    }

    Handler m_handler;
    int m_request, m_reply;
    // Set by the test's thread and read by the broker's, hence atomic.
    std::atomic<bool> m_stop{false};
    // Guards m_texts, the one container both threads touch.
    std::mutex m_lock;
    std::vector<std::string> m_texts;
    std::thread m_thread;
};

// A well-formed answer to a query. The stream count is taken from the page list, so the two agree:
// {4096, 8192} gives stream 2 and two page sizes. A test that wants them to disagree overwrites
// "stream" afterwards. An empty list leaves "page_size" out altogether.
Json::Value QueryReply(const std::string& type, const std::string& name, int channels, std::vector<int> pages)
{
    Json::Value r;
    r["command"] = "query_shm";
    r["status"] = "success";
    r["root_path"] = "/dev/shm";
    r["shm_path"] = "shm";
    r["type"] = type;
    r["name"] = name;
    r["channel"] = channels;
    r["stream"] = static_cast<int>(pages.size());
    for (int p : pages)
        r["page_size"].append(p);
    return r;
}

// The center class itself builds this reply, so the clients are tested on its real layout of names
// and not on a copy kept here.
Json::Value NamesReply(const char* command, const IPC_SHM_CTRL_INFO& info)
{
    return OXA_SHM_CENTER::names_reply(command, info);
}

// The bare form of an answer. Tests add a "reason" where they need one.
Json::Value Simple(const char* command, const char* status)
{
    Json::Value r;
    r["command"] = command;
    r["status"] = status;
    return r;
}

// A broker's hold of a request's answer until the client's next request
// waits on the request queue. The client waits for its replies on the
// test's clock: once it waits for the held answer (it waits, has sent
// nothing since and has every earlier answer read), that wait's time is let
// run out.
void WaitForTheNextRequest(int request_q, int reply_q, testproc::ManualClock& clock, int timeout_ms)
{
    // Only counts messages and takes none, so looking does not disturb the client or the broker. A
    // failed msgctl counts as an empty queue.
    auto waiting = [](int q) {
        msqid_ds state;
        return msgctl(q, IPC_STAT, &state) == 0 && state.msg_qnum > 0;
    };
    // WaitFor takes its limit in seconds, the clock's constant is in milliseconds.
    const int limit_s = testproc::ManualClock::kEventWaitMs / 1000;
    // A waiter on the clock is not enough by itself: with an earlier answer still unread, the
    // client may be about to take it, and moving the clock then could end a wait that was about to
    // succeed.
    WaitFor([&] { return waiting(request_q) || (clock.Waiters() > 0 && !waiting(reply_q)); }, limit_s);
    // When the next request is already there the clock stays put, as the client has moved on and
    // the time would be taken from its new wait.
    if (!waiting(request_q))
        clock.advance_ms(timeout_ms);
    // Gives up after the limit without telling the caller. A request that never comes therefore
    // shows up in the test's own expectations, not here.
    WaitFor([&] { return waiting(request_q); }, limit_s);
}

class ClientTest : public ShmFixture {
protected:
    void SetUp() override
    {
        ShmFixture::SetUp();
        // Two tries of 2000 ms each. Timeout and clock belong to the client base class and not to
        // one client, so they hold for each client made after this and have to be put back in
        // TearDown.
        OXA_SHM_CLIENT_BASE::set_reply_timeout(2000, 2);
    }
    void TearDown() override
    {
        // The tests' clocks are locals of the test bodies, so the pointer to one must not stay set
        // for the next test's clients.
        OXA_SHM_CLIENT_BASE::set_clock(nullptr);
        OXA_SHM_CLIENT_BASE::set_reply_timeout(5000, 3);
        ShmFixture::TearDown();
    }
    std::string Pid() const { return std::to_string(getpid()); }
};

// Follows the single distributor through its life: the constructor queries and registers stream
// (100, 100), the getters report what the query said, and the destructor takes everything back.
TEST_F(ClientTest, SingleDistributorQueriesRegistersAndDeregistersItsGrid)
{
    IPC_SHM_SRC_CTRL_INFO loop(Shm_Stream_Transmission_Index("LOOP", 100, 100));
    // The page has to exist before the register reply names it, since the client opens what it is
    // told.
    CreateStream(loop, 4096);
    FakeBroker broker([&](const Json::Value& q, Json::Value& r) {
        std::string c = q["command"].asString();
        // Nine channels by two streams: the size of the grid that the deregistrations are counted
        // against below.
        if (c == "query_shm")
            r = QueryReply("Distributor", "LOOP", 9, {4096, 8192});
        else if (c == "register")
            r = NamesReply("register", loop);
        else
            r = Simple(c.c_str(), "success");
        return true;
    });
    testing::internal::CaptureStdout();
    auto* client = new OXA_SHM_CLEINT_SINGLE_DISTRIBUTOR("LOOP", true);
    EXPECT_EQ(client->get_channel_num(), 9);
    EXPECT_EQ(client->get_stream_num(), 2);
    EXPECT_EQ(client->get_shm_page_size(0), 4096);
    EXPECT_EQ(client->get_shm_page_size(1), 8192);
    // Two page sizes make 0 and 1 the valid indexes. One past the end and a negative index both
    // give 0 and read nothing outside the list.
    EXPECT_EQ(client->get_shm_page_size(2), 0);
    EXPECT_EQ(client->get_shm_page_size(-1), 0);
    OXA_SHM_Stream_Distributor* d = client->get_distributor();
    // The single client hands out the queue kind of distributor; OnDemandRegistrationTriesOnce
    // checks that the multi-stream client makes the plain kind.
    ASSERT_NE(dynamic_cast<OXA_SHM_Stream_Queue_Distributor*>(d), nullptr);
    EXPECT_EQ(client->get_distributor(), d);
    EXPECT_EQ(d->get_page_size(), 4096);
    // Deleted by hand, so that the destructor's output and requests are in before either is
    // examined.
    delete client;
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("Recv Query : \n"), std::string::npos);
    EXPECT_NE(out.find("Create shmLOOP_100_100\n"), std::string::npos);
    // "Find OK" shows that the constructor had registered the stream already, so asking for the
    // distributor sent no request.
    EXPECT_NE(out.find("In get_distributor 100, 100\nFind OK\n"), std::string::npos);

    std::vector<std::string> sent = broker.Requests();
    // Query and register, then the deregistration of (100, 100), then one for each cell of the 9
    // by 2 grid, although none of those cells was ever registered.
    ASSERT_EQ(sent.size(), 2u + 1u + 18u);
    // jsoncpp keeps an object's keys sorted, so the whole text can be compared and the keys stand
    // in alphabetical order.
    EXPECT_EQ(sent[0], R"({"command":"query_shm","name":"LOOP","pid":)" + Pid() + R"(,"type":"Distributor"})");
    EXPECT_EQ(sent[1], R"({"channel":100,"command":"register","name":"LOOP","pid":)" + Pid() +
                           R"(,"stream":100,"type":"Distributor"})");
    EXPECT_EQ(sent[2], R"({"channel":100,"command":"deregister","name":"LOOP","pid":)" + Pid() +
                           R"(,"stream":100,"type":"Distributor"})");
    // The grid follows channel by channel: cell (c, s) is at index 3 + 2c + s, from 3 for (0, 0)
    // to 20 for (8, 1), the last of the 21 requests.
    int i = 3;
    for (int c = 0; c < 9; ++c)
        for (int s = 0; s < 2; ++s)
            EXPECT_EQ(sent[static_cast<size_t>(i++)],
                      R"({"channel":)" + std::to_string(c) + R"(,"command":"deregister","name":"LOOP","pid":)" + Pid() +
                          R"(,"stream":)" + std::to_string(s) + R"(,"type":"Distributor"})");
}

// The center answers a query only once the client has given up on it and
// asked again, and the second query once the client has moved on to its
// registration: that late answer lies on the queue before the
// registration's own and is no answer to it.
TEST_F(ClientTest, ALateReplyToAnEarlierRequestDoesNotAnswerTheNext)
{
    OXA_SHM_CLIENT_BASE::set_reply_timeout(300, 3);
    IPC_SHM_SRC_CTRL_INFO loop(Shm_Stream_Transmission_Index("LOOP", 100, 100));
    CreateStream(loop, 4096);
    const int request_q = OXA_MSG_Q::open(SHM_CENTER_REQUEST_PROJ);
    const int reply_q = OXA_MSG_Q::open(SHM_CENTER_REPLY_PROJ);
    testproc::ManualClock clock;
    OXA_SHM_CLIENT_BASE::set_clock(&clock);
    // The 300 must equal the timeout set above: each advance then runs out exactly one wait.
    auto next_request_waits = [&] { WaitForTheNextRequest(request_q, reply_q, clock, 300); };
    FakeBroker broker([&](const Json::Value& q, Json::Value& r) {
        std::string c = q["command"].asString();
        if (c == "query_shm") {
            // Both tries of the query pass through here. The first is held until the second try
            // waits, and its answer then serves that second try. The second is held until the
            // registration waits, so its answer lands on the reply queue ahead of the
            // registration's.
            next_request_waits();
            r = QueryReply("Distributor", "LOOP", 9, {4096, 8192});
        } else if (c == "register") {
            r = NamesReply("register", loop);
        } else {
            r = Simple(c.c_str(), "success");
        }
        return true;
    });
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    auto* client = new OXA_SHM_CLEINT_SINGLE_DISTRIBUTOR("LOOP", true);
    OXA_SHM_Stream_Distributor* d = client->get_distributor();
    // Read while the client is alive, as the distributor is not to be used once the client is
    // deleted.
    const bool made = dynamic_cast<OXA_SHM_Stream_Queue_Distributor*>(d) != nullptr;
    const int page = made ? d->get_page_size() : 0;
    delete client;
    const std::string err = testing::internal::GetCapturedStderr();
    testing::internal::GetCapturedStdout();
    EXPECT_NE(err.find("No reply from the stream center to query_shm within 300 ms (try 1 of 3)"), std::string::npos)
        << err;
    EXPECT_TRUE(made) << err;
    EXPECT_EQ(page, 4096);
    msqid_ds state;
    ASSERT_EQ(msgctl(reply_q, IPC_STAT, &state), 0);
    // The late query answer must have been taken off the queue and dropped. Left there, it would
    // meet the next client with the same pid.
    EXPECT_EQ(state.msg_qnum, 0u) << "a reply left unread";
}

// Writes frames into one stream's page until stopped: the record names
// the channel, and every payload byte is the channel plus one.
class ChannelWriter {
public:
    // The names are captured by value, so the writer does not depend on the caller's object after
    // construction.
    ChannelWriter(const IPC_SHM_CTRL_INFO& info, int channel)
        : m_thread([this, info, channel] {
              OXA_SHM_Stream_Distributor w(info.shm_path, info.sem_path[0], info.sem_path[1], info.sem_path[2]);
              // Channel plus one keeps channel 0's bytes at 1, which a reader's zeroed buffer
              // cannot be mistaken for.
              std::vector<unsigned char> payload(512, static_cast<unsigned char>(channel + 1));
              // Frames follow each other without a pause, so a reader that attaches late still
              // finds new ones coming.
              for (uint32_t serial = 1; !m_stop; ++serial) {
                  STREAM_FRAME_FORMAT f{};
                  f.channel = channel;
                  f.stream = 0;
                  f.length = static_cast<uint32_t>(payload.size());
                  f.serial = serial;
                  f.payload = payload.data();
                  w.distribute_frame(&f);
              }
          })
    {
    }
    ~ChannelWriter()
    {
        m_stop = true;
        m_thread.join();
    }

private:
    // Declared before the thread on purpose: members are built in this order, and the thread reads
    // the flag as soon as it starts.
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

// The first frame a reader hands out within 20 s; its channel is -1 when none came.
STREAM_FRAME_FORMAT FirstFrame(OXA_SHM_Stream_Receiver* r, std::vector<unsigned char>& payload)
{
    STREAM_FRAME_FORMAT f{};
    f.channel = -1;
    // Measured on the real clock, since a test's ManualClock moves only when it is told to.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (r && std::chrono::steady_clock::now() < end) {
        STREAM_FRAME_FORMAT got{};
        got.payload = payload.data();
        // A frame of no length is passed over like no frame at all, because callers look at its
        // payload bytes.
        if (r->receive_frame(&got) == 1 && got.length > 0)
            return got;
    }
    return f;
}

// A reader registers its two channels one after the other. The center
// answers each try of channel 0's registration only once the client's next
// request waits: the first try's answer comes while the second try waits,
// the second try's while channel 1's registration waits. That late answer
// names channel 0 and is no answer to channel 1.
TEST_F(ClientTest, ALateAnswerForChannelZeroIsNoAnswerForChannelOne)
{
    OXA_SHM_CLIENT_BASE::set_reply_timeout(300, 3);
    std::vector<IPC_SHM_DST_CTRL_INFO> names;
    for (int c = 0; c < 2; ++c) {
        // Both channels have pages of their own, so a mix-up would open a valid page and show only
        // in the names and in the frames read from it.
        names.emplace_back(Shm_Stream_Transmission_Index("PLAYER", c, 0), "LOOP");
        CreateStream(names.back(), 4096);
    }
    const int request_q = OXA_MSG_Q::open(SHM_CENTER_REQUEST_PROJ);
    const int reply_q = OXA_MSG_Q::open(SHM_CENTER_REPLY_PROJ);
    testproc::ManualClock clock;
    OXA_SHM_CLIENT_BASE::set_clock(&clock);
    auto next_request_waits = [&] { WaitForTheNextRequest(request_q, reply_q, clock, 300); };
    FakeBroker broker([&](const Json::Value& q, Json::Value& r) {
        std::string c = q["command"].asString();
        if (c == "query_shm") {
            r = QueryReply("Receiver", "PLAYER", 2, {4096});
        } else if (c == "register") {
            const int channel = q["channel"].asInt();
            // Only channel 0 is held back. The broker is then still busy with its second try when
            // channel 1's registration arrives, and so the stale answer goes out first.
            if (channel == 0)
                next_request_waits();
            r = NamesReply("register", names.at(static_cast<size_t>(channel)));
        } else {
            r = Simple(c.c_str(), "success");
        }
        return true;
    });
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    // Results are kept outside the block below, so they can be checked after the client and
    // writers are gone.
    std::string page_of[2];
    STREAM_FRAME_FORMAT frame_of[2];
    std::vector<unsigned char> payload_of[2] = {std::vector<unsigned char>(4096), std::vector<unsigned char>(4096)};
    {
        OXA_SHM_CLIENT_RECEIVER client("PLAYER", "LOOP");
        // Built after the client and so destroyed before it: both writers have stopped by the time
        // the client's destructor runs.
        ChannelWriter zero(names[0], 0), one(names[1], 1);
        for (int c = 0; c < 2; ++c) {
            OXA_SHM_Stream_Receiver* r = client.get_receiver(c, 0);
            // An empty path stands for a missing receiver or page and fails the comparison below,
            // where a null pointer would crash the test.
            page_of[c] = r && r->get_shm() ? r->get_shm()->get_shm_path() : std::string();
            frame_of[c] = FirstFrame(r, payload_of[c]);
        }
    }
    const std::string err = testing::internal::GetCapturedStderr();
    testing::internal::GetCapturedStdout();
    EXPECT_NE(err.find("No reply from the stream center to register within 300 ms (try 1 of 3)"),
              std::string::npos)
        << err;
    for (int c = 0; c < 2; ++c) {
        SCOPED_TRACE("channel " + std::to_string(c));
        EXPECT_EQ(page_of[c], names[static_cast<size_t>(c)].shm_path);
        EXPECT_EQ(frame_of[c].channel, c);
        EXPECT_EQ(payload_of[c][0], c + 1);
        // First and last byte together show that the payload belongs to one channel: for channel 1
        // both are 2, at indexes 0 and 511 of a 512-byte frame. When no frame came the length is 0
        // and index 0 is used, so nothing before the buffer is read.
        EXPECT_EQ(payload_of[c][frame_of[c].length ? frame_of[c].length - 1 : 0], c + 1);
    }
    msqid_ds state;
    ASSERT_EQ(msgctl(reply_q, IPC_STAT, &state), 0);
    EXPECT_EQ(state.msg_qnum, 0u) << "a reply left unread";
}

// A center that answers a registration with another stream's names, when
// no request of the client is owed that answer, is refused: the reader of
// channel 1 is not made on channel 0's page.
TEST_F(ClientTest, AnotherStreamsNamesNobodyIsOwedAreRefused)
{
    IPC_SHM_DST_CTRL_INFO zero(Shm_Stream_Transmission_Index("PLAYER", 0, 0), "LOOP");
    CreateStream(zero, 4096);
    FakeBroker broker([&](const Json::Value& q, Json::Value& r) {
        std::string c = q["command"].asString();
        if (c == "query_shm")
            r = QueryReply("Receiver", "PLAYER", 2, {4096});
        else if (c == "register")
            r = NamesReply("register", zero);
        else
            r = Simple(c.c_str(), "success");
        return true;
    });
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    bool made_zero = false;
    bool made_one = false;
    {
        // Without a pair name the constructor registers nothing, so the two reg_shm calls below
        // decide the order of the registrations.
        OXA_SHM_CLIENT_RECEIVER client("PLAYER");
        client.reg_shm(0, 0, "LOOP");
        client.reg_shm(1, 0, "LOOP");
        made_zero = client.get_receiver(0, 0) != nullptr;
        made_one = client.get_receiver(1, 0) != nullptr;
    }
    const std::string err = testing::internal::GetCapturedStderr();
    testing::internal::GetCapturedStdout();
    EXPECT_TRUE(made_zero) << err;
    EXPECT_FALSE(made_one) << err;
    EXPECT_NE(err.find("Stream center reply to register names another request's stream: refused"),
              std::string::npos)
        << err;
}

// One bad answer to a query, the label it is traced under, and the text the constructor must throw
// for it.
struct Refusal {
    const char* what;
    Json::Value reply;
    const char* thrown;
};

TEST_F(ClientTest, RefusedQueriesThrowFromTheConstructors)
{
    // Each of the three replies is meant to break one thing only: a wrong command, a status other
    // than success, or three page sizes where the stream count says two.
    Json::Value bad_command = QueryReply("Distributor", "LOOP", 9, {4096});
    bad_command["command"] = "register";
    Json::Value bad_status = Simple("query_shm", "invalid_name");
    bad_status["reason"] = "Can't Find Shm Name LOOP Distributor";
    Json::Value bad_pages = QueryReply("Distributor", "LOOP", 9, {4096, 4096, 4096});
    bad_pages["stream"] = 2;
    for (const Refusal& r : {Refusal{"command", bad_command, "Invalid Command"},
                             Refusal{"status", bad_status, "Invalid Status"},
                             Refusal{"page sizes", bad_pages, "Invalid Page Size"}}) {
        SCOPED_TRACE(r.what);
        // A new broker for each case, gone before the next case starts, so Requests() holds this
        // case's queries alone.
        FakeBroker broker([&](const Json::Value& q, Json::Value& reply) {
            reply = r.reply;
            // A query's answer names what was asked, as the center's does.
            if (reply.isMember("name")) {
                // The prepared replies name distributor LOOP, but the third client asks as
                // receiver PLAYER. With type and name taken from the request, the fault under test
                // is the only reason to refuse the reply.
                reply["type"] = q["type"];
                reply["name"] = q["name"];
            }
            // A refusal names it too.
            if (reply.isMember("reason"))
                reply = SHM_Center_Refusal::reply(q["type"] == "Receiver" ? SHM_Refusal_Kind::Query_Receiver_Name
                                                                          : SHM_Refusal_Kind::Query_Distributor_Name,
                                                  SHM_Center_Request::read(q));
            return true;
        });
        testing::internal::CaptureStdout();
        // The three constructors share one query check, so each must throw the same text for the
        // same reply.
        for (int kind = 0; kind < 3; ++kind) {
            const char* thrown = nullptr;
            // The clients throw plain character pointers, not std::exception objects, so the catch
            // has to name that type.
            try {
                if (kind == 0)
                    OXA_SHM_CLEINT_SINGLE_DISTRIBUTOR d("LOOP", true);
                else if (kind == 1)
                    OXA_SHM_CLIENT_DISTRIBUTOR d("LOOP", true);
                else
                    OXA_SHM_SINGLE_CLIENT_RECEIVER rc("PLAYER", "LOOP");
            } catch (const char* text) {
                thrown = text;
            }
            ASSERT_NE(thrown, nullptr) << "kind " << kind;
            EXPECT_STREQ(thrown, r.thrown) << "kind " << kind;
        }
        testing::internal::GetCapturedStdout();
        // Nothing but the queries: a refused client registers nothing.
        for (const auto& text : broker.Requests())
            EXPECT_NE(text.find("\"query_shm\""), std::string::npos) << text;
    }
}

TEST_F(ClientTest, OnDemandRegistrationTriesOnce)
{
    IPC_SHM_SRC_CTRL_INFO stream(Shm_Stream_Transmission_Index("LOOP", 0, 0));
    CreateStream(stream, 4096);
    // Flipped by the test's thread between two requests and read on the broker's.
    std::atomic<bool> accept{false};
    FakeBroker broker([&](const Json::Value& q, Json::Value& r) {
        std::string c = q["command"].asString();
        if (c == "query_shm") {
            r = QueryReply("Distributor", "LOOP", 1, {4096});
        } else if (c == "register") {
            if (accept) {
                r = NamesReply("register", stream);
            } else {
                r = Simple("register", "fail");
                r["reason"] = "Can't Find Channel 0, Stream 0 Distributor";
            }
        } else {
            r = Simple(c.c_str(), "success");
        }
        return true;
    });
    testing::internal::CaptureStdout();
    {
        OXA_SHM_CLIENT_DISTRIBUTOR client("LOOP", false);
        EXPECT_EQ(broker.Requests().size(), 1u); // the query only
        // A refusal is an answer, so the second of the two tries is not used: tries are for
        // silence. The count goes from 1 to 2 and no further.
        EXPECT_EQ(client.get_distributor(0, 0), nullptr);
        EXPECT_EQ(broker.Requests().size(), 2u); // one register, then failure
        accept = true;
        // The earlier failure is not remembered: asking again registers again, and this time
        // succeeds.
        OXA_SHM_Stream_Distributor* d = client.get_distributor(0, 0);
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(dynamic_cast<OXA_SHM_Stream_Queue_Distributor*>(d), nullptr); // the plain kind
        // Once made, the distributor is handed out again without a request, so the count below
        // stays at 3.
        EXPECT_EQ(client.get_distributor(0, 0), d);
        EXPECT_EQ(broker.Requests().size(), 3u);
    }
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("In get_distributor 0, 0\nCan't Find...Register it\n"), std::string::npos) << out;
}

TEST_F(ClientTest, ReceiverPairsWithTabIndentedRequestsAndThrowsOnRefusal)
{
    IPC_SHM_DST_CTRL_INFO own(Shm_Stream_Transmission_Index("PLAYER", 100, 100));
    CreateStream(own, 4096);
    std::atomic<bool> refuse_pair{false};
    FakeBroker broker([&](const Json::Value& q, Json::Value& r) {
        std::string c = q["command"].asString();
        if (c == "query_shm") {
            r = QueryReply("Receiver", "PLAYER", 9, {4096, 4096});
        } else if (c == "register") {
            r = NamesReply("register", own);
        } else if (c == "pair_src") {
            if (refuse_pair) {
                r = Simple("pair_src", "invalid_name");
                r["reason"] = "Can't Find Shm Pair Name GHOST";
            } else {
                // Names the paired stream's page, which this test never creates. The receiver has
                // to stay on its own page for the checks below to hold.
                r = NamesReply("pair_src", IPC_SHM_DST_CTRL_INFO(Shm_Stream_Transmission_Index("PLAYER", 100, 100),
                                                                  "CAM_REC"));
            }
        } else {
            r = Simple(c.c_str(), "success");
        }
        return true;
    });
    testing::internal::CaptureStdout();
    {
        // A name alone: no pair name, so nothing to register with.
        OXA_SHM_CLIENT_RECEIVER bare("PLAYER");
        EXPECT_EQ(bare.reg_shm(0, 0), 0);
        EXPECT_EQ(bare.get_receiver(0, 0), nullptr);
        EXPECT_EQ(broker.Requests().size(), 1u);
    }
    // Leaves out whatever the bare client sent, its destructor included, so the counts below start
    // at the next client's query.
    size_t before = broker.Requests().size();
    {
        OXA_SHM_SINGLE_CLIENT_RECEIVER client("PLAYER", "LOOP");
        auto* r = dynamic_cast<OXA_SHM_Stream_Queue_Receiver*>(client.get_receiver());
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(client.get_pair_name(), "LOOP");
        client.pair_src("CAM_REC");
        EXPECT_EQ(client.get_pair_name(), "CAM_REC");
        // The single stream keeps reading its own page.
        EXPECT_EQ(r->get_shm()->get_shm_path(), own.shm_path);
        EXPECT_EQ(client.get_receiver(), r);
        refuse_pair = true;
        const char* thrown = nullptr;
        try {
            client.pair_src("GHOST");
        } catch (const char* text) {
            thrown = text;
        }
        EXPECT_STREQ(thrown, "Invalid Pair");
        // The refused pairing left the last good pair name in place.
        EXPECT_EQ(client.get_pair_name(), "CAM_REC");
    }
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("Switch Shm to shmCAM_REC_100_100\n"), std::string::npos) << out;
    EXPECT_NE(out.find("Invalid Pair"), std::string::npos);
    std::vector<std::string> sent = broker.Requests();
    // Unlike the distributor above, the receiver sends no deregistration for the 9 by 2 grid its
    // query reported, only the one for the stream it registered.
    ASSERT_EQ(sent.size(), before + 5u); // query, register, two pairings, deregister
    EXPECT_EQ(sent[before + 1], R"({"channel":100,"command":"register","name":"PLAYER","pair_name":"LOOP","pid":)" +
                                    Pid() + R"(,"stream":100,"type":"Receiver"})");
    // The pairing request is written with tabs and line breaks while the others are compact, so
    // its exact text is pinned here.
    EXPECT_EQ(sent[before + 2], "{\n\t\"channel\" : 100,\n\t\"command\" : \"pair_src\",\n\t\"name\" : \"PLAYER\",\n"
                                "\t\"pair_name\" : \"CAM_REC\",\n\t\"pid\" : " +
                                    Pid() + ",\n\t\"stream\" : 100,\n\t\"type\" : \"Receiver\"\n}");
    EXPECT_EQ(sent[before + 4], R"({"channel":100,"command":"deregister","name":"PLAYER","pid":)" + Pid() +
                                    R"(,"stream":100,"type":"Receiver"})");
}

TEST_F(ClientTest, TwoClientsOfOneProcessNeverTakeEachOthersReplies)
{
    // Every query is answered: on a clock that does not move, no wait ends
    // before its answer however loaded the machine is.
    testproc::ManualClock still;
    OXA_SHM_CLIENT_BASE::set_clock(&still);
    FakeBroker broker([&](const Json::Value& q, Json::Value& r) {
        std::string name = q["name"].asString();
        usleep(300); // keep both clients waiting at once
        // Both clients have the same pid and so the same message type. The channel count, 9 or 4,
        // shows whether a client took the other's reply.
        r = QueryReply(q["type"].asString(), name, name == "LOOP" ? 9 : 4, {4096});
        return true;
    });
    testing::internal::CaptureStdout();
    std::atomic<int> wrong{0};
    auto run = [&](bool distributor) {
        for (int i = 0; i < 40; ++i) {
            try {
                if (distributor) {
                    OXA_SHM_CLIENT_DISTRIBUTOR d("LOOP", false);
                    wrong += d.get_channel_num() != 9;
                } else {
                    OXA_SHM_CLIENT_RECEIVER r("RECODER");
                    wrong += r.get_channel_num() != 4;
                }
            } catch (const char*) {
                // A refused reply counts as wrong too; an exception that left the thread's
                // function would end the whole process.
                ++wrong;
            }
        }
    };
    std::thread a(run, true), b(run, false);
    a.join();
    b.join();
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(wrong, 0);
    int queries = 0;
    for (const auto& text : broker.Requests())
        queries += text.find("query_shm") != std::string::npos;
    // Two threads of 40 clients each. A higher count would mean that a query had been sent again.
    EXPECT_EQ(queries, 80);
}

// Silence is treated differently from a refusal: the constructor does not throw, and the client it
// leaves has no channels, no streams and no distributor.
TEST_F(ClientTest, WithoutABrokerTheConstructorGivesUpWithinItsDeadline)
{
    OXA_SHM_CLIENT_BASE::set_reply_timeout(100, 2);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    {
        OXA_SHM_CLEINT_SINGLE_DISTRIBUTOR client("LOOP", true);
        EXPECT_EQ(client.get_channel_num(), 0);
        EXPECT_EQ(client.get_stream_num(), 0);
        EXPECT_EQ(client.get_distributor(), nullptr);
    }
    std::string err = testing::internal::GetCapturedStderr();
    testing::internal::GetCapturedStdout();
    EXPECT_NE(err.find("No reply from the stream center to query_shm within 100 ms (try 1 of 2)"), std::string::npos)
        << err;
    EXPECT_NE(err.find("Stream center does not answer: query_shm failed"), std::string::npos) << err;
    EXPECT_NE(err.find("Distributor LOOP (100, 100) not registered"), std::string::npos) << err;
    // Every try was sent: query twice, the on-demand register twice, the
    // destructor's deregistration twice; the grid is empty.
    msqid_ds state;
    // Nobody reads the request queue in this test, so the messages on it are the requests sent:
    // three requests of two tries each.
    ASSERT_EQ(msgctl(OXA_MSG_Q::open(SHM_CENTER_REQUEST_PROJ), IPC_STAT, &state), 0);
    EXPECT_EQ(state.msg_qnum, 6u);
}

// The stop of a client can land while its restart watch wakes for a stream
// just registered. The watch must still end, or the destructor waits on it
// for good. The hook holds the waking watch until the stop has been sent.
std::atomic<bool> g_hold_wake{false};
// Tells the test that the watch stands in the hook, with the wake-up for the new names already
// taken.
std::atomic<bool> g_wake_held{false};

// Runs on the watch's thread. A wake-up that did not come through this descriptor, or comes while
// the hold is not armed, passes straight on.
void HoldWakeUntilTheStop(int wake_fd)
{
    pollfd p{wake_fd, POLLIN, 0};
    if (!g_hold_wake || poll(&p, 1, 0) != 1)
        return;
    g_hold_wake = false;
    uint64_t names;
    // Reading empties the descriptor, so it can become ready again only through a further wake-up,
    // which here is the stop.
    ASSERT_EQ(read(wake_fd, &names, sizeof names), static_cast<ssize_t>(sizeof names));
    g_wake_held = true;
    p.revents = 0;
    // Waits without a limit but does not read: the stop's wake-up stays on the descriptor when the
    // watch goes on.
    ASSERT_EQ(poll(&p, 1, -1), 1); // the stop's wake-up
}

TEST_F(ClientTest, AStopAsTheWatchWakesForANewStreamEndsTheWatch)
{
    std::vector<IPC_SHM_SRC_CTRL_INFO> streams;
    for (int s = 0; s < 2; ++s) {
        streams.emplace_back(Shm_Stream_Transmission_Index("LOOP", 0, s));
        CreateStream(streams.back(), 4096);
    }
    FakeBroker broker([&](const Json::Value& q, Json::Value& r) {
        std::string c = q["command"].asString();
        if (c == "query_shm")
            r = QueryReply("Distributor", "LOOP", 1, {4096, 4096});
        else if (c == "register")
            r = NamesReply("register", streams.at(q["stream"].asUInt()));
        else
            r = Simple(c.c_str(), "success");
        return true;
    });
    testing::internal::CaptureStdout();
    auto* client = new OXA_SHM_CLIENT_DISTRIBUTOR("LOOP", false);
    client->reg_shm(0, 0); // the watch starts
    // Armed before the hook is installed, and both before the second registration, so the wake-up
    // it causes cannot slip past.
    g_hold_wake = true;
    OXA_SHM_CLIENT_BASE::set_watch_wake_hook(HoldWakeUntilTheStop);
    client->reg_shm(0, 1); // wakes the watch for the new names
    // The client may be deleted only once the watch is held, otherwise the stop might come before
    // the moment under test.
    EXPECT_TRUE(WaitFor([] { return g_wake_held.load(); }, 20));
    std::atomic<bool> gone{false};
    // Deleted on a thread of its own: a destructor that hangs then fails the wait below and does
    // not hang the test with it.
    std::thread end([&] {
        delete client;
        gone = true;
    });
    const bool ended = WaitFor([&] { return gone.load(); }, 20);
    if (!ended) {
        // A file made in a watched folder wakes a stranded watch, so the test ends.
        const std::string nudge = "/dev/shm/nudge";
        close(open(nudge.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600));
        unlink(nudge.c_str());
    }
    // Must come after the nudge: with a stranded watch the thread would not end and this join
    // would wait for good.
    end.join();
    OXA_SHM_CLIENT_BASE::set_watch_wake_hook(nullptr);
    testing::internal::GetCapturedStdout();
    EXPECT_TRUE(ended) << "the destructor waited on a watch that missed its stop";
    // The stream numbers the requests name, in order: both registrations, then both deregistrations.
    std::vector<std::string> commands;
    for (const std::string& text : broker.Requests()) {
        Json::Value q;
        Json::Reader().parse(text, q);
        // A query carries no stream number and is listed by its command alone.
        commands.push_back(q["command"].asString() + (q["stream"].isInt() ? " " + q["stream"].asString() : ""));
    }
    EXPECT_EQ(commands, (std::vector<std::string>{"query_shm", "register 0", "register 1", "deregister 0",
                                                  "deregister 1"}));
}

// A stop sent while a renew step waits for a reply: the step asks for no
// other stream, so the destructor waits for that one reply at most.
struct HeldReceiver : OXA_SHM_CLIENT_RECEIVER {
    using OXA_SHM_CLIENT_RECEIVER::OXA_SHM_CLIENT_RECEIVER;
    std::recursive_mutex& client_lock() { return m_client_lock; }
};

// Stays at -1 until the hook has run, which tells the test both that the watch has woken and which
// descriptor it wakes on.
std::atomic<int> g_wake_fd{-1};

void RecordWakeFd(int wake_fd) { g_wake_fd = wake_fd; }

TEST_F(ClientTest, AStopDuringARenewStepAsksForNoFurtherStream)
{
    std::vector<IPC_SHM_DST_CTRL_INFO> streams;
    for (int s = 0; s < 2; ++s) {
        streams.emplace_back(Shm_Stream_Transmission_Index("PLAYER", 0, s), "LOOP");
        CreateStream(streams.back(), 4096);
    }
    std::atomic<bool> restarted{false}, stop_sent{false};
    std::atomic<int> renewals_asked{0};
    FakeBroker broker([&](const Json::Value& q, Json::Value& r) {
        std::string c = q["command"].asString();
        if (c == "query_shm") {
            r = QueryReply("Receiver", "PLAYER", 1, {4096, 4096});
        } else if (c == "register" && restarted) {
            ++renewals_asked;
            WaitFor([&] { return stop_sent.load(); }, 20);
            r = Simple("register", "fail");
        } else if (c == "register") {
            r = NamesReply("register", streams.at(q["stream"].asUInt()));
        } else {
            r = Simple(c.c_str(), "success");
        }
        return true;
    });
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    g_wake_fd = -1;
    // Installed before the client is made, because the constructor registers both streams and the
    // watch wakes while it does.
    OXA_SHM_CLIENT_BASE::set_watch_wake_hook(RecordWakeFd);
    auto* client = new HeldReceiver("PLAYER", "LOOP");
    // The second stream's names wake the watch once.
    ASSERT_TRUE(WaitFor([] { return g_wake_fd.load() >= 0; }, 20));
    {
        // Both streams are made anew before the watch looks.
        std::lock_guard<std::recursive_mutex> hold(client->client_lock());
        // Set before the first unlink, so no renewal can be answered as an ordinary registration.
        restarted = true;
        for (const auto& stream : streams) {
            // Removing the names and creating them again gives new objects under the old paths, as
            // a restarted center leaves them.
            shm_unlink(stream.shm_path.c_str());
            for (const std::string& sem : stream.sem_path)
                sem_unlink(sem.c_str());
            CreateStream(stream, 4096);
        }
    }
    // The first renewal has reached the broker and is held there, so the client is now inside its
    // renew step.
    ASSERT_TRUE(WaitFor([&] { return renewals_asked.load() == 1; }, 20));
    // The destructor has to wait for the held reply, and this thread has to release it, so the two
    // cannot run on one thread.
    std::thread end([&] { delete client; });
    pollfd p{g_wake_fd.load(), POLLIN, 0};
    // Only looks at the descriptor and leaves the wake-up for the watch. Once it is ready the stop
    // has been sent, and the broker may answer.
    EXPECT_EQ(poll(&p, 1, 20000), 1); // the stop's wake-up
    stop_sent = true;
    end.join();
    OXA_SHM_CLIENT_BASE::set_watch_wake_hook(nullptr);
    testing::internal::GetCapturedStderr();
    testing::internal::GetCapturedStdout();
    // Two streams were due for renewal. A step that went on after the stop would have asked for
    // the second and made this 2.
    EXPECT_EQ(renewals_asked.load(), 1);
}

} // namespace
} // namespace shmtest
