// The test camera as a program: listens on 127.0.0.1 (or --address) and serves until
// SIGINT or SIGTERM. Prints "port <n>" once listening. It sends video (a
// test pattern made with ffmpeg) unless --h264 names a stream of its own, and
// keep-alives every 2 s unless told otherwise, as a camera does.
#include "korcam.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <pthread.h>
#include <string>
#include <unistd.h>

namespace {

const char kUsage[] =
    "usage: korcam [--address a] [--port n] [--user u] [--password p] [--kind n] [--keepalive ms]\n"
    "              [--h264 file | --make-h264 file] [--interval ms] [--refuse-login code]\n";

const char kHelp[] =
    "A test camera of the maker's camera protocol: it greets each connection, checks\n"
    "the login and streams H.264 video (a moving test pattern, 320x240) until\n"
    "SIGINT or SIGTERM. It prints \"port N\" once it listens.\n"
    "\n"
    "  --address A        IPv4 address to listen on (default 127.0.0.1; 0.0.0.0: all)\n"
    "  --port N           port (default 0: one the system picks, printed)\n"
    "  --user U           the account a login must give (default admin)\n"
    "  --password P       (default secret)\n"
    "  --h264 FILE        stream this H.264 Annex B file instead of the test pattern\n"
    "  --make-h264 FILE   make the test pattern into FILE first, then stream it\n"
    "  --interval MS      milliseconds between frames (default 40)\n"
    "  --kind N           the server kind it announces (default 3102)\n"
    "  --keepalive MS     keep-alive messages on status connections every MS (default 2000; 0 none)\n"
    "  --refuse-login C   answer every login with result code C\n"
    "\n"
    "The box reaches a camera on this PC at 10.77.0.1: with --address 0.0.0.0 --port 10000,\n"
    "give the run admin:secret@10.77.0.1.\n";

void Usage() { std::fputs(kUsage, stderr); }

}  // namespace

int main(int argc, char** argv) {
    korcam::Config config;
    // Keep-alives as a camera sends them: a client that hears nothing on its
    // status connection takes the camera for gone.
    config.keepalive_ms = 2000;
    unsigned port = 0;
    std::string make;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "-h" || a == "--help") {
            std::fputs(kUsage, stdout);
            std::fputs("\n", stdout);
            std::fputs(kHelp, stdout);
            return 0;
        }
        if (i + 1 >= argc) {
            Usage();
            return 2;
        }
        std::string v = argv[++i];
        if (a == "--address") config.address = v;
        else if (a == "--port") port = unsigned(std::strtoul(v.c_str(), nullptr, 10));
        else if (a == "--user") config.user = v;
        else if (a == "--password") config.password = v;
        else if (a == "--kind") config.kind = uint32_t(std::strtoul(v.c_str(), nullptr, 0));
        else if (a == "--keepalive") config.keepalive_ms = std::atoi(v.c_str());
        else if (a == "--h264") config.h264_path = v;
        else if (a == "--make-h264") make = v;
        else if (a == "--interval") config.frame_interval_ms = std::atoi(v.c_str());
        else if (a == "--refuse-login") config.login_result = uint32_t(std::strtoul(v.c_str(), nullptr, 0));
        else {
            Usage();
            return 2;
        }
    }
    // Without a stream of its own, the test pattern in a file of its own that
    // goes once it is read.
    std::string made;
    if (make.empty() && config.h264_path.empty()) {
        const char* tmp = std::getenv("TMPDIR");
        made = std::string(tmp && *tmp ? tmp : "/tmp") + "/korcam-XXXXXX";
        int fd = mkstemp(&made[0]);
        if (fd < 0) {
            std::fprintf(stderr, "korcam: cannot make a file for the test pattern: %s\n", std::strerror(errno));
            return 1;
        }
        close(fd);
        make = made;
    }
    if (!make.empty()) {
        const bool ok = korcam::MakeH264(make, int(config.width), int(config.height), 50);
        if (!ok) {
            std::fprintf(stderr, "korcam: ffmpeg failed\n");
            if (!made.empty()) unlink(made.c_str());
            return 1;
        }
        config.h264_path = make;
    }
    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGINT);
    sigaddset(&stop_signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
    korcam::Camera camera(config);
    if (!made.empty()) unlink(made.c_str());
    if (port > 65535 || !camera.Start(uint16_t(port))) {
        std::fprintf(stderr, "korcam: cannot listen: %s\n", std::strerror(errno));
        return 1;
    }
    std::printf("port %u\n", camera.port());
    std::fflush(stdout);
    // SIGINT and SIGTERM are blocked in every thread and taken here, so a
    // signal landing on a camera thread cannot leave the main thread waiting.
    int sig = 0;
    sigwait(&stop_signals, &sig);
    camera.Stop();
    return 0;
}
