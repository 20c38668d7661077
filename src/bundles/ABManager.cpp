/*
 * Brings the bundles in the platform folder up to date with the content server, plugins first and
 * the experiment after them, then calls the continuation that InitABAsync was given. The routines
 * hand results on through members: Fetch leaves its answer in reply_ and DownloadFileAsync in
 * lastDownloadOk, so a caller has to read them before it starts the next transfer. An update that
 * cannot go on ends in Fail, which sets failed and offers a retry and, if the cache verifies,
 * offline play. A manifest is stored only after the files it lists have arrived, and the next
 * start relies on that when it compares versions.
 */
#include "bundles/ABManager.h"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "platform/core/Engine.h"
#include "platform/core/Log.h"
#include "platform/core/Paths.h"
#include "platform/core/Scene.h"
#include "platform/core/SceneObject.h"
#include "platform/io/Codec.h"
#include "platform/io/Zip.h"
#include "platform/net/Http.h"
#include "platform/ui/Controls.h"
#include "platform/ui/Text.h"
#include "session/GameDataManager.h"
#include "session/JsonValue.h"

namespace fs = std::filesystem;

namespace lab {

namespace {

// A missing key and a null both give an empty string, so callers cannot tell them apart.
std::string StringMember(const lab::Json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end() || it->is_null()) return {};
  return JsonText(*it);
}

// A folder path below the platform folder as the script or a manifest
// gives it: relative, no "..", no backslash, no drive letter.
bool IsSafeFolder(const std::string& path) { return !path.empty() && IsSafeArchivePath(path); }

// Compares the path text alone, without asking the disk. Against the outer folder "/d/p", "/d/p/a"
// gives "a" and is inside; "/d/p" itself gives "." and "/d/x" gives "../x", and both are refused.
bool IsInside(const fs::path& inner, const fs::path& outer) {
  auto rel = inner.lexically_normal().lexically_relative(outer.lexically_normal());
  return !rel.empty() && *rel.begin() != ".." && rel != ".";
}

// A stored manifest, read without a log line; nothing (and why in `error`)
// when it is missing or unreadable.
std::optional<VersionManifest> ReadManifestFile(const std::string& path, std::string* error) {
  auto text = ReadWholeFile(path);
  if (!text) {
    if (error) *error = "cannot read it";
    return std::nullopt;
  }
  auto json = lab::ParseJson(*text, error);
  return json ? VersionManifest::FromJson(*json, error) : std::nullopt;
}

}  // namespace

// --- manifests ---------------------------------------------------------------

lab::Json VersionManifest::ToJson() const {
  // Writes the same keys that FromJson reads, so a stored manifest can be read back. A size of 0
  // and an empty MD5 are written as they are; a download takes them as not given.
  lab::Json out = lab::Json::object();
  out["name"] = name;
  out["version"] = version;
  out["buildTime"] = buildTime;
  out["platform"] = platform;
  lab::Json list = lab::Json::array();
  for (const auto& b : bundles) {
    lab::Json e = lab::Json::object();
    e["name"] = b.name;
    e["size"] = b.size;
    e["md5"] = b.md5;
    list.push_back(std::move(e));
  }
  out["bundles"] = std::move(list);
  return out;
}

// One bad entry refuses the whole manifest, and the error starts with the path of the value at
// fault, such as "/bundles/2/name". Nothing is returned half filled.
std::optional<VersionManifest> VersionManifest::FromJson(const lab::Json& json, std::string* error) {
  auto fail = [&](std::string why) -> std::optional<VersionManifest> {
    if (error) *error = std::move(why);
    return std::nullopt;
  };
  if (!json.is_object()) return fail("/: expected a manifest object");
  VersionManifest m;
  // Only objects, arrays and booleans are refused here; a version given as a number is accepted
  // and goes through JsonText like a string.
  for (const char* key : {"name", "version", "buildTime", "platform"}) {
    auto it = json.find(key);
    if (it != json.end() && !it->is_string() && !it->is_null() && !it->is_number())
      return fail(fmt::format("/{}: expected a string", key));
  }
  m.name = StringMember(json, "name");
  m.version = StringMember(json, "version");
  m.buildTime = StringMember(json, "buildTime");
  m.platform = StringMember(json, "platform");
  auto bundles = json.find("bundles");
  // A manifest without a bundle list is valid and simply claims no files.
  if (bundles == json.end() || bundles->is_null()) return m;
  if (!bundles->is_array()) return fail("/bundles: expected an array");
  for (size_t i = 0; i < bundles->size(); ++i) {
    const lab::Json& e = (*bundles)[i];
    if (!e.is_object()) return fail(fmt::format("/bundles/{}: expected an object", i));
    BundleInfo b;
    auto name = e.find("name");
    if (name == e.end() || !name->is_string()) return fail(fmt::format("/bundles/{}/name: expected a string", i));
    b.name = name->get<std::string>();
    // The name becomes a path under the data folder: refused unless it stays
    // inside it.
    if (!IsSafeArchivePath(b.name) || b.name.find(':') != std::string::npos)
      return fail(fmt::format("/bundles/{}/name: \"{}\" is not a relative path inside the platform folder", i, b.name));
    auto size = e.find("size");
    // An absent or null size leaves the field at its default; a fraction or a negative number
    // refuses the manifest.
    if (size != e.end() && !size->is_null()) {
      if (!size->is_number_integer() || size->get<std::int64_t>() < 0)
        return fail(fmt::format("/bundles/{}/size: expected a whole number of bytes", i));
      b.size = size->get<std::int64_t>();
    }
    b.md5 = StringMember(e, "md5");
    m.bundles.push_back(std::move(b));
  }
  return m;
}

