// The click-and-drag plugin ("models") driven by injected mouse input on
// the deterministic clock: drags that land on a target or return, clicks
// that complete or count as misses, the outline, the animation at the end.

#include <gtest/gtest.h>

#include "InteractionFixture.h"
#include "platform/physics/Collider.h"
#include "platform/scene3d/Outline.h"
#include "platform/scene3d/Primitives.h"
#include "platform/scene3d/Renderer.h"
#include "plugins/interaction/ExpPlugin_ClickAndDragModel.h"

namespace lab {
namespace {

using test::InteractionFixture;

// Plays clicks and drags against a live ExpPlugin_ClickAndDragModel and checks its marker boxes,
// outlines, tips, log lines and completion callback. The tests parse the two scripts below,
// sometimes edited or joined, pass them to Launch and then press, move and release at screen
// points, mostly taken from the boxes. Results are read from the completed counter, from the
// plugin reference, which turns false once the plugin is gone, and from the shared
// ExperimentDataManager, whose isDragging and tipShow outlive the plugin.
constexpr const char* kDragValue = R"({
  "drag": {
    "dragModelInfo": {"modelType": "Cube", "transform": [[0, 0, 5], [0, 0, 0], [0.5, 0.5, 0.5]], "moveModel": "灯泡"},
    "triggerModelInfo": {"modelType": "Cube", "transform": [[0, 0, 5], [0, 0, 0], [0.3, 0.3, 0.3]]},
    "targetModelInfo": [
      {"modelType": "Cube", "transform": [[2, 0, 5], [0, 0, 0], [0.5, 0.5, 0.5]]},
      {"modelType": "Sphere", "transform": [[-2, 0, 5], [0, 0, 0], [0.5, 0.5, 0.5]]},
      {"modelType": "Cube", "transform": [["-2", "1", "5"], [0, 0, 0], [0.5, 0.5, 0.5]]}
    ]
  }
})";

// The empty clickTip object on the first entry is enough to ask for the click tip. Both boxes sit
// at y -1.5, below the drag handle, so the two scripts can be joined without their boxes
// overlapping.
constexpr const char* kClickValue = R"({
  "click": {"clickModelInfo": [
    {"modelType": "Sphere", "transform": [[0, -1.5, 5], [0, 0, 0], [0.5, 0.5, 0.5]], "clickTip": {}},
    {"modelType": "Capsule", "transform": [[1.5, -1.5, 5], [0, 0, 0], [0.3, 0.3, 0.3]]}
  ]}
})";

class ClickAndDrag : public InteractionFixture {
 protected:
  // The callback counts instead of setting a flag, so a second completion would be noticed. The
  // plugin is kept in a Ref because it removes itself when the step is done.
  ExpPlugin_ClickAndDragModel* Launch(const lab::Json& value) {
    plugin = root->AddComponent<ExpPlugin_ClickAndDragModel>();
    plugin->Init(exp, root, value, [this] { ++completed; });
    return plugin.Get();
  }
  // Presses on `from`, moves there in `steps` frames, releases.
  void Drag(glm::vec2 from, glm::vec2 to, int steps = 4) {
    Press(from);
    for (int i = 1; i <= steps; ++i) MoveTo(from + (to - from) * (static_cast<float>(i) / steps));
    Release(to);
  }
  // Reads the shared flag, not the plugin's own isDragging, so it also works after the plugin has
  // been destroyed.
  bool Dragging() const { return ExperimentDataManager::Instance()->isDragging; }

  Ref<ExpPlugin_ClickAndDragModel> plugin;
  int completed = 0;
};

