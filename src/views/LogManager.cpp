#include "views/LogManager.h"

#include <algorithm>
#include <cmath>
#include <ctime>
#include <filesystem>

#include "platform/core/Engine.h"
#include "platform/core/Paths.h"
#include "platform/core/Scene.h"
#include "platform/core/SceneObject.h"
#include "platform/core/Utf8.h"
#include "platform/scene3d/Screen.h"
#include "platform/ui/BuiltinTemplates.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/Controls.h"
#include "platform/ui/Graphic.h"
#include "platform/ui/RectTransform.h"
#include "platform/ui/Text.h"
#include "platform/ui/UiTypes.h"

namespace lab {

namespace {

constexpr std::string_view kDropped = "SIMSUN";
constexpr const char* kConsolePath = "Prefabs/LogConsole";
constexpr float kPanelOut = 600;
constexpr const char* kButtonPath = "corner/LogButton";

std::string WallClock() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  // localtime_r fills the caller's own struct, whereas localtime shares one static buffer between
  // threads.
  localtime_r(&now, &local);
  char buf[16];
  std::strftime(buf, sizeof buf, "%H:%M:%S", &local);
  return buf;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// `count` hex digits at s[at]; -1 when they are not all there.
long HexAt(std::string_view s, size_t at, size_t count) {
  if (at + count > s.size()) return -1;
  long v = 0;
  for (size_t i = 0; i < count; ++i) {
    int d = HexDigit(s[at + i]);
    if (d < 0) return -1;
    v = v * 16 + d;
  }
  return v;
}

// Decides which unknown escapes keep their backslash: DecodeUnicode drops it before symbols but
// not before letters, digits or '_'.
bool IsWordChar(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

}  // namespace

// --- LogEntry ---------------------------------------------------------------

LogManager::LogEntry::LogEntry(std::string m, std::string s, LogLevel t)
    : message(std::move(m)), stackTrace(std::move(s)), type(t), formattedTime(WallClock()) {
  // Without a running engine the timestamp stays 0; the wall-clock text is set either way.
  if (Engine* e = Engine::CurrentOrNull()) timestamp = static_cast<float>(e->Time());
}

// The stack trace follows on a new line for the three failure levels; Log and Warning entries stay
// on one line.
std::string LogManager::LogEntry::ToString() const {
  std::string out = "[" + formattedTime + "] [" + std::string(LogLevelName(type)) + "] " + message;
  if (type == LogLevel::Error || type == LogLevel::Assert || type == LogLevel::Exception) out += "\n" + stackTrace;
  return out;
}

// --- LogManager -------------------------------------------------------------

void LogManager::Awake() {
  if (Instance && Instance.Get() != this) {
    if (Scene* scene = GetScene()) scene->Destroy(Owner());
    return;
  }
  Instance = this;
  Owner()->Root()->SetSurvivesSceneChange(true);
  inbox_ = std::make_shared<Inbox>();
  // Called on whichever thread logs: only queue, and only what is kept.
  subscription_ = Log::Subscribe([inbox = inbox_](const LogMessage& m) {
    if (m.level != LogLevel::Error) return;
    std::lock_guard lock(inbox->mutex);
    inbox->messages.push_back(m);
  });
  Ref<LogManager> self(this);
  auto hook = [self](const char* path, void (*action)(LogManager&)) {
    SceneObject* o = self->Owner()->Find(path);
    Button* b = o ? o->GetComponent<Button>() : nullptr;
    if (b)
      b->onClick.AddListener([self, action] {
        if (LogManager* m = self.Get()) action(*m);
      });
  };
  hook("panel/game/export", [](LogManager& m) { m.ExportLogsToFile(); });
  hook("panel/game/clear", [](LogManager& m) { m.ClearLogs(); });
}

void LogManager::OnDestroy() {
  if (subscription_) Log::Unsubscribe(subscription_);
  subscription_ = 0;
  // Cleared only by the manager that owns the slot, so a duplicate being destroyed does not unset
  // the real one.
  if (Instance.Get() == this) Instance.Reset();
}

// Empties the inbox by swapping it with a local vector, so the lock is held for a moment and
// logging threads do not wait while messages are decoded. Messages that arrive meanwhile go into
// the next call. The log stream brings no stack trace here, hence the empty one.
void LogManager::TakeIn() {
  if (!inbox_) return;
  std::vector<LogMessage> arrived;
  {
    std::lock_guard lock(inbox_->mutex);
    arrived.swap(inbox_->messages);
  }
  for (const LogMessage& m : arrived) HandleLog(m.text, "", m.level);
}

void LogManager::HandleLog(std::string_view message, std::string_view stackTrace, LogLevel type) {
  if (type != LogLevel::Error) return;
  std::string text = DecodeUnicode(message);
  if (text.find(kDropped) != std::string::npos) return;
  LogEntry entry(std::move(text), DecodeUnicode(stackTrace), type);
  // Zero or a negative maximum gives a limit of 0: the new entry is pushed and then trimmed away
  // at once.
  const size_t limit = maxLogEntries > 0 ? static_cast<size_t>(maxLogEntries) : 0;
  // Must come before the entry is moved into the other deque. Both get one element per message and
  // are trimmed to the same limit, so equal indexes mean the same message.
  logEntries.push_back("[" + entry.formattedTime + "] [" + std::string(LogLevelName(type)) + "] " + entry.message);
  logEntriesDetailed.push_back(std::move(entry));
  while (logEntriesDetailed.size() > limit) logEntriesDetailed.pop_front();
  while (logEntries.size() > limit) logEntries.pop_front();
  ++revision_;
}

// Walks the text once. Each branch leaves i on the last character it used, because the loop's own
// ++i steps past it; a branch that leaves i one off would repeat or lose a character.
std::string LogManager::DecodeUnicode(std::string_view in) {
  if (in.find('\\') == std::string_view::npos) return std::string(in);
  std::string out;
  out.reserve(in.size());
  for (size_t i = 0; i < in.size(); ++i) {
    const char c = in[i];
    // A backslash at the very end has nothing to escape and is copied.
    if (c != '\\' || i + 1 >= in.size()) {
      out += c;
      continue;
    }
    const char e = in[i + 1];
    auto simple = [&](char to) {
      out += to;
      ++i;
    };
    switch (e) {
      case 'n':
        simple('\n');
        continue;
      case 't':
        simple('\t');
        continue;
      case 'r':
        simple('\r');
        continue;
      case 'a':
        simple('\a');
        continue;
      case 'b':
        simple('\b');
        continue;
      case 'f':
        simple('\f');
        continue;
      case 'v':
        simple('\v');
        continue;
      case 'e':
        simple('\x1B');
        continue;
      default:
        break;
    }
    if (e == 'u') {
      long unit = HexAt(in, i + 2, 4);
      if (unit < 0) {
        out += c;  // cut off or not hex: kept as written
        continue;
      }
      std::uint32_t cp = static_cast<std::uint32_t>(unit);
      i += 5;
      // A surrogate pair written as two escapes is one character.
      if (cp >= 0xD800 && cp <= 0xDBFF && i + 2 < in.size() && in[i + 1] == '\\' && in[i + 2] == 'u') {
        long low = HexAt(in, i + 3, 4);
        if (low >= 0xDC00 && low <= 0xDFFF) {
          cp = 0x10000 + ((cp - 0xD800) << 10) + (static_cast<std::uint32_t>(low) - 0xDC00);
          i += 6;
        }
      }
      AppendUtf8(out, cp);
      continue;
    }
    if (e == 'x') {
      long v = HexAt(in, i + 2, 2);
      if (v < 0) {
        out += c;
        continue;
      }
      // The value is taken as a code point, not a raw byte: "\xE9" becomes U+00E9, which is two
      // bytes in UTF-8.
      AppendUtf8(out, static_cast<std::uint32_t>(v));
      i += 3;
      continue;
    }
    if (e >= '0' && e <= '7') {
      std::uint32_t v = 0;
      size_t j = i + 1;
      // Takes one to three octal digits and stops at the first other character: "\101" gives 65,
      // 'A'. Three digits can reach 511, so the result is cut to its low 8 bits.
      for (int k = 0; k < 3 && j < in.size() && in[j] >= '0' && in[j] <= '7'; ++k, ++j) v = v * 8 + (in[j] - '0');
      AppendUtf8(out, v & 0xFF);
      i = j - 1;
      continue;
    }
    if (!IsWordChar(e)) {  // an escaped symbol stands for itself: "\\", "\.", "\["
      simple(e);
      continue;
    }
    out += c;  // an unknown escape is kept as written
  }
  return out;
}

// Joins the kept entries, oldest first. Every level but Log adds a stack trace line, which is
// blank for entries that came through TakeIn.
std::string LogManager::GetAllLogsAsString() const {
  std::string out;
  for (const LogEntry& e : logEntriesDetailed) {
    if (e.message.find("[SIMSUN") != std::string::npos) continue;
    out += "[1111" + e.formattedTime + "] [" + std::string(LogLevelName(e.type)) + "] " + e.message + "\n";
    if (e.type != LogLevel::Log) out += e.stackTrace + "\n";
    out += "---\n";
  }
  return out;
}

void LogManager::ClearLogs() {
  // Takes in waiting messages first, so errors logged before the click are cleared as well instead
  // of turning up at the next Update.
  TakeIn();
  logEntries.clear();
  logEntriesDetailed.clear();
  ++revision_;
}

std::string LogManager::ExportPath() { return Paths::PersistentDataPath() + "/game_logs.txt"; }

bool LogManager::ExportLogsToFile() {
  // Errors still in the inbox belong in the file too.
  TakeIn();
  const std::string path = ExportPath();
  if (!WriteFileAtomically(path, "\xEF\xBB\xBF" + GetAllLogsAsString())) {
    // Neither this warning nor the success message below enters the list, since the subscriber
    // queues nothing but errors.
    Log::Warning("Log console: cannot write " + path);
    return false;
  }
  Log::Info("日志已导出到: " + path);
  return true;
}

// --- LogViewer --------------------------------------------------------------

Color LogViewer::GetColorForLogType(LogLevel type) {
  switch (type) {
    case LogLevel::Error:
    case LogLevel::Exception:
      return {1, 0, 0, 1};
    case LogLevel::Assert:
      return {1, 0, 1, 1};
    case LogLevel::Warning:
      // The float literals matter: 235 / 255 in integers would be 0.
      return {1, 235.0f / 255, 4.0f / 255, 1};
    case LogLevel::Log:
      return {1, 1, 1, 1};
  }
  return {1, 1, 1, 1};
}

// Tests whether the panel's rectangle shares an area with the screen; touching along an edge gives
// width or height 0 and does not count. A panel without a RectTransform counts as visible.
bool LogViewer::OnScreen() const {
  const RectTransform* rt = GetComponent<RectTransform>();
  if (!rt) return true;
  const UiRect r = rt->ScreenRect();
  const UiRect screen{0, 0, static_cast<float>(Screen::Width()), static_cast<float>(Screen::Height())};
  const UiRect seen = r.Intersect(screen);
  return seen.width > 0 && seen.height > 0;
}

void LogViewer::LateUpdate() {
  LogManager* manager = LogManager::Instance.Get();
  Text* label = logText.Get();
  if (!manager || !label) return;
  manager->TakeIn();
  // Slid out: nothing is laid out or drawn; the text waits for the panel.
  const bool seen = OnScreen();
  if (label->Owner()->ActiveSelf() != seen) label->Owner()->SetActive(seen);
  if (!seen) return;
  const RectTransform* labelRect = label->GetComponent<RectTransform>();
  const glm::vec2 size = labelRect ? labelRect->rect().Size() : glm::vec2(0.0f);
  // A new size can show more lines than the window holds (unless it holds
  // every entry already).
  const bool resized = size != shownSize_ && !shownAll_;
  if (manager == shownManager_ && manager->Revision() == shownRevision_ && !resized) return;
  const double now = Engine::CurrentOrNull() ? Engine::CurrentOrNull()->RealTimeSinceStartup() : 0;
  if (manager == shownManager_ && !resized && now - builtAt_ < minRebuildSeconds) return;
  builtAt_ = now;
  shownManager_ = manager;
  shownRevision_ = manager->Revision();
  shownSize_ = size;
  Fill(*manager, *label, size.y);
}

void LogViewer::Fill(const LogManager& manager, Text& label, float height) {
  const auto& entries = manager.logEntriesDetailed;
  const size_t show = maxLines > 0 ? std::min(entries.size(), static_cast<size_t>(maxLines)) : 0;
  const size_t first = entries.size() - show;
  // Every entry takes at least one line: a line per font size of height
  // (and two for a cut top line) is a first guess; the layout tells when
  // the guess fell short (a face with short lines) and the window doubles.
  const float lineStep = static_cast<float>(std::max(label.fontSize(), 1)) * std::max(label.lineSpacing(), 0.1f);
  const size_t guess = static_cast<size_t>(std::clamp(std::ceil(height / lineStep), 0.0f, 1e6f)) + 2;
  size_t window = std::max(window_, guess);
  for (;;) {
    // The newest `window` shown entries, oldest first.
    std::vector<const LogManager::LogEntry*> picked;
    size_t i = entries.size();
    bool older = false;
    while (i > first) {
      const LogManager::LogEntry& e = entries[--i];
      if (e.message.find(kDropped) != std::string::npos) continue;
      if (picked.size() == window) {
        older = true;
        break;
      }
      picked.push_back(&e);
    }
    std::string text;
    text.reserve(picked.size() * 64);
    for (auto it = picked.rbegin(); it != picked.rend(); ++it) {
      const LogManager::LogEntry& e = **it;
      if (!text.empty()) text += '\n';
      text += "<color=#" + GetColorForLogType(e.type).ToHexRGB() + ">[" + std::string(LogLevelName(e.type)) + "] " +
              e.message + "</color>";
    }
    label.SetText(std::move(text));
    shownAll_ = !older;
    if (!older || label.Layout().height >= height) break;
    window *= 2;
  }
  window_ = window;
}

// The copied reference is passed through the clone map so that the viewer writes to the label of
// its own copy.
void LogViewer::OnCloned(const CloneMap& map) { RemapRef(logText, map); }

// --- LogButton --------------------------------------------------------------

void LogButton::clickBnt() {
  if (RectTransform* rt = game.Get()) {
    glm::vec3 p = rt->anchoredPosition3D();
    p.x = isOn ? -kPanelOut : kPanelOut;
    rt->SetAnchoredPosition3D(p);
  }
  isOn = !isOn;
}

void LogButton::OnCloned(const CloneMap& map) { RemapRef(game, map); }

// --- the console template -----------------------------------------------------

namespace {

// With equal anchors, size is the rectangle's own size; with anchors apart, it is added to the
// span between them, so negative values leave margins.
RectTransform* Place(SceneObject* o, glm::vec2 anchorMin, glm::vec2 anchorMax, glm::vec2 pivot, glm::vec2 pos,
                     glm::vec2 size) {
  auto* rt = o->AddComponent<RectTransform>();
  rt->SetAnchorMin(anchorMin);
  rt->SetAnchorMax(anchorMax);
  rt->SetPivot(pivot);
  rt->SetAnchoredPosition(pos);
  rt->SetSizeDelta(size);
  return rt;
}

// One point serves as both anchors and the pivot, so pos is the offset between that corner of the
// parent and the same corner of the button.
Button* ConsoleButton(SceneObject* parent, const char* name, const char* caption, glm::vec2 anchor, glm::vec2 pos) {
  SceneObject* o = parent->CreateChild(name);
  Place(o, anchor, anchor, anchor, pos, {120, 56});
  o->AddComponent<Image>()->color = Color(0.18f, 0.2f, 0.25f, 0.9f);
  auto* b = o->AddComponent<Button>();
  SceneObject* t = o->CreateChild("text");
  t->AddComponent<RectTransform>()->StretchToParent();
  auto* label = t->AddComponent<Text>();
  label->SetText(caption);
  label->SetFontSize(26);
  label->color = Color::White();
  label->SetAlignment(TextAnchor::MiddleCenter);
  // The caption ignores the pointer, leaving hits to the button's image behind it.
  label->raycastTarget = false;
  return b;
}

// A screen overlay of its own, scaled like the title bar and the footer, so
// that the button keeps to the footer's corner at every size.
SceneObject* Layer(SceneObject* root, const char* name, int sortingOrder) {
  SceneObject* o = root->CreateChild(name);
  o->AddComponent<Canvas>()->sortingOrder = sortingOrder;
  auto* scaler = o->AddComponent<CanvasScaler>();
  scaler->matchWidthOrHeight = 0.5f;
  scaler->screenMatchMode = CanvasScaler::ScreenMatchMode::Expand;
  scaler->minScale = 0.6f;
  o->AddComponent<RectTransform>();
  return o;
}

std::unique_ptr<SceneObject> BuildLogConsoleTemplate() {
  auto root = SceneObject::NewDetached("LogConsole");
  root->AddComponent<LogManager>();
  // Two layers. The panel, once a tester slid it in, is there to be read:
  // over every panel and screen of the player (boards and their pictures,
  // cards, the title bar and its views, the start, failure and results
  // screens), under only the overlays (toasts, masks, dialogs, loading),
  // which keep their place over everything. Slid out it is off the screen.
  SceneObject* panel = Layer(root.get(), "panel", kPanelSortingOrder);
  // The button in the footer's corner is drawn over the footer and the
  // panels, under the title bar, every view, dialog, mask and screen: a
  // developer's tool keeps out of the student's way.
  SceneObject* corner = Layer(root.get(), "corner", kButtonSortingOrder);

  // Hidden to the left of the screen until the button slides it in; opaque,
  // so that nothing under it shows through the lines.
  SceneObject* game = panel->CreateChild("game");
  RectTransform* gameRect = Place(game, {0, 0}, {0, 1}, {1, 0.5f}, {-kPanelOut, 0}, {kPanelOut, -220});
  game->AddComponent<Image>()->color = Color(0.06f, 0.07f, 0.09f, 1.0f);
  ConsoleButton(game, "export", "导出", {0, 1}, {70, -36});
  ConsoleButton(game, "clear", "清空", {0, 1}, {200, -36});
  // The way back in the panel itself: over a view or a screen that covers
  // the corner's button, the panel still closes.
  ConsoleButton(game, "close", "收起", {1, 1}, {-70, -36});
  SceneObject* view = game->CreateChild("view");
  Place(view, {0, 0}, {1, 1}, {0.5f, 0.5f}, {0, -36}, {-24, -96});
  view->AddComponent<RectMask2D>();
  SceneObject* text = view->CreateChild("text");
  text->AddComponent<RectTransform>()->StretchToParent();
  auto* label = text->AddComponent<Text>();
  label->SetFontSize(20);
  label->SetAlignment(TextAnchor::LowerLeft);  // the newest lines at the bottom
  label->SetSupportRichText(true);
  label->SetVerticalOverflow(VerticalOverflow::Overflow);
  label->raycastTarget = false;
  auto* viewer = game->AddComponent<LogViewer>();
  viewer->logText = label;

  // In the footer's left corner, clear of the title bar's controls.
  Button* toggle = ConsoleButton(corner, "LogButton", "日志", {0, 0}, {76, 50});
  toggle->Owner()->AddComponent<LogButton>()->game = gameRect;
  return root;
}

}  // namespace

SceneObject* CreateLogConsole(Scene& scene) {
  static bool registered = false;
  if (!registered) {
    registered = true;
    BuiltinTemplates::Register(kConsolePath, BuildLogConsoleTemplate);
  }
  if (LogManager::Instance) return nullptr;
  const SceneObject* original = BuiltinTemplates::Load(kConsolePath);
  if (!original) return nullptr;
  SceneObject* console = scene.Instantiate(*original, nullptr, false);
  console->SetSurvivesSceneChange(true);
  // The slide button and the panel's own close: listeners are not part of
  // a template.
  if (SceneObject* b = console->Find(kButtonPath)) {
    Ref<LogButton> button(b->GetComponent<LogButton>());
    for (const char* path : {kButtonPath, "panel/game/close"}) {
      SceneObject* o = console->Find(path);
      if (Button* control = o ? o->GetComponent<Button>() : nullptr)
        control->onClick.AddListener([button] {
          if (LogButton* lb = button.Get()) lb->clickBnt();
        });
    }
  }
  return console;
}

bool ToggleLogConsole() {
  LogManager* manager = LogManager::Instance.Get();
  SceneObject* b = manager ? manager->Owner()->Find(kButtonPath) : nullptr;
  LogButton* button = b ? b->GetComponent<LogButton>() : nullptr;
  if (!button) return false;
  button->clickBnt();
  return true;
}

}  // namespace lab