// --- the update ----------------------------------------------------------------

std::string ABManager::PlatformRoot() const { return Paths::PersistentDataPath() + "/" + platform; }

// Does nothing while no label was found, so the update also runs without the loading screen.
// SetSlider works the same way, on a scale of 0 to 100.
void ABManager::SetLabel(const std::string& text) {
  if (Text* t = label.Get()) t->SetText(text);
}

void ABManager::SetSlider(float value) {
  if (Slider* s = slider.Get()) s->SetValue(value);
}

// Stops the update: `why` goes to the log, `reason` to the listener, with a general text when it
// is empty. It only sets the flag and starts the offer, so the caller has to return by itself, and
// Run reads the flag after each phase.
void ABManager::Fail(const std::string& why, std::string reason, bool unreachable) {
  Log::Error(why);
  SetLabel("资源下载失败");
  failed = true;
  if (reason.empty()) reason = "资源更新未能完成，实验无法加载。";
  StartRoutine(OfferChoices(std::move(reason), unreachable));
}

Routine ABManager::OfferChoices(std::string reason, bool unreachable) {
  // Offline play is offered only when the content server could not be
  // asked at all; a download that failed half way leaves no complete cache.
  if (unreachable) {
    co_await CheckCache();
    if (!cacheVerified) Log::Info("Bundle update: the cache is not offered for offline use: " + cacheProblem);
  }
  // Without a listener the update just stays stopped.
  if (!onStopped) co_return;
  Ref<ABManager> self(this);
  std::function<void()> retry = [self] {
    if (auto* m = self.Get()) m->Retry();
  };
  // Stays empty unless the cache has just verified, which is how the listener can tell whether
  // offline play is possible.
  std::function<void()> offline;
  if (unreachable && cacheVerified)
    offline = [self] {
      if (auto* m = self.Get()) m->PlayOffline();
    };
  onStopped(reason, std::move(retry), std::move(offline));
}

// Takes the folder as the script spells it in "abPath". CheckCache adds folders whose files did
// not match, and a complete download takes them off again; until then, equal versions do not spare
// the folder a new download.
bool ABManager::Unverified(const std::string& folder) const {
  return std::find(unverified_.begin(), unverified_.end(), folder) != unverified_.end();
}

// Runs the whole update again with the plugin list and experiment path already taken from the
// script. The flag has to be cleared before Run, which would otherwise stop after its first phase,
// and the old work list has to go or its plugins would be fetched twice. The unverified folders
// are kept on purpose, as this run is the one that replaces them.
void ABManager::Retry() {
  Log::Info("重试资源更新");
  failed = false;
  updatePlugInsInfoList.clear();
  firstFailedFile_.clear();
  SetSlider(0);
  SetLabel("资源检查中");
  StartRoutine(Run());
}

// Goes straight to the continuation and makes no request. OfferChoices passes this on only after
// CheckCache found the listed files in order.
void ABManager::PlayOffline() {
  Log::Info(fmt::format("离线使用：内容服务器无法连接，实验从本地缓存加载（{} 个插件，清单中的文件均已校验）",
                        plugInsInfoList.size()));
  failed = false;
  SetSlider(100);
  SetLabel("资源加载中");
  if (action) action();
}

