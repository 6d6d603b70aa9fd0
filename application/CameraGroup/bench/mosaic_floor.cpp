// The floor under the viewer's camera road, for mosaic_vs_ffmpeg.py: what a
// frame costs with one writer thread per page and nothing else. One
// libavformat reader thread per RTSP stream (over TCP, as the viewer reads)
// hands each video packet, uncopied, to the one writer thread, which copies
// it into a shared page and posts a process-shared semaphore to a reader
// process, which copies the frame out and counts it.
//
//   mosaic_floor read [--handshake] PAGE SEM COUNTS N    until SIGTERM; creates
//                          the page, the semaphore(s) and COUNTS (N 64-bit words)
//   mosaic_floor write [--handshake] PAGE SEM COUNTS URL...  until SIGTERM;
//                          threads "floor_camera", "floor_writer"; the frames of
//                          stream i written into the page counted in word i
//
// Start the reader first. Without --handshake the writer does not wait for the
// reader: its count is of the frames it wrote. With it both ends keep the
// stream page's three-semaphore handshake with plain semaphore calls: the
// reader posts "present" (SEM_present) and waits up to 30 ms for "written"
// (SEM); the writer waits up to 10 ms for "present", writes, posts "written"
// and waits up to 30 ms for "read" (SEM_read), which the reader posts once it
// has copied the frame out. A post raises a semaphore only from 0.
extern "C" {
#include <libavformat/avformat.h>
}

#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <semaphore.h>
#include <signal.h>
#include <time.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr size_t kHeader = 128;
constexpr long kPresentMs = 10;
constexpr long kWrittenMs = 30;
constexpr long kReadMs = 30;
constexpr size_t kPage = 1 << 20;  // the center's default page size

std::atomic<bool> g_stop{false};

void OnStop(int) { g_stop = true; }

// Opens a semaphore (the writer) or creates it afresh at 0 (the reader).
sem_t* OpenSem(const std::string& name, bool create) {
  if (!create) return sem_open(name.c_str(), 0);
  sem_unlink(name.c_str());
  return sem_open(name.c_str(), O_CREAT | O_EXCL, 0600, 0);
}

void PostFromZero(sem_t* sem) {
  int value = 0;
  if (sem_getvalue(sem, &value) == 0 && value == 0) sem_post(sem);
}

// Waits up to ms on the real-time clock; true when taken.
bool WaitMs(sem_t* sem, long ms) {
  timespec until;
  clock_gettime(CLOCK_REALTIME, &until);
  until.tv_nsec += ms * 1000000;
  until.tv_sec += until.tv_nsec / 1000000000;
  until.tv_nsec %= 1000000000;
  while (sem_timedwait(sem, &until) != 0) {
    if (errno != EINTR) return false;
  }
  return true;
}

// The handshake's semaphores beyond "written", named after it; none
// without the handshake.
struct Handshake {
  bool on = false;
  sem_t* read = nullptr;
  sem_t* present = nullptr;

  Handshake(bool with, const char* written, bool create) : on(with) {
    if (!on) return;
    read = OpenSem(std::string(written) + "_read", create);
    present = OpenSem(std::string(written) + "_present", create);
  }
  bool Failed() const { return on && (read == SEM_FAILED || present == SEM_FAILED); }
  void Close(const char* written, bool unlink) {
    if (!on) return;
    sem_close(read);
    sem_close(present);
    if (unlink) {
      sem_unlink((std::string(written) + "_read").c_str());
      sem_unlink((std::string(written) + "_present").c_str());
    }
  }
};

struct Header {
  int32_t stream;
  uint32_t length;
  uint32_t serial;
};

struct Handed {
  int stream;
  uint32_t serial;
  AVPacket* packet;
};

