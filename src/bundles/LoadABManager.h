#pragma once
// The bundle loader: opens every bundle an experiment script names, shows
// the progress on the loading screen, then answers asset lookups by name.
// A scene singleton (its object is named "LoadABManager").
//
// Bundle files: <data folder>/<platform folder>/<abPath>/<ab>.ab. The
// resource mode (Config::platform) decides where assets come from:
// editor - built-in resources only, no file is opened; editorAB - plugin
// bundles from disk, the experiment's own assets from the built-in
// resources; localAB - everything from bundles.

#include "platform/core/Json.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/content/Bundle.h"
#include "platform/content/Resources.h"
#include "platform/core/Log.h"
#include "platform/core/Singleton.h"
#include "session/Config.h"

namespace lab {

class Text;
class Slider;

// One bundle entry of a script: the script itself or an element of "plugInsABs".
struct PlugInsInfo {
  std::string name;
  std::string ab;
  std::string abPath;
  static PlugInsInfo FromJson(const lab::Json& json);
};

class LoadABManager : public SceneSingleton<LoadABManager> {
  LAB_COMPONENT(LoadABManager)

 public:
  static inline const std::string fileSuffix = ".ab";
  // "win", "android" or "ios".
  static inline std::string platformFolder = "win";

  using Opener = std::function<Task<std::shared_ptr<Bundle>>(const std::string& path)>;
  // How bundle files are opened; default Bundle::OpenAsync. For tests that
  // decide when each open finishes.
  static void SetOpener(Opener opener);

  void loadAll(SceneObject* loading, const lab::Json& json, std::function<void()> myAction);

  template <typename T>
  std::shared_ptr<const T> loadAB(const std::string& abPath, const std::string& name, bool expAb);
  template <typename T>
  std::shared_ptr<const T> loadAsset(const std::string& folder, const std::string& name);
  void Unload();

  // The file of one bundle entry, as the script names it.
  static std::string BundlePath(const PlugInsInfo& info);
  // The same file with "." and ".." resolved on the text alone, before the
  // file system is asked about it; nothing when "abPath" is absolute or the
  // path leaves the data folder.
  static std::optional<std::string> NormalBundlePath(const PlugInsInfo& info);

  std::map<std::string, std::shared_ptr<Bundle>> loadedBundles;
  // Sources asked after the loaded bundles, in order, for any name: a unit
  // test's own templates in place of packed bundles.
  std::vector<std::shared_ptr<AssetSource>> standInSources;
  std::string abNmae;
  std::string abPath;
  Ref<Slider> slider;
  Ref<Text> progressText;
  std::function<void()> myAction;
  int abCount = 0;
  int loadCount = 0;

  void Update() override;

 protected:
  void SingletonDestroy() override;

 private:
  void LoadOne(const PlugInsInfo& info);
  Routine OpenRoutine(PlugInsInfo info, std::string path);
  void SetProgress(float value, const std::string& text);
};

template <typename T>
std::shared_ptr<const T> LoadABManager::loadAB(const std::string& path, const std::string& name, bool expAb) {
  if (Config::platform == ResourceType::editor) {
    Log::Info(path);
    return Resources::Load<T>(path);
  }
  if (Config::platform == ResourceType::editorAB && expAb) return Resources::Load<T>(path);
  Log::Info(name);
  auto it = loadedBundles.find(name);
  if (it != loadedBundles.end() && it->second)
    if (auto asset = it->second->template Load<T>(name)) return asset;
  for (const auto& source : standInSources)
    if (auto asset = source->template Find<T>(name)) return asset;
  Log::Error("没有找到AB包:" + name);
  return nullptr;
}

template <typename T>
std::shared_ptr<const T> LoadABManager::loadAsset(const std::string& folder, const std::string& name) {
  if (Config::platform == ResourceType::editor || Config::platform == ResourceType::editorAB)
    return Resources::Load<T>(abPath + "/asset/" + folder + "/" + name);
  // The folder only matters to the development layouts: bundles index
  // assets by name.
  auto it = loadedBundles.find(abNmae);
  if (it != loadedBundles.end() && it->second)
    if (auto asset = it->second->template Load<T>(name)) return asset;
  Log::Error(abNmae + "没有找到对应资源:" + name);
  return nullptr;
}

}  // namespace lab
