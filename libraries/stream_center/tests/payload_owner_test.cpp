// Who releases a frame's payload: distribute_frame() never takes the
// caller's buffer, hand_off_frame() always takes it, on every distributor.
// Every class deriving from OXA_SHM_Stream_Distributor is in
// SHM_Payload_Owners (the compiler holds it to that: see
// SHM_Payload_Owner_Seal), and each is run here through both calls and
// every outcome; so is a stand-in of this test's own.
#include <atomic>
#include <cstddef>
#include <cstring>
#include <string>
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
template <class... D>
constexpr bool OnlyOwnedPayloads(SHM_Class_List<D...>)
{
    return (kOnlyOwnedPayloads<D> && ...);
}
static_assert(OnlyOwnedPayloads(SHM_Payload_Owners()),
              "a bare buffer, or one whose owner keeps it, is never handed off");

constexpr uint32_t kPage = 128 * 1024;

// A distributor of a third kind that only says how to write a frame: it
// reads the payload during the call and keeps a copy of its own; a frame
// longer than the page is refused.
class Copying_Distributor : public OXA_SHM_Stream_Distributor {
public:
    static constexpr bool kStandIn = true;
    Copying_Distributor() : SHM_Payload_Owner_Seal(this) {}
    using OXA_SHM_Stream_Distributor::distribute_frame;
    int distribute_frame(STREAM_FRAME_FORMAT* frame) override
    {
        if (frame->length > kPage)
            return 0;
        copy.assign(frame->payload, frame->payload + frame->length);
        return 1;
    }
    std::vector<unsigned char> copy;
};

enum Reader { kReads, kAbsent, kTooLong, kReaders };
const char* const kReaderNames[] = {"a reader takes it", "no reader", "longer than the page"};

// How the test makes each distributor and what it answers. Every class of
// SHM_Payload_Owners has one.
template <class D>
struct Listed;

// A distributor that writes the stream's page, made from its four names.
template <class D>
struct Writes_Page {
    static constexpr bool kWritesPage = true;
    static std::unique_ptr<OXA_SHM_Stream_Distributor> Make(const StreamNames& n)
    {
        return std::make_unique<D>(n.page, n.sem[0], n.sem[1], n.sem[2]);
    }
    static void Taken(const OXA_SHM_Stream_Distributor&, uint32_t, const Pattern&) {}
};

template <>
struct Listed<OXA_SHM_Stream_Distributor> : Writes_Page<OXA_SHM_Stream_Distributor> {
    static constexpr const char* kName = "OXA_SHM_Stream_Distributor";
    static constexpr bool kKeepsUnread = false; // holds a frame no reader took yet
    static constexpr int kResult[kReaders] = {1, 0, 0};
};

template <>
struct Listed<OXA_SHM_Stream_Queue_Distributor> : Writes_Page<OXA_SHM_Stream_Queue_Distributor> {
    static constexpr const char* kName = "OXA_SHM_Stream_Queue_Distributor";
    static constexpr bool kKeepsUnread = true;
    static constexpr int kResult[kReaders] = {1, 1, 0};
};

template <>
struct Listed<Copying_Distributor> {
    static constexpr const char* kName = "Copying_Distributor";
    static constexpr bool kWritesPage = false;
    static constexpr bool kKeepsUnread = false;
    static constexpr int kResult[kReaders] = {1, 1, 0};
    static std::unique_ptr<OXA_SHM_Stream_Distributor> Make(const StreamNames&)
    {
        return std::make_unique<Copying_Distributor>();
    }
    static void Taken(const OXA_SHM_Stream_Distributor& d, uint32_t serial, const Pattern& p)
    {
        const auto& copy = static_cast<const Copying_Distributor&>(d).copy;
        ASSERT_FALSE(copy.empty());
        EXPECT_EQ(std::memcmp(copy.data(), p.at(serial), copy.size()), 0);
    }
};

// Every distributor of the library, then the stand-in.
template <class List>
struct With_Stand_In;
template <class... D>
struct With_Stand_In<SHM_Class_List<D...>> {
    using Types = ::testing::Types<D..., Copying_Distributor>;
};
using Distributors = With_Stand_In<SHM_Payload_Owners>::Types;

struct ListedName {
    template <class D>
    static std::string GetName(int) { return Listed<D>::kName; }
};

template <class D>
class PayloadOwner : public ShmFixture {};
TYPED_TEST_SUITE(PayloadOwner, Distributors, ListedName);

