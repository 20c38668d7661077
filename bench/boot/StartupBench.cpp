// Start-up from the launch text to the first frame of "start", on content
// already on disk, beside the time to read and parse the same files alone.

#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>

#include "bundles/LoadABManager.h"
#include "engine/ExperimentManager.h"
#include "engine/StepLaunchers.h"
#include "flows/Boot.h"
#include "flows/SessionServer.h"
#include "platform/content/AssetSource.h"
#include "platform/content/Assets.h"
#include "platform/core/Engine.h"
#include "platform/core/Log.h"
#include "platform/core/Paths.h"
#include "platform/core/SceneObject.h"
#include "platform/host/HostBridge.h"
#include "platform/io/Codec.h"
#include "session/Config.h"

namespace fs = std::filesystem;
using namespace lab;

namespace {

struct Content {
  fs::path dir;
  std::string script;
  std::string launch;
  std::shared_ptr<const SceneObject> templ;
  Content() {
    dir = fs::temp_directory_path() / ("lab_bench_boot_" + std::to_string(::getpid()));
    fs::create_directories(dir / "data/win/exp/exp1");
    lab::Json steps = lab::Json::array();
    for (int i = 0; i < 200; ++i) steps.push_back({{"audio", "a" + std::to_string(i)}, {"blackBoard", {{"text", i}}}});
    lab::Json s = {{"name", "Exp1"},
                   {"ab", "exp1"},
                   {"abPath", "exp/exp1"},
                   {"plugInsABs", lab::Json::array()},
                   {"inits", lab::Json::object()},
                   {"start", {{"startExperiment", lab::Json::object()}}},
                   {"steps", steps},
                   {"over", lab::Json::object()}};
    script = (dir / "script.json").string();
    WriteFileAtomically(script, s.dump(1));
    WriteFileAtomically(dir / "data/win/exp/exp1/exp1.ab", std::string(64 * 1024, 'x'));
    lab::Json l = {{"exePath", "file://" + script},
                   {"userInfo", {{"id", 1}, {"permission", 1}, {"headportrait", "h"}}},
                   {"expInfo", {{"markname", "m"}}}};
    launch = "unity" + Base64Encode(l.dump());
    auto root = SceneObject::NewDetached("Exp1");
    for (int i = 0; i < 100; ++i) root->CreateChild("Part" + std::to_string(i));
    templ = std::move(root);
  }
  ~Content() { fs::remove_all(dir); }
};

// The experiment's template, served by the bundle loader as a loaded bundle would.
class OneTemplate : public AssetSource {
 public:
  OneTemplate(std::shared_ptr<const SceneObject> templ, std::string name)
      : templ_(std::move(templ)), name_(std::move(name)) {}
  std::shared_ptr<const void> FindAsset(AssetKind kind, std::string_view name) override {
    return kind == AssetKind::Template && name == name_ ? templ_ : nullptr;
  }
  std::string Describe() const override { return "the benchmark's template"; }

 private:
  std::shared_ptr<const SceneObject> templ_;
  std::string name_;
};

Content& Shared() {
  // Built on the first call, which both benchmarks make ahead of their timed loops, so writing the
  // files is not measured.
  static Content c;
  return c;
}

// Reading the launch text's script from disk and parsing it: the floor.
void BM_ReadScriptOnly(benchmark::State& state) {
  Content& c = Shared();
  for (auto _ : state) {
    auto text = ReadWholeFile(c.script);
    auto json = lab::ParseJsonOrThrow(*text);
    benchmark::DoNotOptimize(json);
  }
}
BENCHMARK(BM_ReadScriptOnly)->Unit(benchmark::kMicrosecond);

// The whole road: first scene, launch text, script, bundle check, load
// completion at the next frame, experiment root, sequencer, "start" played.
void BM_LaunchToFirstStartFrame(benchmark::State& state) {
  Content& c = Shared();
  Log::SetStderrEnabled(false);
  Paths::SetPersistentDataPath((c.dir / "data").string());
  Config::platform = ResourceType::localAB;
  // Start-up's services: the bundles are current and load at once, serving
  // the experiment's template.
  SessionServer server;
  StartUpServices services;
  services.updateBundles = [](const lab::Json&, std::function<void()> done) -> Task<void> {
    done();
    co_return;
  };
  services.loadBundles = [&](SceneObject*, const lab::Json& script, std::function<void()> done) {
    LoadABManager::Instance()->standInSources.push_back(
        std::make_shared<OneTemplate>(c.templ, script["name"].get<std::string>()));
    done();
  };
  services.session = &server;
  bool started = false;
  StepLaunchers::Register("startExperiment", [&](StepContext&) { started = true; });
  for (auto _ : state) {
    started = false;
    Engine engine(EngineSettings{true, 30});
    HostBridge::SetLaunchSource(std::make_shared<DesktopLaunchSource>(std::vector<std::string>{c.launch}));
    CreateFirstScene(engine.GetScene(), services);
    int frames = 0;
    while (!started && frames < 10) {
      engine.Step();
      ++frames;
    }
    if (!started) state.SkipWithError("start was not played");
  }
  HostBridge::SetLaunchSource(nullptr);
  StepLaunchers::Clear();
}
BENCHMARK(BM_LaunchToFirstStartFrame)->Unit(benchmark::kMicrosecond);

}  // namespace