// The writer thread: takes each handed packet and writes it into the page.
class Writer {
 public:
  Writer(unsigned char* page, sem_t* written, Handshake handshake, std::atomic<uint64_t>* counts)
      : page_(page), written_(written), handshake_(handshake), counts_(counts), thread_([this] { Run(); }) {}
  ~Writer() {
    {
      std::lock_guard<std::mutex> hold(lock_);
      stop_ = true;
    }
    wake_.notify_one();
    thread_.join();
    for (Handed& h : queue_) av_packet_free(&h.packet);
  }

  void Hand(int stream, uint32_t serial, AVPacket* packet) {
    {
      std::lock_guard<std::mutex> hold(lock_);
      queue_.push_back({stream, serial, packet});
    }
    wake_.notify_one();
  }

 private:
  void Run() {
    pthread_setname_np(pthread_self(), "floor_writer");
    std::unique_lock<std::mutex> hold(lock_);
    for (;;) {
      wake_.wait(hold, [this] { return stop_ || !queue_.empty(); });
      if (stop_) return;
      Handed h = queue_.front();
      queue_.pop_front();
      hold.unlock();
      if (handshake_.on) {
        while (!WaitMs(handshake_.present, kPresentMs)) {
          if (g_stop.load()) break;
        }
      }
      const size_t length = std::min(static_cast<size_t>(h.packet->size), kPage);
      Header head{h.stream, static_cast<uint32_t>(length), h.serial};
      std::memcpy(page_, &head, sizeof head);
      std::memcpy(page_ + kHeader, h.packet->data, length);
      if (handshake_.on) {
        PostFromZero(written_);
        WaitMs(handshake_.read, kReadMs);
      } else {
        sem_post(written_);
      }
      counts_[h.stream].fetch_add(1, std::memory_order_relaxed);
      av_packet_free(&h.packet);
      hold.lock();
    }
  }

  unsigned char* page_;
  sem_t* written_;
  Handshake handshake_;
  std::atomic<uint64_t>* counts_;
  std::mutex lock_;
  std::condition_variable wake_;
  std::deque<Handed> queue_;
  bool stop_ = false;
  std::thread thread_;
};

// One camera: reads the stream and hands every video packet to the writer.
void Camera(int stream, const std::string& url, Writer* writer) {
  pthread_setname_np(pthread_self(), "floor_camera");
  AVDictionary* options = nullptr;
  av_dict_set(&options, "rtsp_transport", "tcp", 0);
  av_dict_set_int(&options, "timeout", 10000000, 0);
  AVFormatContext* ctx = nullptr;
  if (avformat_open_input(&ctx, url.c_str(), nullptr, &options) < 0) {
    std::fprintf(stderr, "mosaic_floor: cannot open %s\n", url.c_str());
    av_dict_free(&options);
    std::_Exit(1);
  }
  av_dict_free(&options);
  AVPacket* packet = av_packet_alloc();
  uint32_t serial = 0;
  while (!g_stop.load() && av_read_frame(ctx, packet) >= 0) {
    const AVStream* st = ctx->streams[packet->stream_index];
    if (st->codecpar->codec_type != AVMEDIA_TYPE_VIDEO || packet->size <= 0) {
      av_packet_unref(packet);
      continue;
    }
    AVPacket* handed = av_packet_alloc();
    av_packet_move_ref(handed, packet);
    writer->Hand(stream, ++serial, handed);
  }
  av_packet_free(&packet);
  avformat_close_input(&ctx);
  if (!g_stop.load()) {
    std::fprintf(stderr, "mosaic_floor: stream %d ended\n", stream);
    std::_Exit(1);
  }
}

