// Bundle-update manifests: each input is up to five texts separated by NUL
// bytes, in this order: the content server's experiment manifest, the local
// experiment manifest, the server's plugin index, the local plugin index,
// and the local manifest of the one plugin the script names. A missing or
// empty text is a file that is not there. The files go into a content
// folder and a data folder of the scratch folder; the real bundle update
// (the curl client over file://) then reads them, compares the server's
// manifests with the local ones, clears, downloads and stores, for up to
// 240 frames. The server has the plugin's and the experiment's bundle
// files; a manifest may claim any others.
//
// Besides crashes, it checks what the update promises: an experiment
// manifest it stored claims only files that are in place with the size and
// MD5 it names.
#include <algorithm>
#include <cctype>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "FuzzSupport.h"
#include "bundles/ABManager.h"
#include "bundles/LoadABManager.h"
#include "platform/core/Engine.h"
#include "platform/core/Paths.h"
#include "platform/core/Scene.h"
#include "platform/io/Codec.h"
#include "platform/net/Http.h"
#include "platform/net/curl/CurlHttpClient.h"
#include "session/Config.h"

namespace {
namespace fs = std::filesystem;

const fs::path& Remote() {
  static const fs::path p = lab::fuzz::Scratch() / "server";
  return p;
}
const fs::path& Data() {
  static const fs::path p = lab::fuzz::Scratch() / "data";
  return p;
}

void Put(const fs::path& path, std::string_view bytes) {
  if (bytes.empty()) return;
  fs::create_directories(path.parent_path());
  lab::WriteFileAtomically(path, std::string(bytes));
}

std::vector<std::string_view> Split(std::string_view bytes, std::size_t parts) {
  std::vector<std::string_view> out;
  while (out.size() + 1 < parts) {
    const std::size_t end = bytes.find('\0');
    if (end == std::string_view::npos) break;
    out.push_back(bytes.substr(0, end));
    bytes.remove_prefix(end + 1);
  }
  out.push_back(bytes);
  out.resize(parts);
  return out;
}

// An experiment manifest the update wrote must claim only verified files.
void CheckStored(const std::string& before) {
  const fs::path stored = Data() / "win/experiments/e1/version.json";
  auto text = lab::ReadWholeFile(stored);
  if (!text || *text == before) return;
  auto json = lab::ParseJson(*text);
  if (!json) __builtin_trap();  // the update wrote a manifest it cannot read back
  auto manifest = lab::VersionManifest::FromJson(*json, nullptr);
  if (!manifest) __builtin_trap();
  for (const lab::BundleInfo& b : manifest->bundles) {
    auto bytes = lab::ReadWholeFile(Data() / "win" / b.name);
    if (!bytes) __builtin_trap();  // a stored manifest claims a file that is not there
    if (b.size > 0 && static_cast<std::int64_t>(bytes->size()) != b.size) __builtin_trap();
    std::string want = b.md5;
    std::transform(want.begin(), want.end(), want.begin(), [](unsigned char c) { return std::tolower(c); });
    if (!want.empty() && lab::Md5Hex(*bytes) != want) __builtin_trap();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool ready = [] {
    lab::fuzz::QuietLog();
    lab::HttpClient::SetCurrent(lab::MakeCurlHttpClient());
    lab::Config::platform = lab::ResourceType::localAB;
    lab::ABManager::fileTimeoutSeconds = 5;
    return true;
  }();
  (void)ready;
  const std::vector<std::string_view> texts = Split(lab::fuzz::Bytes(data, size), 5);
  std::error_code ec;
  fs::remove_all(Remote(), ec);
  fs::remove_all(Data(), ec);
  fs::create_directories(Remote() / "win", ec);
  fs::create_directories(Data() / "win", ec);
  const fs::path server = Remote() / "win";
  const fs::path local = Data() / "win";
  Put(server / "experiments/e1/version.json", texts[0]);
  Put(server / "experiments/e1/e1.ab", "experiment bytes");
  Put(server / "exp_plugins/ui/plugins_version.json", texts[2]);
  Put(server / "exp_plugins/ui/blackboard/blackboard.ab", "board bytes");
  Put(local / "experiments/e1/version.json", texts[1]);
  Put(local / "experiments/e1/e1.ab", "experiment bytes");
  Put(local / "exp_plugins/ui/plugins_version.json", texts[3]);
  Put(local / "exp_plugins/ui/blackboard/version.json", texts[4]);
  Put(local / "exp_plugins/ui/blackboard/blackboard.ab", "board bytes");
  lab::Paths::SetPersistentDataPath(Data().string());
  lab::Config::contentBaseUrl = "file://" + Remote().string();
  const lab::Json script = {
      {"name", "E1"},
      {"ab", "e1"},
      {"abPath", "experiments/e1"},
      {"plugInsABs", {{{"name", "blackboard"}, {"ab", "blackboard"}, {"abPath", "exp_plugins/ui/blackboard"}}}}};
  {
    lab::Engine engine({.deterministic = true});
    engine.GetScene().CreateObject("Exp");
    bool done = false;
    lab::ABManager* manager = lab::ABManager::Instance();
    lab::Task<void> task = manager->InitABAsync(script, [&done] { done = true; });
    for (int f = 0; f < 240 && !done && !manager->failed; ++f) engine.Step();
    // Whatever the update still has in flight ends with the engine.
  }
  CheckStored(std::string(texts[1]));
  return 0;
}
