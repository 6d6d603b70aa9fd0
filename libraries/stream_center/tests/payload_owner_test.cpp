// Who releases a frame's payload: distribute_frame() never takes the
// caller's buffer, hand_off_frame() always takes it, on every distributor.
#include <atomic>
#include <cstddef>
#include <thread>
#include <type_traits>

#include "counting_alloc.h"
#include "shm_test_support.h"

namespace shmtest {
namespace {

// Whether d.hand_off_frame(record, P) compiles.
template <class D, class P, class = void>
struct Hands_Off : std::false_type {};
template <class D, class P>
struct Hands_Off<D, P,
                 std::void_t<decltype(std::declval<D&>().hand_off_frame(std::declval<const STREAM_FRAME_FORMAT&>(),
                                                                        std::declval<P>()))>> : std::true_type {};

template <class D>
constexpr bool kOnlyOwnedPayloads = Hands_Off<D, Frame_Payload>::value && Hands_Off<D, std::nullptr_t>::value &&
                                    !Hands_Off<D, unsigned char*>::value && !Hands_Off<D, Frame_Payload&>::value &&
                                    !Hands_Off<D, const Frame_Payload&>::value;
static_assert(kOnlyOwnedPayloads<OXA_SHM_Stream_Distributor>,
              "a bare buffer, or one whose owner keeps it, is never handed off");
static_assert(kOnlyOwnedPayloads<OXA_SHM_Stream_Queue_Distributor>,
              "a bare buffer, or one whose owner keeps it, is never handed off");

// A distributor of a third kind that only says how to write a frame: it
// reads the payload during the call and keeps a copy of its own.
class Copying_Distributor : public OXA_SHM_Stream_Distributor {
public:
    using OXA_SHM_Stream_Distributor::distribute_frame;
    int distribute_frame(STREAM_FRAME_FORMAT* frame) override
    {
        if (frame->payload)
            copy.assign(frame->payload, frame->payload + frame->length);
        return 1;
    }
    std::vector<unsigned char> copy;
};

enum class Kind { kDirect, kQueue, kThird };
enum class Call { kDistribute, kHandOff };
enum class Reader { kReads, kAbsent, kTooLong };

struct Owner_Case {
    const char* name;
    Kind kind;
    Call call;
    Reader reader;
    int result; // of the call
};

const Owner_Case kCases[] = {
    {"direct, written", Kind::kDirect, Call::kDistribute, Reader::kReads, 1},
    {"direct, no reader", Kind::kDirect, Call::kDistribute, Reader::kAbsent, 0},
    {"direct, longer than the page", Kind::kDirect, Call::kDistribute, Reader::kTooLong, 0},
    {"direct hand-off, written", Kind::kDirect, Call::kHandOff, Reader::kReads, 1},
    {"direct hand-off, no reader", Kind::kDirect, Call::kHandOff, Reader::kAbsent, 0},
    {"direct hand-off, longer than the page", Kind::kDirect, Call::kHandOff, Reader::kTooLong, 0},
    {"queue, written", Kind::kQueue, Call::kDistribute, Reader::kReads, 1},
    {"queue, still queued at the end", Kind::kQueue, Call::kDistribute, Reader::kAbsent, 1},
    {"queue, longer than the page", Kind::kQueue, Call::kDistribute, Reader::kTooLong, 0},
    {"queue hand-off, written", Kind::kQueue, Call::kHandOff, Reader::kReads, 1},
    {"queue hand-off, still queued at the end", Kind::kQueue, Call::kHandOff, Reader::kAbsent, 1},
    {"queue hand-off, longer than the page", Kind::kQueue, Call::kHandOff, Reader::kTooLong, 0},
    {"third kind", Kind::kThird, Call::kDistribute, Reader::kReads, 1},
    {"third kind hand-off", Kind::kThird, Call::kHandOff, Reader::kReads, 1},
};

using PayloadOwner = ShmFixture;

// Each distributor through each call: the caller's buffer handed to
// distribute_frame() is still the caller's afterwards, one handed off is
// released exactly once, and no buffer of the center's pool stays taken.
// What a reader gets is the same either way.
TEST_F(PayloadOwner, HandedOffPayloadsAreReleasedOnceAndOthersNever)
{
    SKIP_WITHOUT_COUNTING();
    const uint32_t page = 128 * 1024;
    const uint32_t length = 64 * 1024; // copies made by the queue come from the pool
    Pattern p(length);
    StreamNames n = Source("LOOP", page);
    SEM_CTRL written(n.sem[0].c_str(), false), read(n.sem[1].c_str(), false), present(n.sem[2].c_str(), false);
    uint32_t serial = 0;
    for (const Owner_Case& c : kCases) {
        SCOPED_TRACE(c.name);
        ++serial;
        for (SEM_CTRL* s : {&written, &read, &present})
            s->reset();
        ClearWatch();
        SHM_Frame_Buffer_Pool::trim();
        const long pool_in_use = SHM_Frame_Buffer_Pool::counts().in_use;

        STREAM_FRAME_FORMAT f;
        FillFrame(f, serial, length, p);
        unsigned char* buffer = f.payload;
        Watch(buffer);
        if (c.reader == Reader::kTooLong)
            f.length = page + 1;

        std::unique_ptr<OXA_SHM_Stream_Distributor> d;
        if (c.kind == Kind::kDirect)
            d.reset(new OXA_SHM_Stream_Distributor(n.page, n.sem[0], n.sem[1], n.sem[2]));
        else if (c.kind == Kind::kQueue)
            d.reset(new OXA_SHM_Stream_Queue_Distributor(n.page, n.sem[0], n.sem[1], n.sem[2]));
        else
            d.reset(new Copying_Distributor);

        std::atomic<bool> got_frame{false}, stop{false};
        std::vector<unsigned char> got_payload(page);
        STREAM_FRAME_FORMAT got{};
        std::thread reader;
        if (c.reader == Reader::kReads && c.kind != Kind::kThird) {
            reader = std::thread([&] {
                OXA_SHM_Stream_Receiver r(n.page, n.sem[0], n.sem[1], n.sem[2]);
                got.payload = got_payload.data();
                while (!stop && !got_frame)
                    if (r.receive_frame(&got) == 1)
                        got_frame = true;
            });
            // The direct writer looks for its reader for 10 ms only.
            EXPECT_TRUE(WaitFor([&] { return present.get_value() == 1; }, 30));
        }

        testing::internal::CaptureStdout(); // the refusals' lines
        int result = c.call == Call::kDistribute ? d->distribute_frame(&f)
                                                 : d->hand_off_frame(f, Frame_Payload(buffer));
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(result, c.result);
        if (reader.joinable()) {
            EXPECT_TRUE(WaitFor([&] { return got_frame.load(); }, 30));
            stop = true;
            reader.join();
            EXPECT_TRUE(SameFrame(got, serial, length, p, got_payload.data()));
        }
        if (c.kind == Kind::kThird) {
            ASSERT_EQ(static_cast<Copying_Distributor&>(*d).copy.size(), length);
            EXPECT_EQ(std::memcmp(static_cast<Copying_Distributor&>(*d).copy.data(), p.at(serial), length), 0);
        }
        if (c.call == Call::kHandOff && c.kind == Kind::kQueue && c.reader == Reader::kAbsent) {
            EXPECT_EQ(FreesOf(buffer), 0) << "released while still queued";
        }
        d.reset(); // a queue releases what it still holds

        EXPECT_EQ(FreesOf(buffer), c.call == Call::kHandOff ? 1 : 0);
        EXPECT_EQ(SHM_Frame_Buffer_Pool::counts().in_use, pool_in_use);
        if (c.call == Call::kDistribute) {
            EXPECT_EQ(std::memcmp(buffer, p.at(serial), length), 0) << "the caller's buffer is left as it was";
            delete[] buffer;
        }
        EXPECT_EQ(FreesOf(buffer), 1);
    }
}

} // namespace
} // namespace shmtest