TEST_F(ClickAndDrag, BuildsTheMarkerBoxesAsTheScriptSays) {
  lab::Json value = J(kDragValue);
  // Joins the click section to the drag script so that one launch builds all four kinds of box.
  value["click"] = J(kClickValue)["click"];
  Launch(value);
  ASSERT_EQ(Boxes("clickModelBox").size(), 2u);
  ASSERT_EQ(Boxes("dragModelBox").size(), 1u);
  ASSERT_EQ(Boxes("triggerModelBox").size(), 1u);
  ASSERT_EQ(Boxes("targetModelBox").size(), 2u) << "the sphere target gets no box";
  for (const char* name : {"clickModelBox", "dragModelBox", "triggerModelBox", "targetModelBox"}) {
    for (SceneObject* b : Boxes(name)) {
      EXPECT_EQ(b->Tag(), "ExpTrigger") << name;
      EXPECT_EQ(b->Layer(), 3) << name;
      EXPECT_EQ(b->GetComponent<Renderer>()->SharedMaterial(), transparent) << name;
      const bool collider = b->GetComponent<Collider>() != nullptr;
      // Only the boxes the pointer has to hit carry a collider; trigger and target boxes have none
      // and so cannot block a press.
      EXPECT_EQ(collider, std::string(name) == "clickModelBox" || std::string(name) == "dragModelBox") << name;
    }
  }
  // Index 1 is the script's third target, because the sphere before it got no box. Its coordinates
  // are partly strings and must still be read as numbers.
  EXPECT_EQ(Boxes("targetModelBox")[1]->transform.LocalPosition(), glm::vec3(-2, 1, 5)) << "numbers as strings";
  // The boxes are on layer 3, so the camera has to include that layer in its culling mask.
  EXPECT_TRUE(LayerMask::Contains(camera->cullingMask, 3));
  ASSERT_NE(TipChild("click"), nullptr);
  EXPECT_TRUE(TipChild("click")->ActiveSelf()) << "the first click entry asks for the click tip";
  EXPECT_FALSE(TipChild("position")->ActiveSelf());
  EXPECT_FALSE(TipChild("target")->ActiveSelf());
  EXPECT_FALSE(LoggedError());
}

TEST_F(ClickAndDrag, DropOnTheTargetCompletesOnceAndLeavesTheModelThere) {
  Launch(J(kDragValue));
  Frames(1);
  SceneObject* drag = Boxes("dragModelBox")[0];
  SceneObject* target = Boxes("targetModelBox")[0];
  const glm::vec3 modelBefore = model->transform.Position();
  // Both points are taken before the press: the handle moves during the drag, and after a
  // successful drop the boxes no longer exist, so neither pointer may be used then.
  const glm::vec2 from = ScreenOf(drag), to = ScreenOf(target);

  Press(from);
  EXPECT_TRUE(plugin->isDragging);
  EXPECT_TRUE(Dragging());
  EXPECT_TRUE(TipChild("target")->ActiveSelf());
  MoveTo((from + to) * 0.5f);
  MoveTo(to);
  // Over the target: outlined, in the documented colour.
  const Outline* outline = target->GetComponent<Outline>();
  ASSERT_NE(outline, nullptr);
  EXPECT_EQ(outline->outlineMode, OutlineMode::OutlineAll);
  EXPECT_FLOAT_EQ(outline->outlineColor.b, 0.012712f);
  EXPECT_FLOAT_EQ(outline->outlineWidth, 1.0f);
  Release(to);

  EXPECT_EQ(completed, 1);
  EXPECT_FALSE(plugin) << "the plugin removed itself";
  EXPECT_FALSE(Dragging());
  for (const char* name : {"clickModelBox", "dragModelBox", "triggerModelBox", "targetModelBox"})
    EXPECT_TRUE(Boxes(name).empty()) << name;
  EXPECT_EQ(exp->Find("Tip(Clone)"), nullptr);
  // The model moved with the handle, parallel to the screen.
  const glm::vec3 moved = model->transform.Position() - modelBefore;
  // The target is 2 units to the right of the handle; the bound of 1.5 leaves room for perspective
  // and pointer rounding.
  EXPECT_GT(moved.x, 1.5f);
  EXPECT_NEAR(moved.z, 0.0f, 0.05f);
  // Further frames must not run the callback a second time.
  Frames(5);
  EXPECT_EQ(completed, 1);
}

