/*
 * Plays small scripts through the experiment sequencer and checks which launchers run, in which
 * order, and what progress is reported. The fixture registers recording launchers that write to
 * `log` and park their completion in `pending`, so a step moves on when a test calls Complete.
 * Play must come after registration, because the start entry can launch during Init. Later tests
 * cover unit counting under the "arbitrarily" setting and the engine's own closing launchers.
 */
#include <gtest/gtest.h>

#include "engine/ExperimentDataManager.h"
#include "engine/ExperimentManager.h"
#include "engine/ExperimentStepManager.h"
#include "engine/StepLaunchers.h"
#include "platform/core/Scene.h"
#include "platform/core/SceneObject.h"
#include "support/SessionFixture.h"

namespace lab {
namespace {

// A sequencer on an experiment root under "Exp", with recording launchers:
// "blackBoard" and "marquee" keep their completion for the test to call,
// "audio" completes nothing.
class Sequencer : public SessionFixture {
 protected:
  void SetUp() override {
    SessionFixture::SetUp();
    StepLaunchers::Clear();
    exp = engine->GetScene().CreateObject("Exp");
    root = engine->GetScene().CreateObject("Exp1(Clone)", exp);
    // `key` is captured as a pointer; it points to a string literal, so it stays valid after the
    // loop. `this` is captured too, which is why TearDown clears the launchers before the fixture
    // goes away.
    for (const char* key : {"startExperiment", "blackBoard", "marquee"})
      StepLaunchers::Register(key, [this, key](StepContext& c) {
        log.push_back(std::string(key) + "@" + std::to_string(c.step));
        EXPECT_EQ(c.exp, exp);
        EXPECT_EQ(c.root, root);
        // Keeping the completion instead of calling it holds the step open until the test decides
        // to finish it.
        pending.push_back(c.myAction);
      });
    StepLaunchers::Register("audio", [this](StepContext& c) { log.push_back("audio:" + c.value.dump()); });
    StepLaunchers::Register("overExperiment",
                            [this](StepContext& c) { log.push_back("over@" + std::to_string(c.step)); });
  }

  void TearDown() override {
    StepLaunchers::Clear();
    SessionFixture::TearDown();
  }

  ExperimentManager* Play(lab::Json script) {
    auto* m = root->AddComponent<ExperimentManager>();
    m->Init(script);
    return m;
  }
  // Completes the oldest pending plugin.
  void Complete() {
    ASSERT_FALSE(pending.empty());
    // The completion is copied out and removed before it is called, because it may launch the next
    // step, and that launcher appends to `pending` while the call is still running.
    auto done = pending.front();
    pending.erase(pending.begin());
    done();
  }
  std::string Progress() { return ExperimentDataManager::Instance()->stepText; }