// Decides whether the cache alone is enough to run. It first gathers the files claimed by the
// stored manifests of the script's plugins and of the experiment, then checks the size and MD5 of
// each one. An early return leaves cacheVerified false and the reason in cacheProblem.
Routine ABManager::CheckCache() {
  cacheVerified = false;
  cacheProblem.clear();
  struct CachedFile {
    std::string owner;  // the folder whose manifest claims it
    std::string path;
    BundleInfo info;
  };
  std::vector<CachedFile> files;
  // Adds one manifest's files to the list. It fails when a file has no MD5, as its content could
  // not be checked, or when the manifest does not list the bundle that the loader needs from that
  // folder.
  auto claim = [&](const std::string& owner, const VersionManifest& m, const std::string& mainFile) -> bool {
    bool hasMain = false;
    for (const BundleInfo& b : m.bundles) {
      if (b.md5.empty()) {
        cacheProblem = "the manifest of " + owner + " gives no MD5 for " + b.name;
        return false;
      }
      // Bundle names are relative to the platform folder, so mainFile has to carry the folder as
      // well: "p/x/main", not "main".
      hasMain |= b.name == mainFile;
      files.push_back({owner, PlatformRoot() + "/" + b.name, b});
    }
    if (!hasMain) cacheProblem = "the manifest of " + owner + " does not claim its bundle " + mainFile;
    return hasMain;
  };
  // The index as the update last read or wrote it (what is on disk).
  const lab::Json& index = loadAll;
  for (const PlugInsInfo& info : plugInsInfoList) {
    const std::string key = info.ab + LoadABManager::fileSuffix;
    if (!IsSafeFolder(info.abPath) || !IsSafeArchivePath(info.ab)) {
      cacheProblem = "the plugin " + info.name + " has a bundle path outside the platform folder";
      co_return;
    }
    auto entry = index.is_object() ? index.find(key) : index.end();
    if (!index.is_object() || entry == index.end() || !entry->is_object()) {
      cacheProblem = "the local plugin index has no entry " + key;
      co_return;
    }
    std::optional<VersionManifest> own =
        ReadManifestFile(PlatformRoot() + "/" + info.abPath + "/version.json", nullptr);
    // The index and the folder's own manifest are written one after the other; different versions
    // mean that they do not come from the same update.
    if (!own || own->version != StringMember(*entry, "version")) {
      cacheProblem = "the plugin " + info.name + " has no stored manifest that matches the index";
      co_return;
    }
    if (!claim(info.abPath, *own, info.abPath + "/" + key)) co_return;
  }
  if (!IsSafeFolder(experimentPath)) {
    cacheProblem = "the experiment's \"abPath\" is not a folder inside the platform folder";
    co_return;
  }
  std::optional<VersionManifest> local =
      ReadManifestFile(PlatformRoot() + "/" + experimentPath + "/version.json", nullptr);
  if (!local) {
    cacheProblem = "the experiment has no stored manifest";
    co_return;
  }
  if (!claim(experimentPath, *local, experimentPath + "/" + local->name)) co_return;

  // Every claimed file read and hashed on a worker: bundles can be large.
  struct Outcome {
    std::string problem;
    std::vector<std::string> badOwners;
  };
  Engine* engine = Engine::CurrentOrNull();
  // The list is moved into the function, which touches no member of the manager. The worker
  // therefore shares no state with the main thread, and the outcome is applied only after the
  // await.
  auto verify = [files = std::move(files)]() -> Outcome {
    Outcome out;
    for (const CachedFile& f : files) {
      std::error_code ec;
      std::string problem;
      const auto size = fs::file_size(f.path, ec);
      if (ec)
        problem = f.info.name + " is missing";
      else if (f.info.size > 0 && static_cast<std::int64_t>(size) != f.info.size)
        problem = fmt::format("{} has {} bytes, its manifest says {}", f.info.name, size, f.info.size);
      else {
        // Lower-cased so that a manifest with upper-case hex digits matches too.
        std::string want = f.info.md5;
        std::transform(want.begin(), want.end(), want.begin(), [](unsigned char c) { return std::tolower(c); });
        // An unreadable file gives an empty digest, which cannot match because claim has already
        // refused empty MD5 values.
        if (Md5HexOfFile(f.path).value_or(std::string()) != want)
          problem = f.info.name + " does not match the MD5 of its manifest";
      }
      if (problem.empty()) continue;
      // The first problem is enough for the message, but the loop goes on so that each damaged
      // folder is named and a retry replaces them all.
      if (out.problem.empty()) out.problem = problem;
      if (std::find(out.badOwners.begin(), out.badOwners.end(), f.owner) == out.badOwners.end())
        out.badOwners.push_back(f.owner);
    }
    return out;
  };
  Outcome outcome;
  // Without a running engine there is no worker to use, and the files are hashed right here.
  if (engine) {
    Task<Outcome> task = engine->RunInBackground<Outcome>(std::move(verify));
    outcome = co_await task;
  } else {
    outcome = verify();
  }
  for (const std::string& owner : outcome.badOwners)
    if (!Unverified(owner)) unverified_.push_back(owner);
  cacheProblem = outcome.problem;
  cacheVerified = outcome.problem.empty();
}

