/*
 * Checks how a stream key becomes page and semaphore names, how keys sort, print and reset, and
 * what a configuration holds before, after and once cleared of its defaults. The naming tests set
 * the static root path before building any names, since it becomes the prefix of page names;
 * semaphore names do not carry it.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "vessant.h"

namespace {

struct NameCase {
    const char* what;
    // Held by value as the common type, so the source and destination objects in the table are
    // compared only through the strings this type carries.
    IPC_SHM_CTRL_INFO info;
    const char* page;
    const char* sem[3];
};

TEST(Names, PagesAndSemaphoresAreFormedFromTheKey)
{
    IPC_SHM_CTRL_INFO::set_shm_root_path("shm");
    Shm_Stream_Transmission_Index loop("LOOP", 100, 100);
    Shm_Stream_Transmission_Index player("PLAYER", 100, 100);
    Shm_Stream_Transmission_Index cam("CAM_LOOP", 3, 1);
    // A pair name changes only the page: PLAYER 3, 1 paired with CAM_LOOP maps shmCAM_LOOP_3_1,
    // the page the CAM_LOOP source uses, while its semaphores keep PLAYER.
    const NameCase cases[] = {
        {"source single stream", IPC_SHM_SRC_CTRL_INFO(loop), "shmLOOP_100_100",
         {"/SRC_LOOP_SEM_100_100_0", "/SRC_LOOP_SEM_100_100_1", "/SRC_LOOP_SEM_100_100_2"}},
        {"destination single stream", IPC_SHM_DST_CTRL_INFO(player), "shmPLAYER_100_100",
         {"/DST_PLAYER_SEM_100_100_0", "/DST_PLAYER_SEM_100_100_1", "/DST_PLAYER_SEM_100_100_2"}},
        {"destination paired with a source", IPC_SHM_DST_CTRL_INFO(Shm_Stream_Transmission_Index("PLAYER", 3, 1), "CAM_LOOP"),
         "shmCAM_LOOP_3_1", {"/DST_PLAYER_SEM_3_1_0", "/DST_PLAYER_SEM_3_1_1", "/DST_PLAYER_SEM_3_1_2"}},
        {"source of a channel", IPC_SHM_SRC_CTRL_INFO(cam), "shmCAM_LOOP_3_1",
         {"/SRC_CAM_LOOP_SEM_3_1_0", "/SRC_CAM_LOOP_SEM_3_1_1", "/SRC_CAM_LOOP_SEM_3_1_2"}},
        {"single named destination", IPC_SHM_SINGLE_DST_CTRL_INFO("PLAYER"), "shmPLAYER",
         {"/DST_PLAYER_SEM_0", "/DST_PLAYER_SEM_1", "/DST_PLAYER_SEM_2"}},
        {"negative numbers", IPC_SHM_SRC_CTRL_INFO(Shm_Stream_Transmission_Index("A", -1, -1)), "shmA_-1_-1",
         {"/SRC_A_SEM_-1_-1_0", "/SRC_A_SEM_-1_-1_1", "/SRC_A_SEM_-1_-1_2"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.info.shm_path, c.page);
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ(c.info.sem_path[k], c.sem[k]);
    }
}

TEST(Names, AFormedNameNeverExceeds63Characters)
{
    IPC_SHM_CTRL_INFO::set_shm_root_path("shm");
    // Uncut, the page name would take 3 + 200 + 8 = 211 characters and each semaphore name 5 + 200
    // + 14 = 219.
    IPC_SHM_SRC_CTRL_INFO info(Shm_Stream_Transmission_Index(std::string(200, 'N'), 100, 100));
    EXPECT_EQ(info.shm_path.size(), 63u);
    for (const auto& s : info.sem_path)
        EXPECT_EQ(s.size(), 63u);
    info.reset();
    EXPECT_TRUE(info.shm_path.empty());
    EXPECT_TRUE(info.sem_path[2].empty());
}

TEST(Keys, OrderByNameThenChannelThenStream)
{
    using K = Shm_Stream_Transmission_Index;
    // Each row holds the smaller key in a. In the second, channel 1 against 2 decides although
    // stream 9 is above 0.
    struct {
        K a, b;
    } before[] = {
        {K("A", 5, 0), K("AB", 0, 0)}, // a proper prefix first
        {K("A", 1, 9), K("A", 2, 0)},
        {K("A", 1, 1), K("A", 1, 2)},
        {K("B", 0, 0), K("a", 0, 0)},  // byte order
        {K("", -1, -1), K("A", 0, 0)}, // a reset key first
    };
    for (const auto& c : before) {
        EXPECT_TRUE(c.a < c.b) << c.a << " / " << c.b;
        // Testing the reverse too catches an ordering that holds both ways.
        EXPECT_FALSE(c.b < c.a) << c.a << " / " << c.b;
        EXPECT_FALSE(c.a == c.b);
    }
    EXPECT_TRUE(K("A", 1, 2) == K("A", 1, 2));
    EXPECT_FALSE(K("A", 1, 2) < K("A", 1, 2));
}

TEST(Keys, ResetAndPrint)
{
    Shm_Stream_Transmission_Pair_Index key("PLAYER", 1, 2, "LOOP");
    std::ostringstream os;
    // The cast picks the base key's printer; without it the pair's own format, checked below,
    // would be chosen.
    os << static_cast<const Shm_Stream_Transmission_Index&>(key);
    EXPECT_EQ(os.str(), "Shm_Name : PLAYER, Channel : 1, Stream : 2");
    std::ostringstream pair;
    pair << key;
    EXPECT_EQ(pair.str(), "Shm_Name PLAYER Channel : 1, Stream : 2Pair NameLOOP\n");
    Shm_Stream_Transmission_Index& base = key;
    base.reset(); // virtual: also empties the pair name
    EXPECT_TRUE(key.name.empty());
    EXPECT_EQ(key.channel, -1);
    EXPECT_EQ(key.stream, -1);
    EXPECT_TRUE(key.pair_name.empty());
}

TEST(Config, DefaultsNameTheSevenStreamsAndOnePageSize)
{
    OXA_SHM_CONFIG config;
    EXPECT_EQ(config.stream_num, 0);
    config.load_default();
    EXPECT_STREQ(config.ROOT_PATH, "/dev/shm");
    EXPECT_STREQ(config.SHM_PATH, "shm");
    EXPECT_STREQ(config.SEM_PATH, "sem");
    // ASSERT ends the test on a wrong count, before the lines below index into the lists.
    ASSERT_EQ(config.stream_num, 2);
    EXPECT_EQ(config.stream[0]->page_size, 1048576);
    // Three distributors and four receivers make up the seven streams.
    ASSERT_EQ(config.distributor_num, 3);
    EXPECT_STREQ(config.distributor[0]->name, "CAM_LOOP");
    EXPECT_EQ(config.distributor[0]->channel, 9);
    ASSERT_EQ(config.receiver_num, 4);
    EXPECT_STREQ(config.receiver[3]->name, "REMOTE_PLAYBACK");
    EXPECT_FALSE(config.kick_idle);
    // Clearing must reset the counts along with the containers, so that no count outlives its
    // entries.
    config.clear_config();
    EXPECT_EQ(config.receiver_num, 0);
    EXPECT_TRUE(config.stream.empty());
}

} // namespace
