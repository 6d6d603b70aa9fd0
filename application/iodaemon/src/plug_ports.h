#pragma once
// The port set: the six reported ports and the all-status reply (0x1601).

#include <list>
#include <mutex>
#include <vector>

#include "io_interface.h"

class Abstract_Plug_Port : public Abstract_IO_Interface {
 public:
  ~Abstract_Plug_Port() override;
  virtual bool is_plug();
  virtual bool plug() = 0;
  // Takes the device down and deletes it; true in every case.
  virtual bool unplug();
  virtual void get_usb_info();
  Abstract_Plug_Dev* get_dev() { return m_dev; }

 protected:
  Abstract_Plug_Dev* m_dev = nullptr;
};

// A reported port that never holds a device.
class General_Fake_USB_Port : public Abstract_Plug_Port, public Abstract_Hotplug_Port_Index {
 public:
  explicit General_Fake_USB_Port(int index) : m_index(index) {}
  int get_port_index() override { return m_index; }
  bool is_plug() override { return false; }
  bool plug() override { return false; }
  bool unplug() override { return false; }

 private:
  int m_index;
};

class Vantrel_Trevik_Plug_Port_Composite : public Abstract_Plug_Port {
 public:
  Vantrel_Trevik_Plug_Port_Composite();
  ~Vantrel_Trevik_Plug_Port_Composite() override;

  void io_cmd(unsigned int code, void* data) override;
  void start_detect() override;
  void add_io(Abstract_IO_Interface* io) override;
  Abstract_IO_Interface* get_io(int index) override;
  bool is_plug() override { return false; }
  bool plug() override { return false; }
  bool unplug() override { return false; }

  // Fills the 472-byte all-status message.
  void build_all_status(char* msg);

 private:
  std::mutex m_mutex;  // the ports' device state
  std::vector<Abstract_Plug_Port*> m_owned;
  std::vector<Abstract_Plug_Port*> m_reported;
};
