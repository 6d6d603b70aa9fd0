// KorXPTZ over a real connection to the test camera: every row of the frame
// table becomes the command-50 payloads the camera records, with the pauses
// taken between them (recorded, not slept).
#include <gtest/gtest.h>

#include "KorXConnection.h"
#include "KorXObject.h"
#include "KorXPTZ.h"
#include "PTZVectors.h"
#include "korcam.h"

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

// Global because the pause hook is handed nothing but the duration. Tests clear it before the
// action they check.
std::vector<uint32_t> g_pauses;
void RecordPause(uint32_t ms) { g_pauses.push_back(ms); }

// A raw reply of 84 bytes: a 20-byte header and the 64-byte dome record. Flag, address and name
// therefore sit at 20, 28 and 40. The name is cut at 44 bytes, where it fills its field without a
// terminator.
std::vector<uint8_t> DomeReply(uint32_t present, uint32_t address, const char* name) {
    std::vector<uint8_t> r = korcam::Message(korcam::kReplySync, 56, 84, 0);
    korcam::Put32(r, 20 + 0, present);
    korcam::Put32(r, 20 + 8, address);
    std::memcpy(&r[20 + 20], name, std::min<size_t>(strlen(name), 44));
    return r;
}

// Members are destroyed in reverse order: ptz and conn both hold a pointer to object, so they must
// go before it.
struct Session {
    KorXObject object;
    std::unique_ptr<KorXConnection> conn;
    std::unique_ptr<KorXPTZ> ptz;
};

class KorXPTZTest : public ::testing::Test {
protected:
    void SetUp() override {
        cam.reset(new korcam::Camera(korcam::Config()));
        ASSERT_TRUE(cam->Start());
    }
    void TearDown() override { cam->Stop(); }

    std::unique_ptr<Session> Open(uint32_t present, uint32_t address, const char* dome, unsigned short channel = 3) {
        korcam::Reply reply;
        reply.raw = true;
        reply.bytes = DomeReply(present, address, dome);
        // Set before Connect, so that any dome request finds this record from the start.
        cam->SetReply(56, reply);
        std::unique_ptr<Session> s(new Session);
        s->conn.reset(new KorXConnection(&s->object));
        s->object.connection = s->conn.get();
        s->ptz.reset(new KorXPTZ(&s->object));
        s->ptz->SetPauseFunction(&RecordPause);
        EXPECT_EQ(s->conn->Connect("127.0.0.1", cam->port(), "admin", "secret", channel, false, 3000, 3000, 3000), 0);
        return s;
    }
    // Payloads of the command-50 requests recorded since mark.
    std::vector<std::string> Sent(size_t mark, uint32_t channel = 3) {
        std::vector<std::string> out;
        std::vector<korcam::Request> all = cam->Requests();
        for (size_t i = mark; i < all.size(); ++i) {
            const korcam::Request& r = all[i];
            if (r.id != 50) continue;
            // The 32-bit value at byte 4 is the length of the whole message, the one at 16 the
            // channel; the dome frame begins at 20.
            EXPECT_EQ(korcam::Get32(&r.bytes[4]), r.bytes.size());
            EXPECT_EQ(korcam::Get32(&r.bytes[16]), channel);
            out.push_back(PTZHexText(r.bytes.data() + 20, r.bytes.size() - 20));
        }
        return out;
    }

    std::unique_ptr<korcam::Camera> cam;
};

}  // namespace

TEST_F(KorXPTZTest, EveryRowOfTheFrameTableReachesTheCamera) {
    // Group the rows by dome name and address: one connection each.
    std::map<std::pair<std::string, uint32_t>, std::vector<const PTZVector*>> groups;
    for (const PTZVector& v : PTZVectors()) groups[{v.dome, v.address}].push_back(&v);
    for (auto& group : groups) {
        SCOPED_TRACE(group.first.first + " address " + std::to_string(group.first.second));
        // A generator keeps the name and address it was made with, so each group needs a fresh
        // session.
        std::unique_ptr<Session> s = Open(1, group.first.second, group.first.first.c_str());
        for (const PTZVector* v : group.second) {
            SCOPED_TRACE("action " + std::to_string(v->action) + " param " + std::to_string(v->param));
            g_pauses.clear();
            size_t mark = cam->Requests().size();
            int result = s->ptz->SetPTZAction(0, v->action, v->param, nullptr);
            // Rows without frames are actions the protocol does not have; they must return 0 and
            // send nothing.
            EXPECT_EQ(result, v->frames.empty() ? 0 : 1);
            std::vector<std::string> want;
            for (const char* f : v->frames) {
                std::vector<uint8_t> bytes = PTZHex(f);
                want.push_back(PTZHexText(bytes.data(), bytes.size()));
            }
            EXPECT_EQ(Sent(mark), want);
            // One pause per frame, the last included: two frames with delay d give d, d.
            EXPECT_EQ(g_pauses, std::vector<uint32_t>(v->frames.size(), v->delay_ms));
            // The dome record is asked on every call.
            EXPECT_EQ(cam->Requests()[mark].id, 56u);
        }
        s->conn->Disconnect(nullptr);
    }
}

