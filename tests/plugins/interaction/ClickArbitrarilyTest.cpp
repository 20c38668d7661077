// The click-in-any-order plugin alone, and the arbitrary-order stage played
// by the real sequencer and dispatcher with it, clicked through injected
// mouse input: indexes, misses, progress units and the script document.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "InteractionFixture.h"
#include "engine/ExperimentManager.h"
#include "engine/ExperimentStepManager.h"
#include "engine/StepLaunchers.h"
#include "platform/scene3d/Primitives.h"
#include "plugins/interaction/ExpPlugin_ClickArbitrarilyModel.h"
#include "plugins/interaction/InteractionLaunchers.h"

namespace lab {
namespace {

using test::InteractionFixture;

// A click entry: a box of `shape` at (x, y, 5), half a unit wide.
lab::Json Entry(const char* shape, float x, float y = 0) {
  // The transform rows are position, rotation and scale, so a test can move a box in depth through
  // ["transform"][0][2].
  return {{"modelType", shape}, {"transform", {{x, y, 5}, {0, 0, 0}, {0.5, 0.5, 0.5}}}};
}

// Runs the plugin without sequencer or launchers: each index it reports lands in `reported`, so a
// test can check both which entry was hit and how often the callback ran.
class ClickArbitrarily : public InteractionFixture {
 protected:
  // Steps one frame after Init, so the plugin has already run before a test sends its first press.
  // The returned pointer dangles once a click has finished the plugin; use `plugin` to look at it
  // after that.
  ExpPlugin_ClickArbitrarilyModel* Launch(const lab::Json& entries) {
    auto* p = root->AddComponent<ExpPlugin_ClickArbitrarilyModel>();
    plugin = p;
    p->Init(exp, root, entries, [this](int i) { reported.push_back(i); });
    Frames(1);
    return p;
  }
  // Projects a point at depth 5, the depth Entry gives its boxes, so At(1) is the pixel over the
  // centre of Entry("Cube", 1).
  glm::vec2 At(float x, float y = 0) const {
    const glm::vec3 s = camera->WorldToScreenPoint({x, y, 5});
    return {s.x, s.y};
  }
  // Turns false when the component is destroyed, which is how a test sees that the plugin has
  // removed itself.
  Ref<ExpPlugin_ClickArbitrarilyModel> plugin;
  std::vector<int> reported;
};

TEST_F(ClickArbitrarily, IndexesAreArrayPositionsEvenWithoutABox) {
  // "Cone" gets no box, yet it keeps its place in the array: the sphere is the second click model
  // but still reports 2.
  Launch({Entry("Cube", -1), Entry("Cone", 0), Entry("Sphere", 1)});
  ASSERT_EQ(Boxes("clickModelBox").size(), 2u);
  EXPECT_EQ(plugin->clickModel[1].Index(), 2);
  Click(At(0));  // where the unknown shape would be: nothing there
  EXPECT_TRUE(reported.empty());
  Click(At(1));
  EXPECT_EQ(reported, std::vector<int>{2});
  EXPECT_FALSE(plugin);
  EXPECT_TRUE(Boxes("clickModelBox").empty());
  EXPECT_EQ(exp->Find("Tip(Clone)"), nullptr);
  // Further frames after the report show that the callback is not run a second time.
  Frames(3);
  EXPECT_EQ(reported.size(), 1u);
}

TEST_F(ClickArbitrarily, AReleaseWhosePressCameBeforeThePluginDoesNotCount) {
  // The press that made the step (a board's button, say) is released in
  // the plugin's first frame, over a box.
  InputEvents::Inject(RawInputEvent::ButtonDown(0, At(1)));
  // Applies the press while the plugin does not exist yet, so the release is the first mouse event
  // it can see.
  engine.Step();
  auto* p = root->AddComponent<ExpPlugin_ClickArbitrarilyModel>();
  plugin = p;
  // Launch is not used here because it would step a frame before the release, and the release has
  // to fall in the plugin's first frame.
  p->Init(exp, root, lab::Json::array({Entry("Cube", 1)}), [this](int i) { reported.push_back(i); });
  Release(At(1));
  Frames(2);
  EXPECT_TRUE(reported.empty());
  // A full click on the same box does count, so the earlier silence came from the missing press
  // and not from a wrong position.
  Click(At(1));
  EXPECT_EQ(reported, std::vector<int>{0});
}

TEST_F(ClickArbitrarily, TheNearestBoxWinsAndTheSameObjectGoesToTheEarlierEntry) {
  lab::Json far = Entry("Cube", 0);
  // Moves the first entry behind the second on the same line of sight. The expected index 1 then
  // shows that distance decides before list order.
  far["transform"][0][2] = 8;
  Launch({far, Entry("Cube", 0)});
  Click(At(0));
  EXPECT_EQ(reported, std::vector<int>{1});
}

TEST_F(ClickArbitrarily, MissesCountOnlyOffUiButAClickUnderUiCounts) {
  AddUiCorner();
  // The second box lies under the control in the bottom-left corner.
  const glm::vec3 underUi = camera->ScreenToWorldPoint({100, 100, 5});
  Launch({Entry("Cube", 1), Entry("Cube", underUi.x, underUi.y)});
  // The press is over the control and the release over empty scene; where the press happened
  // decides, so this is no miss.
  Press({50, 50});
  Release({1700, 900});
  EXPECT_EQ(plugin->errCount(), 0) << "pressed over UI";
  // Pressed and released off the UI over nothing, each click is one miss. The third brings up the
  // outline on the first box, checked a frame later.
  for (int i = 0; i < 3; ++i) Click({1700, 900});
  EXPECT_EQ(plugin->errCount(), 3);
  Frames(1);
  EXPECT_TRUE(HasOutline(Boxes("clickModelBox")[0]));
  Click({100, 100});
  EXPECT_EQ(reported, std::vector<int>{1}) << "a control over a click box does not stop the click";
}

TEST_F(ClickArbitrarily, AnEntryAnimationPlaysBeforeTheReport) {
  lab::Json first = Entry("Cube", -1);
  first["animation"] = {{"aniName", "Open"}};
  Launch({first, Entry("Cube", 1)});
  Click(At(-1));
  EXPECT_TRUE(reported.empty());
  // Layer 3 is taken out of the camera's culling mask while the animation plays and is back by the
  // time the index has been reported.
  EXPECT_FALSE(LayerMask::Contains(camera->cullingMask, 3));
  Click(At(1));  // ignored while it plays
  // Enough frames for the animation to end. Only index 0 arrives, so the click made meanwhile was
  // dropped, not queued.
  Frames(35);
  EXPECT_EQ(reported, std::vector<int>{0});
  EXPECT_TRUE(LayerMask::Contains(camera->cullingMask, 3));
}

// The stage through the sequencer: "start" and "blackBoard" keep their
// completion for the test to call; "arbitrarily" and "models" are the real
// launchers.
class Stage : public InteractionFixture {
 protected:
  // The launcher registry is shared between tests, so it is emptied before this fixture fills it.
  Stage() {
    StepLaunchers::Clear();
    RegisterInteractionLaunchers();
    for (const char* key : {"startExperiment", "blackBoard"})
      StepLaunchers::Register(key, [this, key](StepContext& c) {
        played.push_back(std::string(key) + ":" + JsonTextOf(c.value));
        // The completion is stored instead of called, so the step stays open until the test calls
        // Complete().
        pending.push_back(c.myAction);
      });
  }
  // The registered launchers capture this fixture and must not outlive it.
  ~Stage() override { StepLaunchers::Clear(); }
  static std::string JsonTextOf(const lab::Json& v) { return v.is_string() ? v.get<std::string>() : v.dump(); }

