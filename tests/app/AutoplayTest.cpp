// Autoplay drives real boards through the real input path: injected pointer
// events, the event system's raycasts against the boards' canvases, the
// buttons' clicks and the dispatcher's launchers, on the deterministic
// clock. A small sequencer plays the steps one after another.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "actions/AnimationUtils.h"
#include "actions/AudioUtils.h"
#include "app/Autoplay.h"
#include "engine/ExperimentStepManager.h"
#include "engine/StepLaunchers.h"
#include "flows/Boot.h"
#include "flows/ResultViews.h"
#include "platform/anim/Animation.h"
#include "platform/content/Resources.h"
#include "platform/core/Engine.h"
#include "platform/core/Log.h"
#include "platform/core/Scene.h"
#include "platform/core/SceneObject.h"
#include "platform/input/InputEvents.h"
#include "platform/scene3d/Screen.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/Controls.h"
#include "platform/ui/EventSystem.h"
#include "platform/ui/Graphic.h"
#include "platform/ui/Layout.h"
#include "platform/ui/Text.h"
#include "plugins/panels/PanelLaunchers.h"
#include "session/GameDataManager.h"
#include "support/StandInTemplates.h"

namespace fs = std::filesystem;

namespace lab {
namespace {

// Gives a bare rectangle without a graphic; callers add an Image or a Button where clicks should
// land.
SceneObject* Control(SceneObject* parent, const std::string& name, glm::vec2 size, glm::vec2 position = {0, 0}) {
  SceneObject* o = parent->CreateChild(name);
  auto* rt = o->AddComponent<RectTransform>();
  rt->SetSizeDelta(size);
  rt->SetAnchoredPosition(position);
  return o;
}

// The root belongs to no scene and is held by the shared pointer, as a template to copy from.
// Sorting order 30 leaves room for a cover above the boards.
std::shared_ptr<SceneObject> Panel(const std::string& name) {
  std::shared_ptr<SceneObject> root = SceneObject::NewDetached(name);
  root->AddComponent<RectTransform>()->StretchToParent();
  root->AddComponent<Canvas>()->sortingOrder = 30;
  return root;
}

// Names and nesting matter, since the tests expect clicks on the path "bg/continue". With
// rectangles centred on their positions, the button spans -340 to -260 inside bg's -360 to 360,
// below the scroll view, which ends at -240.
std::shared_ptr<SceneObject> BlackBoardTemplate() {
  auto root = Panel("BlackBoard");
  SceneObject* bg = Control(root.get(), "bg", {1000, 720}, {0, 40});
  bg->AddComponent<Image>();
  SceneObject* viewport = Control(Control(bg, "ScrollView", {960, 560}, {0, 40}), "Viewport", {960, 560});
  SceneObject* content = Control(viewport, "Content", {920, 0});
  content->AddComponent<VerticalLayoutGroup>();
  content->AddComponent<ContentSizeFitter>();
  Control(content, "text", {920, 100});
  SceneObject* button = Control(bg, "continue", {240, 80}, {0, -300});
  button->AddComponent<Image>();
  button->AddComponent<Button>();
  return root;
}

// Here bg itself carries the Button, so the expected click path ends at "bg" and not at a child.
std::shared_ptr<SceneObject> YellowBoardTemplate() {
  auto root = Panel("YellowBoard");
  SceneObject* bg = Control(root.get(), "bg", {900, 300}, {300, -100});
  bg->AddComponent<Image>();
  bg->AddComponent<Button>();
  Control(bg, "text", {860, 260});
  return root;
}

// Sets up a scene in which steps can run: an event system, the experiment with its root, one clip,
// the sounds and the step dispatcher. The launchers and the input events are static and outlive a
// test, so they are cleared at both ends.
class AutoplayTest : public ::testing::Test {
 protected:
  AutoplayTest() {
    Log::SetStderrEnabled(false);
    logId_ = Log::Subscribe([this](const LogMessage& m) { log.push_back(m.text); });
    InputEvents::Reset();
    Screen::SetSize(1920, 1080);
    StepLaunchers::Clear();
    RegisterEngineLaunchers();
    RegisterBoardLaunchers();
    RegisterActionLaunchers();
    templates["BlackBoard"] = BlackBoardTemplate();
    templates["YellowBoard"] = YellowBoardTemplate();
    lab::test::ServeTemplateTable(templates);
    Scene& scene = engine.GetScene();
    scene.CreateObject("EventSystem")->AddComponent<EventSystem>();
    exp = scene.CreateObject("Exp");
    root = exp->CreateChild("Root");
    auto* anim = root->AddComponent<Animation>();
    // The clip must play only when a step asks for it; otherwise its log line would prove nothing
    // about the step.
    anim->playAutomatically = false;
    anim->AddClip(std::make_shared<AnimationClip>("开关闭合", 1.5f));
    root->AddComponent<AnimationUtils>();
    dispatcher = root->AddComponent<ExperimentStepManager>();
    scene.CreateObject("Audios")->AddComponent<AudioUtils>();
  }
  ~AutoplayTest() override {
    StepLaunchers::Clear();
    InputEvents::Reset();
    // The subscriber writes into log, which is destroyed before the engine, so it has to go while
    // the members still exist.
    Log::Unsubscribe(logId_);
    Log::SetStderrEnabled(true);
  }

