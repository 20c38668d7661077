// Opening the packed sample content (every plugin bundle and the
// experiment), building and instantiating each of its templates, against
// only reading the same files' bytes.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <vector>

#include "platform/content/Bundle.h"
#include "platform/content/Resources.h"
#include "platform/core/Engine.h"
#include "platform/core/Log.h"
#include "platform/core/Paths.h"
#include "platform/core/SceneObject.h"

namespace lab {
namespace {

namespace fs = std::filesystem;

// Finds the built .ab files and measures them at three depths: reading the bytes, opening the
// bundles, and opening them with each template and model instantiated. The gaps between the
// results show what each further stage costs. All three take the same list, sorted because
// directory iteration has no fixed order. A missing or empty content folder yields an empty list,
// which each benchmark reports as an error instead of timing nothing.
std::vector<fs::path> BundleFiles() {
  std::vector<fs::path> out;
  fs::path root = fs::path(LAB_BINARY_DIR) / "content-root";
  std::error_code ec;
  // The error-code form reports a missing folder as false, where the recursive iterator below
  // would throw.
  if (!fs::is_directory(root, ec)) return out;
  for (auto& e : fs::recursive_directory_iterator(root))
    if (e.path().extension() == ".ab") out.push_back(e.path());
  std::sort(out.begin(), out.end());
  return out;
}

void BM_OpenAndInstantiateSampleContent(benchmark::State& state) {
  Log::SetStderrEnabled(false);
  auto files = BundleFiles();
  if (files.empty()) {
    state.SkipWithError("content not built (target lab_content)");
    return;
  }
  Resources::SetRoot(fs::path(LAB_SOURCE_DIR) / "content/resources");
  Engine engine(EngineSettings{true});
  size_t templates = 0;
  for (auto _ : state) {
    for (const fs::path& file : files) {
      auto bundle = Bundle::Open(file);
      for (auto& entry : bundle->Entries()) {
        // Other kinds of asset are still part of the cost of opening the bundle, but they are not
        // loaded by name or instantiated here.
        if (entry.kind != AssetKind::Template && entry.kind != AssetKind::Model) continue;
        if (auto t = bundle->Load<SceneObject>(entry.name)) {
          engine.GetScene().Instantiate(*t);
          ++templates;
        }
      }
      bundle->Unload();
    }
    // Instances pile up across all the bundles of a pass. They are cleared off the clock so that
    // the next pass starts with an empty scene and teardown does not count as loading.
    state.PauseTiming();
    engine.GetScene().Clear();
    engine.GetScene().CollectGraveyard();
    state.ResumeTiming();
  }
  state.counters["bundles"] = static_cast<double>(files.size());
  // The total grows with every pass, so it is divided by the iterations: 30 templates over 10
  // passes show as 3. The bundle count is the same each time and needs no such flag.
  state.counters["templates"] = benchmark::Counter(static_cast<double>(templates), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_OpenAndInstantiateSampleContent)->Unit(benchmark::kMillisecond);

// Opening alone (reading, inflating, decoding pictures and models), without
// building templates.
void BM_OpenSampleContent(benchmark::State& state) {
  Log::SetStderrEnabled(false);
  auto files = BundleFiles();
  if (files.empty()) {
    state.SkipWithError("content not built (target lab_content)");
    return;
  }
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

void BM_ReadSampleContentFiles(benchmark::State& state) {
  auto files = BundleFiles();
  if (files.empty()) {
    state.SkipWithError("content not built (target lab_content)");
    return;
  }
  size_t bytes = 0;
  for (auto _ : state) {
    for (const fs::path& file : files) {
      auto data = ReadWholeFile(file);
      benchmark::DoNotOptimize(data);
      bytes += data ? data->size() : 0;
    }
  }
  // The sum already spans all passes, so it must not be multiplied by the iteration count.
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}
BENCHMARK(BM_ReadSampleContentFiles)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace lab
