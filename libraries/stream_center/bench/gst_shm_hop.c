/* The anchor of the page-hop comparison: FRAMES buffers of SIZE bytes from an
 * appsrc through shmsink in this process to shmsrc and an appsink in a child
 * process, whose reader copies each buffer out into its own memory (copy, as
 * a copying stream-page reader does) or maps it and touches its first and
 * last byte where it lies in the shared area (inplace, as an in-place page
 * reader does). Prints one line:
 *   gst_shm_hop SIZE FRAMES us_per_frame received cpu_us_per_frame
 * The time runs from the first buffer read to the last; the CPU is what both
 * processes (every thread) used over that time.
 *
 *   gst_shm_hop SIZE FRAMES [copy|inplace] [SOCKET]
 */
#include <gst/app/gstappsink.h>
#include <gst/app/gstappsrc.h>
#include <gst/gst.h>
#include <dirent.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

struct shared {
    volatile long received;
    volatile long long first_ns;
    volatile long long done_ns;
    volatile long long first_cpu_ns;
    volatile long long done_cpu_ns;
};

/* On-CPU nanoseconds of every thread of a process (schedstat). */
static long long process_cpu_ns(pid_t pid)
{
    char dir[64];
    snprintf(dir, sizeof dir, "/proc/%d/task", (int)pid);
    long long sum = 0;
    DIR* d = opendir(dir);
    if (!d)
        return 0;
    struct dirent* e;
    while ((e = readdir(d)) != NULL) {
        if (e->d_name[0] == '.')
            continue;
        char path[384];
        snprintf(path, sizeof path, "%s/%s/schedstat", dir, e->d_name);
        FILE* f = fopen(path, "r");
        if (!f)
            continue;
        long long ns = 0;
        if (fscanf(f, "%lld", &ns) == 1)
            sum += ns;
        fclose(f);
    }
    closedir(d);
    return sum;
}

static long long both_cpu_ns(void) { return process_cpu_ns(getpid()) + process_cpu_ns(getppid()); }

static long long now_ns(void)
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (long long)ts.tv_sec * 1000000000LL + ts.tv_nsec;
}

static int reader(const char* socket, size_t size, long frames, int in_place, struct shared* sh)
{
    gst_init(NULL, NULL);
    char desc[512];
    snprintf(desc, sizeof desc,
             "shmsrc socket-path=%s is-live=true do-timestamp=false ! "
             "appsink name=sink sync=false max-buffers=0 drop=false emit-signals=false",
             socket);
    GError* err = NULL;
    GstElement* pipe = gst_parse_launch(desc, &err);
    if (!pipe) {
        fprintf(stderr, "gst_shm_hop: %s\n", err ? err->message : "no pipeline");
        return 1;
    }
    GstElement* sink = gst_bin_get_by_name(GST_BIN(pipe), "sink");
    gst_element_set_state(pipe, GST_STATE_PLAYING);
    unsigned char* out = malloc(size);
    long got = 0;
    long touched = 0;
    while (got < frames) {
        GstSample* sample = gst_app_sink_try_pull_sample(GST_APP_SINK(sink), 5 * GST_SECOND);
        if (!sample)
            break;
        GstBuffer* buf = gst_sample_get_buffer(sample);
        if (in_place) {
            /* the in-place reader: the buffer where it lies in the shared area */
            GstMapInfo map;
            if (gst_buffer_map(buf, &map, GST_MAP_READ)) {
                if (map.size)
                    touched += map.data[0] + map.data[map.size - 1];
                gst_buffer_unmap(buf, &map);
            }
        } else {
            /* the copying reader: every byte out of the shared area */
            gst_buffer_extract(buf, 0, out, size);
        }
        gst_sample_unref(sample);
        if (got == 0) {
            sh->first_ns = now_ns();
            sh->first_cpu_ns = both_cpu_ns();
        }
        sh->received = ++got;
    }
    sh->done_ns = now_ns();
    sh->done_cpu_ns = both_cpu_ns();
    if (touched == 1)
        fprintf(stderr, "gst_shm_hop: %ld\n", touched);
    if (got != frames)
        fprintf(stderr, "gst_shm_hop: %ld of %ld buffers came\n", got, frames);
    gst_element_set_state(pipe, GST_STATE_NULL);
    gst_object_unref(sink);
    gst_object_unref(pipe);
    free(out);
    return got == frames ? 0 : 1;
}

int main(int argc, char** argv)
{
    if (argc < 3) {
        fprintf(stderr, "usage: %s SIZE FRAMES [copy|inplace] [SOCKET]\n", argv[0]);
        return 2;
    }
    size_t size = (size_t)atol(argv[1]);
    long frames = atol(argv[2]);
    int in_place = argc > 3 && strcmp(argv[3], "inplace") == 0;
    char socket[256];
    if (argc > 4)
        snprintf(socket, sizeof socket, "%s", argv[4]);
    else
        snprintf(socket, sizeof socket, "/tmp/gst_shm_hop.%d", (int)getpid());
    struct shared* sh = mmap(NULL, sizeof *sh, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (sh == MAP_FAILED)
        return 1;
    memset((void*)sh, 0, sizeof *sh);

    /* the reader forks before either side starts GStreamer's threads */
    fflush(stdout);
    unlink(socket);
    pid_t child = fork();
    if (child == 0) {
        for (int i = 0; i < 5000 && access(socket, F_OK) != 0; ++i)
            usleep(1000);
        _exit(reader(socket, size, frames, in_place, sh));
    }
    gst_init(&argc, &argv);
    char desc[512];
    /* room for a few frames in flight, as a stream page pipeline of its own */
    snprintf(desc, sizeof desc,
             "appsrc name=src is-live=false format=bytes block=true max-bytes=%zu ! "
             "shmsink socket-path=%s shm-size=%zu wait-for-connection=true sync=false async=false",
             size * 4, socket, size * 8 + 65536);
    GError* err = NULL;
    GstElement* pipe = gst_parse_launch(desc, &err);
    if (!pipe) {
        fprintf(stderr, "gst_shm_hop: %s\n", err ? err->message : "no pipeline");
        return 1;
    }
    GstElement* src = gst_bin_get_by_name(GST_BIN(pipe), "src");
    gst_element_set_state(pipe, GST_STATE_PLAYING);
    unsigned char* payload = malloc(size);
    memset(payload, 0x3c, size);
    /* the time counts from the first buffer the reader holds, so the
       connection is not in it */
    for (long i = 0; i < frames; ++i) {
        GstBuffer* b = gst_buffer_new_wrapped_full(GST_MEMORY_FLAG_READONLY, payload, size, 0, size, NULL, NULL);
        if (gst_app_src_push_buffer(GST_APP_SRC(src), b) != GST_FLOW_OK)
            break;
    }
    int status = 0;
    waitpid(child, &status, 0);
    long long start = sh->first_ns;
    long long end = sh->done_ns;
    long got = sh->received;
    gst_app_src_end_of_stream(GST_APP_SRC(src));
    gst_element_set_state(pipe, GST_STATE_NULL);
    gst_object_unref(src);
    gst_object_unref(pipe);
    unlink(socket);
    free(payload);
    double us = got > 1 ? (double)(end - start) / 1000.0 / (double)(got - 1) : 0.0;
    double cpu = got > 1 ? (double)(sh->done_cpu_ns - sh->first_cpu_ns) / 1000.0 / (double)(got - 1) : 0.0;
    printf("gst_shm_hop %zu %ld %.3f %ld %.3f\n", size, frames, us, got, cpu);
    return got == frames ? 0 : 1;
}
