/*
 * Carries out numeric commands on the board's clock and LEDs, reads its temperature, and watches a
 * button from a thread. The clock and LED nodes work inside io_cmd on the caller's thread, then
 * answer through reply_code. The button node works the other way round: start_detect spawns a
 * thread that polls the pin and, in the derived class, broadcasts a message by itself. That thread
 * uses the node's pin object and clock, so it has to be joined before either goes.
 */
#include "board_nodes.h"

#include <cstdio>

int Vantrel_Trevik_RTC_Ctrl::read_rtc() { return 0; }

int Vantrel_Trevik_RTC_Ctrl::write_rtc() {
  return m_runner.run({"/sbin/hwclock", "--systohc"}, false, kToolTimeoutMs).status;
}

Vantrel_Trevik_RTC_Interface::Vantrel_Trevik_RTC_Interface(iodaemon::Board& board)
    : m_rtc(new Vantrel_Trevik_RTC_Ctrl(board.runner)) {}

Vantrel_Trevik_RTC_Interface::~Vantrel_Trevik_RTC_Interface() { delete m_rtc; }

// Codes other than the two clock ones fall through without a reply, since the tree offers the same
// command to its other nodes too.
void Vantrel_Trevik_RTC_Interface::io_cmd(unsigned int code, void*) {
  if (code == HOTPLUG_CMD_RTC_READ) {
    m_rtc->read_rtc();
    std::printf("RTC READ DONE\n");
    reply_code(HOTPLUG_CMD_REPLY_RTC_READ);
  } else if (code == HOTPLUG_CMD_RTC_WRITE) {
    m_rtc->write_rtc();  // answered whatever the tool gave
    std::printf("RTC WRITE DONE\n");
    reply_code(HOTPLUG_CMD_REPLY_RTC_WRITE);
  }
}

Vantrel_Trevik_LED_Interface::Vantrel_Trevik_LED_Interface(iodaemon::Board& board)
    : m_expander(new Doza98323_IO_Expander(board)) {
  // The expander's constructor has already made the pins outputs; this changes only the red bit
  // and leaves the others as read.
  m_expander->led_red_on();
}

Vantrel_Trevik_LED_Interface::~Vantrel_Trevik_LED_Interface() { delete m_expander; }

void Vantrel_Trevik_LED_Interface::io_cmd(unsigned int code, void*) {
  switch (code) {
    case HOTPLUG_CMD_LED_GREEN_ON:
      m_expander->led_green_on();
      std::printf("LED GREEN ON\n");
      reply_code(HOTPLUG_CMD_REPLY_LED_GREEN_ON);
      break;
    case HOTPLUG_CMD_LED_GREEN_OFF:
      m_expander->led_green_off();
      std::printf("LED GREEN OFF\n");
      reply_code(HOTPLUG_CMD_REPLY_LED_GREEN_OFF);
      break;
    // Sends no reply: the composite uses this code within its own reboot and stop handling, and
    // answers the reboot itself.
    case HOTPLUG_CMD_LED_GREEN_INTERNAL_OFF:
      std::printf("HOTPLUG_CMD_LED_GREEN_INTERNAL_OFF\n");
      m_expander->led_green_off();
      break;
    default:
      break;
  }
}

// The number is returned as the file gives it: "45000" comes back as 45000, which is 45 degrees.
int Doza98323_Temperature_Interface::get_curr_temp() {
  FILE* f = std::fopen(m_board.path("/sys/class/thermal/thermal_zone0/temp").c_str(), "r");
  if (f == nullptr) return 0;
  int t = 0;
  if (std::fscanf(f, "%d", &t) != 1) t = 0;
  std::fclose(f);
  return t;
}

Doza98323_Load_Default_Interface::Doza98323_Load_Default_Interface(iodaemon::Board& board)
    : m_clock(board.clock), m_gpio(new Doza98323_Load_Defualt_GPIO(board)) {}

Doza98323_Load_Default_Interface::~Doza98323_Load_Default_Interface() {
  stop_thread();
  delete m_gpio;
}

void Doza98323_Load_Default_Interface::stop_thread() {
  // Set before the join, or the polling loop would have no reason to end and the join would wait
  // on it.
  m_stop.set();
  if (m_thread.joinable()) m_thread.join();
}

void Doza98323_Load_Default_Interface::start_detect() {
  // A second start is ignored; assigning to a std::thread that is still joinable would terminate
  // the process.
  if (m_thread.joinable()) return;
  // The driver offers the pin's level only on request, so the button is
  // polled; without the driver it never reads, and nothing polls it.
  if (!m_gpio->has_driver()) {
    get_status();  // reports the failure once, as the first poll would
    return;
  }
  // The call is virtual, so a derived class's watch runs in this thread.
  m_thread = std::thread([this] { load_default_detect(); });
}

int Doza98323_Load_Default_Interface::get_status() { return m_gpio->get_status(); }

void Doza98323_Load_Default_Interface::load_default_detect() {
  int count = 0;
  while (!m_stop.is_set()) {
    ++count;
    if (get_status() == 0) {
      std::printf("Btn pressed...\n");
      if (!m_clock.sleep_ms(1000, &m_stop)) break;
      if (count > 4) {
        std::printf("Doza98323_Load_Default_Interface LOAD_DEFAULT\n");
        count = 0;
      }
    } else {
      count = 0;
      if (!m_clock.sleep_ms(1000, &m_stop)) break;
    }
  }
}

// Joins here, while the derived part still exists, because the thread runs this class's
// load_default_detect. The base destructor's second stop_thread then finds nothing to join.
Vantrel_Trevik_Load_Default::~Vantrel_Trevik_Load_Default() { stop_thread(); }

void Vantrel_Trevik_Load_Default::load_default_detect() {
  int count = 0;
  while (!m_stop.is_set()) {
    ++count;
    if (get_status() != 0) {  // released, or not readable
      count = 0;
      if (!m_clock.sleep_ms(1000, &m_stop)) break;
      continue;
    }
    if (!m_clock.sleep_ms(1000, &m_stop)) break;
    if (count <= 4) continue;
    // Reached one second after the fifth pressed poll: polls at 0, 1, 2, 3 and 4 s broadcast at
    // about 5 s. Zeroing count means a button held down broadcasts again after five more polls.
    Hotplug_Msg_Head head{HOTPLUG_CMD_REPLY_LOAD_DEFAULT, HOTPLUG_HEAD_SIZE, 0, 0};
    broadcast(&head, sizeof head);
    count = 0;
  }
}
