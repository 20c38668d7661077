// Ray casts against a scene of 1,000 colliders: mixed shapes, rotated and
// scaled, on a grid in front of the camera.
#include <benchmark/benchmark.h>

#include <glm/gtc/quaternion.hpp>

#include "platform/core/Engine.h"
#include "platform/physics/Physics.h"
#include "platform/scene3d/Camera.h"
#include "platform/scene3d/Primitives.h"

namespace lab {
namespace {

// Fills a scene with a grid of primitives and times rays from its camera: the nearest hit, all
// hits, and the nearest hit after everything has moved. Each benchmark builds its own World before
// its loop, so setup is not timed. The World owns the engine, and the camera pointer is valid only
// as long as that engine lives.
struct World {
  Engine engine{{.deterministic = true}};
  Camera* camera = nullptr;

  explicit World(int count) {
    Scene& scene = engine.GetScene();
    const PrimitiveType kinds[] = {PrimitiveType::Cube, PrimitiveType::Sphere, PrimitiveType::Capsule};
    for (int i = 0; i < count; ++i) {
      SceneObject* o = CreatePrimitive(kinds[i % 3], scene);
      // The index is split into digits, ten columns by ten rows per layer: 347 gives x 7, y 4, z
      // 3, and so position (5, -1, 16).
      int x = i % 10, y = (i / 10) % 10, z = i / 100;
      o->transform.SetPosition({x * 2.0f - 9.0f, y * 2.0f - 9.0f, 10.0f + z * 2.0f});
      o->transform.SetEulerAngles({i * 7.0f, i * 13.0f, i * 3.0f});
      o->transform.SetLocalScale({0.6f + (i % 5) * 0.1f, 0.8f, 0.5f + (i % 3) * 0.2f});
    }
    camera = scene.CreateObject("MainCamera")->AddComponent<Camera>();
  }
};

void BM_RaycastNearest(benchmark::State& state) {
  World world(static_cast<int>(state.range(0)));
  int i = 0, hits = 0;
  for (auto _ : state) {
    // The strides share no factor with 1920 or 1080, so the rays scatter over the whole picture
    // yet repeat exactly from run to run. Pass 100 aims at (1780, 980).
    float sx = static_cast<float>((i * 37) % 1920), sy = static_cast<float>((i * 53) % 1080);
    Ray ray = world.camera->ScreenPointToRay({sx, sy, 0});
    RaycastHit hit;
    hits += Physics::Raycast(ray, hit) ? 1 : 0;
    ++i;
  }
  state.counters["hit_ratio"] = static_cast<double>(hits) / static_cast<double>(i);
}
BENCHMARK(BM_RaycastNearest)->Arg(1000);

void BM_RaycastAll(benchmark::State& state) {
  World world(static_cast<int>(state.range(0)));
  int i = 0;
  size_t total = 0;
  for (auto _ : state) {
    float sx = static_cast<float>((i * 37) % 1920), sy = static_cast<float>((i * 53) % 1080);
    total += Physics::RaycastAll(world.camera->ScreenPointToRay({sx, sy, 0})).size();
    ++i;
  }
  state.counters["hits_per_ray"] = static_cast<double>(total) / static_cast<double>(i);
}
BENCHMARK(BM_RaycastAll)->Arg(1000);

// The same rays while every object moves each time: the cached world data
// is rebuilt for all of them.
void BM_RaycastAfterMovingEverything(benchmark::State& state) {
  World world(static_cast<int>(state.range(0)));
  Scene& scene = world.engine.GetScene();
  int i = 0;
  for (auto _ : state) {
    state.PauseTiming();
    // The shift alternates in sign, so objects stay near their grid places however many passes
    // run. Moving is off the clock; the refresh it causes falls within the timed cast.
    for (size_t r = 0; r < scene.RootCount(); ++r) scene.Root(r)->transform.Translate({0, 0, i % 2 ? 0.01f : -0.01f});
    state.ResumeTiming();
    RaycastHit hit;
    benchmark::DoNotOptimize(Physics::Raycast(world.camera->ScreenPointToRay({960, 540, 0}), hit));
    ++i;
  }
}
BENCHMARK(BM_RaycastAfterMovingEverything)->Arg(1000);

}  // namespace
}  // namespace lab
