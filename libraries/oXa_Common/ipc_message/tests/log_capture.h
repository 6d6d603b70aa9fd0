// Collects glog lines for a test's checks.
#pragma once

#include <glog/logging.h>

#include <mutex>
#include <string>
#include <vector>

// Registers itself with glog for exactly its own lifetime, so it sees only lines logged while it
// exists. Logging threads may call send while the test queries, hence the mutex around every use
// of lines_.
class LogCapture : public google::LogSink {
 public:
  LogCapture() { google::AddLogSink(this); }
  ~LogCapture() override { google::RemoveLogSink(this); }

  using google::LogSink::send;
  void send(google::LogSeverity severity, const char*, const char*, int,
            const google::LogMessageTime&, const char* message, size_t len) override {
    std::lock_guard<std::mutex> lock(mu_);
    // Copied by length, as the message need not end in a NUL. It is the bare text without glog's
    // prefix, which is what lets HasExactly compare whole lines.
    lines_.push_back({severity, std::string(message, len)});
  }

  // True when a line of that severity contains text.
  bool Has(google::LogSeverity severity, const std::string& text) const {
    std::lock_guard<std::mutex> lock(mu_);
    for (const auto& l : lines_) {
      if (l.severity == severity && l.text.find(text) != std::string::npos) return true;
    }
    return false;
  }
  bool HasExactly(google::LogSeverity severity, const std::string& text) const {
    std::lock_guard<std::mutex> lock(mu_);
    for (const auto& l : lines_) {
      if (l.severity == severity && l.text == text) return true;
    }
    return false;
  }
  // Counts this severity alone, not the ones above it.
  size_t Count(google::LogSeverity severity) const {
    std::lock_guard<std::mutex> lock(mu_);
    size_t n = 0;
    for (const auto& l : lines_) n += l.severity == severity;
    return n;
  }
  // Lines of that severity that contain text.
  size_t Count(google::LogSeverity severity, const std::string& text) const {
    std::lock_guard<std::mutex> lock(mu_);
    size_t n = 0;
    for (const auto& l : lines_) n += l.severity == severity && l.text.find(text) != std::string::npos;
    return n;
  }
  // Severities appear as numbers, one line per entry, in the order logged.
  std::string All() const {
    std::lock_guard<std::mutex> lock(mu_);
    std::string out;
    for (const auto& l : lines_) out += std::to_string(l.severity) + ": " + l.text + "\n";
    return out;
  }
  void Clear() {
    std::lock_guard<std::mutex> lock(mu_);
    lines_.clear();
  }

 private:
  struct Line {
    google::LogSeverity severity;
    std::string text;
  };
  // Mutable so that the const queries can lock it.
  mutable std::mutex mu_;
  std::vector<Line> lines_;
};