TEST_F(ClickAndDrag, AFailedDropReturnsAllThreeObjects) {
  Launch(J(kDragValue));
  Frames(1);
  SceneObject* drag = Boxes("dragModelBox")[0];
  SceneObject* trigger = Boxes("triggerModelBox")[0];
  // Positions are copied as values, since the objects themselves move with the drag.
  const glm::vec3 d0 = drag->transform.Position(), m0 = model->transform.Position(), t0 = trigger->transform.Position();

  Press(ScreenOf(drag));
  // Straight up from the middle of the screen, away from the targets, which lie 2 units to either
  // side.
  MoveTo({960, 900});
  EXPECT_GT(drag->transform.Position().y, d0.y + 0.5f) << "the handle follows the pointer";
  EXPECT_GT(model->transform.Position().y, m0.y + 0.5f);
  EXPECT_GT(trigger->transform.Position().y, t0.y + 0.5f);
  Release({960, 900});

  EXPECT_EQ(completed, 0);
  // Compared exactly: the stored start positions have to be put back, not reached by undoing the
  // movement.
  EXPECT_EQ(drag->transform.Position(), d0);
  EXPECT_EQ(model->transform.Position(), m0);
  EXPECT_EQ(trigger->transform.Position(), t0);
  EXPECT_EQ(Count("拖放失败：未投放到正确位置"), 1);
  EXPECT_FALSE(Dragging());
  EXPECT_FALSE(TipChild("target")->ActiveSelf());
  EXPECT_EQ(plugin->errCount(), 0) << "a failed drop is not a missed click";

  // A press and release on the handle without moving: the drop test runs
  // and the objects stay where they were.
  Click(ScreenOf(drag));
  // The log is not cleared in between, so 2 means one more failure since the check above.
  EXPECT_EQ(Count("拖放失败：未投放到正确位置"), 2);
  EXPECT_EQ(drag->transform.Position(), d0);
  EXPECT_EQ(completed, 0);
}

TEST_F(ClickAndDrag, TheDraggedBoxKeepsItsDistanceFromTheScreen) {
  Launch(J(kDragValue));
  Frames(1);
  SceneObject* drag = Boxes("dragModelBox")[0];
  // The z of a screen point is the depth along the view direction. Unlike the straight distance to
  // the camera, it stays the same when the box slides parallel to the screen.
  auto viewDepth = [&] { return camera->WorldToScreenPoint(drag->transform.Position()).z; };
  const float depth0 = viewDepth();
  Press(ScreenOf(drag));
  // GetDepth is the straight distance from camera to box, checked at the press, before the box has
  // moved.
  EXPECT_FLOAT_EQ(plugin->GetDepth(), glm::distance(camera->GetTransform().Position(), drag->transform.Position()));
  // Widely spaced points, so that an error in depth or offset that grows away from the centre
  // would show.
  for (glm::vec2 p : {glm::vec2{1200, 700}, glm::vec2{300, 200}, glm::vec2{1800, 1000}}) {
    MoveTo(p);
    EXPECT_NEAR(viewDepth(), depth0, 1e-3f);
    EXPECT_NEAR(ScreenOf(drag).x, p.x, 0.5f) << "no jump: the press offset is kept";
    EXPECT_NEAR(ScreenOf(drag).y, p.y, 0.5f);
  }
  Release({1800, 1000});
}

TEST_F(ClickAndDrag, ADragStartsOnlyWhenTheHandleIsTheNearestHit) {
  Launch(J(kDragValue));
  SceneObject* blocker = CreatePrimitive(PrimitiveType::Cube, scene);
  blocker->SetName("挡板");
  // In line with the handle but at z 3 instead of 5, so the press meets this cube first.
  blocker->transform.SetPosition({0, 0, 3});
  Frames(1);
  Press({960, 540});
  EXPECT_FALSE(plugin->isDragging);
  EXPECT_FALSE(Dragging());
  EXPECT_EQ(Count("挡板"), 1) << "the object hit instead is named";
  Release({960, 540});
  EXPECT_EQ(Count("没有clickModel"), 1);
  EXPECT_EQ(completed, 0);
}

