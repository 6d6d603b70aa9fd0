// Which request a reply answers, explored by machine: the client's request
// exchange against a model of the center and its queues (exchange_model.h),
// over random interleavings of answers, held and lost replies, time-outs,
// center kills, restarts and clean stops. The fuzz target vessant_exchange_fuzz
// explores the same model.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include "exchange_model.h"

namespace {

// Replays one input; on a failure the seed that made it is printed.
TEST(ReplyExchange, SeededSearchGivesEveryRequestItsOwnAnswerOrItsTimeOut)
{
    const char* given = std::getenv("OXA_TEST_SEED");
    const uint32_t first = given ? static_cast<uint32_t>(std::strtoul(given, nullptr, 10)) : std::random_device()();
    const int runs = given ? 1 : 400;
    for (int i = 0; i < runs; ++i) {
        const uint32_t seed = first + static_cast<uint32_t>(i);
        std::mt19937 rng(seed);
        std::vector<uint8_t> input(16 + rng() % 400);
        for (uint8_t& b : input)
            b = static_cast<uint8_t>(rng());
        testing::internal::CaptureStderr(); // the exchange logs every late or missing reply
        const std::string wrong = exchange_model::Explore(input.data(), input.size());
        const std::string log = testing::internal::GetCapturedStderr();
        if (!wrong.empty()) {
            ADD_FAILURE() << "seed " << seed << " (OXA_TEST_SEED=" << seed << " repeats it)\n"
                          << wrong << "the client's log:\n"
                          << log;
            return;
        }
    }
}

} // namespace
