// Opening the packed sample content (every plugin bundle and the
// experiment), building and instantiating each of its templates, against
// only reading the same files' bytes.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/content/Bundle.h"
#include "platform/content/Resources.h"
#include "platform/core/Engine.h"
#include "platform/core/Log.h"
#include "platform/core/Paths.h"
#include "platform/core/SceneObject.h"
#include "platform/io/Zip.h"

namespace lab {
namespace {

namespace fs = std::filesystem;

// The packed bundles; none (and the benchmark skipped) when the content is
// not built.
std::vector<fs::path> BundleFiles(benchmark::State& state) {
  std::vector<fs::path> out;
  fs::path root = fs::path(LAB_BINARY_DIR) / "content-root";
  std::error_code ec;
  if (fs::is_directory(root, ec))
    for (auto& e : fs::recursive_directory_iterator(root))
      if (e.path().extension() == ".ab") out.push_back(e.path());
  std::sort(out.begin(), out.end());
  if (out.empty()) state.SkipWithError("content not built (target lab_content)");
  return out;
}

void BM_OpenAndInstantiateSampleContent(benchmark::State& state) {
  Log::SetStderrEnabled(false);
  auto files = BundleFiles(state);
  if (files.empty()) return;
  Resources::SetRoot(fs::path(LAB_SOURCE_DIR) / "content/resources");
  Engine engine(EngineSettings{true});
  size_t templates = 0;
  for (auto _ : state) {
    for (const fs::path& file : files) {
      auto bundle = Bundle::Open(file);
      for (auto& entry : bundle->Entries()) {
        if (entry.kind != AssetKind::Template && entry.kind != AssetKind::Model) continue;
        if (auto t = bundle->Load<SceneObject>(entry.name)) {
          engine.GetScene().Instantiate(*t);
          ++templates;
        }
      }
      bundle->Unload();
    }
    state.PauseTiming();
    engine.GetScene().Clear();
    engine.GetScene().CollectGraveyard();
    state.ResumeTiming();
  }
  state.counters["bundles"] = static_cast<double>(files.size());
  state.counters["templates"] = benchmark::Counter(static_cast<double>(templates), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_OpenAndInstantiateSampleContent)->Unit(benchmark::kMillisecond);

// Opening alone (reading, inflating, decoding pictures and models), without
// building templates.
void BM_OpenSampleContent(benchmark::State& state) {
  Log::SetStderrEnabled(false);
  auto files = BundleFiles(state);
  if (files.empty()) return;
  Resources::SetRoot(fs::path(LAB_SOURCE_DIR) / "content/resources");
  Engine engine(EngineSettings{true});
  for (auto _ : state) {
    for (const fs::path& file : files) {
      auto bundle = Bundle::Open(file);
      benchmark::DoNotOptimize(bundle);
      bundle->Unload();
    }
  }
}
BENCHMARK(BM_OpenSampleContent)->Unit(benchmark::kMillisecond);

// The floor that the bundles' JSON sets: only parsing the JSON texts an
// open and instantiation of every template must read (the indexes, the
// templates, materials and clips, and the models' JSON chunks), already
// inflated, into the project's ordered JSON (argument 1: the same
// documents from CBOR instead of text).
void BM_ParseSampleContentJson(benchmark::State& state) {
  Log::SetStderrEnabled(false);
  auto files = BundleFiles(state);
  if (files.empty()) return;
  std::vector<std::string> texts;
  for (const fs::path& file : files) {
    auto zip = ZipReader::Open(file);
    if (!zip) continue;
    for (const std::string& name : zip->Names()) {
      std::optional<std::string> data = zip->Read(name);
      if (!data) continue;
      if (name.size() > 5 && name.compare(name.size() - 5, 5, ".json") == 0) {
        texts.push_back(std::move(*data));
      } else if (name.size() > 4 && name.compare(name.size() - 4, 4, ".glb") == 0 && data->size() >= 20) {
        std::uint32_t length = 0;
        std::memcpy(&length, data->data() + 12, 4);
        texts.push_back(data->substr(20, std::min<std::size_t>(length, data->size() - 20)));
      } else if (name.size() > 5 && name.compare(name.size() - 5, 5, ".gltf") == 0) {
        texts.push_back(std::move(*data));
      }
    }
  }
  std::size_t bytes = 0;
  for (const std::string& t : texts) bytes += t.size();
  // 1: the same documents in CBOR, what a packed binary form would cost.
  const bool cbor = state.range(0) == 1;
  std::vector<std::vector<std::uint8_t>> binary;
  if (cbor)
    for (const std::string& t : texts)
      if (auto j = ParseJson(t)) binary.push_back(Json::to_cbor(*j));
  for (auto _ : state) {
    if (cbor) {
      for (const auto& b : binary) {
        Json json = Json::from_cbor(b, true, false);
        benchmark::DoNotOptimize(json);
      }
      continue;
    }
    for (const std::string& t : texts) {
      auto json = ParseJson(t);
      benchmark::DoNotOptimize(json);
    }
  }
  state.counters["texts"] = static_cast<double>(texts.size());
  state.counters["jsonKB"] = static_cast<double>(bytes) / 1024.0;
}
BENCHMARK(BM_ParseSampleContentJson)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_ReadSampleContentFiles(benchmark::State& state) {
  auto files = BundleFiles(state);
  if (files.empty()) return;
  size_t bytes = 0;
  for (auto _ : state) {
    for (const fs::path& file : files) {
      auto data = ReadWholeFile(file);
      benchmark::DoNotOptimize(data);
      bytes += data ? data->size() : 0;
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}
BENCHMARK(BM_ReadSampleContentFiles)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace lab
