/*
 * Checks and packs an experiment's source folder, and keeps a running player in step with edits to
 * it. PackAuthorExperiment runs the checker, the packer and the copying of plugin bundles in turn,
 * going no further once the checker or the packer fails. ExperimentWatch polls the folder in the
 * Input phase and, when a change has settled, runs that sequence again, then either asks for a
 * reload or shows the errors in a panel. WatchSignals turns process signals into flags that an
 * end-of-frame hook acts on, and can pace the frames. Both classes register a hook that captures
 * this and remove it in their destructor, so the engine must outlive them.
 */
#include "app/AuthorExperiment.h"

#include <algorithm>
#include <atomic>
#include <csignal>
#include <thread>

#include "packer/Packer.h"
#include "platform/core/Json.h"
#include "platform/core/Log.h"
#include "platform/core/Paths.h"
#include "platform/core/Scene.h"
#include "platform/core/SceneObject.h"
#include "platform/host/HostBridge.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/Graphic.h"
#include "platform/ui/RectTransform.h"
#include "platform/ui/Text.h"

namespace lab {

namespace fs = std::filesystem;

namespace {

// Findings name files below the folder by their path inside it.
check::Finding Relative(check::Finding f, const fs::path& folder) {
  // The error_code overload keeps a path that cannot be resolved from throwing; the finding then
  // keeps its file name as it was. With folder /e/a, /e/a/x/b.json becomes x/b.json, while
  // /e/c.json would become ../c.json and so stays whole.
  std::error_code ec;
  const fs::path rel = fs::relative(f.file, folder, ec);
  if (!ec && !rel.empty() && rel.native().rfind("..", 0) != 0) f.file = rel.generic_string();
  return f;
}

void CopyPlugins(const fs::path& pluginContent, const fs::path& out, std::vector<std::string>& errors) {
  const fs::path from = pluginContent / "win/exp_plugins";
  const fs::path to = out / "win/exp_plugins";
  std::error_code ec;
  if (!fs::is_directory(from, ec)) {
    errors.push_back(from.string() + ": no plugin bundles there (the player's packed content)");
    return;
  }
  // When the output folder is the plugin content itself there is nothing to copy. If the
  // destination does not exist yet, equivalent() returns false and the copy goes ahead.
  if (fs::equivalent(from, to, ec)) return;
  fs::create_directories(to, ec);
  fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::overwrite_existing, ec);
  if (ec) errors.push_back(to.string() + ": cannot copy the plugin bundles: " + ec.message());
}

}  // namespace

fs::path DefaultPlayerContent(const fs::path& buildContent) {
  std::error_code ec;
  // From /opt/lab/bin, parent_path() gives /opt/lab, and the content is looked for in
  // /opt/lab/share/labplayer/content. Testing for its win subfolder keeps a content folder without
  // packed bundles from being chosen.
  const fs::path installed = fs::path(Paths::ExecutableDir()).parent_path() / "share/labplayer/content";
  if (fs::is_directory(installed / "win", ec)) return installed;
  return buildContent;
}

AuthorPack PackAuthorExperiment(const fs::path& folder, const fs::path& out, const fs::path& pluginContent,
                                const std::vector<fs::path>& sources) {
  AuthorPack result;
  for (const check::Finding& f : check::CheckPath(folder, sources).items)
    result.findings.items.push_back(Relative(f, folder));
  const std::string name = ExperimentFolderName(folder);
  // Filled in before the early return, so the caller gets the path even when nothing was packed;
  // ok tells whether to use it. Warnings do not stop the packing.
  result.script = out / "scripts" / (name + ".json");
  if (result.findings.HasErrors()) return result;
  PackOptions options;
  options.out = out;
  options.sources = sources;
  options.experimentFolders = {folder};
  // The plugin bundles are not built here; CopyPlugins brings in ready ones after a successful
  // pack.
  options.noPlugins = true;
  PackResult packed = PackContent(options);
  result.errors = packed.errors;
  if (packed.ok) CopyPlugins(pluginContent, out, result.errors);
  // CopyPlugins reports through the error list alone, so a successful pack is not enough: the list
  // must be empty too.
  result.ok = packed.ok && result.errors.empty();
  return result;
}

std::string AuthorLaunchJson(const fs::path& script, const std::string& markname) {
  lab::Json launch;
  launch["exePath"] = script.string();
  launch["userInfo"] = {{"id", 1}, {"username", "作者"}, {"permission", 1}, {"headportrait", "sys/386.png"}};
  launch["expInfo"] = {{"markname", markname}};
  launch["userAgent"] = "labplayer --experiment";
  launch["expType"] = "single";
  return launch.dump();
}

// --- the watch ----------------------------------------------------------------