enum class Call { kDistribute, kHandOff };

// The distributor through each call and each outcome, with a payload from
// the pool and one from the heap (below the pool's smallest): the caller's
// buffer handed to distribute_frame() is still the caller's afterwards, one
// handed off is released exactly once (a pool buffer given back twice shows
// in the pool's count, a heap one in its array deletes), and never while
// the distributor still keeps its frame. What a reader gets is the same
// either way; the queue's own copies go back to the pool.
TYPED_TEST(PayloadOwner, HandedOffPayloadsAreReleasedOnceAndOthersNever)
{
    SKIP_WITHOUT_COUNTING();
    using L = Listed<TypeParam>;
    StreamNames n = this->Source("LOOP", kPage);
    SEM_CTRL written(n.sem[0].c_str(), false), read(n.sem[1].c_str(), false), present(n.sem[2].c_str(), false);
    Pattern p(64 * 1024);
    uint32_t serial = 0;
    for (uint32_t length : {64u * 1024, uint32_t(SHM_Frame_Buffer_Pool::kSmallest / 2)}) {
        const bool pooled = length >= SHM_Frame_Buffer_Pool::kSmallest;
        for (Call call : {Call::kDistribute, Call::kHandOff}) {
            for (int reader_case = 0; reader_case < kReaders; ++reader_case) {
                const Reader reader_is = static_cast<Reader>(reader_case);
                SCOPED_TRACE(std::string(call == Call::kHandOff ? "hand-off, " : "distribute, ") +
                             kReaderNames[reader_is] + (pooled ? ", pool payload" : ", heap payload"));
                ++serial;
                for (SEM_CTRL* s : {&written, &read, &present})
                    s->reset();
                ClearWatch();
                SHM_Frame_Buffer_Pool::trim();
                const long pool_base = SHM_Frame_Buffer_Pool::counts().in_use;
                const long one_buffer = pooled ? 1 : 0; // the frame's own, in the pool's count

                TestFrame t = PatternFrame(serial, length, p);
                unsigned char* buffer = t.bytes();
                Watch(buffer);
                if (reader_is == kTooLong)
                    t.frame.length = kPage + 1;
                std::unique_ptr<OXA_SHM_Stream_Distributor> d = L::Make(n);

                std::atomic<bool> got_frame{false}, stop{false};
                std::vector<unsigned char> got_payload(kPage);
                STREAM_FRAME_FORMAT got{};
                std::thread reader;
                if (reader_is == kReads && L::kWritesPage) {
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
                const int result = call == Call::kDistribute ? d->distribute_frame(&t.frame) : t.hand_to(*d);
                testing::internal::GetCapturedStdout();
                EXPECT_EQ(result, L::kResult[reader_is]);
                if (reader.joinable()) {
                    EXPECT_TRUE(WaitFor([&] { return got_frame.load(); }, 30));
                    stop = true;
                    reader.join();
                    EXPECT_TRUE(SameFrame(got, serial, length, p, got_payload.data()));
                }
                if (result == 1 && !L::kWritesPage)
                    L::Taken(*d, serial, p);
                if (call == Call::kHandOff && result == 1 && L::kKeepsUnread && reader_is == kAbsent) {
                    EXPECT_EQ(FreesOf(buffer), 0) << "released while still queued";
                    EXPECT_EQ(SHM_Frame_Buffer_Pool::counts().in_use, pool_base + one_buffer)
                        << "released while still queued";
                }
                d.reset(); // a queue releases what it still holds

                if (call == Call::kHandOff) {
                    EXPECT_EQ(FreesOf(buffer), pooled ? 0 : 1) << "a handed-off payload is released once";
                    EXPECT_EQ(SHM_Frame_Buffer_Pool::counts().in_use, pool_base)
                        << "a handed-off payload is released once";
                } else {
                    EXPECT_EQ(FreesOf(buffer), 0) << "the caller's payload was released";
                    EXPECT_EQ(SHM_Frame_Buffer_Pool::counts().in_use, pool_base + one_buffer)
                        << "the caller's payload was released, or a copy kept";
                    EXPECT_EQ(std::memcmp(buffer, p.at(serial), length), 0) << "the caller's buffer is left as it was";
                    t.payload.reset();
                    EXPECT_EQ(FreesOf(buffer), pooled ? 0 : 1);
                    EXPECT_EQ(SHM_Frame_Buffer_Pool::counts().in_use, pool_base);
                }
            }
        }
    }
}

} // namespace
} // namespace shmtest
