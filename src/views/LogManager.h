#pragma once
// The log console: LogManager keeps the error messages the player logs (at
// most 10,000, the oldest dropped first), LogViewer shows them in a label,
// LogButton slides the console panel in and out, and the export writes
// them to "game_logs.txt" in the persistent data folder.
//
// The log stream may be written from any thread: LogManager's subscriber
// only queues error messages (under a lock); the main loop takes them in
// (LogManager's Update, or whoever reads first). The viewer rebuilds its
// text only when the kept entries changed.
//
// Kept lines:   "[HH:mm:ss] [Error] message"
// Viewer lines: "<color=#FF0000>[Error] message</color>" (while the panel
//               is on screen; see LogViewer)
// Export:       "[1111HH:mm:ss] [Error] message", the stack trace, "---"
//               per entry, UTF-8 with a byte-order mark.
//
// CreateLogConsole builds the console (the built-in template
// "Prefabs/LogConsole": the manager, the panel "panel/game" with the viewer,
// and the button "corner/LogButton", each on a canvas of its own) as a scene
// root that survives scene changes.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include <glm/vec2.hpp>

#include "platform/core/Component.h"
#include "platform/core/Log.h"
#include "platform/core/Ref.h"
#include "platform/math/Color.h"

namespace lab {

class RectTransform;
class Scene;
class SceneObject;
class Text;

class LogManager : public Component {
  LAB_COMPONENT(LogManager)
 public:
  struct LogEntry {
    std::string message;
    std::string stackTrace;
    LogLevel type = LogLevel::Error;
    float timestamp = 0;        // game time when kept
    std::string formattedTime;  // wall-clock "HH:mm:ss" when kept

    // Texts as given (already decoded); stamps both times.
    LogEntry(std::string message, std::string stackTrace, LogLevel type);
    std::string ToString() const;
  };

  static inline Ref<LogManager> Instance;

  std::deque<std::string> logEntries;
  std::deque<LogEntry> logEntriesDetailed;
  std::int32_t maxLogEntries = 10000;

  LogManager() = default;
  // A copy keeps the settings, not the entries or the subscription.
  LogManager(const LogManager& other) : Component(other), maxLogEntries(other.maxLogEntries) {}

  void Awake() override;
  void Update() override { TakeIn(); }
  void OnDestroy() override;

  // Keeps an Error message (main thread); every other level returns at once.
  void HandleLog(std::string_view message, std::string_view stackTrace, LogLevel type);
  // Replaces escape sequences (\uXXXX, \xXX, \n, \t, \\ ...) with what they
  // stand for; an invalid or cut-off escape is kept as written.
  static std::string DecodeUnicode(std::string_view input);
  std::string GetAllLogsAsString() const;
  void ClearLogs();
  // Writes the export; false (logged) when the file cannot be written.
  bool ExportLogsToFile();
  std::int32_t GetLogCount() const { return static_cast<std::int32_t>(logEntriesDetailed.size()); }

  // Takes in what other threads (and this one) logged since the last call.
  void TakeIn();
  // Changes whenever the kept entries change.
  std::uint64_t Revision() const { return revision_; }
  static std::string ExportPath();

 private:
  struct Inbox {
    std::mutex mutex;
    std::vector<LogMessage> messages;
  };
  std::shared_ptr<Inbox> inbox_;
  LogSubscriberId subscription_ = 0;
  std::uint64_t revision_ = 0;
};

// On the console panel. The label shows the newest lines at its bottom and
// the mask cuts off what rises above its top, so it holds only the newest
// entries that can be seen (a window as tall as the label, found from the
// font size and checked against the layout): a change lays out a screenful
// of lines, not all 10,000. The text is rebuilt only when the entries or the
// label's size changed and the panel is on screen (the label is switched off
// while it is slid out), and at most once every minRebuildSeconds of real
// time; a change within that wait shows when it is over.
class LogViewer : public Component {
  LAB_COMPONENT(LogViewer)
 public:
  Ref<Text> logText;
  std::int32_t maxLines = 50000;
  float minRebuildSeconds = 0.5f;

  void LateUpdate() override;
  void OnCloned(const CloneMap& map) override;
  static Color GetColorForLogType(LogLevel type);

 private:
  bool OnScreen() const;
  // Sets the label to the newest entries that fill `height`.
  void Fill(const LogManager& manager, Text& label, float height);
  std::uint64_t shownRevision_ = ~std::uint64_t{0};
  const LogManager* shownManager_ = nullptr;
  double builtAt_ = -1e9;
  glm::vec2 shownSize_{-1.0f};
  bool shownAll_ = false;  // the label holds every shown entry
  size_t window_ = 0;      // entries the label held last: only grows
};

class LogButton : public Component {
  LAB_COMPONENT(LogButton)
 public:
  Ref<RectTransform> game;
  bool isOn = false;

  void clickBnt();
  void OnCloned(const CloneMap& map) override;
};

// The console's two layers: the panel ("panel/game") over every panel and
// screen but under the overlays (toasts, masks, dialogs: 30000), the
// "日志" button ("corner/LogButton") over the footer and the experiment's
// panels, under the title bar (40) and everything above it.
inline constexpr int kPanelSortingOrder = 29000;
inline constexpr int kButtonSortingOrder = 38;

// Registers "Prefabs/LogConsole" (once) and instantiates it as a scene root
// that survives scene changes; nullptr when a console is there already.
SceneObject* CreateLogConsole(Scene& scene);

// Slides the console's panel in or out, as its "日志" button does (for a
// screen that covers the button and offers its own); false without a
// console.
bool ToggleLogConsole();

}  // namespace lab
