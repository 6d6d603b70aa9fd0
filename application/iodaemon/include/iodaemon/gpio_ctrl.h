#pragma once
// GPIO pins through the board's driver /dev/rs_gpio.

#include <cstdint>
#include <mutex>
#include <set>
#include <string>
#include <utility>

#include "iodaemon/board_seams.h"

// Every driver request carries one of these.
struct Doza98323_GPIO_Request {
  uint32_t group;
  uint32_t pin;
  uint32_t value;
};
static_assert(sizeof(Doza98323_GPIO_Request) == 12, "driver record is three u32");

constexpr unsigned long DOZA98323_GPIO_IOC_SET_DIR = 0x400C4740;  // _IOW('G', 0x40, 12 bytes)
constexpr unsigned long DOZA98323_GPIO_IOC_READ = 0x800C4742;     // _IOR('G', 0x42, 12 bytes)
constexpr unsigned long DOZA98323_GPIO_IOC_WRITE = 0x400C4743;    // _IOW('G', 0x43, 12 bytes)

// get_status() of a pin whose read failed: neither high nor low.
constexpr int GPIO_STATUS_FAILED = -1;

constexpr char kGpioDevice[] = "/dev/rs_gpio";

// The one handle of the driver of a board, reached as Board::gpio(): a
// program has one board, so one handle; each test's board has its own.
class Singleton_Doza98323_GPIO_Ctrl {
 public:
  ~Singleton_Doza98323_GPIO_Ctrl();

  // 1 and the value on success, 0 on failure.
  int read(int group, int pin, int& value);
  int write(int group, int pin, int value);
  int set_dir(int group, int pin, int dir);  // 0 input, 1 output

  int fd() const { return m_fd; }

 private:
  friend class iodaemon::Board;
  Singleton_Doza98323_GPIO_Ctrl(iodaemon::BoardIo& io, const std::string& path);
  int request(unsigned long code, Doza98323_GPIO_Request* r);

  iodaemon::BoardIo& m_io;
  int m_fd = -1;
  bool m_opened = false;
  std::mutex m_mutex;
  std::set<std::pair<int, int>> m_failing;  // pins whose last read failed
};

class Abstract_GPIO_Ctrl {
 public:
  virtual ~Abstract_GPIO_Ctrl();
  virtual int get_status() = 0;
  virtual int pull_high() = 0;
  virtual int pull_low() = 0;
};

class Doza98323_GPIO_Ctrl : public Abstract_GPIO_Ctrl {
 public:
  Doza98323_GPIO_Ctrl(int group, int pin, iodaemon::Board& board);
  explicit Doza98323_GPIO_Ctrl(int pin, iodaemon::Board& board);  // group 2

  // 1 high, 0 low, GPIO_STATUS_FAILED when the pin could not be read
  // (reported once until a read succeeds again).
  int get_status() override;
  int pull_high() override;
  int pull_low() override;
  int set_dir_in();
  int set_dir_out();

  // False when the driver could not be opened: the pin never reads.
  bool has_driver() const { return m_gpio->fd() >= 0; }
  int group() const { return m_group; }
  int pin() const { return m_pin; }

 protected:
  Singleton_Doza98323_GPIO_Ctrl* m_gpio;
  int m_group;
  int m_pin;
  bool m_read_failing = false;
};

// The load-default button: group 1, pin 9, an input. Pressed reads 0.
class Doza98323_Load_Defualt_GPIO : public Doza98323_GPIO_Ctrl {
 public:
  explicit Doza98323_Load_Defualt_GPIO(iodaemon::Board& board);
};