std::string ExperimentWatch::Signature(const fs::path& folder) {
  std::vector<std::string> lines;
  std::error_code ec;
  // An error while walking ends the loop without throwing, so a folder that cannot be opened gives
  // an empty signature.
  for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    // Queries on a single file get their own error code. A file deleted between the listing and
    // the query must not set ec, which would end the walk.
    std::error_code e2;
    if (!it->is_regular_file(e2)) continue;
    const auto size = it->file_size(e2);
    const auto time = it->last_write_time(e2).time_since_epoch().count();
    lines.push_back(it->path().generic_string() + " " + std::to_string(size) + " " + std::to_string(time));
  }
  // The order of directory iteration is unspecified; without sorting, two scans of an unchanged
  // folder could differ and trigger a repack.
  std::sort(lines.begin(), lines.end());
  std::string s;
  for (const std::string& l : lines) s += l + "\n";
  return s;
}

ExperimentWatch::ExperimentWatch(Engine& engine, fs::path folder, fs::path out, fs::path pluginContent)
    : engine_(engine), folder_(std::move(folder)), out_(std::move(out)), pluginContent_(std::move(pluginContent)) {
  // The folder's present state counts as already applied, so the first poll does not pack. Packing
  // that state is left to whoever creates the watch.
  applied_ = seen_ = Signature(folder_);
  nextPoll_ = std::chrono::steady_clock::now();
  hook_ = engine_.AddPhaseHook(Phase::Input, [this] { Poll(); });
  Log::Info("watch: watching " + folder_.string() + " (a change repacks it and reloads the experiment)");
}

ExperimentWatch::~ExperimentWatch() { engine_.RemovePhaseHook(hook_); }

void ExperimentWatch::Poll() {
  const auto now = std::chrono::steady_clock::now();
  if (now < nextPoll_) return;
  // Counted from now and not from the missed due time, so a long stall is not followed by a run of
  // catch-up polls on successive frames.
  nextPoll_ = now + std::chrono::milliseconds(200);
  std::string signature = Signature(folder_);
  // An editor writes a file in more than one go: act once it is still.
  const bool still = signature == seen_;
  // Say state A is applied and a save makes B. The first poll finds B against seen A, so it only
  // remembers B; the next finds B again, still different from A, and applies it. A save is thus
  // acted on roughly 0.2 to 0.4 s later, and an edit undone within that time causes no repack.
  seen_ = std::move(signature);
  if (still && seen_ != applied_) Apply();
}

void ExperimentWatch::Apply() {
  // Recorded before packing and whatever the outcome, so a rejected state is not packed again at
  // every poll. A file saved during the packing changes the signature, and a later poll picks it
  // up.
  applied_ = seen_;
  const auto began = std::chrono::steady_clock::now();
  AuthorPack pack = PackAuthorExperiment(folder_, out_, pluginContent_);
  for (const check::Finding& f : pack.findings.items) {
    if (f.severity == check::Severity::Error)
      Log::Error("labcheck: " + check::Format(f));
    else
      Log::Warning("labcheck: " + check::Format(f));
  }
  for (const std::string& e : pack.errors) Log::Error("abpack: " + e);
  if (!pack.ok) {
    Log::Warning(
        "watch: " + std::to_string(pack.findings.Count(check::Severity::Error) + static_cast<int>(pack.errors.size())) +
        " errors in " + folder_.string() + "; the experiment is not reloaded");
    ShowFindings(pack.findings, pack.errors);
    return;
  }
  // The panel survives scene changes, so the reload would not remove it; it has to go here.
  HideFindings();
  const auto ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - began).count();
  Log::Info("watch: repacked " + folder_.string() + " in " + std::to_string(ms) + " ms; reloading");
  if (!HostOperations::Invoke("Boot.reload")) Log::Error("watch: the player has no reload; restart it");
}

// Reset leaves the reference empty, so a call with no panel up does nothing. ShowFindings relies
// on this to replace a panel without knowing whether there is one.
void ExperimentWatch::HideFindings() {
  if (SceneObject* p = panel_.Get()) Scene::Current().Destroy(p);
  panel_.Reset();
}

