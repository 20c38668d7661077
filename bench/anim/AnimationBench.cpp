// Sampling cost of the clip player: many objects, each with a playing clip
// that animates position, Euler rotation and scale of a child.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "platform/anim/Animation.h"
#include "platform/core/Engine.h"
#include "platform/core/SceneObject.h"

namespace lab {
namespace {

std::shared_ptr<AnimationClip> MakeClip() {
  auto clip = std::make_shared<AnimationClip>("Swing", 2.0f, AnimationWrapMode::Loop);
  std::vector<Keyframe> keys;
  for (int i = 0; i <= 20; ++i) keys.push_back({i * 0.1f, static_cast<float>(i % 5)});
  AnimationCurve curve(keys);
  clip->SetCurves("Arm", AnimatedProperty::Position, {curve, curve, curve});
  clip->SetCurves("Arm", AnimatedProperty::Euler, {curve, curve, curve});
  clip->SetCurves("Arm", AnimatedProperty::Scale, {curve, curve, curve});
  return clip;
}

void BM_SampleClips(benchmark::State& state) {
  Engine engine{EngineSettings{.deterministic = true}};
  auto clip = MakeClip();
  std::vector<Animation*> players;
  for (int i = 0; i < state.range(0); ++i) {
    SceneObject* o = engine.GetScene().CreateObject("Obj");
    o->CreateChild("Arm");
    auto* a = o->AddComponent<Animation>();
    a->AddClip(clip);
    a->Play("Swing");
    players.push_back(a);
  }
  for (auto _ : state) {
    for (Animation* a : players) a->Sample(1.0 / 30.0);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_SampleClips)->Arg(100)->Arg(1000);

// A whole frame of the engine with the same players (sampling through the
// Animation phase plus the rest of the frame loop).
void BM_FrameWithClips(benchmark::State& state) {
  Engine engine{EngineSettings{.deterministic = true}};
  auto clip = MakeClip();
  for (int i = 0; i < state.range(0); ++i) {
    SceneObject* o = engine.GetScene().CreateObject("Obj");
    o->CreateChild("Arm");
    auto* a = o->AddComponent<Animation>();
    a->AddClip(clip);
    a->Play("Swing");
  }
  for (auto _ : state) engine.Step();
}
BENCHMARK(BM_FrameWithClips)->Arg(100);

}  // namespace
}  // namespace lab
