#pragma once
// Test double of a camera client for the queue and connect-step logic:
// records the commands the queue thread runs and can hold a command until
// the test lets it go.

#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "Brief_Camera_Stream_Info.h"
#include "oxa_AbstractClient.h"

class Fake_Camera_Client : public oxa_AbstractClient {
 public:
  explicit Fake_Camera_Client(Camera_Env& env) : oxa_AbstractClient(env) { CreateStreamCBCtrls(); }
  ~Fake_Camera_Client() override { DeleteStreamCBCtrls(); }

  int PreConnect() override { return Run("PreConnect"); }
  int Connect() override { return Run("Connect"); }
  int Disconnect() override { return Run("Disconnect"); }
  bool Streaming(bool enable) override {
    Run(enable ? "Streaming(1)" : "Streaming(0)");
    return true;
  }

  int GetTotalStream() override { return int(streams.size()); }
  bool GetStreamReso(int index, int& width, int& height, std::string& codec) override {
    auto it = streams.find(index);
    if (it == streams.end()) return false;
    width = it->second.width;
    height = it->second.height;
    codec = it->second.codec;
    return true;
  }
  void ResetStreamIndex() override { index = -1; }
  int GetStreamIndex() override { return index; }
  bool SetStreamIndex(int i) override {
    index = i;
    return true;
  }

  // Commands run so far.
  std::vector<std::string> calls() {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_calls;
  }
  // Commands named `name` hold until Release().
  void Hold(const std::string& name) {
    std::lock_guard<std::mutex> hold(m_lock);
    m_hold = name;
  }
  void Release() {
    std::lock_guard<std::mutex> hold(m_lock);
    m_hold.clear();
    m_changed.notify_all();
  }
  // Waits until a held command has started.
  void WaitHeld(const std::string& name) {
    std::unique_lock<std::mutex> hold(m_lock);
    m_changed.wait(hold, [&] { return m_waiting == name; });
  }

  std::map<int, Brief_Camera_Stream_Info> streams;
  int index = -1;

  // Stream write call-back hooks for the tests.
  OXA_Client_CB_Ctrl* video() const { return video_ctrl(); }
  OXA_Client_CB_Ctrl* audio() const { return audio_ctrl(); }
  OXA_Client_CB_Ctrl* event() const { return event_ctrl(); }

 private:
  int Run(const std::string& name) {
    std::unique_lock<std::mutex> hold(m_lock);
    m_calls.push_back(name);
    if (m_hold == name) {
      m_waiting = name;
      m_changed.notify_all();
      m_changed.wait(hold, [&] { return m_hold != name; });
      m_waiting.clear();
    }
    return 0;
  }

  std::mutex m_lock;
  std::condition_variable m_changed;
  std::vector<std::string> m_calls;
  std::string m_hold;
  std::string m_waiting;
};