void ExperimentWatch::ShowFindings(const check::Findings& findings, const std::vector<std::string>& errors) {
  HideFindings();
  std::vector<std::string> lines;
  for (const check::Finding& f : findings.items)
    if (f.severity == check::Severity::Error) lines.push_back(check::Format(f));
  for (const std::string& e : errors) lines.push_back(e);
  constexpr size_t kShown = 10;  // as many as fit the panel at 800x600; the log has them all
  std::string body;
  // With 13 errors the first 10 are joined by newlines and the line after them says 3 more.
  // Warnings are not in the list.
  for (size_t i = 0; i < lines.size() && i < kShown; ++i) body += (i ? "\n" : "") + lines[i];
  if (lines.size() > kShown)
    body += "\n… " + std::to_string(lines.size() - kShown) + " more (the log lists every finding)";

  Scene& scene = Scene::Current();
  SceneObject* root = scene.CreateObject("LabcheckFindings");
  root->SetSurvivesSceneChange(true);
  root->AddComponent<Canvas>()->sortingOrder = 24000;  // over the experiment's panels, under the log console
  auto* scaler = root->AddComponent<CanvasScaler>();
  scaler->screenMatchMode = CanvasScaler::ScreenMatchMode::Expand;
  root->AddComponent<RectTransform>();
  // With stretched anchors the size is added to the parent's, so negative values are margins. The
  // findings text at (-160, -280) has 80 at the left and right and 140 above and below; moving it
  // down by 80 makes that 220 above and 60 below, which clears the title's band from 90 to 170
  // below the top edge.
  auto place = [](SceneObject* o, glm::vec2 min, glm::vec2 max, glm::vec2 pos, glm::vec2 size) {
    auto* rt = o->AddComponent<RectTransform>();
    rt->SetAnchorMin(min);
    rt->SetAnchorMax(max);
    rt->SetPivot({0.5f, 0.5f});
    rt->SetAnchoredPosition(pos);
    rt->SetSizeDelta(size);
  };
  SceneObject* bg = root->CreateChild("bg");
  place(bg, {0, 0}, {1, 1}, {0, 0}, {0, 0});
  auto* dim = bg->AddComponent<Image>();
  dim->color = Color(0.05f, 0.06f, 0.08f, 0.97f);  // blocks the experiment beneath: it is not the current one
  SceneObject* title = root->CreateChild("title");
  // Below the log console's button in the top left corner.
  place(title, {0, 1}, {1, 1}, {0, -130}, {-160, 80});
  auto* t = title->AddComponent<Text>();
  t->SetText("labcheck: " + std::to_string(lines.size()) + (lines.size() == 1 ? " error" : " errors") +
             "; the experiment was not reloaded. Fix the files and save again.");
  t->SetFontSize(36);
  t->SetFontStyle(FontStyle::Bold);
  t->color = Color(1.0f, 0.55f, 0.5f, 1);
  t->raycastTarget = false;
  SceneObject* text = root->CreateChild("findings");
  place(text, {0, 0}, {1, 1}, {0, -80}, {-160, -280});
  auto* label = text->AddComponent<Text>();
  label->SetSupportRichText(false);  // the findings quote the author's text as it is
  label->SetText(body);
  label->SetFontSize(28);
  label->color = Color(0.93f, 0.94f, 0.96f, 1);
  label->raycastTarget = false;
  panel_ = Ref<SceneObject>(root);
}

// --- signals and pacing ----------------------------------------------------------

namespace {
// The handlers only set these flags, because very little may be done inside a signal handler;
// logging, dumping and quitting wait for the end-of-frame hook.
std::atomic<bool> quitSignal{false};
std::atomic<bool> dumpSignal{false};
extern "C" void OnQuitSignal(int) { quitSignal = true; }
extern "C" void OnDumpSignal(int) { dumpSignal = true; }
}  // namespace

WatchSignals::WatchSignals(Engine& engine, bool paceHeadless, std::function<void()> dump)
    : engine_(engine), dump_(std::move(dump)) {
  // Signal handlers belong to the whole process and the flags are shared, so destroying one
  // WatchSignals would switch the signals off for another one as well.
  std::signal(SIGTERM, OnQuitSignal);
  std::signal(SIGINT, OnQuitSignal);
  std::signal(SIGUSR1, OnDumpSignal);
  frameStart_ = std::chrono::steady_clock::now();
  hook_ = engine_.AddPhaseHook(
      Phase::EndOfFrame,
      [this, paceHeadless] {
        // exchange reads and clears in one step, so a signal that arrives during the dump sets the
        // flag again and is served next frame. Several signals before the hook runs count as one.
        // The dump comes before the quit test, so with both pending the dump is still written.
        if (dumpSignal.exchange(false) && dump_) dump_();
        if (quitSignal.exchange(false)) {
          Log::Info("Player: ended by a signal");
          engine_.Quit();
        }
        if (!paceHeadless) return;
        // The integer division gives 33333 microseconds a frame.
        const auto due = frameStart_ + std::chrono::microseconds(1000000 / 30);
        std::this_thread::sleep_until(due);
        // The next frame is timed from the due time and not from waking up, so small oversleeps do
        // not add up. After a long stall, such as a repack of 2 s, the start is moved to 100 ms
        // ago, which allows about three frames without sleep instead of some sixty.
        frameStart_ = std::max(due, std::chrono::steady_clock::now() - std::chrono::milliseconds(100));
      },
      1000);
}

WatchSignals::~WatchSignals() {
  // The hook goes first because its lambda uses this object; after that the default handlers
  // return, so SIGTERM and SIGINT end the process directly again.
  engine_.RemovePhaseHook(hook_);
  std::signal(SIGTERM, SIG_DFL);
  std::signal(SIGINT, SIG_DFL);
  std::signal(SIGUSR1, SIG_DFL);
}

}  // namespace lab
