// shmhost [config.json]: builds the stream center from the configuration (the
// built-in defaults without one), serves its requests until SIGTERM or
// SIGINT, then prints the frame counts of its stream ends and removes its
// request queues, pages and semaphores.
#include <semaphore.h>
#include <signal.h>
#include <sys/ipc.h>
#include <sys/mman.h>
#include <sys/msg.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>

#include "vessant.h"

namespace {

void remove_queue(int proj)
{
    key_t key = ftok("/tmp", proj);
    int qid = key == -1 ? -1 : msgget(key, 0);
    if (qid >= 0 && msgctl(qid, IPC_RMID, nullptr) != 0)
        std::fprintf(stderr, "shmhost: removing queue 0x%x: %s\n", proj, std::strerror(errno));
}

void remove_stream(const IPC_SHM_CTRL_INFO& info)
{
    shm_unlink(info.shm_path.c_str());
    for (const std::string& sem : info.sem_path)
        sem_unlink(sem.c_str());
}

// Everything the center created: the single stream of every name.
void clean_up(const OXA_SHM_CONFIG& config)
{
    remove_queue(SHM_CENTER_REQUEST_PROJ);
    remove_queue(SHM_CENTER_REPLY_PROJ);
    for (const _SHM_DIST_RECV_CONFIG_* e : config.distributor)
        remove_stream(IPC_SHM_SRC_CTRL_INFO(
            Shm_Stream_Transmission_Index(e->name, SHM_SINGLE_STREAM_CHANNEL, SHM_SINGLE_STREAM_STREAM)));
    for (const _SHM_DIST_RECV_CONFIG_* e : config.receiver)
        remove_stream(IPC_SHM_DST_CTRL_INFO(
            Shm_Stream_Transmission_Index(e->name, SHM_SINGLE_STREAM_CHANNEL, SHM_SINGLE_STREAM_STREAM)));
    // The folders the center made, when nothing else lives in them.
    rmdir((std::string(config.ROOT_PATH) + "/" + config.SHM_PATH).c_str());
    rmdir((std::string(config.ROOT_PATH) + "/" + config.SEM_PATH).c_str());
}

} // namespace

int main(int argc, char** argv)
{
    if (argc > 2) {
        std::fprintf(stderr, "usage: %s [config.json]\n", argv[0]);
        return 2;
    }
    // Blocked before any thread starts, so only the wait below takes them.
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGTERM);
    sigaddset(&stop, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stop, nullptr);

    OXA_SHM_CONFIG* config = nullptr;
    if (argc == 2) {
        config = new OXA_SHM_CONFIG;
        if (!config->parse_config(argv[1])) {
            std::fprintf(stderr, "shmhost: configuration %s refused\n", argv[1]);
            delete config;
            return 1;
        }
    }
    // The center lives until the process ends; it is never released.
    OXA_SHM_CENTER* center = new OXA_SHM_CENTER(config);
    config->print_config();
    center->enable_kick_idle_client(config->kick_idle);
    std::printf("shmhost: serving\n");
    std::fflush(stdout);

    for (;;) {
        timespec second = {1, 0};
        int sig = sigtimedwait(&stop, nullptr, &second);
        if (sig == SIGTERM || sig == SIGINT) {
            std::printf("shmhost: signal %d, stopping\n", sig);
            std::fflush(stdout);
            center->print_frame_counts(std::cout);
            std::cout.flush();
            break;
        }
        center->kick_idle_client();
    }
    clean_up(*config);
    std::fflush(stdout);
    std::fflush(stderr);
    // The center's threads still run: end without running destructors.
    _exit(0);
}