TEST_F(ClickAndDrag, TheChosenTargetKeepsOneOutlineWhileTheDragGoesOn) {
  lab::Json value = J(kDragValue);
  // Turning the sphere into a cube gives it a box too, so there are three targets and index 1 is
  // the one at x -2.
  value["drag"]["targetModelInfo"][1]["modelType"] = "Cube";
  Launch(value);
  Frames(1);
  SceneObject* drag = Boxes("dragModelBox")[0];
  std::vector<SceneObject*> targets = Boxes("targetModelBox");
  ASSERT_EQ(targets.size(), 3u);
  Press(ScreenOf(drag));
  MoveTo(ScreenOf(targets[0]));
  // A Ref shows both things tested below: that the outline is not replaced while the target stays
  // chosen, and that it is destroyed when the choice moves on.
  const Ref<Outline> first(targets[0]->GetComponent<Outline>());
  ASSERT_TRUE(first);
  Frames(3);
  EXPECT_EQ(targets[0]->GetComponent<Outline>(), first.Get()) << "the same outline, not a new one each frame";
  EXPECT_FALSE(HasOutline(targets[1]));
  MoveTo(ScreenOf(targets[1]));
  EXPECT_FALSE(first) << "left behind: no outline";
  EXPECT_TRUE(HasOutline(targets[1]));
  EXPECT_EQ(plugin->ChosenTarget(), 1);
  // Tips off: nothing is outlined, but the drop still lands.
  ExperimentDataManager::Instance()->tipShow = false;
  // A move of 2 pixels stays on the same target, so the outline can only vanish because the tips
  // are off.
  MoveTo(ScreenOf(targets[1]) + glm::vec2(2, 0));
  EXPECT_FALSE(HasOutline(targets[1]));
  Release(ScreenOf(targets[1]));
  EXPECT_EQ(completed, 1);
}

TEST_F(ClickAndDrag, ClickingAClickBoxCompletesTheStep) {
  lab::Json value = J(kDragValue);
  value["click"] = J(kClickValue)["click"];
  Launch(value);
  Frames(1);
  // Clicks the second entry: one click box is enough, and it need not be the first. The unused
  // drag boxes go away as well.
  Click(ScreenOf(Boxes("clickModelBox")[1]));
  EXPECT_EQ(completed, 1);
  EXPECT_TRUE(Boxes("dragModelBox").empty());
  EXPECT_TRUE(Boxes("targetModelBox").empty());
}

TEST_F(ClickAndDrag, AReleaseWhosePressCameBeforeThePluginDoesNotCount) {
  // No box exists yet to ask for a screen point, so the position is taken from the script's first
  // click entry.
  const glm::vec3 at = camera->WorldToScreenPoint({0, -1.5f, 5});
  Press({at.x, at.y});
  // Launched between press and release, so the plugin sees only the second half of the click.
  Launch(J(kClickValue));
  Release({at.x, at.y});
  Frames(2);
  EXPECT_EQ(completed, 0);
  // A whole click at the same point completes the step, which proves that the earlier release was
  // ignored and did not simply miss the box.
  Click({at.x, at.y});
  EXPECT_EQ(completed, 1);
}

TEST_F(ClickAndDrag, ThreeMissesOutlineTheFirstClickBoxWhileTipsAreOn) {
  AddUiCorner();
  Launch(J(kClickValue));
  SceneObject* blocker = CreatePrimitive(PrimitiveType::Cube, scene);
  blocker->transform.SetPosition({-3, 1.5f, 6});
  Frames(1);
  SceneObject* first = Boxes("clickModelBox")[0];
  // A point with neither a collider nor UI under it; only such clicks add to errCount in this
  // test.
  const glm::vec2 empty{1700, 900};

  Click(ScreenOf(blocker));
  EXPECT_EQ(plugin->errCount(), 0) << "a collider that is not a click box is no miss";
  Click({100, 100});
  EXPECT_EQ(plugin->errCount(), 0) << "a press over UI is no miss";
  Click(empty);
  Click(empty);
  EXPECT_EQ(plugin->errCount(), 2);
  Frames(2);
  // Two misses are not enough; the outline comes with the third.
  EXPECT_FALSE(HasOutline(first));
  Click(empty);
  EXPECT_EQ(plugin->errCount(), 3);
  Frames(1);
  EXPECT_TRUE(HasOutline(first));
  EXPECT_FALSE(HasOutline(Boxes("clickModelBox")[1]));

  ExperimentDataManager::Instance()->tipShow = false;
  Frames(1);
  EXPECT_FALSE(HasOutline(first)) << "the tips switch takes it away within a frame";
  // The miss count survives the switch, so the outline returns without any new misses.
  ExperimentDataManager::Instance()->tipShow = true;
  Frames(1);
  EXPECT_TRUE(HasOutline(first));
  EXPECT_EQ(completed, 0);
  Click(ScreenOf(first));
  EXPECT_EQ(completed, 1);
}

