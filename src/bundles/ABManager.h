#pragma once
// The bundle update: before an experiment is loaded, brings the plugin
// bundles named by the script's "plugInsABs" and the experiment's own
// bundles up to date from the content server into the persistent data
// folder, then calls start-up's continuation. A scene singleton (its object
// is named "ABManager").
//
// Content server (remoteUrl first) and data folder share one layout:
//   /<platform>/exp_plugins/ui/plugins_version.json   the plugin index
//   /<platform>/<abPath>/version.json                  one plugin's manifest
//   /<platform>/<experiment abPath>/version.json       the experiment's manifest
//   /<platform>/<bundle name>                          each bundle file
//
// A file is never taken as current unless it was verified: each download
// goes to a temporary file beside its destination, its size and MD5 are
// checked against the manifest entry, and only then is it renamed over the
// old file. A manifest is stored only when all its files arrived verified;
// after any failure the update stops on "资源下载失败" without the
// continuation, so the next start tries again.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "bundles/LoadABManager.h"
#include "platform/core/Json.h"
#include "platform/core/Ref.h"
#include "platform/core/Routine.h"
#include "platform/core/Singleton.h"

namespace lab {

class Slider;
class Text;

// One file of a manifest: its path relative to the platform folder.
struct BundleInfo {
  std::string name;
  std::int64_t size = 0;
  std::string md5;
};

struct VersionManifest {
  std::string name;
  std::string version;
  std::string buildTime;
  std::string platform;
  std::vector<BundleInfo> bundles;

  // Members in the order name, version, buildTime, platform, bundles.
  lab::Json ToJson() const;
  // Reads a manifest; on a member of the wrong type or a bundle name that
  // could leave the platform folder returns nothing and names the member in
  // `error` (as a JSON pointer).
  static std::optional<VersionManifest> FromJson(const lab::Json& json, std::string* error);
};

struct PlugInsInfoVersionManifest {
  PlugInsInfo plugInsInfo;
  VersionManifest versionManifest;
};

// What one GET of the content server gave.
struct ContentReply {
  bool ok = false;
  std::string body;
  std::string kind;         // "ConnectionError" or "ProtocolError" when not ok
  std::string error;        // the transport's text when not ok
  std::uint64_t bytes = 0;  // the body's size, kept or saved
  std::string md5;          // asked for and ok: the body's digest
};

class ABManager : public SceneSingleton<ABManager> {
  LAB_COMPONENT(ABManager)
 public:
  // Time-out of one file, for plugins and the experiment alike (tests
  // shorten it).
  static inline double fileTimeoutSeconds = 30;
  // A larger file is refused before it is read in full.
  static constexpr std::size_t maxFileBytes = 256u * 1024u * 1024u;
  // The plugin index path below the platform folder.
  static inline const std::string indexPath = "exp_plugins/ui/plugins_version.json";

  std::string remoteUrl;
  std::string platform = "win";
  std::string experimentPath;
  std::optional<VersionManifest> localManifest;
  VersionManifest remoteManifest;
  std::vector<PlugInsInfo> plugInsInfoList;
  std::vector<PlugInsInfoVersionManifest> updatePlugInsInfoList;
  // The local plugin index (an object of manifests by main-bundle file
  // name, in document order); null when there is none.
  lab::Json loadAll;
  std::function<void()> action;
  Ref<Text> label;
  Ref<Slider> slider;

  // Starts the update; the task completes when the plugin bundles are done
  // and the experiment check has been started. `action` is called later,
  // once the experiment's bundles are ready (never after a failure).
  Task<void> InitABAsync(const lab::Json& script, std::function<void()> action);
  // The steps run as routines of this component, so they end, without
  // being resumed, when it is destroyed.
  Routine CheckForPlugInsUpdates();
  Routine DownloadPlugInsABs();
  // Downloads one file of a manifest to `savePath`, verified against
  // `expected`; `lastDownloadOk` tells whether the file is in place.
  Routine DownloadFileAsync(std::string url, std::string savePath, int nums, int num, BundleInfo expected);
  bool lastDownloadOk = false;
  // The local plugin index, or null when there is none (a corrupt file is
  // logged and counts as none).
  lab::Json LoadLocalPlugInsManifestAll();
  // Fetches the remote plugin index into `remoteIndex` (null on failure).
  Routine RemotePlugInsManifestAll();
  lab::Json remoteIndex;
  std::optional<VersionManifest> LoadLocalManifest();
  Routine CheckForUpdates();
  Routine DownloadABs();
  // Empties a folder below the platform folder (files first, then the
  // subfolders, longest path first); the folder itself stays. Refuses the
  // platform folder itself, anything outside it, and a folder that holds
  // another managed folder.
  void ClearFolder(const std::string& folderPath);

  // True once the update stopped on a failure (no continuation).
  bool failed = false;
  // Told when the update stopped on a failure: the reason in one sentence
  // and the choices it offers ("重试" always, "离线使用" only when the cache
  // verified, else empty). Start-up shows them on its failure screen.
  std::function<void(const std::string& reason, std::function<void()> retry, std::function<void()> offline)> onStopped;

  // The failure screen's choices. Retry runs the whole update again (the
  // cached files that did not verify are downloaded again); PlayOffline
  // hands the cache to the loader as it is: nothing is fetched, cleared or
  // written.
  void Retry();
  void PlayOffline();
  // Whether the data folder holds every file the stored manifests of this
  // experiment and its plugins claim, each with its stated size and MD5
  // (worked out off the main thread); `cacheProblem` says why not.
  Routine CheckCache();
  bool cacheVerified = false;
  std::string cacheProblem;

 private:
  std::string PlatformRoot() const;
  void SetLabel(const std::string& text);
  void SetSlider(float value);
  // Stops the update on "资源下载失败": logs `why`, and shows the failure
  // screen with `reason`; `unreachable` (the server or its index could not
  // be fetched) also offers "离线使用" when the cache verifies.
  void Fail(const std::string& why, std::string reason = {}, bool unreachable = false);
  Routine OfferChoices(std::string reason, bool unreachable);
  // Folders (a plugin's "abPath", the experiment's) whose cached files did
  // not verify: the next update downloads them whatever their version says.
  std::vector<std::string> unverified_;
  bool Unverified(const std::string& folder) const;
  std::string firstFailedFile_;
  bool pluginsSignalled_ = false;
  Routine Run();
  // GETs `url` into `reply_`, reporting progress once a frame. With
  // `saveTo` the body goes into that file as it arrives (not into
  // `reply_.body`), its digest made on the way when `md5`.
  Routine Fetch(std::string url, double timeoutSeconds, std::function<void(double)> progress, std::string saveTo = {},
                bool md5 = false);
  ContentReply reply_;
  // False (logged) when the file cannot be written; `wrote` says whether it
  // had to be (a file that already holds the text is left alone).
  bool SaveManifest(const std::string& path, const lab::Json& json, bool* wrote = nullptr);
  TaskSource<void> pluginsDone_;
};

}  // namespace lab
