// Per-frame cost of what the scene actions and drawing components do every
// frame, with the camera orbiting so that everything must follow it:
//   BM_LabelsFacingTheCamera  200 model labels (the ModelLabel layout: a
//       world-space canvas, plate, text and pointer) added through
//       LabelUtils, each facing the camera and drawing a leader line to its
//       own model;
//   BM_TubesRebuiltEachFrame  50 tubes of 100 points whose paths move and
//       are rebuilt every frame.
// Argument 0: the engine's frame alone (per-frame ticks, layout); 1: with
// the real renderer drawing at 1280 x 720 on whatever GL the offscreen
// context gets (llvmpipe on a machine without a GPU).

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>

#include "actions/LabelUtils.h"
#include "bundles/LoadABManager.h"
#include "platform/content/AssetSource.h"
#include "platform/content/Assets.h"
#include "platform/core/Engine.h"
#include "platform/core/Log.h"
#include "platform/core/SceneObject.h"
#include "platform/render/FrameRenderer.h"
#include "platform/scene3d/Camera.h"
#include "platform/scene3d/Material.h"
#include "platform/scene3d/Primitives.h"
#include "platform/scene3d/Screen.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/Graphic.h"
#include "platform/ui/RectTransform.h"
#include "platform/ui/Text.h"
#include "platform/window/Window.h"
#include "plugins/interaction/TubeRenderer.h"
#include "support/BenchWindow.h"

namespace lab {
namespace {

constexpr int kW = 1280, kH = 720;

Window& BenchWindow() { return bench::OffscreenWindow(kW, kH); }

SceneObject* Ui(SceneObject* parent, const std::string& name, glm::vec2 size) {
  SceneObject* o = parent->CreateChild(name);
  o->AddComponent<RectTransform>()->SetSizeDelta(size);
  return o;
}

std::shared_ptr<SceneObject> LabelTemplate() {
  std::shared_ptr<SceneObject> label = SceneObject::NewDetached("ModelLabel");
  label->AddComponent<Canvas>()->renderMode = RenderMode::WorldSpace;
  label->AddComponent<RectTransform>()->SetSizeDelta({1, 1});
  SceneObject* info = Ui(label.get(), "info", {0.5f, 0.14f});
  info->transform.SetLocalEulerAngles({0, 180, 0});
  SceneObject* bg = Ui(info, "bg", {0.5f, 0.14f});
  bg->AddComponent<Image>()->SetColor(Color{0.12f, 0.23f, 0.36f, 0.9f});
  SceneObject* text = Ui(bg, "text", {480, 120});
  text->transform.SetLocalScale({0.001f, 0.001f, 0.001f});
  text->AddComponent<Text>();
  Ui(info, "line", {0.006f, 0.03f})->AddComponent<Image>();
  return label;
}

// Every template asked of it is the label's.
class LabelSource : public AssetSource {
 public:
  explicit LabelSource(std::shared_ptr<const SceneObject> templ) : templ_(std::move(templ)) {}
  std::shared_ptr<const void> FindAsset(AssetKind kind, std::string_view) override {
    return kind == AssetKind::Template ? templ_ : nullptr;
  }
  std::string Describe() const override { return "the benchmark's label template"; }

 private:
  std::shared_ptr<const SceneObject> templ_;
};

struct Fixture {
  std::unique_ptr<Engine> engine;
  std::unique_ptr<FrameRenderer> renderer;
  SceneObject* camera = nullptr;
  std::shared_ptr<const SceneObject> labelTemplate = LabelTemplate();