// Completes when the plugin phase is through, not when the experiment is ready: that is announced
// by the continuation, which may be called later. The script is not used after the await.
Task<void> ABManager::InitABAsync(const lab::Json& script, std::function<void()> continuation) {
  platform = LoadABManager::platformFolder;
  // Trailing slashes are cut because the URLs below add their own: "base//" becomes "base".
  remoteUrl = Config::contentBaseUrl;
  while (!remoteUrl.empty() && remoteUrl.back() == '/') remoteUrl.pop_back();
  Log::Info("persistentDataPath: " + Paths::PersistentDataPath());
  // The loading screen has to exist under "Exp" by now to show progress, as the label and slider
  // are looked up only here.
  if (SceneObject* exp = Scene::CurrentOrNull() ? Scene::CurrentOrNull()->Find("Exp") : nullptr) {
    if (SceneObject* t = exp->Find("Loading(Clone)/Panel/info")) label = t->GetComponent<Text>();
    if (SceneObject* s = exp->Find("Loading(Clone)/Panel/Slider")) slider = s->GetComponent<Slider>();
  }
  SetLabel("资源检查中");
  action = std::move(continuation);
  plugInsInfoList.clear();
  updatePlugInsInfoList.clear();
  failed = false;
  // A missing or null "plugInsABs" means that the experiment uses no plugins; any other value that
  // is not an array stops the update.
  auto list = script.is_object() ? script.find("plugInsABs") : script.end();
  if (script.is_object() && list != script.end() && !list->is_null()) {
    if (!list->is_array()) {
      Fail("Bundle update: /plugInsABs: expected an array of bundle entries");
    } else {
      for (size_t i = 0; i < list->size(); ++i) {
        const lab::Json& e = (*list)[i];
        if (!e.is_object()) {
          Fail(fmt::format("Bundle update: /plugInsABs/{}: expected an object with \"ab\"", i));
          break;
        }
        plugInsInfoList.push_back(PlugInsInfo::FromJson(e));
      }
    }
  }
  experimentPath = script.is_object() ? StringMember(script, "abPath") : std::string();
  // Renewed before Run starts, because Run is what completes it. An update that stops early does
  // not complete it, so the await below lasts until a retry gets past the plugins.
  pluginsDone_ = TaskSource<void>();
  pluginsSignalled_ = false;
  if (!failed) StartRoutine(Run());
  Task<void> done = pluginsDone_.GetTask();
  co_await done;
}

// One pass of the update. The phases return no value, so `failed` is checked after each of them; a
// plugin file that fails to download does not set it and the pass goes on.
Routine ABManager::Run() {
  co_await CheckForPlugInsUpdates();
  if (failed) co_return;
  Log::Info("需要更新的数量：" + std::to_string(updatePlugInsInfoList.size()));
  // Changed only for a two-player match that has plugins to fetch, and before the download begins,
  // so that the state holds while it runs.
  if (auto* session = GameDataManager::Instance();
      session && session->expType == "double" && !updatePlugInsInfoList.empty())
    session->loadingState = 2;
  co_await DownloadPlugInsABs();
  if (failed) co_return;
  // Start-up awaits the first run only; a retry signals nothing again.
  const bool signal = !pluginsSignalled_;
  pluginsSignalled_ = true;
  // This mode ends after the plugins: the experiment is not compared with the server, so the
  // continuation has to be called here instead of by CheckForUpdates.
  if (Config::platform == ResourceType::editorAB) {
    if (signal) pluginsDone_.SetResult();
    if (action) action();
    co_return;
  }
  // Started but not awaited, so the signal below does not wait for the experiment's files.
  StartRoutine(CheckForUpdates());
  if (signal) pluginsDone_.SetResult();
}

// Returns null when there is no usable index, and each plugin then counts as new. A missing file
// is normal on a first start and gives no warning; an unreadable one does.
lab::Json ABManager::LoadLocalPlugInsManifestAll() {
  fs::path file = PlatformRoot() + "/" + indexPath;
  std::error_code ec;
  if (!fs::is_regular_file(file, ec)) return nullptr;
  auto text = ReadWholeFile(file);
  std::string error;
  auto json = text ? lab::ParseJson(*text, &error) : std::nullopt;
  if (!json || !json->is_object()) {
    Log::Warning(fmt::format("Bundle update: the local plugin index {} is unreadable ({}); checking every plugin",
                             file.string(), text ? (json ? "not a JSON object" : error) : "cannot read"));
    return nullptr;
  }
  Log::Info("本地版本：" + json->dump());
  return std::move(*json);
}

Routine ABManager::RemotePlugInsManifestAll() {
  // Cleared first, so that a failed request cannot leave the index of an earlier attempt in place.
  // Null afterwards means failure, and the caller decides whether that matters.
  remoteIndex = nullptr;
  std::string url = remoteUrl + "/" + platform + "/" + indexPath;
  co_await Fetch(url, fileTimeoutSeconds, nullptr);
  if (!reply_.ok) {
    Log::Error("❌ 下载失败: " + reply_.error + " " + url);
    co_return;
  }
  std::string error;
  auto json = lab::ParseJson(reply_.body, &error);
  if (!json || !json->is_object()) {
    Log::Error(fmt::format("❌ 下载失败: the plugin index is not a JSON object ({}) {}",
                           json ? "another JSON value" : error, url));
    co_return;
  }
  Log::Info("✅ JSON 下载成功Dictionary！" + reply_.body);
  remoteIndex = std::move(*json);
}

