// Importing the public glTF sample models (Debian's assimp-testmodels): the
// largest file (2CylinderEngine, 1.8 MB of geometry) and the one with the
// most texture data (ClearCoatTest, seven pictures). Counters: the imported
// data kept in memory (meshes, decoded pictures, template JSON), in MB, and
// the peak resident size of the process after the runs.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "platform/content/ModelImport.h"
#include "platform/core/Log.h"

namespace lab {
namespace {

namespace fs = std::filesystem;
const fs::path kSamples = "/usr/share/assimp/models/glTF2";

std::optional<std::string> Read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  if (!in) return std::nullopt;
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

double ModelMegabytes(const ImportedModel& m) {
  std::size_t bytes = m.templateJson.dump().size();
  std::set<const void*> images;
  for (const MeshAsset& mesh : m.meshes) {
    bytes += mesh.positions.size() * sizeof(glm::vec3) + mesh.normals.size() * sizeof(glm::vec3) +
             mesh.uvs.size() * sizeof(glm::vec2) + mesh.uvs2.size() * sizeof(glm::vec2) +
             mesh.colors.size() * sizeof(glm::vec4) + mesh.indices.size() * sizeof(std::uint32_t);
    if (mesh.deformation)
      bytes += mesh.deformation->joints.size() * 2 + mesh.deformation->weights.size() * 4 +
               mesh.deformation->morphTargets.size() * mesh.positions.size() * 2 * sizeof(glm::vec3);
  }
  for (const MaterialAsset& mat : m.materials)
    for (const auto& [prop, t] : mat.images)
      if (t.image && images.insert(t.image.get()).second) bytes += t.image->rgba.size();
  for (const auto& c : m.clips) bytes += c.dump().size();
  return static_cast<double>(bytes) / (1024.0 * 1024.0);
}

void BM_ImportSampleModel(benchmark::State& state, const char* file) {
  Log::SetStderrEnabled(false);
  const fs::path path = kSamples / file;
  auto bytes = Read(path);
  if (!bytes) {
    state.SkipWithError("assimp-testmodels is not installed");
    return;
  }
  const fs::path folder = path.parent_path();
  ModelFileReader reader = [folder](const std::string& rel) { return Read(folder / rel); };
  double mb = 0;
  for (auto _ : state) {
    auto model = ImportGltf(*bytes, path.string(), "Model", reader);
    if (!model) {
      state.SkipWithError("the model was not imported");
      return;
    }
    mb = ModelMegabytes(*model);
    benchmark::DoNotOptimize(model);
  }
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  state.counters["fileMB"] = static_cast<double>(bytes->size()) / (1024.0 * 1024.0);
  state.counters["importedMB"] = mb;
  state.counters["peakRssMB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
}
BENCHMARK_CAPTURE(BM_ImportSampleModel, largest, "2CylinderEngine-glTF-Binary/2CylinderEngine.glb")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ImportSampleModel, textured, "ClearCoat-glTF/ClearCoatTest.gltf")->Unit(benchmark::kMillisecond);

// The sample experiments' models as the content build writes them (binary
// glTF) and as they are authored (the arm: text glTF with data URIs).
void BM_ImportLabModel(benchmark::State& state, bool authored, const char* file) {
  Log::SetStderrEnabled(false);
  const fs::path path = fs::path(authored ? LAB_SOURCE_DIR : LAB_BINARY_DIR) / file;
  auto bytes = Read(path);
  if (!bytes) {
    state.SkipWithError("content not built (target lab_content)");
    return;
  }
  ModelFileReader none = [](const std::string&) { return std::optional<std::string>(); };
  for (auto _ : state) {
    auto model = ImportGltf(*bytes, path.string(), "Model", none);
    benchmark::DoNotOptimize(model);
  }
  state.counters["fileKB"] = static_cast<double>(bytes->size()) / 1024.0;
}
BENCHMARK_CAPTURE(BM_ImportLabModel, circuit, false,
                  "content-gen/experiments/simple_circuit/Model/SimpleCircuitModel.glb")
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_ImportLabModel, arm, true, "content/experiments/arm_flexion/Model/ArmModel.gltf")
    ->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace lab
