// Who releases a frame's payload: distribute_frame() never takes the
// caller's buffer, hand_off_frame() always takes it, on every distributor
// the tree defines. Distributors lists them all; a test reads the sources
// and fails on a class that derives from OXA_SHM_Stream_Distributor and is
// not listed, so a new distributor is run through both calls and every
// outcome here.
#include <atomic>
#include <cctype>
#include <cstring>
#include <cstddef>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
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

constexpr uint32_t kPage = 128 * 1024;

// A distributor of a third kind that only says how to write a frame: it
// reads the payload during the call and keeps a copy of its own; a frame
// longer than the page is refused.
class Copying_Distributor : public OXA_SHM_Stream_Distributor {
public:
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
// the tree that derives from OXA_SHM_Stream_Distributor has one.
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

using Distributors = ::testing::Types<OXA_SHM_Stream_Distributor, OXA_SHM_Stream_Queue_Distributor, Copying_Distributor>;

struct ListedName {
    template <class D>
    static std::string GetName(int) { return Listed<D>::kName; }
};

template <class... D>
std::set<std::string> NamesOf(::testing::Types<D...>*) { return {Listed<D>::kName...}; }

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

// ---- every distributor of the sources is listed ----

// text with its comments and string literals blanked out.
std::string WithoutComments(const std::string& text)
{
    std::string out = text;
    for (size_t i = 0; i < out.size(); ++i) {
        if (out.compare(i, 2, "//") == 0) {
            for (; i < out.size() && out[i] != '\n'; ++i)
                out[i] = ' ';
        } else if (out.compare(i, 2, "/*") == 0) {
            size_t end = out.find("*/", i + 2);
            end = end == std::string::npos ? out.size() : end + 2;
            for (; i < end; ++i)
                if (out[i] != '\n')
                    out[i] = ' ';
            --i;
        } else if (out[i] == '"' && (i == 0 || out[i - 1] != '\'')) {
            for (++i; i < out.size() && out[i] != '"' && out[i] != '\n'; ++i) {
                if (out[i] == '\\' && i + 1 < out.size())
                    out[i++] = ' ';
                out[i] = ' ';
            }
        }
    }
    return out;
}

// Each class or struct of text with the names of its direct bases.
void ClassesOf(const std::string& text, std::map<std::string, std::set<std::string>>& out)
{
    static const std::regex base(R"((?:\w+\s*::\s*)*(\w+)\s*(?:<[^>]*>)?\s*$)");
    const std::string code = WithoutComments(text);
    auto word_char = [&](size_t i) {
        return i < code.size() && (std::isalnum(static_cast<unsigned char>(code[i])) || code[i] == '_');
    };
    auto skip_space = [&](size_t i) {
        while (i < code.size() && std::isspace(static_cast<unsigned char>(code[i])))
            ++i;
        return i;
    };
    auto word_at = [&](size_t i) {
        size_t end = i;
        while (word_char(end))
            ++end;
        return code.substr(i, end - i);
    };
    for (const char* keyword : {"class", "struct"}) {
        const size_t len = std::strlen(keyword);
        for (size_t at = code.find(keyword); at != std::string::npos; at = code.find(keyword, at + len)) {
            if ((at > 0 && word_char(at - 1)) || word_char(at + len))
                continue;
            // A head: the keyword, a name, maybe final, a colon, the bases, a brace.
            size_t i = skip_space(at + len);
            const std::string name = word_at(i);
            if (name.empty())
                continue;
            i = skip_space(i + name.size());
            if (word_at(i) == "final")
                i = skip_space(i + 5);
            if (i >= code.size() || code[i] != ':' || (i + 1 < code.size() && code[i + 1] == ':'))
                continue;
            const size_t brace = code.find_first_of("{;()", i + 1);
            if (brace == std::string::npos || code[brace] != '{')
                continue;
            std::stringstream list(code.substr(i + 1, brace - i - 1));
            std::string item;
            while (std::getline(list, item, ',')) {
                std::smatch b;
                if (std::regex_search(item, b, base))
                    out[name].insert(b[1].str());
            }
        }
    }
}

// The classes of the tree's code (test, bench and fuzz folders left out:
// their doubles are not distributors the box runs) that derive from base.
std::set<std::string> DerivedInSources(const std::string& root, const std::string& base, int* files)
{
    namespace fs = std::filesystem;
    std::map<std::string, std::set<std::string>> bases;
    *files = 0;
    const std::set<std::string> skipped = {"tests", "bench", "fuzz"};
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        const std::string name = it->path().filename().string();
        if (it->is_directory()) {
            const bool top = it.depth() == 0;
            if (name[0] == '.' || skipped.count(name) || (top && name.rfind("build", 0) == 0))
                it.disable_recursion_pending();
            continue;
        }
        const std::string ext = it->path().extension().string();
        if (ext != ".h" && ext != ".hpp" && ext != ".cpp" && ext != ".cc")
            continue;
        std::ifstream in(it->path());
        std::stringstream text;
        text << in.rdbuf();
        ClassesOf(text.str(), bases);
        ++*files;
    }
    std::set<std::string> derived = {base};
    for (bool grew = true; grew;) {
        grew = false;
        for (const auto& [cls, of] : bases)
            for (const auto& b : of)
                if (derived.count(b) && derived.insert(cls).second)
                    grew = true;
    }
    return derived;
}

TEST(PayloadOwnerList, NamesEveryDistributorOfTheSources)
{
    const char* root = std::getenv("OXA_SOURCE_DIR");
    ASSERT_TRUE(root && *root) << "OXA_SOURCE_DIR names the source tree";
    int files = 0;
    const std::set<std::string> found = DerivedInSources(root, "OXA_SHM_Stream_Distributor", &files);
    // A scan that finds nothing proves nothing.
    ASSERT_GT(files, 100);
    ASSERT_TRUE(found.count("OXA_SHM_Stream_Queue_Distributor")) << "the scan missed the queue distributor";
    const std::set<std::string> listed = NamesOf(static_cast<Distributors*>(nullptr));
    for (const std::string& cls : found)
        EXPECT_TRUE(listed.count(cls)) << cls << " derives from OXA_SHM_Stream_Distributor: add it to Distributors "
                                       << "with a Listed<" << cls << "> (payload_owner_test.cpp)";
}

// The scan itself, on texts that spell a base every way the tree may.
TEST(PayloadOwnerList, TheScanFindsEveryFormOfDerivation)
{
    std::map<std::string, std::set<std::string>> bases;
    ClassesOf("class A : public OXA_SHM_Stream_Distributor {};\n"
              "struct B final\n    : ::OXA_SHM_Stream_Distributor, private X<int> {\n};\n"
              "class C : protected virtual A { /* class D : public A { */ };\n"
              "// class E : public A {\n"
              "class F;\n"
              "const char* s = \"class G : public A {\";\n",
              bases);
    EXPECT_EQ(bases["A"], (std::set<std::string>{"OXA_SHM_Stream_Distributor"}));
    EXPECT_EQ(bases["B"], (std::set<std::string>{"OXA_SHM_Stream_Distributor", "X"}));
    EXPECT_EQ(bases["C"], (std::set<std::string>{"A"}));
    EXPECT_EQ(bases.count("D") + bases.count("E") + bases.count("F") + bases.count("G"), 0u);
}

} // namespace
} // namespace shmtest