// Fills updatePlugInsInfoList with the plugins to download, in script order. A plugin is left
// alone only if the index entry, the folder, its main bundle and its own manifest all agree with
// the server's version. An error in one plugin stops the update before any download begins.
Routine ABManager::CheckForPlugInsUpdates() {
  loadAll = LoadLocalPlugInsManifestAll();
  co_await RemotePlugInsManifestAll();
  if (remoteIndex.is_null()) {
    // With no plugin to check there is nothing the index could decide.
    if (plugInsInfoList.empty()) co_return;
    Fail("Bundle update: the remote plugin index could not be fetched; no plugin can be checked",
         "无法从内容服务器取得插件索引 " + remoteUrl + "/" + platform + "/" + indexPath + "。", true);
    co_return;
  }
  for (const PlugInsInfo& info : plugInsInfoList) {
    std::string key = info.ab + LoadABManager::fileSuffix;
    auto remote = remoteIndex.find(key);
    if (remote == remoteIndex.end() || remote->is_null()) {
      Fail("Bundle update: the remote plugin index has no entry \"" + key + "\" for " + info.name,
           "内容服务器的插件索引中没有 " + key + "（" + info.name + "）。");
      co_return;
    }
    std::string error;
    auto manifest = VersionManifest::FromJson(*remote, &error);
    if (!manifest) {
      Fail("Bundle update: the remote plugin index entry \"" + key + "\": " + error);
      co_return;
    }
    // Has to come before the folder is built, since ClearFolder and the downloads work on that
    // path.
    if (!IsSafeFolder(info.abPath) || !IsSafeArchivePath(info.ab)) {
      Fail("Bundle update: the plugin " + info.name + " has a bundle path \"" + info.abPath + "/" + info.ab +
           "\" outside the platform folder");
      co_return;
    }
    PlugInsInfoVersionManifest pair{info, *manifest};
    std::string folder = PlatformRoot() + "/" + info.abPath;
    const lab::Json* local = nullptr;
    if (loadAll.is_object()) {
      auto it = loadAll.find(key);
      if (it != loadAll.end() && !it->is_null()) local = &*it;
    }
    std::error_code ec;
    // Not in the index, so it is new here. The folder is not cleared, and a file already there is
    // replaced when its download is renamed into place.
    if (!local) {
      updatePlugInsInfoList.push_back(std::move(pair));
      continue;
    }
    // Tested before the versions, because files with wrong content can still carry the current
    // version.
    if (Unverified(info.abPath)) {
      Log::Info("Bundle update: the cached files of " + info.name + " did not verify; downloading them again");
      updatePlugInsInfoList.push_back(std::move(pair));
      ClearFolder(folder);
      continue;
    }
    // Versions are compared for equality, not order: with "1.2" stored and "1.1" on the server,
    // the plugin is fetched again.
    if (StringMember(*local, "version") != manifest->version) {
      Log::Info("版本不一致：" + info.name);
      updatePlugInsInfoList.push_back(std::move(pair));
      ClearFolder(folder);
    } else if (!fs::is_directory(folder, ec)) {
      Log::Info("文件夹不存在");
      updatePlugInsInfoList.push_back(std::move(pair));
    } else if (!fs::is_regular_file(folder + "/" + key, ec)) {
      Log::Info("ab包不存在");
      updatePlugInsInfoList.push_back(std::move(pair));
      ClearFolder(folder);
    } else {
      // A folder without a readable "version.json" cannot be trusted.
      std::optional<VersionManifest> own;
      if (auto text = ReadWholeFile(folder + "/version.json")) {
        if (auto json = lab::ParseJson(*text)) own = VersionManifest::FromJson(*json, nullptr);
      }
      if (!own || own->version != manifest->version) {
        Log::Info("版本不一致");
        updatePlugInsInfoList.push_back(std::move(pair));
        ClearFolder(folder);
      }
    }
  }
}

// Downloads the listed plugins one file after another. Files are synced first, then the manifests
// and the index are written, then those are synced, so an interrupted update is not taken for a
// finished one.
Routine ABManager::DownloadPlugInsABs() {
  // A readable index is extended, not rebuilt, so entries of plugins that this script does not use
  // stay in it.
  if (!loadAll.is_object()) loadAll = lab::Json::object();
  int num = 0;
  // Counts plugins, not files: with three to update, each file of the second one shows (2/3).
  const int nums = static_cast<int>(updatePlugInsInfoList.size());
  bool anyFailed = false;
  // Holds pointers into updatePlugInsInfoList, which must not change while this routine runs.
  std::vector<const PlugInsInfoVersionManifest*> verified;
  for (const auto& pair : updatePlugInsInfoList) {
    ++num;
    std::string folder = PlatformRoot() + "/" + pair.plugInsInfo.abPath + "/";
    std::error_code ec;
    fs::create_directories(folder, ec);
    bool allOk = true;
    for (const BundleInfo& bundle : pair.versionManifest.bundles) {
      std::string url = remoteUrl + "/" + platform + "/" + bundle.name;
      std::string savePath = PlatformRoot() + "/" + bundle.name;
      fs::create_directories(fs::path(savePath).parent_path(), ec);
      Log::Info("📥 正在下载: " + bundle.name);
      co_await DownloadFileAsync(url, savePath, nums, num, bundle);
      if (lastDownloadOk) {
        Log::Info("✅ 下载并保存成功: " + savePath);
      } else {
        Log::Error("❌ 下载失败: " + bundle.name + " (URL: " + url + ")");
        // Keeps the first failure of the whole pass, experiment files included; only Retry empties
        // it.
        if (firstFailedFile_.empty()) firstFailedFile_ = bundle.name;
        allOk = false;
      }
    }
    // A manifest that claims a file which did not arrive would make a later
    // start take it for current: stored only when every file is in place.
    if (!allOk) {
      anyFailed = true;
      continue;
    }
    verified.push_back(&pair);
    // The folder holds fresh, checked files now and need not be fetched again on that account.
    std::erase(unverified_, pair.plugInsInfo.abPath);
  }
  // The files reach the disk before any manifest that claims them is
  // written; one sync for all of them instead of one per file.
  if (!verified.empty()) SyncFileSystem(PlatformRoot());
  for (const PlugInsInfoVersionManifest* pair : verified) {
    // Stored under the manifest's own name, while the checks look entries up by "ab" plus the file
    // suffix; the server's manifest has to use that same name for the entry to be found.
    loadAll[pair->versionManifest.name] = pair->versionManifest.ToJson();
    if (SaveManifest(PlatformRoot() + "/" + pair->plugInsInfo.abPath + "/version.json", pair->versionManifest.ToJson()))
      Log::Info("🎉 热更新完成！版本：" + pair->versionManifest.version);
  }
  bool indexWritten = false;
  SaveManifest(PlatformRoot() + "/" + indexPath, loadAll, &indexWritten);
  // A start with nothing changed has written nothing and need not wait for
  // the disk (a sync waits for every file of the file system).
  if (indexWritten || !verified.empty()) SyncFileSystem(PlatformRoot());
  // A failed file is logged and the update goes on; the loader then finds
  // the bundle missing and counts it as one it opened empty.
  if (anyFailed)
    Log::Error("Bundle update: some plugin files could not be downloaded (the first: " + firstFailedFile_ +
               "); their manifests are not stored, so the next start fetches them again");
}