  explicit Fixture(bool render) {
    if (render) BenchWindow().MakeCurrent();
    engine = std::make_unique<Engine>(EngineSettings{.deterministic = true});
    Screen::SetSize(kW, kH);
    if (render) {
      renderer = std::make_unique<FrameRenderer>();
      engine->AddPhaseHook(Phase::Render, [this] { renderer->RenderFrame(engine->GetScene(), kW, kH); });
    }
    // The label template, served by the bundle loader as a loaded bundle would.
    LoadABManager::Instance()->standInSources.push_back(std::make_shared<LabelSource>(labelTemplate));
    camera = engine->GetScene().CreateObject("MainCamera");
    auto* cam = camera->AddComponent<Camera>();
    cam->clearFlags = CameraClearFlags::SolidColor;
    cam->backgroundColor = Color::Black();
  }
  ~Fixture() {
    engine.reset();
    renderer.reset();
  }
  // One orbit step of the camera around the origin, looking at it.
  void Orbit() {
    const double t = engine->Time();
    camera->transform.SetPosition(
        {static_cast<float>(6 * std::sin(t * 0.5)), 2.5f, static_cast<float>(-6 * std::cos(t * 0.5))});
    camera->transform.LookAt({0, 0, 0});
  }
};

void BM_LabelsFacingTheCamera(benchmark::State& state) {
  Fixture f(state.range(0) != 0);
  SceneObject* exp = f.engine->GetScene().CreateObject("Exp");
  SceneObject* root = exp->CreateChild("Root");
  auto* labels = f.engine->GetScene().CreateObject("Labels", exp)->AddComponent<LabelUtils>();
  lab::Json list = lab::Json::array();
  for (int i = 0; i < 200; ++i) {
    const float x = static_cast<float>(i % 20) * 0.4f - 4.0f, z = static_cast<float>(i / 20) * 0.4f - 2.0f;
    SceneObject* model = CreatePrimitive(PrimitiveType::Cube, f.engine->GetScene());
    model->SetName("m" + std::to_string(i));
    model->SetParent(root, false);
    model->transform.SetLocalPosition({x, 0, z});
    model->transform.SetLocalScale({0.1f, 0.1f, 0.1f});
    list.push_back({{"key", "label" + std::to_string(i)},
                    {"text", "标签" + std::to_string(i)},
                    {"transform", {{x + 0.1f, 0.4f, z}, {0, 0, 0}, {0.5f, 0.5f, 0.5f}}},
                    {"modelInfo",
                     {{"lineType", "line"},
                      {"model", "m" + std::to_string(i)},
                      {"transform", {{0, 0.5f, 0}, {0, 0, 0}, {1, 1, 1}}}}}});
  }
  f.engine->Step();
  labels->AddLabels(exp, root, list);
  if (labels->labelList.size() != 200) state.SkipWithError("labels were not made");
  f.Orbit();
  f.engine->Step();  // first layout, glyphs, uploads
  for (auto _ : state) {
    f.Orbit();
    f.engine->Step();
  }
  state.counters["labels"] = static_cast<double>(labels->labelList.size());
}
BENCHMARK(BM_LabelsFacingTheCamera)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// Moves the points of every tube a little and rebuilds it, every frame.
class WavingTubes : public Component {
  LAB_COMPONENT(WavingTubes)
 public:
  std::vector<TubeRenderer*> tubes;
  void Update() override {
    const float t = phase_;
    phase_ += 0.05f;
    for (size_t k = 0; k < tubes.size(); ++k) {
      auto& pts = tubes[k]->points;
      for (size_t i = 0; i < pts.size(); ++i)
        pts[i].y = 0.2f * std::sin(t + 0.1f * static_cast<float>(i) + static_cast<float>(k));
      tubes[k]->RebuildMesh();
    }
  }

 private:
  float phase_ = 0;
};

void BM_TubesRebuiltEachFrame(benchmark::State& state) {
  Fixture f(state.range(0) != 0);
  auto material = std::make_shared<Material>("Standard", "wire");
  material->SetMainColor(Color{0.85f, 0.2f, 0.15f, 1});
  auto* waving = f.engine->GetScene().CreateObject("driver")->AddComponent<WavingTubes>();
  for (int k = 0; k < 50; ++k) {
    SceneObject* o = f.engine->GetScene().CreateObject("tube" + std::to_string(k));
    auto* tube = o->AddComponent<TubeRenderer>();
    tube->lineMaterial = material;
    tube->radius = 0.02f;
    for (int i = 0; i < 100; ++i)
      tube->points.emplace_back(static_cast<float>(i) * 0.06f - 3.0f, 0.0f, static_cast<float>(k) * 0.1f - 2.5f);
    waving->tubes.push_back(tube);
  }
  f.Orbit();
  f.engine->Step();
  for (auto _ : state) {
    f.Orbit();
    f.engine->Step();
  }
  state.counters["triangles"] = static_cast<double>(waving->tubes.front()->mesh->TriangleCount() * 50);
}
BENCHMARK(BM_TubesRebuiltEachFrame)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace lab
