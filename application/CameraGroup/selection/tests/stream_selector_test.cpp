/*
 * Runs the stream selectors against a fake client with a fixed stream table and checks the return
 * value, the reason and the indexes handed back. Most cases are rows of one table, each with its
 * own layout, window and selector kind. The other tests pin the printed comparison lines, the
 * limit of each layout and window, the behaviour exactly at a limit, the order of the client
 * calls, and the ordering and codec check underneath.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "Cam_Stream_Selector.h"
#include "Reso_Chooser.h"

namespace {

using S = Brief_Camera_Stream_Info;

// A connect client with a fixed stream table that records the chosen indexes.
class Fake_Client : public Cam_Stream_Source {
 public:
  // Indexes in `unanswered` still count in GetTotalStream, but GetStreamReso returns false for
  // them, which imitates a camera that announces a stream without describing it.
  explicit Fake_Client(std::vector<S> streams, std::vector<int> unanswered = {})
      : streams_(std::move(streams)), unanswered_(std::move(unanswered)) {}
  int GetTotalStream() override { return int(streams_.size()); }
  bool GetStreamReso(int i, int& w, int& h, std::string& codec) override {
    for (int u : unanswered_)
      if (u == i) return false;
    w = streams_[i].width;
    h = streams_[i].height;
    codec = streams_[i].codec;
    return true;
  }
  // The call is recorded even when refused, so a test can see that a refusal did not stop the
  // later calls.
  bool set_stream_index(int which, int index) override {
    calls.emplace_back(which, index);
    return which != refuse_which;
  }
  std::vector<std::pair<int, int>> calls;
  // Matches no stream number, so by default every index is accepted.
  int refuse_which = -2;

 private:
  std::vector<S> streams_;
  std::vector<int> unanswered_;
};

enum Kind { BEST, LOW, DUAL };

// The selector keeps a pointer to `division`, so the atomic has to outlive the returned object.
std::unique_ptr<Abstract_Cam_Stream_Selector> make(Kind k, const std::atomic<int>& division) {
  if (k == BEST) return std::make_unique<Single_Best_Stream>(division);
  if (k == LOW) return std::make_unique<Single_Low_Quality_Stream>(division);
  return std::make_unique<Dual_Best_Stream>(division);
}

// 2,073,600, 921,600 and 230,400 pixels. The small-window limit of 1,981,440 falls between the
// first two, so in a nine-window layout only k720 and k360 fit.
const S k1080(1920, 1080, "H264"), k720(1280, 720, "H264"), k360(640, 360, "H264");

// One selection case. A stream's position in `streams` is its camera index.
struct Row {
  const char* name;
  std::vector<S> streams;
  int division;
  int channel;
  Kind kind;
  // The fake refuses nothing in these cases, so this is simply whether the selection succeeded.
  bool ok;
  // Compared with the recorded calls including their order; empty means set_stream_index was not
  // called at all.
  std::vector<std::pair<int, int>> chosen;  // (stream number, camera index)
  // SELECT_STREAM_NONE_YET here means the selector left the caller's start value alone.
  SELECT_STREAM_FAIL_REASON reason;
};

// Each row goes through assign_stream_index, so reading the table, selecting and handing over are
// tested together.
TEST(StreamSelection, EdgeCases) {
  // uhd has 8,294,400 pixels: within the main limit of 8,847,360 but above the 2,097,152 of quad
  // window 1. mjpg has a good size and fails on its codec alone.
  const S uhd(3840, 2160, "H264"), mjpg(1920, 1080, "MJPG");
  // Rows that differ only in stream order show what the order decides: the reason follows the
  // first failing stream, while HEVC beats H264 of equal size from either position. The oversized
  // rows rely on the unsigned 64-bit product: a width of -1920 counts as 4,294,965,376, so times
  // 1080 it exceeds every limit. In the rows where no sub fits, uhd is a valid main in quad window
  // 1 but no sub candidate, and the leading mjpg or 0x0 stream turns the reason into a codec or a
  // size failure.
  const Row rows[] = {
      {"nine window 3: best skips 1080p", {k1080, k720, k360}, 9, 3, BEST, true, {{0, 1}}, SELECT_STREAM_OK},
      {"nine window 3: low quality ends at 360p", {k1080, k720, k360}, 9, 3, LOW, true, {{0, 2}}, SELECT_STREAM_OK},
      {"quad window 0: best is 1080p", {k1080, k720, k360}, 4, 0, BEST, true, {{0, 0}}, SELECT_STREAM_OK},
      {"quad window 1: only 4K, single", {uhd}, 4, 1, BEST, false, {}, SELECT_STREAM_INVALID_RESO},
      {"quad window 1: only 4K, low", {uhd}, 4, 1, LOW, false, {}, SELECT_STREAM_INVALID_RESO},
      {"quad window 1: only 4K, dual", {uhd}, 4, 1, DUAL, false, {}, SELECT_STREAM_DUAL_NO_SUB_RESO},
      {"HEVC ranks above H264 (HEVC first)", {S(1920, 1080, "HEVC"), k1080}, 1, 0, BEST, true, {{0, 0}}, SELECT_STREAM_OK},
      {"HEVC ranks above H264 (HEVC second)", {k1080, S(1920, 1080, "HEVC")}, 1, 0, BEST, true, {{0, 1}}, SELECT_STREAM_OK},
      {"width before height", {S(1920, 200, "H264"), S(1280, 1080, "H264")}, 1, 0, BEST, true, {{0, 0}}, SELECT_STREAM_OK},
      {"only MJPG, single", {mjpg, mjpg}, 1, 0, BEST, false, {}, SELECT_STREAM_INVALID_CODEC},
      {"only MJPG, dual", {mjpg}, 1, 0, DUAL, false, {}, SELECT_STREAM_INVALID_CODEC},
      {"dual in a single window", {S(2560, 1440, "H264"), k1080}, 1, 0, DUAL, true, {{0, 0}, {1, 1}}, SELECT_STREAM_OK},
      {"dual sub is the largest fitting stream but the main", {uhd, S(2560, 1440, "H264"), k360}, 1, 0, DUAL, true, {{0, 0}, {1, 1}}, SELECT_STREAM_OK},
      {"dual in nine: 1080p is above the sub limit", {uhd, k1080, k720}, 9, 2, DUAL, true, {{0, 0}, {1, 2}}, SELECT_STREAM_OK},
      {"no layout yet, best: reason untouched", {k1080}, -1, 0, BEST, false, {}, SELECT_STREAM_NONE_YET},
      {"division 2, low: reason untouched", {k1080}, 2, 0, LOW, false, {}, SELECT_STREAM_NONE_YET},
      {"no layout yet, dual", {k1080, k720}, -1, 0, DUAL, false, {}, SELECT_STREAM_INVALID_RESO},
      {"equal streams, best keeps the lower index", {k1080, k720, k720}, 9, 1, BEST, true, {{0, 1}}, SELECT_STREAM_OK},
      {"equal streams, low quality ends at the higher index", {k1080, k720, k720}, 9, 1, LOW, true, {{0, 2}}, SELECT_STREAM_OK},
      {"no streams, single", {}, 1, 0, BEST, false, {}, SELECT_STREAM_NO_STREAM},
      {"no streams, low", {}, 9, 0, LOW, false, {}, SELECT_STREAM_NO_STREAM},
      {"no streams, dual", {}, 1, 0, DUAL, false, {}, SELECT_STREAM_INVALID_RESO},
      {"zero width fails before a codec failure", {S(0, 1080, "H264"), mjpg}, 1, 0, BEST, false, {}, SELECT_STREAM_INVALID_RESO},
      {"codec failure first", {mjpg, S(1920, 0, "H264")}, 1, 0, BEST, false, {}, SELECT_STREAM_INVALID_CODEC},
      {"a failing stream does not stop the choice", {mjpg, k720}, 1, 0, BEST, true, {{0, 1}}, SELECT_STREAM_OK},
      {"65535x65535 is above every limit", {S(65535, 65535, "H264")}, 1, 0, BEST, false, {}, SELECT_STREAM_INVALID_RESO},
      {"65535x65535 is skipped, low", {S(65535, 65535, "H264"), k360}, 1, 0, LOW, true, {{0, 1}}, SELECT_STREAM_OK},
      {"65535x65535 is skipped, best", {S(65535, 65535, "HEVC"), k360}, 1, 0, BEST, true, {{0, 1}}, SELECT_STREAM_OK},
      {"65535x65535 is no main stream", {S(65535, 65535, "H264")}, 1, 0, DUAL, false, {}, SELECT_STREAM_DUAL_NO_FIT_RESO},
      {"65535x65535 beside two streams, dual", {S(65535, 65535, "H264"), k1080, k720}, 1, 0, DUAL, true, {{0, 1}, {1, 2}}, SELECT_STREAM_OK},
      {"negative size counts as huge", {S(-1920, 1080, "H264")}, 1, 0, BEST, false, {}, SELECT_STREAM_INVALID_RESO},
      {"dual: nothing fits the main limit", {S(8192, 4320, "H264")}, 1, 0, DUAL, false, {}, SELECT_STREAM_DUAL_NO_FIT_RESO},
      {"dual: nothing fits, codec failure first", {mjpg, S(8192, 4320, "H264")}, 1, 0, DUAL, false, {}, SELECT_STREAM_INVALID_CODEC},
      {"dual: no sub fits, codec failure first", {mjpg, uhd}, 4, 1, DUAL, false, {}, SELECT_STREAM_DUAL_NO_FIT_CODEC},
      {"dual: no sub fits, size failure first", {S(0, 0, "H264"), uhd}, 4, 1, DUAL, false, {}, SELECT_STREAM_DUAL_NO_FIT_RESO},
      {"dual: only one usable stream", {k720}, 9, 0, DUAL, false, {}, SELECT_STREAM_DUAL_NO_SUB_RESO},
      {"dual: only one usable stream, codec failure", {k720, mjpg}, 9, 0, DUAL, false, {}, SELECT_STREAM_DUAL_NO_SUB_CODEC},
      {"dual: only one usable stream, size failure", {S(0, 1, "HEVC"), k720}, 9, 0, DUAL, false, {}, SELECT_STREAM_DUAL_NO_SUB_RESO},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Declared before the selector, so it is destroyed after it and the selector's pointer stays
    // valid.
    const std::atomic<int> division{row.division};
    auto selector = make(row.kind, division);
    Fake_Client client(row.streams);
    // A start value the selectors do not write themselves, so an untouched reason can be told from
    // a reported one.
    SELECT_STREAM_FAIL_REASON reason = SELECT_STREAM_NONE_YET;
    // The low-quality selector prints each comparison; the text is captured and dropped here, and
    // checked in the next test.
    testing::internal::CaptureStdout();
    const bool ok = selector->assign_stream_index(row.channel, &client, &reason);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(ok, row.ok);
    EXPECT_EQ(reason, row.reason);
    EXPECT_EQ(client.calls, row.chosen);
  }
}

// Pins the exact text. 1920x1080 is missing from it because streams over the limit are skipped
// before printing, and the first line compares 1280x720 with itself because the first fitting
// stream is also the start value.
TEST(StreamSelection, LowQualityPrintsEachComparison) {
  const std::atomic<int> division{9};
  Single_Low_Quality_Stream selector(division);
  Fake_Client client({k1080, k720, k360});
  SELECT_STREAM_FAIL_REASON reason = SELECT_STREAM_NONE_YET;
  testing::internal::CaptureStdout();
  ASSERT_TRUE(selector.assign_stream_index(3, &client, &reason));
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "Select Stream : (1280, 720), H264 is larger than (1280, 720), H264\n"
            "Select Stream : (1280, 720), H264 is larger than (640, 360), H264\n");

  // With sizes rising, the second stream loses the comparison: a line is still printed, but the
  // choice stays at index 0.
  Fake_Client rising({k360, k720});
  testing::internal::CaptureStdout();
  ASSERT_TRUE(selector.assign_stream_index(3, &rising, &reason));
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "Select Stream : (640, 360), H264 is larger than (640, 360), H264\n"
            "Select Stream : (640, 360), H264 is less than (1280, 720), H264\n");
  EXPECT_EQ(rising.calls, (std::vector<std::pair<int, int>>{{0, 0}}));
}

// Every division and window: the limit each selector hands the clients.
TEST(StreamSelection, LimitTable) {
  // Written with literal numbers instead of the kResoLimit constants, so an altered constant fails
  // the test. -1 stands for a layout without a chooser.
  auto expected = [](int division, int channel) -> int {
    switch (division) {
      case 1: return 0x870000;
      case 4: return channel == 0 ? 0x500000 : 0x200000;
      case 6: return 0x1E3C00;
      case 8: return channel == 0 ? 0x500000 : 0x1E3C00;
      case 9: return 0x1E3C00;
      default: return -1;
    }
  };
  // Layouts with and without a chooser are mixed. Windows run to 8 even in smaller layouts, which
  // works because the factory does not check the window number and the choosers only tell 0 from
  // the rest.
  for (int division : {-1, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 16, 36}) {
    for (int channel = 0; channel < 9; ++channel) {
      SCOPED_TRACE("division " + std::to_string(division) + " window " + std::to_string(channel));
      const int want = expected(division, channel);
      auto chooser = Factory_Reso_Chooser(channel, division);
      EXPECT_EQ(chooser != nullptr, want != -1);
      // EXPECT_EQ does not end the test on failure, so the pointer is tested again before use.
      if (chooser) {
        EXPECT_EQ(int(chooser->get_limit()), want);
      }

      // Shared by the four calls below; each sets the default first, so nothing carries over from
      // the one before.
      int limit = 0;
      Single_Best_Stream::get_accept_max_stream_reso_quality(channel, division, limit);
      EXPECT_EQ(limit, want == -1 ? 0x100000 : want);
      // The main stream's limit does not depend on the window: any layout with a chooser gives
      // 0x870000.
      Dual_Best_Stream::get_accept_max_stream_reso_quality(channel, 0, division, limit);
      EXPECT_EQ(limit, want == -1 ? 0x100000 : 0x870000);
      Dual_Best_Stream::get_accept_max_stream_reso_quality(channel, 1, division, limit);
      EXPECT_EQ(limit, want == -1 ? 0x100000 : want);
      // Stream 2 is neither main nor sub and keeps the default even where a chooser exists.
      Dual_Best_Stream::get_accept_max_stream_reso_quality(channel, 2, division, limit);
      EXPECT_EQ(limit, 0x100000);
    }
  }
}

TEST(StreamSelection, DirectSelectorsAtTheirLimits) {
  // A stream exactly at the limit fits; one pixel row more does not.
  Cam_Stream_List at_limit = {{0, S(4096, 2160, "H264")}, {1, S(4096, 2161, "H264")}};
  Cam_Stream_Result result;
  SELECT_STREAM_FAIL_REASON reason = SELECT_STREAM_NONE_YET;
  // 4096x2160 is 8,847,360 pixels, exactly 0x870000; 4096x2161 is 4,096 more. If the taller stream
  // were let through it would win on height, and the index would be 1.
  EXPECT_TRUE(Single_Best_Stream::get_accept_single_stream_index(at_limit, 0x870000, result, reason));
  EXPECT_EQ(result.at(0), 0);
  // An empty list straight into the dual form gives 5.
  EXPECT_FALSE(Dual_Best_Stream::get_accept_dual_stream_index({}, 0x870000, result, reason));
  EXPECT_EQ(reason, SELECT_STREAM_DUAL_NO_FIT_RESO);
  // The earlier call left an entry in `result`, so this also shows that a failed dual selection
  // empties it.
  EXPECT_TRUE(result.empty());
}

TEST(StreamSelection, AssignHandsIndexesInStreamOrder) {
  const std::atomic<int> division{1};
  Dual_Best_Stream dual(division);
  SELECT_STREAM_FAIL_REASON reason = SELECT_STREAM_NONE_YET;
  // Stream 1 does not answer and so is not offered.
  Fake_Client client({k720, S(2560, 1440, "H264"), k1080}, {1});
  ASSERT_TRUE(dual.assign_stream_index(0, &client, &reason));
  // With the 2560x1440 stream gone, 1920x1080 at index 2 is the main and 1280x720 at index 0 the
  // sub. The calls follow the stream number, not the camera index.
  EXPECT_EQ(client.calls, (std::vector<std::pair<int, int>>{{0, 2}, {1, 0}}));
  EXPECT_EQ(dual.stream_list().size(), 2u);
  // The remaining keys are 0 and 2: streams are not renumbered around the gap.
  EXPECT_EQ(dual.stream_list().count(1), 0u);

  // The result is that of the last set_stream_index call.
  Fake_Client refusing({k1080, k720});
  refusing.refuse_which = 1;
  // Main is accepted and sub refused; the sub call comes last and decides.
  EXPECT_FALSE(dual.assign_stream_index(0, &refusing, &reason));
  EXPECT_EQ(refusing.calls.size(), 2u);
  refusing.calls.clear();
  refusing.refuse_which = 0;
  // The opposite case: the refused main is followed by an accepted sub, so the call reports
  // success.
  EXPECT_TRUE(dual.assign_stream_index(0, &refusing, &reason));

  EXPECT_FALSE(dual.assign_stream_index(0, nullptr, &reason));
  Single_Best_Stream single(division);
  EXPECT_FALSE(single.assign_stream_index(0, nullptr, &reason));
  // Starts with an entry, so the check for emptiness proves the list is cleared even without a
  // client.
  Cam_Stream_List list = {{5, k720}};
  EXPECT_FALSE(Abstract_Cam_Stream_Selector::get_cam_stream_info(nullptr, list));
  EXPECT_TRUE(list.empty());
}

TEST(StreamSelection, OrderingAndCodecCheck) {
  // Width outranks area: 1280x2000 has 2,560,000 pixels and 1920x10 only 19,200, yet the former is
  // less.
  EXPECT_TRUE(S(1280, 2000, "H264") < S(1920, 10, "H264"));
  // Height is compared before the codec, so HEVC does not lift the lower stream.
  EXPECT_TRUE(S(1920, 720, "HEVC") < S(1920, 1080, "H264"));
  EXPECT_TRUE(S(1920, 1080, "H264") < S(1920, 1080, "HEVC"));
  EXPECT_FALSE(S(1920, 1080, "HEVC") < S(1920, 1080, "H264"));
  EXPECT_FALSE(S(1920, 1080, "H264") < S(1920, 1080, "H264"));
  // Only the H264 and HEVC pair is ordered; against another codec, equal sizes tie.
  EXPECT_FALSE(S(1920, 1080, "H264") < S(1920, 1080, "MJPG"));
  EXPECT_EQ(S(1920, 1080, "HEVC").to_string(), "(1920, 1080), HEVC");
  // The product is above the signed 32-bit maximum of 2,147,483,647, so this fails if the
  // multiplication is done in int.
  EXPECT_EQ(S(65535, 65535, "H264").pixels(), 4294836225ull);

  // The 0x0 "MJPG" row breaks both rules and shows that the codec is reported first.
  const struct {
    S info;
    bool ok;
    SELECT_STREAM_FAIL_REASON reason;
  } rows[] = {
      {S(1920, 1080, "H264"), true, SELECT_STREAM_OK},
      {S(1920, 1080, "HEVC"), true, SELECT_STREAM_OK},
      {S(1920, 1080, "h264"), false, SELECT_STREAM_INVALID_CODEC},
      {S(0, 0, "MJPG"), false, SELECT_STREAM_INVALID_CODEC},
      {S(0, 1080, "H264"), false, SELECT_STREAM_INVALID_RESO},
      {S(1920, 0, "HEVC"), false, SELECT_STREAM_INVALID_RESO},
  };
  for (const auto& r : rows) {
    // Set afresh for each row, so the value compared below was written by this very check,
    // SELECT_STREAM_OK included.
    SELECT_STREAM_FAIL_REASON reason = SELECT_STREAM_NONE_YET;
    EXPECT_EQ(Abstract_Reso_Chooser::verify_codec_and_reso(r.info, reason), r.ok) << r.info;
    EXPECT_EQ(reason, r.reason) << r.info;
  }
}

}  // namespace
