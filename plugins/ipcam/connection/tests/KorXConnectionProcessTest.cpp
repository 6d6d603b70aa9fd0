// KorXConnection against the test camera running as its own process.
#include <gtest/gtest.h>

#include "KorXConnection.h"
#include "KorXObject.h"
#include "oxa/run_program.h"

#include <chrono>
#include <csignal>
#include <thread>

TEST(KorXConnectionProcess, LogsInStreamsAndDisconnectsFromTheCameraProgram) {
    int pid = oxa::StartProgram({KORCAM_PROGRAM, "--port", "4321", "--user", "operator", "--password", "pass word",
                                 "--make-h264", "/tmp/korcam-process.h264", "--interval", "10"});
    ASSERT_GT(pid, 0);
    KorXObject object;
    int result = 1;
    {
        KorXConnection conn(&object);
        for (int i = 0; i < 100 && result != 0; ++i) {
            result = conn.Connect("127.0.0.1", 4321, "operator", "pass word", 0, false, 3000, 3000, 3000);
            if (result != 0) std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        EXPECT_EQ(result, 0);
        if (result == 0) {
            EXPECT_EQ(conn.GetDeviceInfo().client_id, 0x4D2u);
            EXPECT_EQ(conn.StartStreaming(37, 0), ERR_OK);
            dome_info_stru dome;
            EXPECT_EQ(conn.GetDomeInfo(dome), ERR_OK);
            EXPECT_EQ(dome.present, 0u);
            EXPECT_EQ(conn.StopStreaming(), ERR_OK);
            EXPECT_EQ(conn.Disconnect(nullptr), 1);
        }
        KorXConnection refused(&object);
        EXPECT_EQ(refused.Connect("127.0.0.1", 4321, "operator", "wrong", 0, false, 3000, 3000, 3000), 1);
    }
    kill(pid, SIGTERM);
    EXPECT_EQ(oxa::WaitProgram(pid), 0);
}
