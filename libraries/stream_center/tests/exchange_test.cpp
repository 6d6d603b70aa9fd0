// Which request a reply answers, explored by machine: the client's request
// exchange against a model of the center and its queues (exchange_model.h),
// over random interleavings of answers, held and lost replies, time-outs,
// center kills, restarts and clean stops. The fuzz target vessant_exchange_fuzz
// explores the same model.
#include <gtest/gtest.h>

#include "exchange_model.h"
#include "seeded_search.h"

namespace {

// Replays one input; on a failure the seed that made it is printed.
TEST(ReplyExchange, SeededSearchGivesEveryRequestItsOwnAnswerOrItsTimeOut)
{
    const std::string wrong = seeded_search::Bytes(400, 16, 400, [](const uint8_t* data, size_t size) {
        testing::internal::CaptureStderr(); // the exchange logs every late or missing reply
        const std::string wrong = exchange_model::Explore(data, size);
        const std::string log = testing::internal::GetCapturedStderr();
        return wrong.empty() ? wrong : wrong + "the client's log:\n" + log;
    });
    if (!wrong.empty())
        ADD_FAILURE() << wrong;
}

} // namespace