  // Builds a script whose only step is the stage, then finishes the start page so that the stage
  // is running on return. With unitCounting the config makes clicks and sub-steps count singly;
  // without it the whole stage is one unit.
  ExperimentManager* Play(const lab::Json& stage, bool unitCounting = true) {
    lab::Json script = {{"name", "Exp1"},
                        {"experimentName", "实验"},
                        {"inits", lab::Json::object()},
                        {"start", {{"startExperiment", "go"}}},
                        {"steps", {{{"arbitrarily", stage}}}},
                        {"over", lab::Json::object()}};
    if (unitCounting) script["config"] = {{"arbitrarily", true}};
    manager = root->AddComponent<ExperimentManager>();
    manager->Init(script);
    Complete();  // the start page
    Frames(1);
    return manager.Get();
  }
  // Finishes the oldest open step. The callback is copied out and erased before the call because
  // it may launch the next step, which appends to `pending`.
  void Complete() {
    ASSERT_FALSE(pending.empty());
    auto done = pending.front();
    pending.erase(pending.begin());
    done();
    Frames(1);
  }
  glm::vec2 At(float x) const {
    const glm::vec3 s = camera->WorldToScreenPoint({x, 0, 5});
    return {s.x, s.y};
  }
  int Units() const { return ExperimentDataManager::Instance()->stepIndex; }
  // Null while no models are on offer, for example while a sub-step is being played or after the
  // stage has stopped.
  ExpPlugin_ClickArbitrarilyModel* Offer() const { return root->GetComponent<ExpPlugin_ClickArbitrarilyModel>(); }

