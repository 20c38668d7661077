#pragma once
// Captures the log (and keeps it off stderr) while it lives, so tests can
// check the lines the code under test writes.

#include <string>
#include <vector>

#include "platform/core/Log.h"

namespace lab::test {

struct LogCapture {
  std::vector<LogMessage> lines;
  LogSubscriberId id;
  LogCapture() {
    Log::SetStderrEnabled(false);
    id = Log::Subscribe([this](const LogMessage& m) { lines.push_back(m); });
  }
  ~LogCapture() { Log::Unsubscribe(id); }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  bool Has(LogLevel level, const std::string& text) const {
    for (auto& l : lines)
      if (l.level == level && l.text == text) return true;
    return false;
  }
  int CountStartingWith(const std::string& prefix) const {
    int n = 0;
    for (auto& l : lines) n += l.text.rfind(prefix, 0) == 0;
    return n;
  }
};

}  // namespace lab::test