// Returns true when the file holds this text afterwards, whether or not it had to be written.
// `wrote` tells the two cases apart, so that a caller can skip a sync when nothing changed.
bool ABManager::SaveManifest(const std::string& path, const lab::Json& json, bool* wrote) {
  if (wrote) *wrote = false;
  const std::string text = json.dump();
  if (ReadFileUpTo(path, text.size()) == std::optional<std::string>(text)) return true;
  std::error_code ec;
  fs::create_directories(fs::path(path).parent_path(), ec);
  if (!WriteFileReplacing(path, text)) {
    Log::Error("❌ 保存 version.json 失败: cannot write " + path);
    return false;
  }
  if (wrote) *wrote = true;
  return true;
}

// Runs one request and leaves the result in reply_, which the next call overwrites; two calls must
// not overlap. With `saveTo` the transfer goes to that file, and `md5` asks for a digest along the
// way.
Routine ABManager::Fetch(std::string url, double timeoutSeconds, std::function<void(double)> progress,
                         std::string saveTo, bool md5) {
  // Reset before anything can return, so a caller never reads the previous answer as its own.
  reply_ = ContentReply{};
  std::shared_ptr<HttpClient> client = HttpClient::Current();
  if (!client) {
    reply_.kind = "ConnectionError";
    reply_.error = "the player has no HTTP client";
    co_return;
  }
  HttpRequest request = HttpRequest::Get(url, timeoutSeconds);
  request.maxBodyBytes = maxFileBytes;
  request.saveToFile = std::move(saveTo);
  request.md5 = md5;
  HttpTransfer transfer = client->Start(std::move(request));
  // Polled once per frame instead of only awaiting the end, so that progress can be shown while
  // the transfer runs.
  while (!transfer.IsDone()) {
    if (progress) progress(transfer.Progress());
    co_await NextFrame{};
  }
  HttpResponse response = co_await transfer.Done();
  reply_.ok = response.ok;
  if (response.ok) {
    reply_.body = std::move(response.body);
    reply_.bytes = response.bodyBytes;
    reply_.md5 = std::move(response.md5);
  } else {
    // Status 0 means that no HTTP answer came: a refused connection is a "ConnectionError", a 404
    // a "ProtocolError".
    reply_.kind = response.status != 0 ? "ProtocolError" : "ConnectionError";
    reply_.error = response.error;
  }
}

