// The test camera as a program: listens on 127.0.0.1 (or --address) and serves until
// SIGINT or SIGTERM. Prints "port <n>" once listening.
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

void Usage() {
    std::fprintf(stderr,
                 "usage: korcam [--address a] [--port n] [--user u] [--password p] [--kind n] [--keepalive ms]\n"
                 "              [--h264 file | --make-h264 file] [--interval ms] [--refuse-login code]\n");
}

}  // namespace

int main(int argc, char** argv) {
    korcam::Config config;
    unsigned port = 0;
    std::string make;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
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
    if (!make.empty()) {
        if (!korcam::MakeH264(make, int(config.width), int(config.height), 50)) {
            std::fprintf(stderr, "korcam: ffmpeg failed\n");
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