  // Plays the steps in turn; after the last, an end page appears.
  void Play(std::vector<std::string> stepTexts) {
    // All steps are parsed before the first one runs, so the vector does not grow while a step in
    // play may still refer to its element.
    for (auto& s : stepTexts) steps.push_back(lab::Json::parse(s));
    Next();
  }
  // Passes itself on as the completion callback, so each step starts the following one. The
  // counter rises before the step runs and once more for the end page: three completed steps give
  // 4, and a first step that never completes leaves 1.
  void Next() {
    const size_t i = played++;
    if (i < steps.size()) {
      dispatcher->analysis(steps[i], static_cast<int>(i), exp, root, nullptr, [this] { Next(); });
    } else {
      exp->CreateChild("OverExperiment(Clone)");
    }
  }
  // The small tolerance keeps rounding in the summed frame times from adding one more frame. A
  // quit request ends the run early, so later checks then see the state at the quit.
  void RunFor(double seconds) {
    const double until = engine.Time() + seconds - 1e-9;
    while (engine.Time() < until && !engine.QuitRequested()) engine.Step();
  }
  // Takes the control paths, in order, from log lines that match as a whole; other autoplay lines
  // are passed over. The pattern takes digits only, so a click at a negative coordinate would be
  // missing from the result, while one beyond 1920 x 1080 fails the check inside.
  std::vector<std::string> Clicks() const {
    std::vector<std::string> out;
    static const std::regex click(R"(autoplay: click (\S+) at \((\d+), (\d+)\))");
    for (const std::string& line : log) {
      std::smatch m;
      if (std::regex_match(line, m, click)) {
        const int x = std::stoi(m[2]), y = std::stoi(m[3]);
        EXPECT_TRUE(x >= 0 && x <= 1920 && y >= 0 && y <= 1080) << line;
        out.push_back(m[1]);
      }
    }
    return out;
  }
  // Compares whole lines, so a text that is only part of a line is not found.
  bool Logged(const std::string& text) const { return std::find(log.begin(), log.end(), text) != log.end(); }

  // Declared first and therefore destroyed last, after the templates, the steps and the log.
  Engine engine{EngineSettings{.deterministic = true}};
  std::vector<std::string> log;
  std::map<std::string, std::shared_ptr<SceneObject>> templates;
  std::vector<lab::Json> steps;
  size_t played = 0;
  SceneObject* exp;
  SceneObject* root;
  ExperimentStepManager* dispatcher;