  Ref<ExperimentManager> manager;
  std::vector<std::string> played;
  std::vector<std::function<void()>> pending;
};

TEST_F(Stage, TwoModelsWithTwoAndOneSubStepsCountFiveUnits) {
  lab::Json stage = {{"clickModelInfo", {Entry("Cube", -1), Entry("Cube", 1)}},
                     {"multiple", {{{{"blackBoard", "a1"}}, {{"blackBoard", "a2"}}}, {{{"blackBoard", "b1"}}}}},
                     {"default", {{"blackBoard", "default"}}}};
  ExperimentManager* m = Play(stage);
  // Two clicks plus sub-steps a1, a2 and b1 make 5 units.
  EXPECT_EQ(m->allCount, 5);
  EXPECT_EQ(Units(), 0);
  std::vector<int> units;
  Click(At(-1));  // model 0
  units.push_back(Units());
  Complete();  // a1
  units.push_back(Units());
  Complete();  // a2: then "default", whose completion does nothing
  units.push_back(Units());
  ASSERT_NE(Offer(), nullptr);
  ASSERT_EQ(Offer()->clickModel.size(), 1u);
  EXPECT_EQ(Offer()->clickModel[0].Index(), 0) << "the remaining model is now index 0";
  Complete();  // "default"'s board: the sequence does not move
  EXPECT_EQ(m->currentStep, 0);
  Click(At(1));
  units.push_back(Units());
  Complete();  // b1: the last sub-step of the last model; the step completes
  units.push_back(Units());
  EXPECT_EQ(units, (std::vector<int>{1, 2, 3, 4, 5}));
  EXPECT_EQ(m->currentStep, 1);
  EXPECT_EQ(m->currentStep2, m->allCount);
  EXPECT_EQ(ExperimentDataManager::Instance()->stepText, "100%");
  // "default" is played after each finished model, the last one included, which is why it also
  // follows b1.
  EXPECT_EQ(played, (std::vector<std::string>{"startExperiment:go", "blackBoard:a1", "blackBoard:a2",
                                              "blackBoard:default", "blackBoard:b1", "blackBoard:default"}));
  // The script document lost both models.
  EXPECT_TRUE(m->json["steps"][0]["arbitrarily"]["clickModelInfo"].empty());
  // A model and its sub-sequence are removed together, which keeps the two arrays aligned by index
  // for the models that remain.
  EXPECT_TRUE(m->json["steps"][0]["arbitrarily"]["multiple"].empty());
  for (const LogMessage& l : log) {
    // Only the frame's templates are missing: the loader and the frame say so.
    if (l.level == LogLevel::Error) {
      EXPECT_TRUE(l.text.rfind("Experiment frame:", 0) == 0 || l.text.rfind("没有找到AB包:", 0) == 0) << l.text;
    }
  }
}

TEST_F(Stage, AnEmptyStageCompletesAtOnceAsOneUnit) {
  ExperimentManager* m = Play(
      {{"clickModelInfo", lab::Json::array()}, {"multiple", lab::Json::array()}, {"default", lab::Json::object()}});
  // With no models there are no clicks or sub-steps to add up, but the stage still counts as one
  // unit, so progress can reach 100%.
  EXPECT_EQ(m->allCount, 1);
  EXPECT_EQ(m->currentStep, 1);
  EXPECT_EQ(Units(), 1);
  EXPECT_EQ(m->currentStep2, m->allCount);
  EXPECT_EQ(ExperimentDataManager::Instance()->stepText, "100%");
}

// Model 0 has one sub-step, model 1 none; the total is 3 in either order.
lab::Json OneAndNone() {
  // The total is two clicks plus the one sub-step a1.
  return {{"clickModelInfo", {Entry("Cube", -1), Entry("Cube", 1)}},
          {"multiple", {{{{"blackBoard", "a1"}}}, lab::Json::array()}},
          {"default", lab::Json::object()}};
}

TEST_F(Stage, ALastModelWithNothingToPlayIsNotCountedTwice) {
  ExperimentManager* m = Play(OneAndNone());
  EXPECT_EQ(m->allCount, 3);
  std::vector<int> units;
  Click(At(-1));
  units.push_back(Units());
  Complete();  // a1
  units.push_back(Units());
  // This click both counts as a unit and ends the step. Counting the two separately would give 4
  // of 3.
  Click(At(1));  // the last open model, nothing to play: the step completes
  units.push_back(Units());
  EXPECT_EQ(units, (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(m->currentStep, 1);
  EXPECT_EQ(m->currentStep2, m->allCount) << "every unit counted once";
}

TEST_F(Stage, TheModelWithNothingToPlayFirstCountsItsClick) {
  ExperimentManager* m = Play(OneAndNone());
  std::vector<int> units;
  // Model 1 has no sub-steps, so its click is its whole share: 1 here, 2 after the click on model
  // 0, 3 after a1.
  Click(At(1));
  units.push_back(Units());
  Click(At(-1));
  units.push_back(Units());
  Complete();  // a1, the last sub-step of the last model
  units.push_back(Units());
  EXPECT_EQ(units, (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(m->currentStep, 1);
  EXPECT_EQ(m->currentStep2, m->allCount) << "every unit counted once";
}

TEST_F(Stage, AfterModelOneOfThreeTheFormerZeroAndTwoAreOffered) {
  ExperimentManager* m = Play({{"clickModelInfo", {Entry("Cube", -1.5f), Entry("Cube", 0), Entry("Cube", 1.5f)}},
                               {"multiple", {lab::Json::array(), lab::Json::array(), lab::Json::array()}},
                               {"default", lab::Json::object()}});
  // Takes the middle model out. The other two are renumbered 0 and 1, so their x positions are
  // what tells which models they are.
  Click(At(0));
  ExpPlugin_ClickArbitrarilyModel* offer = Offer();
  ASSERT_NE(offer, nullptr);
  ASSERT_EQ(offer->clickModel.size(), 2u);
  EXPECT_EQ(offer->clickModel[0].Index(), 0);
  EXPECT_FLOAT_EQ(offer->clickModel[0].Obj()->transform.LocalPosition().x, -1.5f);
  EXPECT_EQ(offer->clickModel[1].Index(), 1);
  EXPECT_FLOAT_EQ(offer->clickModel[1].Obj()->transform.LocalPosition().x, 1.5f);
  EXPECT_EQ(m->json["steps"][0]["arbitrarily"]["clickModelInfo"].size(), 2u);
  Click(At(1.5f));
  Click(At(-1.5f));
  EXPECT_EQ(m->currentStep, 1);
  // The sub-sequences are empty, so the three clicks are the three units.
  EXPECT_EQ(Units(), 3);
}

TEST_F(Stage, WithoutUnitCountingProgressStaysWithinTheTotal) {
  ExperimentManager* m = Play({{"clickModelInfo", {Entry("Cube", -1), Entry("Cube", 1)}},
                               {"multiple", {{{{"blackBoard", "a1"}}}, {{{"blackBoard", "b1"}}}}},
                               {"default", lab::Json::object()}},
                              false);
  EXPECT_EQ(m->allCount, 1);
  // Run after every click and completion: four actions happen in a stage worth one unit, and none
  // may push the index past the count.
  auto check = [&] {
    auto* data = ExperimentDataManager::Instance();
    EXPECT_LE(data->stepIndex, data->stepCount);
  };
  Click(At(-1));
  check();
  Complete();
  check();
  Click(At(1));
  check();
  Complete();
  check();
  EXPECT_EQ(m->currentStep, 1);
  EXPECT_EQ(ExperimentDataManager::Instance()->stepText, "100%");
}

TEST_F(Stage, AModelWithoutASubSequenceStopsTheStageWithAnErrorLine) {
  ExperimentManager* m = Play({{"clickModelInfo", {Entry("Cube", -1), Entry("Cube", 1)}},
                               {"multiple", {lab::Json::array()}},
                               {"default", lab::Json::object()}},
                              false);
  // "multiple" has no entry for index 1, so the click is accepted but there is nothing to look up:
  // the step stays open and no new offer is made.
  Click(At(1));
  EXPECT_EQ(Count("\"arbitrarily\": model 1 has no sub-sequence in \"multiple\"; the stage stops"), 1);
  Frames(3);
  EXPECT_EQ(m->currentStep, 0);
  EXPECT_EQ(Offer(), nullptr);
}

TEST_F(Stage, WithoutADefaultStepNoFurtherModelIsOffered) {
  ExperimentManager* m = Play({{"clickModelInfo", {Entry("Cube", -1), Entry("Cube", 1)}},
                               {"multiple", {lab::Json::array(), lab::Json::array()}}},
                              false);
  // Model 1 has an empty sub-sequence and is finished at once, but the next offer depends on
  // "default" being present. An empty object is enough for that in the other tests; here the key
  // is absent, so model 0 is never offered again.
  Click(At(1));
  EXPECT_EQ(Count("\"arbitrarily\": no \"default\" step; no further model is offered"), 1);
  Frames(3);
  EXPECT_EQ(Offer(), nullptr);
  EXPECT_EQ(m->currentStep, 0);
}

TEST_F(Stage, TheFinalAnimationCompletesTheStep) {
  // Stands in for the "animation" step launcher: it plays the animation and passes the step's
  // completion as the callback for its end.
  StepLaunchers::Register("animation",
                          [](StepContext& c) { AnimationUtils::Instance()->PlayAnimation(c.value, c.myAction); });
  ExperimentManager* m = Play({{"clickModelInfo", {Entry("Cube", 0)}},
                               {"multiple", {lab::Json::array()}},
                               {"default", lab::Json::object()},
                               {"animation", {{"aniName", "Open"}}}});
  Click(At(0));
  // The only model is done, but the step waits for the stage's own animation, which the next 35
  // frames play out.
  EXPECT_EQ(m->currentStep, 0);
  Frames(35);
  EXPECT_EQ(m->currentStep, 1);
}

}  // namespace
}  // namespace lab