TEST_F(KorXPTZTest, AnAddressAboveTheLimitRefusesAndKeepsNoGenerator) {
    struct Case {
        const char* dome;
        uint32_t address;
    } cases[] = {{"Korvane_Dome7", 256}, {"Korvane_Dome9", 0xFFFFFFFFu}, {"Korvane_VISCA", 65}, {"Korvane_VPTZ", 300}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dome);
        std::unique_ptr<Session> s = Open(1, c.address, c.dome);
        size_t mark = cam->Requests().size();
        int result = -1;
        EXPECT_NO_THROW(result = s->ptz->SetPTZAction(0, LEFT, 0x30000, nullptr));
        EXPECT_EQ(result, 0);
        EXPECT_TRUE(Sent(mark).empty());
        // Nothing may be kept from the refused attempt, or the corrected address below would not
        // be picked up.
        EXPECT_EQ(s->ptz->Generator(), nullptr);
        // The next call reads the dome anew: once the camera reports an
        // address the protocol carries, the action goes out.
        korcam::Reply reply;
        reply.raw = true;
        reply.bytes = DomeReply(1, 1, c.dome);
        cam->SetReply(56, reply);
        EXPECT_EQ(s->ptz->SetPTZAction(0, PAN_STOP, 0, nullptr), 1);
        // mark was taken before the refused call, so this counts both calls, and only the second
        // has sent a frame.
        EXPECT_EQ(Sent(mark).size(), 1u);
        EXPECT_NE(s->ptz->Generator(), nullptr);
        s->conn->Disconnect(nullptr);
    }
}

TEST_F(KorXPTZTest, UnknownNamesRefusedUntilAKnownOneComesThenTheGeneratorStays) {
    // The trailing space makes the name unknown, since names are compared without trimming.
    std::unique_ptr<Session> s = Open(1, 1, "Pelco_D ");
    size_t mark = cam->Requests().size();
    EXPECT_EQ(s->ptz->SetPTZAction(0, LEFT, 0x30000, nullptr), 0);
    EXPECT_TRUE(Sent(mark).empty());
    EXPECT_EQ(s->ptz->Generator(), nullptr);
    korcam::Reply reply;
    reply.raw = true;
    // Lower case is accepted for the same protocol.
    reply.bytes = DomeReply(1, 1, "pelco_d");
    cam->SetReply(56, reply);
    EXPECT_EQ(s->ptz->SetPTZAction(0, LEFT, 0x30000, nullptr), 1);
    EXPECT_EQ(Sent(mark), std::vector<std::string>({"FF 01 00 04 1F 00 24"}));
    // A later change of the dome protocol is not looked at again.
    reply.bytes = DomeReply(1, 1, "Pelco_P");
    cam->SetReply(56, reply);
    mark = cam->Requests().size();
    // The record now says Pelco_P, but the generator exists already, so the frame is the same as
    // before.
    EXPECT_EQ(s->ptz->SetPTZAction(0, LEFT, 0x30000, nullptr), 1);
    EXPECT_EQ(Sent(mark), std::vector<std::string>({"FF 01 00 04 1F 00 24"}));
    s->conn->Disconnect(nullptr);
}

TEST_F(KorXPTZTest, FailuresSendNoMoreFrames) {
    // No dome record (camera not logged in): 0 and nothing sent.
    {
        Session s;
        // Connect is not called, so the dome record cannot be read and the action ends before any
        // frame is built.
        s.conn.reset(new KorXConnection(&s.object));
        s.object.connection = s.conn.get();
        KorXPTZ ptz(&s.object);
        ptz.SetPauseFunction(&RecordPause);
        EXPECT_EQ(ptz.SetPTZAction(0, LEFT, 0x30000, nullptr), 0);
        EXPECT_EQ(cam->Count(50), 0u);
    }
    // The pass-through failing on the first of two frames: the second is not sent.
    std::unique_ptr<Session> s = Open(1, 1, "Korvane_Dome7");
    korcam::Reply closing;
    // The camera closes the connection on the first pass-through request, which makes that send
    // fail.
    closing.close = true;
    cam->SetReply(50, closing);
    g_pauses.clear();
    EXPECT_EQ(s->ptz->SetPTZAction(0, FOCUSIN, 0, nullptr), 0);
    EXPECT_EQ(cam->Count(50), 1u);
    // The loop ends at the failed send, before its pause is taken.
    EXPECT_TRUE(g_pauses.empty());
    s->conn->Disconnect(nullptr);
}
