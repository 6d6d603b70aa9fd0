// Text commands of the event channel: trimming and the log command's parts.
#include <gtest/gtest.h>

#include "EventCommand.h"

namespace {

// Checks the text helpers without a running service. Trimming strips whitespace at both ends only,
// and a blank command becomes empty.
TEST(EventCommandText, TrimAndLogParts) {
  EXPECT_EQ(TrimCommand(" \t event=list \n"), "event=list");
  EXPECT_EQ(TrimCommand("a b"), "a b");
  EXPECT_EQ(TrimCommand(" \n"), "");

  struct Case {
    const char* parts;
    // -1 stands for a part that is absent or whose value is refused, such as "x", an empty value
    // or 99999999999, which exceeds a 32-bit int. targets is a bit mask, and an unknown name
    // leaves it as it was.
    int verbose, stderr_on, targets;
  } cases[] = {
      {"&verbose=2&target=camera", 2, -1, LogCommand::kCamera},
      {"&stderr=0&verbose=1&target=all", 1, 0, LogCommand::kCamera | LogCommand::kPlayer},
      {"&target=player&target=bogus", -1, -1, LogCommand::kPlayer},
      {"&verbose_level=3&stderr_on=1", 3, 1, 0},
      {"&verbose&stderr=", -1, -1, 0},
      {"&verbose=x&stderr=99999999999", -1, -1, 0},
      {"&&&", -1, -1, 0},
      {"&verbose=1234567890123456789012345678901234567890123456789012345678901234", -1, -1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.parts);
    LogCommand cmd = ParseLogCommand(c.parts);
    EXPECT_EQ(cmd.verbose, c.verbose);
    EXPECT_EQ(cmd.stderr_on, c.stderr_on);
    EXPECT_EQ(cmd.targets, c.targets);
  }
}

}  // namespace