// Fetches one file and puts it in place only if it matches its manifest entry. lastDownloadOk
// starts false and turns true on the last line, so each early return counts as a failure.
Routine ABManager::DownloadFileAsync(std::string url, std::string savePath, int nums, int num, BundleInfo expected) {
  lastDownloadOk = false;
  // nums 0: a file of the experiment, whose label shows no counts.
  SetLabel(nums > 0 ? fmt::format("资源下载中0% ({0}/{1})", num, nums) : std::string("资源下载中0%"));
  SetSlider(0);
  std::string fileName = fs::path(savePath).filename().string();
  // A named callback: g++ 12 destroys a lambda temporary inside a co_await
  // expression twice.
  std::function<void(double)> onProgress = [this, num, nums, fileName](double f) {
    // Cut to whole percent for the label and slider: a fraction of 0.567 shows 56, while the log
    // line gives 56.7.
    int p = static_cast<int>(f * 100);
    SetLabel(nums > 0 ? fmt::format("资源下载中{0}% ({1}/{2})", p, num, nums) : fmt::format("资源下载中{0}%", p));
    SetSlider(static_cast<float>(p));
    Log::Info(fmt::format("⏬ {0} 下载进度: {1:.1f} %", fileName, f * 100));
  };
  // The transfer writes the file beside its place and digests it as the
  // bytes arrive, off the main thread; it takes the place only once
  // verified, so a short body or a wrong digest never becomes the current file.
  const std::string partPath = savePath + ".part";
  co_await Fetch(url, fileTimeoutSeconds, std::move(onProgress), partPath, !expected.md5.empty());
  if (!reply_.ok) {
    Log::Error(fmt::format("🌐 请求失败 [{0}]: {1}", reply_.kind, reply_.error));
    co_return;
  }
  std::error_code ec;
  // A size of 0 means that the manifest gave none, and only the digest, if there is one, is
  // checked.
  if (expected.size > 0 && static_cast<std::int64_t>(reply_.bytes) != expected.size) {
    Log::Error(fmt::format("🌐 请求失败 [SizeMismatch]: {} has {} bytes, its manifest says {}", url, reply_.bytes,
                           expected.size));
    fs::remove(partPath, ec);
    co_return;
  }
  if (!expected.md5.empty()) {
    std::string want = expected.md5;
    std::transform(want.begin(), want.end(), want.begin(), [](unsigned char c) { return std::tolower(c); });
    if (reply_.md5 != want) {
      Log::Error(fmt::format("🌐 请求失败 [DigestMismatch]: {} has MD5 {}, its manifest says {}", url, reply_.md5,
                             expected.md5));
      fs::remove(partPath, ec);
      co_return;
    }
  }
  // Both names lie in the same folder, so this is a plain rename that takes the place of an older
  // file.
  fs::rename(partPath, savePath, ec);
  if (ec) {
    // Logged before the removal, which overwrites the error code.
    Log::Error("⚡ 异常: cannot write " + savePath + ": " + ec.message());
    fs::remove(partPath, ec);
    co_return;
  }
  lastDownloadOk = true;
}

// No manifest, whether missing or unreadable, makes CheckForUpdates download the experiment in
// full; only the unreadable one is worth a warning.
std::optional<VersionManifest> ABManager::LoadLocalManifest() {
  std::string path = PlatformRoot() + "/" + experimentPath + "/version.json";
  std::error_code ec;
  if (!fs::is_regular_file(path, ec)) return std::nullopt;
  Log::Info("📁 localPath: " + path);
  std::string error;
  std::optional<VersionManifest> manifest = ReadManifestFile(path, &error);
  if (!manifest) {
    Log::Warning("Bundle update: the experiment's manifest " + path + " is unreadable (" + error +
                 "); downloading it again");
    return std::nullopt;
  }
  Log::Info("📁 本地版本: " + manifest->version);
  return manifest;
}

// The experiment's counterpart of the plugin check, with a manifest of its own instead of an index
// entry. It ends either in Fail or in the continuation, called here or by DownloadABs.
Routine ABManager::CheckForUpdates() {
  if (!IsSafeFolder(experimentPath)) {
    Fail("Bundle update: the script's \"abPath\" \"" + experimentPath + "\" is not a folder inside the platform folder",
         "实验脚本的 \"abPath\" \"" + experimentPath + "\" 不是平台文件夹内的路径。");
    co_return;
  }
  localManifest = LoadLocalManifest();
  std::string url = remoteUrl + "/" + platform + "/" + experimentPath + "/version.json";
  Log::Info("remoteVersionUrl：" + url);
  co_await Fetch(url, fileTimeoutSeconds, nullptr);
  if (!reply_.ok) {
    Fail("❌ 下载失败: " + reply_.error, "无法从内容服务器取得实验清单 " + url + "。", true);
    co_return;
  }
  std::string error;
  auto json = lab::ParseJson(reply_.body, &error);
  auto manifest = json ? VersionManifest::FromJson(*json, &error) : std::nullopt;
  if (!manifest) {
    // An answer that is no manifest is treated like an unreachable server, so a verified cache can
    // still be offered.
    Fail("❌ 下载失败: the experiment's manifest " + url + " is not a manifest: " + error,
         "内容服务器的实验清单 " + url + " 无法读取。", true);
    co_return;
  }
  remoteManifest = std::move(*manifest);
  Log::Info("✅ JSON 下载成功！");
  Log::Info("📦 版本号: " + remoteManifest.version);
  Log::Info("⏰ 构建时间: " + remoteManifest.buildTime);
  std::string folder = PlatformRoot() + "/" + experimentPath;
  std::error_code ec;
  // Dropping the stored manifest sends the next test to the download branch even when the versions
  // are equal.
  if (localManifest && Unverified(experimentPath)) {
    Log::Info("Bundle update: the cached files of the experiment did not verify; downloading them again");
    localManifest.reset();
  }
  if (!localManifest || localManifest->version != remoteManifest.version) {
    SetLabel("资源下载中0%");
    // Clearing takes the old version.json away with the bundles, so a start that is cut off during
    // the download finds no manifest and begins again.
    ClearFolder(folder);
    Log::Info("🔥 发现新版本，开始下载 AB 包...");
    co_await DownloadABs();
  } else if (!localManifest->name.empty() && IsSafeArchivePath(localManifest->name) &&
             fs::is_regular_file(folder + "/" + localManifest->name, ec)) {
    // Only the main bundle was looked for on disk; the other files rest on the rule that a
    // manifest is stored after all of them arrived.
    SetSlider(100);
    SetLabel("资源加载中");
    if (action) action();
    Log::Info("✅ 当前已是最新版本");
  } else {
    SetLabel("资源下载中0%");
    ClearFolder(folder);
    Log::Info("🔥 ab包不存在，开始下载 AB 包...");
    co_await DownloadABs();
  }
}

