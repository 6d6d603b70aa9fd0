#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>

#include "rtspgate/rtsp_gate_client.h"

namespace {

// Virtual slot of a member function (Itanium C++ ABI: 1 + byte offset).
template <typename F>
long Slot(F pmf) {
  ptrdiff_t word;
  std::memcpy(&word, &pmf, sizeof(word));
  return static_cast<long>((word - 1) / static_cast<ptrdiff_t>(sizeof(void*)));
}

// The viewer calls open, close and stop as the 3rd, 5th and 7th entries.
TEST(RtspGateClient, OperationsSitWhereTheViewerCallsThem) {
  EXPECT_EQ(Slot(&RtspGateClient::Open), 2);
  EXPECT_EQ(Slot(&RtspGateClient::Close), 4);
  EXPECT_EQ(Slot(&RtspGateClient::Stop), 6);
}

}  // namespace
