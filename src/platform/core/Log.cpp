/*
 * Sends each log message to stderr, an optional file and the subscribers, in that order, under one
 * process-wide lock. Log::Write is the single path, and the sink setters and subscription calls
 * change the shared state it reads. Before touching that state it looks for a diversion on the
 * calling thread, which takes the message instead. WarningOnce sits on top and filters out
 * repeated texts.
 */
#include "platform/core/Log.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <vector>

namespace lab {

namespace {

struct Subscriber {
  LogSubscriberId id;
  std::function<void(const LogMessage&)> callback;
};

struct LogState {
  std::recursive_mutex mutex;  // recursive: a subscriber may log or detach
  std::vector<Subscriber> subscribers;
  LogSubscriberId nextId = 1;
  bool stderrEnabled = true;
  std::FILE* file = nullptr;
};

// Built on first use, so code that logs during static initialization finds it ready.
LogState& State() {
  static LogState state;
  return state;
}

}  // namespace

std::string_view LogLevelName(LogLevel level) {
  switch (level) {
    case LogLevel::Log:
      return "Log";
    case LogLevel::Warning:
      return "Warning";
    case LogLevel::Error:
      return "Error";
    case LogLevel::Assert:
      return "Assert";
    case LogLevel::Exception:
      return "Exception";
  }
  return "Log";
}

static const char* Tag(LogLevel level) {
  switch (level) {
    case LogLevel::Log:
      return "[I] ";
    case LogLevel::Warning:
      return "[W] ";
    case LogLevel::Error:
      return "[E] ";
    case LogLevel::Assert:
      return "[A] ";
    case LogLevel::Exception:
      return "[X] ";
  }
  return "";
}

// "2026-12-24 02:10:11.123 ": the wall clock in UTC, to the millisecond, so
// that a log sent in by a user lines up with the servers' logs.
static void WriteTimeStamp(std::FILE* file) {
  using namespace std::chrono;
  const auto now = system_clock::now();
  const std::time_t seconds = system_clock::to_time_t(now);
  const auto millis = duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000;
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  std::fprintf(file, "%04d-%02d-%02d %02d:%02d:%02d.%03d ", utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday,
               utc.tm_hour, utc.tm_min, utc.tm_sec, static_cast<int>(millis));
}

namespace {
thread_local LogDiversion* diversion = nullptr;
}  // namespace

// outer_ takes the current diversion before this one replaces it, so scopes must end in reverse
// order, on the thread that made them.
LogDiversion::LogDiversion(std::function<void(const LogMessage&)> callback)
    : callback_(std::move(callback)), outer_(diversion) {
  diversion = this;
}

LogDiversion::~LogDiversion() { diversion = outer_; }

void Log::Write(LogLevel level, std::string_view text) {
  if (LogDiversion* d = diversion) {
    if (d->callback_) d->callback_(LogMessage{level, std::string(text)});
    return;
  }
  LogState& s = State();
  std::lock_guard lock(s.mutex);
  if (s.stderrEnabled) {
    // The view need not end in a zero byte, so its length is passed as the precision.
    std::fprintf(stderr, "%s%.*s\n", Tag(level), static_cast<int>(text.size()), text.data());
  }
  if (s.file) {
    WriteTimeStamp(s.file);
    std::fprintf(s.file, "%s%.*s\n", Tag(level), static_cast<int>(text.size()), text.data());
    // Flushed per message, so the lines before a crash have already left the process.
    std::fflush(s.file);
  }
  if (s.subscribers.empty()) return;
  LogMessage message{level, std::string(text)};
  // Snapshot: a callback may subscribe or unsubscribe.
  auto snapshot = s.subscribers;
  // The copy keeps a callback alive while it detaches itself. Ids are looked up again, so with A
  // and B subscribed, B gets nothing once A has removed it; one added meanwhile waits for the next
  // message.
  for (auto& sub : snapshot) {
    bool stillThere = false;
    for (auto& cur : s.subscribers) stillThere |= cur.id == sub.id;
    if (stillThere) sub.callback(message);
  }
}

LogSubscriberId Log::Subscribe(std::function<void(const LogMessage&)> callback) {
  LogState& s = State();
  std::lock_guard lock(s.mutex);
  LogSubscriberId id = s.nextId++;
  s.subscribers.push_back({id, std::move(callback)});
  return id;
}

// Delivery holds the same lock, so a call from another thread waits until the message in progress
// has reached its subscribers.
void Log::Unsubscribe(LogSubscriberId id) {
  LogState& s = State();
  std::lock_guard lock(s.mutex);
  std::erase_if(s.subscribers, [id](const Subscriber& sub) { return sub.id == id; });
}

void Log::SetStderrEnabled(bool enabled) {
  LogState& s = State();
  std::lock_guard lock(s.mutex);
  s.stderrEnabled = enabled;
}

bool WarningOnce::Warn(const std::string& text) {
  if (!given_.insert(text).second) return false;
  Log::Warning(text);
  return true;
}

// The old file is closed first, so a failed open leaves no file sink.
bool Log::SetFileSink(const std::string& path) {
  LogState& s = State();
  std::lock_guard lock(s.mutex);
  if (s.file) {
    std::fclose(s.file);
    s.file = nullptr;
  }
  if (path.empty()) return true;
  s.file = std::fopen(path.c_str(), "a");
  return s.file != nullptr;
}

}  // namespace lab
