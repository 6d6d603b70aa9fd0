// The player's tile rectangles are the gui's, for every split layout at the
// box's two screen sizes, and its text commands change what it shows.
#include <gtest/gtest.h>

#include <cctype>
#include <string>

#include "TileLayout.h"
#include "tile_layout.h"

namespace {

using vidplayer::Rect;
using vidplayer::ScreenState;

TEST(VidplayerLayout, TilesAreTheGuisForEverySplitAndSize)
{
    const int sizes[][2] = {{1920, 1080}, {1280, 720}};
    for (const auto& size : sizes) {
        for (int type = 0; type <= 8; ++type) {
            const QList<TileRect> gui = splitLayoutTiles(type, size[0], size[1]);
            const std::vector<Rect> mine = vidplayer::LayoutTiles(type, size[0], size[1]);
            // Stops the test on a count mismatch, because the loop below indexes mine by the gui's
            // count and would read past the end of a shorter list.
            ASSERT_EQ(mine.size(), size_t(gui.size())) << "type " << type;
            for (int i = 0; i < gui.size(); ++i) {
                const TileRect& t = gui[i];
                // The gui lists its tiles in window order: tile i shows window i.
                ASSERT_EQ(t.tile, i);
                EXPECT_EQ(mine[size_t(i)], (Rect{t.x, t.y, t.width, t.height}))
                    << "type " << type << " window " << i << " at " << size[0] << "x" << size[1];
            }
        }
    }
}

struct CommandCase {
    const char* text;
    // The exact answer Apply must return for the text.
    const char* said; // "" when the command is not taken
    // Layout number expected afterwards: quad is 1, eight_1b7s is 5 and nine is 6.
    int layout;
    // Window expected to fill the screen afterwards, -1 for none.
    int full;
    bool stopped;
    bool frozen;
    bool moved; // the pictures move or go (a new epoch)
};

class VidplayerCommands : public ::testing::TestWithParam<CommandCase> {};

// Each case starts from the quad layout with window 2 full screen.
TEST_P(VidplayerCommands, ChangeTheScreenAsTheBoxMeans)
{
    const CommandCase& c = GetParam();
    ScreenState s(1920, 1080);
    ASSERT_EQ(s.Apply("action=layout&type=quad"), "layout quad");
    ASSERT_FALSE(s.Apply("action=fullscreen&type=enable&channel=2").empty());
    // Read after the two setup commands, so that only the command under test can account for a
    // difference.
    const unsigned long epoch = s.epoch();
    EXPECT_EQ(s.Apply(c.text), c.said);
    EXPECT_EQ(s.layout(), c.layout);
    EXPECT_EQ(s.full_screen(), c.full);
    EXPECT_EQ(s.stopped(), c.stopped);
    EXPECT_EQ(s.frozen(), c.frozen);
    // Only inequality is checked, so a command may raise the epoch by any amount. Freezing must
    // leave it alone, while start must change it even though the player was not stopped.
    EXPECT_EQ(s.epoch() != epoch, c.moved);
}

// A layout that is taken also ends full screen, hence -1 in the first two cases; a refused one
// such as sixteen leaves layout 1 and window 2 as they were. Channel 5 is accepted although the
// quad has only windows 0 to 3, but 99 is refused. The second screen command is answered yet
// changes nothing here.
INSTANTIATE_TEST_SUITE_P(
    Texts, VidplayerCommands,
    ::testing::Values(CommandCase{"action=layout&type=nine", "layout nine", 6, -1, false, false, true},
                      CommandCase{"action=layout&type=eight_1b7s", "layout eight_1b7s", 5, -1, false, false, true},
                      CommandCase{"action=layout&type=sixteen", "", 1, 2, false, false, false},
                      CommandCase{"action=fullscreen&type=disable&channel=2", "full screen off", 1, -1, false,
                                  false, true},
                      CommandCase{"action=fullscreen&type=enable&channel=5", "full screen window 5", 1, 5, false,
                                  false, true},
                      CommandCase{"action=fullscreen&type=enable&channel=99", "", 1, 2, false, false, false},
                      CommandCase{"action=fullscreen&type=enable&channel=x", "", 1, 2, false, false, false},
                      CommandCase{"action=stop", "stop", 1, 2, true, false, true},
                      CommandCase{"action=start", "start", 1, 2, false, false, true},
                      CommandCase{"action=freeze&type=enable", "freeze", 1, 2, false, true, false},
                      CommandCase{"action=extendscreen&type=enable&channel=3",
                                  "second screen window 3 (no second screen here)", 1, 2, false, false, false},
                      CommandCase{"action=speaker&type=volume&value=5", "", 1, 2, false, false, false},
                      CommandCase{"garbage", "", 1, 2, false, false, false},
                      CommandCase{"", "", 1, 2, false, false, false}),
    [](const ::testing::TestParamInfo<CommandCase>& info) {
        // The index keeps names unique where two texts turn into the same characters, and gives
        // the empty text a name too: "action=stop" becomes 7_action_stop and "" becomes 13_.
        std::string name = std::to_string(info.index) + "_";
        // Test names may hold only letters, digits and underscores. The cast is needed because
        // isalnum is undefined for negative char values.
        for (const char* p = info.param.text; *p; ++p)
            name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
        return name;
    });

TEST(VidplayerCommands, WindowRectFollowsLayoutFullScreenAndStop)
{
    ScreenState s(1920, 1080);
    Rect r;
    ASSERT_TRUE(s.WindowRect(0, r));
    EXPECT_EQ(r, (Rect{0, 0, 1920, 1080}));
    EXPECT_FALSE(s.WindowRect(1, r)) << "one window in the single layout";
    s.Apply("action=layout&type=quad");
    ASSERT_TRUE(s.WindowRect(3, r));
    // The tile ends exactly at the screen's edges, 958 + 962 = 1920 and 538 + 542 = 1080, and
    // overlaps window 0, which is 960x540, by two pixels each way.
    EXPECT_EQ(r, (Rect{958, 538, 962, 542}));
    EXPECT_FALSE(s.WindowRect(4, r));
    s.Apply("action=fullscreen&type=enable&channel=3");
    // Full screen leaves the other windows without a rectangle, even those the quad has.
    EXPECT_FALSE(s.WindowRect(0, r));
    ASSERT_TRUE(s.WindowRect(3, r));
    EXPECT_EQ(r, (Rect{0, 0, 1920, 1080}));
    s.Apply("action=stop");
    // Stop takes the rectangle from the full-screen window as well.
    EXPECT_FALSE(s.WindowRect(3, r));
    s.Apply("action=start");
    s.Apply("action=fullscreen&type=disable&channel=3");
    // The quad outlasts both the full screen and the stop: window 0 has its tile again without a
    // new layout command.
    ASSERT_TRUE(s.WindowRect(0, r));
    EXPECT_EQ(r, (Rect{0, 0, 960, 540}));
    // Freezes first, so that the disable has something to undo.
    s.Apply("action=freeze&type=enable");
    s.Apply("action=freeze&type=disable");
    EXPECT_FALSE(s.frozen());
}

} // namespace
