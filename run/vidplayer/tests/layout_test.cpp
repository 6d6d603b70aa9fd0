// The player's tile rectangles are the gui's, for every split layout at the
// box's two screen sizes, and its text commands change what it shows.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <string>
#include <vector>

#include "main/TileLayout.h"
#include "picture_transform.h"
#include "tile_layout.h"

namespace {

using vidplayer::Rect;
using vidplayer::ScreenState;
using vidplayer::WindowControl;

TEST(VidplayerLayout, TilesAreTheGuisForEverySplitAndSize)
{
    const int sizes[][2] = {{1920, 1080}, {1280, 720}};
    for (const auto& size : sizes) {
        for (int type = 0; type <= 8; ++type) {
            const QList<TileRect> gui = splitLayoutTiles(type, size[0], size[1]);
            const std::vector<Rect> mine = vidplayer::LayoutTiles(type, size[0], size[1]);
            // The counts must agree before the inner loop, which indexes mine up to gui.size() -
            // 1. A mismatch here ends the whole test, while a wrong rectangle below is reported
            // and the loop goes on.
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

// One text and the state expected after it. A row whose text is refused repeats the starting
// state: layout 1 (quad), window 2 full screen and the three flags false.
struct CommandCase {
    const char* text;
    const char* said; // "" when the command is not taken
    int layout;
    // The full-screen window's number, or -1 when there is none.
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
    // Read after the two setup commands, so that only the case's own text can account for a
    // difference.
    const unsigned long epoch = s.epoch();
    EXPECT_EQ(s.Apply(c.text), c.said);
    EXPECT_EQ(s.layout(), c.layout);
    EXPECT_EQ(s.full_screen(), c.full);
    EXPECT_EQ(s.stopped(), c.stopped);
    EXPECT_EQ(s.frozen(), c.frozen);
    EXPECT_EQ(s.epoch() != epoch, c.moved);
}

// A new layout also ends full screen, hence the -1 in the first two rows. Window 5 is accepted for
// full screen although the quad has tiles only for windows 0 to 3, while 99 is refused. The
// extendscreen row is answered but changes nothing, so a non-empty answer does not imply a new
// epoch.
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
        // GoogleTest wants unique names made of letters, digits and underscores. The index keeps
        // them unique even where two texts would map to the same characters, and gives the empty
        // text a name: "action=stop" becomes 7_action_stop, the empty one 13_.
        std::string name = std::to_string(info.index) + "_";
        for (const char* p = info.param.text; *p; ++p)
            name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
        return name;
    });

// One ScreenState is carried through all the steps, so each expectation depends on the commands
// before it and the order matters.
TEST(VidplayerCommands, WindowRectFollowsLayoutFullScreenAndStop)
{
    ScreenState s(1920, 1080);
    Rect r;
    ASSERT_TRUE(s.WindowRect(0, r));
    EXPECT_EQ(r, (Rect{0, 0, 1920, 1080}));
    EXPECT_FALSE(s.WindowRect(1, r)) << "one window in the single layout";
    s.Apply("action=layout&type=quad");
    ASSERT_TRUE(s.WindowRect(3, r));
    // Neighbouring quad tiles overlap by two pixels: window 3 starts at x 958 while window 0 is
    // 960 wide. It still ends exactly at the screen's edge, as 958 + 962 = 1920 and 538 + 542 =
    // 1080.
    EXPECT_EQ(r, (Rect{958, 538, 962, 542}));
    EXPECT_FALSE(s.WindowRect(4, r));
    s.Apply("action=fullscreen&type=enable&channel=3");
    // While one window is full screen the others have no rectangle, though the quad layout is
    // still set.
    EXPECT_FALSE(s.WindowRect(0, r));
    ASSERT_TRUE(s.WindowRect(3, r));
    EXPECT_EQ(r, (Rect{0, 0, 1920, 1080}));
    s.Apply("action=stop");
    EXPECT_FALSE(s.WindowRect(3, r));
    s.Apply("action=start");
    s.Apply("action=fullscreen&type=disable&channel=3");
    // The quad outlives both the full screen and the stop, so window 0 gets its old tile back
    // without another layout command.
    ASSERT_TRUE(s.WindowRect(0, r));
    EXPECT_EQ(r, (Rect{0, 0, 960, 540}));
    s.Apply("action=freeze&type=enable");
    s.Apply("action=freeze&type=disable");
    EXPECT_FALSE(s.frozen());
}

// The control's values stand in the order rotate, flip_h, flip_v, keep_aspect. A refused text has
// an empty answer and expects the starting {90, false, true, false}.
struct ControlCase {
    const char* text;
    const char* said;
    WindowControl control; // of window 3 after the text
};

class VidplayerWindowControl : public ::testing::TestWithParam<ControlCase> {};

// Each case starts with window 3 turned 90 degrees and flipped vertically.
TEST_P(VidplayerWindowControl, SetsTheWindowsControlOnly)
{
    const ControlCase& c = GetParam();
    ScreenState s(1920, 1080);
    ASSERT_FALSE(s.Apply("action=wnd_ctrl&channel=3&type=rotate&value=90").empty());
    ASSERT_FALSE(s.Apply("action=wnd_ctrl&channel=3&type=flip&value=vertical").empty());
    const unsigned long epoch = s.epoch();
    EXPECT_EQ(s.Apply(c.text), c.said);
    const WindowControl& w = s.control(3);
    EXPECT_EQ(w.rotate, c.control.rotate);
    EXPECT_EQ(w.flip_h, c.control.flip_h);
    EXPECT_EQ(w.flip_v, c.control.flip_v);
    EXPECT_EQ(w.keep_aspect, c.control.keep_aspect);
    // For window controls the epoch changes exactly when the text is accepted, unlike the screen
    // commands, where freeze is answered without a new epoch.
    EXPECT_EQ(s.epoch() != epoch, std::string(c.said) != "");
    EXPECT_EQ(s.control(2).rotate, 0) << "other windows keep theirs";
}

// Each type touches its own part only: a rotate keeps the flip, and a flip value replaces both
// flip flags but keeps the 90 degrees. Only reset clears everything. An angle of 45 and the
// channels 16 and -1 are refused and leave window 3 as it was.
INSTANTIATE_TEST_SUITE_P(
    Texts, VidplayerWindowControl,
    ::testing::Values(
        ControlCase{"action=wnd_ctrl&channel=3&type=rotate&value=270", "window 3 rotate 270", {270, false, true, false}},
        ControlCase{"action=wnd_ctrl&channel=3&type=rotate&value=45", "", {90, false, true, false}},
        ControlCase{"action=wnd_ctrl&channel=3&type=flip&value=both", "window 3 flip both", {90, true, true, false}},
        ControlCase{"action=wnd_ctrl&channel=3&type=flip&value=normal", "window 3 flip normal", {90, false, false, false}},
        ControlCase{"action=wnd_ctrl&channel=3&type=keep_ar&value=enable", "window 3 keep_ar enable",
                    {90, false, true, true}},
        ControlCase{"action=wnd_ctrl&channel=3&type=reset", "window 3 reset", {0, false, false, false}},
        ControlCase{"action=wnd_ctrl&channel=16&type=reset", "", {90, false, true, false}},
        ControlCase{"action=wnd_ctrl&channel=-1&type=rotate&value=0", "", {90, false, true, false}}),
    [](const ::testing::TestParamInfo<ControlCase>& info) { return "case" + std::to_string(info.index); });

// A 3 x 2 picture, pixels numbered row by row:  1 2 3 / 4 5 6.
TEST(VidplayerTransform, TurnsClockwiseThenFlipsAsSeen)
{
    const uint32_t src[6] = {1, 2, 3, 4, 5, 6};
    // The expected pixels are listed row by row in the turned picture's own width. The last case
    // fixes the order of the steps: turning gives 4 1 / 5 2 / 6 3, and flipping those rows gives 1
    // 4 / 2 5 / 3 6. Flipping first would give 6 3 / 5 2 / 4 1.
    struct Case {
        WindowControl c;
        std::vector<uint32_t> out;
    } cases[] = {
        {{0, false, false, false}, {1, 2, 3, 4, 5, 6}},
        {{90, false, false, false}, {4, 1, 5, 2, 6, 3}},  // 2 wide, 3 high
        {{180, false, false, false}, {6, 5, 4, 3, 2, 1}},
        {{270, false, false, false}, {3, 6, 2, 5, 1, 4}},
        {{0, true, false, false}, {3, 2, 1, 6, 5, 4}},
        {{0, false, true, false}, {4, 5, 6, 1, 2, 3}},
        {{0, true, true, false}, {6, 5, 4, 3, 2, 1}},
        {{90, true, false, false}, {1, 4, 2, 5, 3, 6}},
    };
    for (const Case& k : cases) {
        // No source pixel is 0, so a place left unwritten shows up in the comparison.
        std::vector<uint32_t> dst(6, 0);
        // The 3 and 2 are the source's size, also for the quarter turns, whose output is 2 wide
        // and 3 high.
        vidplayer::TransformPicture(src, 3, 2, dst.data(), k.c);
        EXPECT_EQ(dst, k.out) << "rotate " << k.c.rotate << " flip " << k.c.flip_h << k.c.flip_v;
    }
}

TEST(VidplayerTransform, KeepAspectCentresThePicturesShape)
{
    const Rect tile{0, 0, 1920, 1080};
    WindowControl keep{0, false, false, true};
    // The height limits the scale: 1080 / 240 = 4.5, so the width is 320 * 4.5 = 1440 and (1920 -
    // 1440) / 2 = 240 is left on each side.
    EXPECT_EQ(vidplayer::PictureRect(tile, 320, 240, keep), (Rect{240, 0, 1440, 1080}));
    EXPECT_EQ(vidplayer::PictureRect(tile, 1280, 720, keep), tile);
    // Here the width limits: 962 * 100 / 400 = 240.5, cut to 240, and y is 538 + (542 - 240) / 2 =
    // 689. The tile's own offset is part of the result.
    EXPECT_EQ(vidplayer::PictureRect(Rect{958, 538, 962, 542}, 400, 100, keep), (Rect{958, 689, 962, 240}));
    keep.rotate = 90;
    // A quarter turn swaps the shape to 240 x 320 before fitting: 1080 * 240 / 320 = 810 wide, at
    // x = (1920 - 810) / 2 = 555.
    EXPECT_EQ(vidplayer::PictureRect(tile, 320, 240, keep), (Rect{555, 0, 810, 1080}));
    WindowControl fill{90, false, false, false};
    EXPECT_EQ(vidplayer::PictureRect(tile, 320, 240, fill), tile);
}

} // namespace
