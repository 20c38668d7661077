// One frame of the player with the choice quiz on screen (the shipped
// template, five swaying items, the stored colour checked every frame),
// against the same frame with the hint line alone: what an open quiz costs
// each frame (update, layout of the moving items; nothing is drawn).

#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>

#include "platform/content/Template.h"
#include "platform/core/Engine.h"
#include "platform/core/Log.h"
#include "platform/core/Paths.h"
#include "platform/core/Scene.h"
#include "platform/scene3d/Camera.h"
#include "platform/scene3d/Screen.h"
#include "plugins/panels/ExpPlugin_Hint.h"
#include "plugins/panels/ExpPlugin_Marquee.h"

namespace lab {
namespace {

std::unique_ptr<SceneObject> Shipped(const std::string& file) {
  const std::filesystem::path path = std::filesystem::path(LAB_SOURCE_DIR) / "content/plugins" / file;
  return ReadTemplateText(ReadWholeFile(path).value_or(""), path.string(), nullptr);
}

struct World {
  Engine engine{EngineSettings{.deterministic = true}};
  std::unique_ptr<SceneObject> hintTemplate = Shipped("hint/Hint.json");
  std::unique_ptr<SceneObject> quizTemplate = Shipped("marquee/Marquee.json");

  explicit World(bool quiz) {
    Log::SetStderrEnabled(false);
    Screen::SetSize(1920, 1080);
    Scene& scene = engine.GetScene();
    scene.CreateObject("MainCamera")->AddComponent<Camera>();
    SceneObject* exp = scene.CreateObject("Exp");
    SceneObject* hint = scene.Instantiate(*hintTemplate, exp, false);
    hint->AddComponent<ExpPlugin_Hint>()->Init(exp, exp, {{"text", "开关闭合后，下列说法正确的是？"}}, nullptr);
    if (quiz) {
      lab::Json value = {
          {"answers", {{{"text", "电路是通路"}}, {{"text", "有电流流过小灯泡"}}}},
          {"mistake", {{{"text", "电路是断路"}}, {{"text", "电流不经过开关"}}, {{"text", "电池两端没有电压"}}}}};
      SceneObject* panel = scene.Instantiate(*quizTemplate, exp, false);
      panel->AddComponent<ExpPlugin_Marquee>()->Init(exp, exp, value, [] {});
    }
    for (int i = 0; i < 10; ++i) engine.Step();
  }
};

void BM_FrameWithQuiz(benchmark::State& state) {
  World world(state.range(0) != 0);
  for (auto _ : state) world.engine.Step();
}
BENCHMARK(BM_FrameWithQuiz)->Arg(0)->Arg(1)->ArgName("quiz")->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace lab
