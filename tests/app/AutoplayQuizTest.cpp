// Autoplay on the shipped quiz template, in process, through the real input
// path (injected clicks, the event system's raycasts, the items' toggles):
// a question that cannot be completed is left alone after three right
// answers, and the run then ends by itself instead of spinning.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/Autoplay.h"
#include "engine/ExperimentDataManager.h"
#include "platform/content/Template.h"
#include "platform/core/Engine.h"
#include "platform/core/Log.h"
#include "platform/core/Paths.h"
#include "platform/core/Scene.h"
#include "platform/input/InputEvents.h"
#include "platform/scene3d/Screen.h"
#include "platform/ui/EventSystem.h"
#include "plugins/panels/ExpPlugin_Marquee.h"
#include "views/OverlayTemplates.h"

namespace lab {
namespace {

// Puts a quiz panel into a bare engine by hand, lets Autoplay play it, and judges the run by the
// quit request, a completion counter and the captured log. The subscriber copies message texts
// into a local vector, the frame loop drives the engine, and this helper then counts the lines
// that begin with a given text. Matching only the beginning lets the rest of a line, such as click
// coordinates, vary. The engine sits in an inner block so that it is destroyed before input is
// reset and the subscriber removed.
int CountStartingWith(const std::vector<std::string>& log, const std::string& prefix) {
  return static_cast<int>(
      std::count_if(log.begin(), log.end(), [&](const std::string& l) { return l.rfind(prefix, 0) == 0; }));
}

TEST(AutoplayQuizTest, AQuizThatNeverCompletesIsLeftAfterThreeRightAnswersAndTheRunEnds) {
  Log::SetStderrEnabled(false);
  std::vector<std::string> log;
  // The subscriber writes through a reference to log, so it has to be removed before the vector
  // goes out of scope.
  const LogSubscriberId id = Log::Subscribe([&log](const LogMessage& m) { log.push_back(m.text); });
  Screen::SetSize(1920, 1080);
  InputEvents::Reset();
  RegisterOverlayTemplates();
  {
    Engine engine{EngineSettings{.deterministic = true}};
    Scene& scene = engine.GetScene();
    scene.CreateObject("EventSystem")->AddComponent<EventSystem>();
    SceneObject* exp = scene.CreateObject("Exp");
    const std::filesystem::path file = std::filesystem::path(LAB_SOURCE_DIR) / "content/plugins/marquee/Marquee.json";
    std::unique_ptr<SceneObject> quizTemplate =
        ReadTemplateText(ReadWholeFile(file).value_or(""), file.string(), nullptr);
    ASSERT_NE(quizTemplate, nullptr);
    // Three answers in all: the quiz shows them and never completes.
    const lab::Json value = {{"answers", {{{"text", "电池"}}}}, {"mistake", {{{"text", "开关"}}, {{"text", "导线"}}}}};
    ExperimentDataManager::Instance()->jsonData = {{"steps", {{{"marquee", value}}}}};
    int completions = 0;
    SceneObject* panel = scene.Instantiate(*quizTemplate, exp, false);
    // Init is called directly, with no step dispatcher in between, so completions counts the calls
    // the panel itself makes to its callback.
    panel->AddComponent<ExpPlugin_Marquee>()->Init(exp, exp, value, [&completions] { ++completions; });

    AutoplayOptions options;
    options.settleFrames = 5;
    options.idleQuitSeconds = 3;
    // One wrong answer on top of the three right ones gives the four answer lines expected below:
    // 1 + 3 = 4.
    options.mistakes = 1;
    Autoplay autoplay(engine, options);
    // The frame cap keeps a run that never quits from hanging the test; the first expectation then
    // fails instead.
    for (int frame = 0; frame < 3000 && !engine.QuitRequested(); ++frame) engine.Step();

    EXPECT_TRUE(engine.QuitRequested()) << "the run ended by itself";
    EXPECT_EQ(completions, 0);
    EXPECT_EQ(CountStartingWith(log, "autoplay: answer "), 4);
    EXPECT_EQ(CountStartingWith(log, "autoplay: answer 电池 (right)"), 3);
    EXPECT_EQ(CountStartingWith(log, "autoplay: click Exp/ExpError(Clone)/panel/close"), 1) << "after the mistake";
    EXPECT_EQ(CountStartingWith(log, "autoplay: Exp/Marquee(Clone) did not take the right answer 3 times; leaving it"),
              1);
    EXPECT_EQ(CountStartingWith(log, "autoplay: nothing to press for 3 s; quitting"), 1);
  }
  InputEvents::Reset();
  Log::Unsubscribe(id);
  Log::SetStderrEnabled(true);
}

}  // namespace
}  // namespace lab