TEST_F(ClickAndDrag, WithAnAnimationTheBoxesVanishAndInputWaitsForItsEnd) {
  lab::Json value = J(kDragValue);
  value["click"] = J(kClickValue)["click"];
  // With an animation in the script the click only starts the clip, and the callback has to wait
  // for its end.
  value["animation"] = {{"aniName", "Open"}};
  Launch(value);
  Frames(1);
  Click(ScreenOf(Boxes("clickModelBox")[0]));
  EXPECT_EQ(completed, 0);
  EXPECT_TRUE(plugin->aniPlaying);
  EXPECT_FALSE(LayerMask::Contains(camera->cullingMask, 3)) << "the boxes vanish from view at once";
  EXPECT_EQ(exp->Find("Tip(Clone)"), nullptr);
  // The boxes are hidden but not yet destroyed, so the second one can still be looked up and
  // clicked.
  Click(ScreenOf(Boxes("clickModelBox")[1]));  // ignored
  EXPECT_EQ(completed, 0);
  // The wait is in frames, so it depends on the engine's fixed step: at 1/30 s, for example, 35
  // frames make about 1.17 s.
  Frames(35);  // the clip lasts 1 s
  EXPECT_EQ(completed, 1);
  EXPECT_FALSE(plugin);
  // The layer hidden for the animation has to be visible again once the plugin is gone.
  EXPECT_TRUE(LayerMask::Contains(camera->cullingMask, 3));
  EXPECT_TRUE(Boxes("clickModelBox").empty());
  Frames(35);
  EXPECT_EQ(completed, 1);
}

TEST_F(ClickAndDrag, DestroyedInMidDragItClearsTheSharedDragFlag) {
  Launch(J(kDragValue));
  Frames(1);
  Press(ScreenOf(Boxes("dragModelBox")[0]));
  ASSERT_TRUE(Dragging());
  // No release ever comes here, so the plugin's destruction has to clear the flag; otherwise it
  // would stay set for whatever reads it next.
  DestroyImmediate(plugin.Get());
  EXPECT_FALSE(Dragging());
}

TEST_F(ClickAndDrag, BadValuesAreLoggedAndTheClickPathStillWorks) {
  // "what" labels the failure trace, "drag" replaces the script's drag section, and "error" is the
  // log text expected exactly once.
  struct Case {
    const char* what;
    lab::Json drag;
    const char* error;
  };
  const std::vector<Case> cases = {
      {"no target list", J(R"({"dragModelInfo": {}, "triggerModelInfo": {}})"),
       "\"models\"/\"drag\" needs \"dragModelInfo\", \"triggerModelInfo\" and \"targetModelInfo\"; nothing can be "
       "dragged"},
      {"no moved model", J(kDragValue)["drag"],
       "\"models\" \"dragModelInfo\": the moved model \"没有\" is not below the experiment root"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The cases share one fixture, so the log and the counter are reset to make each count of 1
    // belong to its own case.
    log.clear();
    completed = 0;
    lab::Json value = J(kClickValue);
    value["drag"] = c.drag;
    // Only the second case has a moveModel to replace with a name that does not exist; the first
    // has an empty dragModelInfo and is left alone.
    if (value["drag"].contains("dragModelInfo") && value["drag"]["dragModelInfo"].contains("moveModel"))
      value["drag"]["dragModelInfo"]["moveModel"] = "没有";
    Launch(value);
    Frames(1);
    EXPECT_EQ(Count(c.error), 1);
    Click(ScreenOf(Boxes("clickModelBox")[0]));
    // Completing the step also removes the plugin and its boxes, so the next case can launch on
    // the same root.
    EXPECT_EQ(completed, 1);
  }
}

TEST_F(ClickAndDrag, WithoutAMainCameraItLogsAndWaits) {
  // The camera has to go before Launch: the message is expected right after it, before a single
  // frame has run.
  DestroyImmediate(scene.Find("MainCamera"));
  Launch(J(kClickValue));
  EXPECT_EQ(Count("\"models\": there is no camera on \"MainCamera\"; nothing can be clicked or dragged"), 1);
  Click({960, 540});
  Frames(2);
  // The step neither completes nor fails without a camera; it just stays open.
  EXPECT_EQ(completed, 0);
}

}  // namespace
}  // namespace lab
