// KorXConnection against the test camera running as its own process.
#include <gtest/gtest.h>

#include "KorXConnection.h"
#include "KorXObject.h"
#include "oxa/run_program.h"
#include "testproc/ChildProcess.h"

#include <csignal>

TEST(KorXConnectionProcess, LogsInStreamsAndDisconnectsFromTheCameraProgram) {
    const std::string log = "/tmp/korcam-process.log";
    int pid = testproc::StartLogged({KORCAM_PROGRAM, "--port", "4321", "--user", "operator", "--password",
                                     "pass word", "--make-h264", "/tmp/korcam-process.h264", "--interval", "10"},
                                    log);
    ASSERT_GT(pid, 0);
    // It makes its video with ffmpeg before it listens: slow on a loaded machine.
    ASSERT_TRUE(testproc::WaitFor([&] { return testproc::ReadAll(log).find("port 4321\n") != std::string::npos; },
                                  120))
        << testproc::ReadAll(log);
    // Declared outside the block so that it outlives both connections that were given its address.
    KorXObject object;
    // Starts as a failure value, so 0 can come from nothing but Connect.
    int result = 1;
    {
        KorXConnection conn(&object);
        result = conn.Connect("127.0.0.1", 4321, "operator", "pass word", 0, false, 3000, 3000, 3000);
        EXPECT_EQ(result, 0);
        // The commands depend on a login, but a failed one must not leave the test here: the code
        // below still has to stop the camera process.
        if (result == 0) {
            EXPECT_EQ(conn.GetDeviceInfo().client_id, 0x4D2u);
            EXPECT_EQ(conn.StartStreaming(37, 0), ERR_OK);
            dome_info_stru dome;
            EXPECT_EQ(conn.GetDomeInfo(dome), ERR_OK);
            EXPECT_EQ(dome.present, 0u);
            EXPECT_EQ(conn.StopStreaming(), ERR_OK);
            EXPECT_EQ(conn.Disconnect(nullptr), 1);
        }
        // A second connection object shows that the camera turns down a wrong password even after
        // it has served a good login.
        KorXConnection refused(&object);
        EXPECT_EQ(refused.Connect("127.0.0.1", 4321, "operator", "wrong", 0, false, 3000, 3000, 3000),
                  KORX_CONNECT_LOGIN_REFUSED);
    }
    // Both connections are destroyed by now, so the camera ends with no client attached and must
    // exit with 0.
    kill(pid, SIGTERM);
    EXPECT_EQ(oxa::WaitProgram(pid), 0);
}
