/*
 * Builds the tree of the board's IO nodes and passes commands and the start of detection to each
 * child in the order they were added. A reboot command is the exception: it is handled here and
 * not forwarded. The two C functions at the end create and delete a tree; all trees made in one
 * process share a single board, which outlives them.
 */
#include "io_composite.h"

// The order fixes the get_io index: ports 0, clock 1, LEDs 2, temperature 3, button 4.
Vantrel_Trevik_IO_Composite::Vantrel_Trevik_IO_Composite(iodaemon::Board& board) {
  m_ports = new Vantrel_Trevik_Plug_Port_Composite(board);
  add_io(m_ports);
  m_rtc = new Vantrel_Trevik_RTC_Interface(board);
  add_io(m_rtc);
  m_led = new Vantrel_Trevik_LED_Interface(board);
  add_io(m_led);
  m_temperature = new Doza98323_Temperature_Interface(board);
  add_io(m_temperature);
  m_load_default = new Vantrel_Trevik_Load_Default(board);
  add_io(m_load_default);
}

Vantrel_Trevik_IO_Composite::~Vantrel_Trevik_IO_Composite() {
  // Newest first: the button thread ends before anything it uses goes.
  for (auto it = m_children.rbegin(); it != m_children.rend(); ++it) delete *it;
}

void Vantrel_Trevik_IO_Composite::io_cmd(unsigned int code, void* data) {
  if (code == HOTPLUG_CMD_DEV_REBOOT) {
    // The green LED goes off before the reply, so whoever acts on the reply finds it already
    // changed.
    m_led->io_cmd(HOTPLUG_CMD_LED_GREEN_INTERNAL_OFF, data);
    reply_code(HOTPLUG_CMD_REPLY_DEV_REBOOT);
    return;
  }
  for (Abstract_IO_Interface* child : m_children) child->io_cmd(code, data);
}

void Vantrel_Trevik_IO_Composite::start_detect() {
  for (Abstract_IO_Interface* child : m_children) child->start_detect();
}

// Only switches the green LED off; the button thread keeps running until its node is deleted.
void Vantrel_Trevik_IO_Composite::stop_detect() {
  m_led->io_cmd(HOTPLUG_CMD_LED_GREEN_INTERNAL_OFF, nullptr);
}

// The tree takes ownership and deletes the node in its destructor, so a node must be added only
// once.
void Vantrel_Trevik_IO_Composite::add_io(Abstract_IO_Interface* io) {
  if (io != nullptr) m_children.push_back(io);
}

Abstract_IO_Interface* Vantrel_Trevik_IO_Composite::get_io(int index) {
  if (index < 0 || index >= static_cast<int>(m_children.size())) return nullptr;
  return m_children[static_cast<size_t>(index)];
}

extern "C" Abstract_IO_Interface* iodaemon_ctrl_create() {
  // Never destroyed: a tree's threads may still use it while the process exits.
  static iodaemon::SystemBoard* system = new iodaemon::SystemBoard;
  return new Vantrel_Trevik_IO_Composite(system->board());
}

// Deletes the children through the root's destructor; null does nothing, and the shared board
// stays.
extern "C" void iodaemon_ctrl_destroy(Abstract_IO_Interface* root) { delete root; }