 private:
  LogSubscriberId logId_ = 0;
};

TEST_F(AutoplayTest, PressesEachStepsControlThroughInputUntilTheEnd) {
  Autoplay autoplay(engine);
  engine.Step();
  Play({R"({"blackBoard": {"text": "电路由电源、开关、用电器和导线组成。"}})",
        R"({"yellowBoard": {"text": "注意安全", "animation": {"aniName": "开关闭合"}}})",
        R"({"audio": {"audio": "叮"}, "blackBoard": {"contentType": "mixture", "content": {"itemList": []}}})"});
  RunFor(10);
  EXPECT_EQ(Clicks(), (std::vector<std::string>{"Exp/BlackBoard(Clone)/bg/continue", "Exp/YellowBoard(Clone)/bg",
                                                "Exp/BlackBoard(Clone)/bg/continue"}));
  EXPECT_EQ(played, 4u);  // every step completed, the end page is up
  EXPECT_TRUE(autoplay.ReachedEnd());
  EXPECT_TRUE(Logged("autoplay: reached Exp/OverExperiment(Clone)"));
  EXPECT_TRUE(Logged("动画 开关闭合 播放完成！"));
}

TEST_F(AutoplayTest, AControlThatDoesNotRespondIsLeftAfterThreeClicks) {
  Autoplay autoplay(engine, AutoplayOptions{.settleFrames = 5, .maxAttempts = 3, .idleQuitSeconds = 3});
  engine.Step();
  Play({R"({"blackBoard": {"contentType": "Image"}})"});  // malformed: never completes
  RunFor(10);
  // The default step text is replaced by a malformed one that never completes, so the count stops
  // at maxAttempts and not because the board went away.
  EXPECT_EQ(Clicks().size(), 3u);
  EXPECT_EQ(played, 1u);
  EXPECT_TRUE(Logged("autoplay: Exp/BlackBoard(Clone)/bg/continue did not respond to 3 clicks; leaving it"));
  // With nothing else to press, the stuck run ends instead of spinning.
  EXPECT_TRUE(engine.QuitRequested());
}

TEST_F(AutoplayTest, AControlCoveredByAnotherPanelIsNotPressedThroughIt) {
  Autoplay autoplay(engine, AutoplayOptions{.settleFrames = 5, .maxAttempts = 2, .idleQuitSeconds = 0});
  engine.Step();
  Play({R"({"blackBoard": {"text": "a"}})"});
  // A modal cover above every panel swallows the clicks, as it would a user's.
  SceneObject* cover = exp->CreateChild("Cover");
  cover->AddComponent<RectTransform>()->StretchToParent();
  // 100 against the boards' 30 puts the cover on top of them.
  cover->AddComponent<Canvas>()->sortingOrder = 100;
  // The Image is what the raycast hits, and at 1920 x 1080 it fills the whole screen, the point
  // over the button included.
  Control(cover, "shade", {1920, 1080})->AddComponent<Image>();
  RunFor(3);
  EXPECT_EQ(played, 1u);
  DestroyImmediate(cover);
  RunFor(3);
  EXPECT_EQ(played, 1u);  // given up on before the cover went: not pressed again
}

// After the end page: the results screen's road, pressed through input:
// the report opens, closes again, and quit ends the player.
TEST_F(AutoplayTest, OnTheResultsScreenItOpensAndClosesTheReportThenQuits) {
  RegisterResultViews();
  // The results screen is loaded from the real content folder, since the template table holds only
  // the two boards.
  Resources::SetRoot(fs::path(LAB_SOURCE_DIR) / "content/resources");
  Autoplay autoplay(engine, AutoplayOptions{.settleFrames = 5});
  engine.Step();
  Play({R"({"blackBoard": {"text": "a"}})"});
  RunFor(3);
  // An assertion that stops the test, because opening the results screen only makes sense once the
  // end page has been seen.
  ASSERT_TRUE(autoplay.ReachedEnd());
  ASSERT_TRUE(GameDataManager::Instance()->OpenResultsScreen("Prefabs/GameOverView"));
  // Usually shorter than 5 s, since the loop stops as soon as the quit button has done its work.
  RunFor(5);
  EXPECT_EQ(autoplay.ResultsScreen(), "GameOverView(Clone)");
  EXPECT_EQ(Clicks(),
            (std::vector<std::string>{"Exp/BlackBoard(Clone)/bg/continue", "Exp/GameOverView(Clone)/Panel/bnts/report",
                                      "Exp/GameOverView(Clone)/ReportView(Clone)/Panel/ScrollView/close",
                                      "Exp/GameOverView(Clone)/Panel/bnts/quit"}));
  EXPECT_TRUE(engine.QuitRequested());
  EXPECT_TRUE(Logged("点击了退出")) << "quit came from the screen's button";
}

TEST_F(AutoplayTest, WithoutAResultsScreenItQuitsAfterWaitingForIt) {
  Autoplay autoplay(engine, AutoplayOptions{.settleFrames = 5, .endQuitSeconds = 8});
  engine.Step();
  // Without steps the first call to Next already puts up the end page, so the wait for a results
  // screen starts near time zero.
  Play({});
  // 7.5 s lies between the five-second fallback and the limit of 8 s; the further second makes 8.5
  // s and passes it.
  RunFor(7.5);
  EXPECT_TRUE(autoplay.ReachedEnd());
  EXPECT_FALSE(engine.QuitRequested()) << "the end page's fallback is five seconds";
  RunFor(1);
  EXPECT_TRUE(engine.QuitRequested());
  EXPECT_TRUE(Logged("autoplay: no results screen 8 s after the end page; quitting"));
}

}  // namespace
}  // namespace lab
