#pragma once
// The log stream. Every message is a plain text at one level; sinks and
// subscribers see it verbatim. Safe to call from any thread: messages from
// other threads are delivered to subscribers in the order they arrive.

#include <fmt/format.h>

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <string_view>

namespace lab {

enum class LogLevel { Log, Warning, Error, Assert, Exception };

std::string_view LogLevelName(LogLevel level);

struct LogMessage {
  LogLevel level;
  std::string text;
};

using LogSubscriberId = std::uint64_t;

class Log {
 public:
  static void Write(LogLevel level, std::string_view text);

  static void Info(std::string_view text) { Write(LogLevel::Log, text); }
  static void Warning(std::string_view text) { Write(LogLevel::Warning, text); }
  static void Error(std::string_view text) { Write(LogLevel::Error, text); }
  static void Assert(std::string_view text) { Write(LogLevel::Assert, text); }
  static void Exception(std::string_view text) { Write(LogLevel::Exception, text); }

  template <typename... Args>
  static void Infof(fmt::format_string<Args...> f, Args&&... args) {
    Info(fmt::format(f, std::forward<Args>(args)...));
  }
  template <typename... Args>
  static void Warningf(fmt::format_string<Args...> f, Args&&... args) {
    Warning(fmt::format(f, std::forward<Args>(args)...));
  }
  template <typename... Args>
  static void Errorf(fmt::format_string<Args...> f, Args&&... args) {
    Error(fmt::format(f, std::forward<Args>(args)...));
  }

  // Subscribers are called synchronously for every message. Detaching from
  // inside a callback is allowed.
  static LogSubscriberId Subscribe(std::function<void(const LogMessage&)> callback);
  static void Unsubscribe(LogSubscriberId id);

  // The stderr sink is on by default; tests may silence it.
  static void SetStderrEnabled(bool enabled);
  // Appends every message to the file, one line each: a time stamp (UTC,
  // "2026-12-24 02:10:11.123 "), the level tag and the text; stderr gets
  // the tag and the text only. An empty path closes the file. Returns false
  // when the file cannot be opened.
  static bool SetFileSink(const std::string& path);
};

// While one lives, this thread's messages go to its callback only (not to
// the sinks or the subscribers): a checker reads the player's own reader
// and keeps its lines as findings, out of the run's log. Scopes nest; the
// innermost takes the messages.
class LogDiversion {
 public:
  explicit LogDiversion(std::function<void(const LogMessage&)> callback);
  ~LogDiversion();
  LogDiversion(const LogDiversion&) = delete;
  LogDiversion& operator=(const LogDiversion&) = delete;

 private:
  friend class Log;
  std::function<void(const LogMessage&)> callback_;
  LogDiversion* outer_;
};

// Warnings given once each (a missing connection, an unknown key), not once
// per use. Forget() lets them be given again.
class WarningOnce {
 public:
  // Logs `text` as a warning unless it was logged already; true when logged.
  bool Warn(const std::string& text);
  void Forget() { given_.clear(); }

 private:
  std::set<std::string> given_;
};

}  // namespace lab