// Fetches each file of remoteManifest. A failed one does not stop the rest or the continuation; it
// only keeps the manifest from being stored.
Routine ABManager::DownloadABs() {
  std::error_code ec;
  fs::create_directories(PlatformRoot() + "/" + experimentPath + "/", ec);
  SetSlider(0);
  SetLabel("资源下载中0%");
  bool allOk = true;
  for (const BundleInfo& bundle : remoteManifest.bundles) {
    std::string url = remoteUrl + "/" + platform + "/" + bundle.name;
    std::string savePath = PlatformRoot() + "/" + bundle.name;
    fs::create_directories(fs::path(savePath).parent_path(), ec);
    Log::Info("📥 正在下载: " + bundle.name);
    co_await DownloadFileAsync(url, savePath, 0, 0, bundle);
    if (lastDownloadOk) {
      Log::Info("✅ 已保存: " + savePath);
    } else {
      Log::Error("下载失败: " + bundle.name);
      SetLabel("资源下载失败");
      if (firstFailedFile_.empty()) firstFailedFile_ = bundle.name;
      allOk = false;
    }
  }
  if (allOk) std::erase(unverified_, experimentPath);
  SetSlider(100);
  SetLabel("资源下载完成");
  // The bundles are synced before the manifest that claims them is written, and the manifest gets
  // a sync of its own below.
  SyncFileSystem(PlatformRoot());
  // The manifest claims every file: stored only when all arrived verified,
  // so that the next start tries the missing ones again.
  if (!allOk) {
    Log::Error(
        "Bundle update: some experiment files could not be downloaded; the manifest is not stored, so the "
        "next start fetches them again");
  } else if (SaveManifest(PlatformRoot() + "/" + experimentPath + "/version.json", remoteManifest.ToJson())) {
    Log::Info("🎉 热更新完成！版本：" + remoteManifest.version);
    SyncFileSystem(PlatformRoot());
  }
  if (action) action();
}

// Empties a folder but keeps the folder itself. The whole tree is listed before anything is
// removed, so a refusal found deep inside leaves every file in place.
void ABManager::ClearFolder(const std::string& folderPath) {
  fs::path folder = fs::path(folderPath).lexically_normal();
  // A path that ends in a slash has an empty last part; "a/b/" is brought back to "a/b" before the
  // comparison.
  if (!folder.empty() && folder.filename().empty()) folder = folder.parent_path();
  fs::path root = fs::path(PlatformRoot()).lexically_normal();
  // Only a managed folder strictly inside the platform folder is emptied:
  // an empty "abPath" must never clear the platform folder itself.
  if (!IsInside(folder, root)) {
    Log::Error("Bundle update: refused to clear " + folder.string() + ": not a folder inside " + root.string());
    return;
  }
  std::error_code ec;
  if (!fs::is_directory(folder, ec)) {
    Log::Warning("文件夹不存在: " + folderPath);
    return;
  }
  if (fs::exists(folder / "plugins_version.json", ec)) {
    Log::Error("Bundle update: refused to clear " + folder.string() + ": it holds the plugin index");
    return;
  }
  std::vector<fs::path> files, folders;
  for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    // A link to a folder is handled as a file: the link is removed and what it points to stays.
    if (it->is_directory(ec) && !it->is_symlink(ec)) {
      folders.push_back(it->path());
      // A subfolder with a manifest belongs to another bundle: with "a/b/version.json" on disk,
      // clearing "a" is refused. The folder's own version.json is no obstacle, as only subfolders
      // are tested.
      if (fs::exists(it->path() / "version.json", ec) || fs::exists(it->path() / "plugins_version.json", ec)) {
        Log::Error("Bundle update: refused to clear " + folder.string() + ": it holds the managed folder " +
                   it->path().string());
        return;
      }
    } else {
      files.push_back(it->path());
    }
  }
  for (const auto& f : files) fs::remove(f, ec);
  // Longest path first, because remove deletes a directory only when it is empty and a child's
  // path is longer than its parent's: "p/a/b" goes before "p/a".
  std::sort(folders.begin(), folders.end(),
            [](const fs::path& a, const fs::path& b) { return a.string().size() > b.string().size(); });
  for (const auto& d : folders) fs::remove(d, ec);
  Log::Info("已清空文件夹: " + folderPath);
}

}  // namespace lab
