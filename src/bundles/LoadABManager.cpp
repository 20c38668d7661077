/*
 * Opens the bundles an experiment script names and tells start-up when all have been dealt with.
 * loadAll stores the completion, sets abCount to the number expected and hands entries to LoadOne,
 * which starts one OpenRoutine for each accepted path. Routines finish in any order; each stores
 * its result in loadedBundles and raises loadCount. Update compares the two counts, shows progress
 * and runs the completion, so loadAll itself does not call it, even when there is nothing to open.
 */
#include "bundles/LoadABManager.h"

#include <fmt/format.h>

#include "platform/core/Paths.h"
#include "platform/io/Zip.h"
#include "platform/ui/Controls.h"
#include "platform/ui/Text.h"

namespace lab {

namespace {
LoadABManager::Opener& CurrentOpener() {
  static LoadABManager::Opener opener;
  return opener;
}
}  // namespace

PlugInsInfo PlugInsInfo::FromJson(const lab::Json& json) {
  // A missing key gives an empty string; a value that is not a string gives its JSON text, so the
  // number 7 becomes "7".
  auto text = [&](const char* key) -> std::string {
    if (!json.is_object() || !json.contains(key)) return {};
    const auto& v = json[key];
    return v.is_string() ? v.get<std::string>() : v.dump();
  };
  return PlugInsInfo{text("name"), text("ab"), text("abPath")};
}

void LoadABManager::SetOpener(Opener opener) { CurrentOpener() = std::move(opener); }

std::string LoadABManager::BundlePath(const PlugInsInfo& info) {
  return Paths::PersistentDataPath() + "/" + platformFolder + "/" + info.abPath + "/" + info.ab + fileSuffix;
}

std::optional<std::string> LoadABManager::NormalBundlePath(const PlugInsInfo& info) {
  const std::string_view abPath = info.abPath;
  // Tested on abPath alone, because once platformFolder is put in front a leading "/" would look
  // like an ordinary relative path.
  const bool absolute = (!abPath.empty() && (abPath.front() == '/' || abPath.front() == '\\')) ||
                        (abPath.size() >= 2 && abPath[1] == ':');  // "C:..."
  if (absolute) return std::nullopt;
  // Both separators count: "a\\..\\..\\x" must not slip past as one name.
  const std::string relative = platformFolder + "/" + info.abPath + "/" + info.ab + fileSuffix;
  // The parts are views into `relative`, which must stay alive and unchanged until the path is
  // joined.
  std::vector<std::string_view> parts;
  const std::string_view text = relative;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find_first_of("/\\", start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view part = text.substr(start, end - start);
    // With platformFolder "win" and ab "m", abPath "../x" drops "win" and gives x/m.ab in the data
    // folder, which is accepted. With "../../x" the second ".." finds no part left and the path is
    // refused.
    if (part == "..") {
      if (parts.empty()) return std::nullopt;  // above the data folder
      parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    start = end + 1;
  }
  std::string path = Paths::PersistentDataPath();
  for (std::string_view part : parts) (path += "/") += part;
  return path;
}

void LoadABManager::loadAll(SceneObject* loading, const lab::Json& json, std::function<void()> action) {
  myAction = std::move(action);
  if (loading) {
    if (SceneObject* info = loading->Find("Panel/info")) progressText = info->GetComponent<Text>();
    if (SceneObject* s = loading->Find("Panel/Slider")) slider = s->GetComponent<Slider>();
  }
  PlugInsInfo own = PlugInsInfo::FromJson(json);
  abNmae = own.name;
  abPath = own.abPath;
  std::vector<PlugInsInfo> plugins;
  if (json.is_object() && json.contains("plugInsABs") && json["plugInsABs"].is_array())
    for (const auto& p : json["plugInsABs"]) plugins.push_back(PlugInsInfo::FromJson(p));
  abCount = static_cast<int>(plugins.size());
  // abCount must match the LoadOne calls of the chosen mode, or Update completes early or waits
  // forever. With two plugins, editor sets loadCount to 2 and opens nothing, localAB expects 3
  // with the experiment's own bundle, and editorAB expects 2.
  switch (Config::platform) {
    case ResourceType::editor:
      loadCount = abCount;
      return;
    case ResourceType::localAB:
      abCount = static_cast<int>(plugins.size()) + 1;
      SetProgress(0, fmt::format("资源加载中0% (0/{0})", abCount));
      LoadOne(own);
      for (const auto& p : plugins) LoadOne(p);
      return;
    case ResourceType::editorAB:
      for (const auto& p : plugins) LoadOne(p);
      return;
  }
}

void LoadABManager::LoadOne(const PlugInsInfo& info) {
  const std::string path = BundlePath(info);
  Log::Info("加载：" + path);
  // The names come from the script: a path that is absolute or leaves the
  // data folder is not opened; the entry counts as loaded, empty.
  std::optional<std::string> file = NormalBundlePath(info);
  if (!file) {
    Log::Error("加载：" + path + " refused: the \"abPath\" \"" + info.abPath + "\" with \"ab\" \"" + info.ab +
               "\" is absolute or leaves the data folder");
    loadedBundles[info.name] = nullptr;
    ++loadCount;
    return;
  }
  StartRoutine(OpenRoutine(info, std::move(*file)));
}

// Both parameters are taken by value: the routine outlives the call, and the caller's plugin list
// is gone once loadAll returns.
Routine LoadABManager::OpenRoutine(PlugInsInfo info, std::string path) {
  const Opener& opener = CurrentOpener();
  Task<std::shared_ptr<Bundle>> task = opener ? opener(path) : Bundle::OpenAsync(path);
  std::shared_ptr<Bundle> bundle;
  try {
    bundle = co_await task;
  } catch (const std::exception& e) {
    // After a failed open the bundle stays null but still counts below, so one bad file does not
    // hold back the completion.
    Log::Error("加载：" + path + " failed: " + e.what());
  }
  // Two entries with the same name: the later one is kept; both count.
  loadedBundles[info.name] = std::move(bundle);
  ++loadCount;
}

void LoadABManager::SetProgress(float value, const std::string& text) {
  if (Slider* s = slider.Get()) s->SetValue(value);
  if (Text* t = progressText.Get()) t->SetText(text);
}

void LoadABManager::Update() {
  if (!myAction) return;
  if (abCount > 0) {
    // Truncated to a whole percent: 1 of 3 shows 33. The slider gets the same number, so its scale
    // is 0 to 100.
    auto p = static_cast<int>(static_cast<float>(loadCount) / static_cast<float>(abCount) * 100.0f);
    SetProgress(static_cast<float>(p), fmt::format("资源加载中{0}% ({1}/{2})", p, loadCount, abCount));
  }
  if (loadCount >= abCount) {
    // Cleared before the call: the completion may run a whole frame's worth
    // of start-up and must never be called twice.
    auto action = std::move(myAction);
    myAction = nullptr;
    action();
  }
}

void LoadABManager::Unload() {
  Log::Info("卸载");
  for (auto& [name, bundle] : loadedBundles)
    if (bundle) bundle->Unload();
  if (Owner()) Destroy(Owner());
}

void LoadABManager::SingletonDestroy() {
  for (auto& [name, bundle] : loadedBundles)
    if (bundle) bundle->Unload();
}

}  // namespace lab