  SceneObject* exp = nullptr;
  SceneObject* root = nullptr;
  std::vector<std::string> log;
  std::vector<std::function<void()>> pending;
};

TEST_F(Sequencer, EmptyStepsPlaysOverAtOnce) {
  lab::Json s = Script();
  s["start"] = {{"startExperiment", lab::Json::object()}};
  s["over"] = {{"overExperiment", lab::Json::object()}};
  ExperimentManager* m = Play(s);
  EXPECT_TRUE(Has(LogLevel::Log, "开始初始化"));
  // The start entry runs under step -1, one before the first real step.
  EXPECT_EQ(log, (std::vector<std::string>{"startExperiment@-1"}));
  EXPECT_EQ(m->allCount, 0);
  Complete();
  // The over entry runs under the index just past the last step, which is 0 when there are no
  // steps.
  EXPECT_EQ(log.back(), "over@0");
  EXPECT_TRUE(Has(LogLevel::Log, "没有步骤了"));
  EXPECT_EQ(m->currentStep, 0);
  auto* data = ExperimentDataManager::Instance();
  EXPECT_EQ(data->stepCount, 0);
  EXPECT_EQ(data->stepIndex, 0);
  EXPECT_EQ(Progress(), "0%") << "no units: reported as 0";
}

TEST_F(Sequencer, StepsAdvanceOnlyThroughCompletions) {
  lab::Json s = Script(
      {{{"audio", "a1"}, {"blackBoard", {{"text", "x"}}}}, {{"audio", "a2"}}, {{"blackBoard", 1}, {"marquee", 2}}});
  s["start"] = {{"startExperiment", lab::Json::object()}};
  s["over"] = {{"overExperiment", lab::Json::object()}};
  ExperimentManager* m = Play(s);
  // Units are counted per step and not per key: five keys in three steps give 3.
  EXPECT_EQ(m->allCount, 3);
  Complete();  // start
  EXPECT_EQ(log, (std::vector<std::string>{"startExperiment@-1", "audio:\"a1\"", "blackBoard@0"}))
      << "keys in document order";
  EXPECT_EQ(Progress(), "0%");
  EXPECT_EQ(Count(LogLevel::Log, "eventStep事件"), 1);
  Complete();  // the board of step 0
  EXPECT_EQ(m->currentStep, 1);
  // One of three steps is done: 1 / 3 gives 33.33%.
  EXPECT_EQ(Progress(), "33.33%");
  Frames(10);
  EXPECT_EQ(m->currentStep, 1) << "a step with only audio never completes by itself";
}

TEST_F(Sequencer, TwoCompletingKeysAdvanceTwice) {
  lab::Json s = Script({{{"blackBoard", 1}, {"marquee", 2}}, {{"audio", "x"}}, {{"audio", "y"}}});
  s["start"] = {{"startExperiment", lab::Json::object()}};
  ExperimentManager* m = Play(s);
  Complete();
  ASSERT_EQ(pending.size(), 2u);
  // Each completion advances the sequencer without asking which key it came from. The first moves
  // step 0 to 1, the second moves 1 to 2, although nothing in step 1 has completed. Progress is
  // then 2 of 3.
  Complete();
  Complete();
  EXPECT_EQ(m->currentStep, 2) << "step 1 was skipped";
  EXPECT_EQ(Progress(), "66.67%");
}

// A plugin that completes during its own launch: later steps run first and
// progress reports arrive innermost first.
TEST_F(Sequencer, SynchronousCompletionsReportInnermostFirst) {
  // The completion runs inside the launch, so the calls nest: start launches step 0, which
  // launches step 1, which launches step 2. The audio there completes nothing and ends the chain
  // after three completions, taking the index from -1 to 2.
  StepLaunchers::Register("continue", [](StepContext& c) { c.myAction(); });
  lab::Json s = Script({{{"continue", 1}}, {{"continue", 1}}, {{"audio", 0}}, {{"audio", 0}}});
  s["start"] = {{"continue", 1}};
  ExperimentManager* m = Play(s);
  EXPECT_EQ(m->currentStep, 2);
  // Each report uses the counters as they stand when it is made: all see 2.
  EXPECT_EQ(ExperimentDataManager::Instance()->stepIndex, 2);
  EXPECT_EQ(Count(LogLevel::Log, "步骤：UpdateStep=============================="), 3);
}

TEST_F(Sequencer, CompletionsPastOverAreIgnored) {
  lab::Json s = Script({{{"blackBoard", 1}}});
  s["start"] = {{"startExperiment", 1}};
  s["over"] = {{"marquee", 1}};
  ExperimentManager* m = Play(s);
  // The three completions take the index from -1 to 0, then to 1, where the over entry runs and 1
  // of 1 reads "100%", then to 2. The last one has nothing left to launch and leaves a warning.
  Complete();
  Complete();
  EXPECT_EQ(Progress(), "100%");
  Complete();  // the over step's plugin calls back anyway
  EXPECT_EQ(m->currentStep, 2);
  EXPECT_EQ(Count(LogLevel::Warning, "Step completion past the end of the script ignored"), 1);
  EXPECT_EQ(m->json["steps"].size(), 1u) << "the script is not extended";
}

TEST_F(Sequencer, PkModeWaitsForTheLobby) {
  // The type is set before Play, since Init decides whether to start at once or to wait.
  GameDataManager::Instance()->expType = "double";
  lab::Json s = Script({{{"blackBoard", 1}}});
  s["start"] = {{"startExperiment", 1}};
  ExperimentManager* m = Play(s);
  Frames(5);
  EXPECT_TRUE(log.empty()) << "nothing of start runs before the lobby's start";
  m->start();
  EXPECT_EQ(log, (std::vector<std::string>{"startExperiment@-1"}));
}

TEST_F(Sequencer, UnknownKeys) {
  lab::Json s = Script({{{"noSuchKey", 1}, {"blackBoard", 1}}});
  // The unknown key stands in both the start entry and step 0, so a warning count of 1 shows that
  // repeats are not reported again.
  s["start"] = {{"noSuchKey", 1}, {"startExperiment", 1}};
  Play(s);
  Complete();
  EXPECT_EQ(log.back(), "blackBoard@0") << "the unknown key is skipped, the next key runs";
  // Not a step key: ignored, and the author is told once.
  EXPECT_EQ(CountPrefix("Step key \"noSuchKey\""), 1);
  EXPECT_EQ(Count(LogLevel::Warning, "Step key \"noSuchKey\" is not a known key; ignored"), 1);
}

TEST_F(Sequencer, ScriptFaults) {
  lab::Json noInits = Script();
  noInits.erase("inits");
  // A script without "inits" or "steps" is refused with an exception that passes out of Init to
  // the caller; no empty default is put in its place.
  EXPECT_THROW(Play(noInits), std::out_of_range);
  lab::Json noSteps = Script();
  noSteps.erase("steps");
  EXPECT_THROW(Play(noSteps), std::out_of_range);
}

TEST_F(Sequencer, UnitCounting) {
  lab::Json stage = {{"clickModelInfo", {1, 2}},
                     {"multiple", {{{{"audio", 1}}, {{"audio", 2}}}, {{{"audio", 3}}}}},
                     {"default", lab::Json::object()}};
  struct Case {
    const char* what;
    lab::Json config;
    int allCount;
    bool arbitrarily;
  };
  // Without the setting each step is one unit, so the script counts 2, and a "config" holding only
  // other keys changes nothing. With it the audio step still counts 1 while the stage counts 5,
  // giving 6.
  const Case cases[] = {
      {"no config", nullptr, 2, false},
      {"config without arbitrarily", {{"other", 1}}, 2, false},
      {"arbitrarily", {{"arbitrarily", true}}, 1 + 5, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    lab::Json s = Script({{{"audio", 0}}, {{"arbitrarily", stage}}});
    if (!c.config.is_null()) s["config"] = c.config;
    ExperimentManager* m = Play(s);
    EXPECT_EQ(m->allCount, c.allCount);
    EXPECT_EQ(m->isArbitrarily, c.arbitrarily);
    // One dispatcher per scene: the next run gets a new root.
    DestroyImmediate(root);
    root = engine->GetScene().CreateObject("Exp1(Clone)", exp);
  }
  // Units without a step change.
  lab::Json s = Script({{{"arbitrarily", stage}}});
  // The number 1 switches the mode on just as `true` does in the table above.
  s["config"] = {{"arbitrarily", 1}};
  ExperimentManager* m = Play(s);
  // In this mode completions move currentStep2 and leave currentStep at -1. The first call brings
  // currentStep2 to 0, which reads 0%; the second gives 1 of 5 units, 20%.
  m->CompleteCurrentStep(true);
  EXPECT_EQ(m->currentStep, -1);
  EXPECT_EQ(m->currentStep2, 0);
  EXPECT_EQ(Progress(), "0%");
  m->CompleteCurrentStep(true);
  EXPECT_EQ(Progress(), "20%");
  EXPECT_TRUE(Has(LogLevel::Log, "步骤：UpdateArbitrarilyStep=============================="));
}

TEST_F(Sequencer, CloseLaunchers) {
  // Adds the closing launchers beside the recording ones; "blackBoard" still parks its completion,
  // which is what lets Complete move the script on.
  RegisterEngineLaunchers();
  auto* data = ExperimentDataManager::Instance();
  SceneObject* a = engine->GetScene().CreateObject("Feature(Clone)", exp);
  SceneObject* b = engine->GetScene().CreateObject("Feature(Clone)", exp);
  data->features["a"] = a;
  data->features["b"] = b;
  engine->GetScene().CreateObject("BlackBoardHold(Clone)", exp);
  // Step 0 names a card that does not exist, which must be passed over without adding an entry to
  // the table. Step 1 gives an empty list, which closes the remaining card although it is not
  // named.
  lab::Json s = Script({{{"closeFeatures", {"a", "missing"}}, {"closeBlackBoardHold", 1}, {"blackBoard", 1}},
                        {{"closeFeatures", lab::Json::array()}, {"blackBoard", 1}}});
  s["start"] = {{"startExperiment", 1}};
  Play(s);
  Complete();
  EXPECT_FALSE(data->features["a"]);
  EXPECT_TRUE(data->features["b"]) << "only the named card";
  EXPECT_EQ(exp->Find("BlackBoardHold(Clone)"), nullptr);
  Complete();
  EXPECT_FALSE(data->features["b"]);
  EXPECT_EQ(data->features.size(), 2u) << "the table's entries stay";
}

}  // namespace
}  // namespace lab