unsigned char* MapPage(const char* name, bool create) {
  int fd = shm_open(name, create ? O_RDWR | O_CREAT : O_RDWR, 0600);
  if (fd < 0 || (create && ftruncate(fd, kHeader + kPage) != 0)) return nullptr;
  void* p = mmap(nullptr, kHeader + kPage, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  close(fd);
  if (p == MAP_FAILED) return nullptr;
  mlock(p, kHeader + kPage);
  return static_cast<unsigned char*>(p);
}

// The COUNTS file of n words, mapped; null when it cannot be.
std::atomic<uint64_t>* MapCounts(const char* path, size_t n, bool create) {
  int fd = open(path, create ? O_RDWR | O_CREAT | O_TRUNC : O_RDWR, 0644);
  const size_t size = sizeof(uint64_t) * n;
  if (fd < 0 || (create && ftruncate(fd, static_cast<off_t>(size)) != 0)) {
    if (fd >= 0) close(fd);
    return nullptr;
  }
  void* p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  close(fd);
  return p == MAP_FAILED ? nullptr : static_cast<std::atomic<uint64_t>*>(p);
}

int Write(const char* page_name, const char* sem_name, const char* counts_path, bool handshake,
          const std::vector<std::string>& urls) {
  unsigned char* page = MapPage(page_name, false);
  sem_t* written = OpenSem(sem_name, false);
  Handshake hs(handshake, sem_name, false);
  std::atomic<uint64_t>* counts = MapCounts(counts_path, urls.size(), false);
  if (!page || written == SEM_FAILED || hs.Failed() || !counts) {
    std::fprintf(stderr, "mosaic_floor: start the reader first\n");
    return 1;
  }
  avformat_network_init();
  {
    Writer writer(page, written, hs, counts);
    std::vector<std::thread> cameras;
    for (size_t i = 0; i < urls.size(); ++i) cameras.emplace_back(Camera, static_cast<int>(i), urls[i], &writer);
    // Signals are taken here alone: SIGTERM ends the reads (each within a frame).
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    int sig = 0;
    sigwait(&set, &sig);
    g_stop = true;
    for (std::thread& t : cameras) t.join();
  }
  sem_close(written);
  hs.Close(sem_name, false);
  return 0;
}

int Read(const char* page_name, const char* sem_name, const char* counts_path, bool handshake, int streams) {
  unsigned char* page = MapPage(page_name, true);
  sem_t* written = OpenSem(sem_name, true);
  Handshake hs(handshake, sem_name, true);
  if (!page || written == SEM_FAILED || hs.Failed() || streams < 1 ||
      !MapCounts(counts_path, static_cast<size_t>(streams), true)) {
    std::perror("mosaic_floor read");
    return 1;
  }
  std::vector<unsigned char> frame(kHeader + kPage);
  while (!g_stop.load()) {
    if (hs.on) {
      PostFromZero(hs.present);
      if (!WaitMs(written, kWrittenMs)) continue;
    } else if (sem_wait(written) != 0) {
      continue;  // a signal
    }
    Header head;
    std::memcpy(&head, page, sizeof head);
    const size_t length = std::min<size_t>(head.length, kPage);
    std::memcpy(frame.data(), page, kHeader + length);
    if (hs.on) PostFromZero(hs.read);
  }
  sem_close(written);
  sem_unlink(sem_name);
  hs.Close(sem_name, true);
  shm_unlink(page_name);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const bool handshake = argc >= 3 && std::strcmp(argv[2], "--handshake") == 0;
  const int at = handshake ? 3 : 2;  // PAGE
  if (argc >= at + 4 && std::strcmp(argv[1], "write") == 0) {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);  // every thread started from here
    return Write(argv[at], argv[at + 1], argv[at + 2], handshake, std::vector<std::string>(argv + at + 3, argv + argc));
  }
  if (argc == at + 4 && std::strcmp(argv[1], "read") == 0) {
    struct sigaction sa = {};
    sa.sa_handler = OnStop;
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
    return Read(argv[at], argv[at + 1], argv[at + 2], handshake, std::atoi(argv[at + 3]));
  }
  std::fprintf(stderr,
               "usage: mosaic_floor read [--handshake] PAGE SEM COUNTS N | write [--handshake] PAGE SEM COUNTS URL...\n");
  return 2;
}
