// The terminal-to-terminal wire through the real launcher, pulled with the
// mouse as a user pulls it: terminals in front of the camera, presses,
// moves and releases on their screen points, frame by frame.

#include <gtest/gtest.h>

#include "engine/StepLaunchers.h"
#include "platform/scene3d/LineRenderer.h"
#include "platform/scene3d/Outline.h"
#include "platform/scene3d/Primitives.h"
#include "plugins/interaction/ExpPlugin_ElectricWire.h"
#include "plugins/interaction/ExpPlugin_ElectricWire2.h"
#include "plugins/interaction/WireFixture.h"
#include "support/ExpectVec.h"

namespace lab::test {
namespace {

// Terminals A, B, C at x = -1, 0, 1 (cubes 0.3 wide) and, behind the
// middle of them, a plain collider that is no terminal.
const glm::vec3 kA{-1, 0, 0}, kB{0, 0, 0}, kC{1, 0, 0}, kWall{0, -1.2f, 2};

class ElectricWireTest : public WireFixture {
 protected:
  ElectricWireTest() {
    StepLaunchers::Clear();
    RegisterWireLaunchers();
    SceneObject* wall = CreatePrimitive(PrimitiveType::Cube, engine.GetScene());
    wall->SetName("Table");
    wall->transform.SetPosition(kWall);
    wall->transform.SetLocalScale({3, 0.5f, 0.5f});
  }

  static lab::Json Terminal(const glm::vec3& p, const char* shape = "Cube") {
    return lab::Json{{"modelType", shape}, {"transform", {{p.x, p.y, p.z}, {0, 0, 0}, {0.3, 0.3, 0.3}}}};
  }
  void Launch(lab::Json value) {
    value_ = std::move(value);
    StepContext c{exp, root, value_, 0, nullptr, [this] { ++completions; }};
    const StepLauncher* launcher = StepLaunchers::Find("electricWire");
    ASSERT_NE(launcher, nullptr);
    (*launcher)(c);
    engine.Step();
  }
  void LaunchTerminals(std::initializer_list<glm::vec3> points, bool withAnimation = false) {
    lab::Json list = lab::Json::array();
    for (const glm::vec3& p : points) list.push_back(Terminal(p));
    lab::Json value{{"point", {{"pointModelInfo", list}}}};
    if (withAnimation) value["animation"] = {{"aniName", "Connect"}};
    Launch(value);
  }
  ExpPlugin_ElectricWire* Plugin() const { return root->GetComponent<ExpPlugin_ElectricWire>(); }
  SceneObject* Box(size_t i) const { return Plugin()->pointModel.at(i).Obj(); }
  // Press on `from`, move in three frames to `to`, release there.
  void Pull(const glm::vec3& from, const glm::vec3& to) {
    const glm::vec2 a = ScreenOf(from), b = ScreenOf(to);
    Press(a);
    for (int i = 1; i <= 3; ++i) MoveTo(a + (b - a) * (static_cast<float>(i) / 3));
    Release(b);
  }

  int completions = 0;
  lab::Json value_;
};

TEST_F(ElectricWireTest, AWireCompletesOnlyWhenReleasedOnTheStartsPartner) {
  // The partner of a terminal is the first one in list order that is not it.
  struct Case {
    glm::vec3 from, to;
    bool completes;
  };
  const Case cases[] = {
      {kA, kB, true},  {kB, kA, true},  {kC, kA, true},   // the partner
      {kC, kB, false}, {kA, kC, false}, {kB, kC, false},  // another terminal
      {kB, kB, true},                                     // a tap on the start terminal
  };
  for (const Case& c : cases) {
    completions = 0;
    LaunchTerminals({kA, kB, kC});
    ASSERT_NE(Plugin(), nullptr);
    EXPECT_TRUE(log.Has(LogLevel::Log, "接线"));
    Pull(c.from, c.to);
    EXPECT_EQ(completions, c.completes ? 1 : 0) << c.from.x << " -> " << c.to.x;
    if (c.completes) {
      // Boxes, wire and tip overlay are gone with the plugin.
      EXPECT_EQ(Plugin(), nullptr);
      EXPECT_EQ(root->Find("pointModelBox"), nullptr);
      EXPECT_EQ(exp->Find("Tip(Clone)"), nullptr);
      EXPECT_FALSE(data->isDragging);
    } else {
      // The wire is removed at once; the plugin waits for another try.
      ASSERT_NE(Plugin(), nullptr);
      EXPECT_FALSE(Plugin()->isDragging);
      EXPECT_FALSE(data->isDragging);
      for (size_t i = 0; i < 3; ++i) EXPECT_EQ(Box(i)->GetComponent<LineRenderer>(), nullptr);
      EXPECT_EQ(Plugin()->misses.errCount, 0) << "a release on a collider is no miss";
      DestroyImmediate(Plugin());
      for (SceneObject* b = root->Find("pointModelBox"); b; b = root->Find("pointModelBox")) DestroyImmediate(b);
      if (SceneObject* tip = exp->Find("Tip(Clone)")) DestroyImmediate(tip);
    }
  }
}

TEST_F(ElectricWireTest, TheWireFollowsThePointerAndSnapsToThePartner) {
  LaunchTerminals({kA, kB}, true);  // the animation keeps boxes and wire to look at
  const glm::vec2 a = ScreenOf(kA), b = ScreenOf(kB);
  Press(a);
  ExpPlugin_ElectricWire* plugin = Plugin();
  ASSERT_TRUE(plugin->isDragging);
  EXPECT_TRUE(data->isDragging);
  LineRenderer* wire = Box(0)->GetComponent<LineRenderer>();
  ASSERT_NE(wire, nullptr);
  EXPECT_EQ(wire->SharedMaterial(), materials["Materials/RedMaterial"]);
  EXPECT_FLOAT_EQ(wire->startWidth, 0.002f);
  EXPECT_FLOAT_EQ(wire->endWidth, 0.002f);
  EXPECT_EQ(wire->PositionCount(), 2);
  ExpectVec(wire->GetPosition(0), kA);
  // Between the terminals the free end floats half a unit in front of the start's depth.
  const glm::vec2 mid = (a + b) * 0.5f + glm::vec2(0, 80);
  MoveTo(mid);
  const float depth = glm::length(kA - glm::vec3(0, 0, -5));
  ExpectVec(wire->GetPosition(1), camera->ScreenToWorldPoint({mid.x, mid.y, depth - 0.5f}), 1e-3f);
  EXPECT_FALSE(Box(1)->GetComponent<Outline>());
  // Over the partner: outlined (tips on).
  MoveTo(b);
  Outline* outline = Box(1)->GetComponent<Outline>();
  ASSERT_NE(outline, nullptr);
  EXPECT_EQ(outline->outlineMode, OutlineMode::OutlineAll);
  EXPECT_FLOAT_EQ(outline->outlineColor.b, 0.012712f);
  Release(b);
  // Snapped exactly onto the partner; outline off; the animation plays
  // with the boxes hidden from view, then the step completes.
  ExpectVec(wire->GetPosition(1), kB, 1e-6f);
  EXPECT_FALSE(Box(1)->GetComponent<Outline>());
  EXPECT_FALSE(camera->IsLayerVisible(LayerMask::kClickDragBox));
  EXPECT_EQ(completions, 0);
  RunFor(1.2);
  EXPECT_EQ(completions, 1);
  EXPECT_TRUE(camera->IsLayerVisible(LayerMask::kClickDragBox));
  EXPECT_EQ(root->Find("pointModelBox"), nullptr);
}

TEST_F(ElectricWireTest, PartnerIsOutlinedOnlyWithTipsOn) {
  data->tipShow = false;
  LaunchTerminals({kA, kB});
  Press(ScreenOf(kA));
  MoveTo(ScreenOf(kB));
  EXPECT_FALSE(Box(1)->GetComponent<Outline>());
  data->tipShow = true;
  MoveTo(ScreenOf(kB) + glm::vec2(1, 0));
  EXPECT_TRUE(Box(1)->GetComponent<Outline>());
  MoveTo(ScreenOf(kWall));  // off the partner: off again
  EXPECT_FALSE(Box(1)->GetComponent<Outline>());
}

TEST_F(ElectricWireTest, MissesOverNothingOutlineTheFirstTerminalAfterThree) {
  LaunchTerminals({kA, kB});
  const glm::vec2 nothing{50, 1000};
  // A press on a collider that is no terminal starts nothing and is no miss.
  Press(ScreenOf(kWall));
  EXPECT_FALSE(Plugin()->isDragging);
  Release(ScreenOf(kWall));
  EXPECT_EQ(Plugin()->misses.errCount, 0);
  for (int i = 0; i < 3; ++i) {
    Press(nothing);
    Release(nothing);
  }
  EXPECT_EQ(Plugin()->misses.errCount, 3);
  Frames(1);
  EXPECT_TRUE(Box(0)->GetComponent<Outline>());
  // Tips off removes it within a frame; on again brings it back.
  data->tipShow = false;
  Frames(1);
  EXPECT_FALSE(Box(0)->GetComponent<Outline>());
  data->tipShow = true;
  Frames(1);
  EXPECT_TRUE(Box(0)->GetComponent<Outline>());
  // A wire pulled from A and dropped over nothing is removed and counts a miss.
  Pull(kA, glm::vec3(-3, 2.5f, 0));
  EXPECT_EQ(Box(0)->GetComponent<LineRenderer>(), nullptr);
  EXPECT_EQ(Plugin()->misses.errCount, 4);
  EXPECT_EQ(completions, 0);
}

TEST_F(ElectricWireTest, BadTerminalListsAreErrorLinesNotCrashes) {
  // No "point": an error line; releases log that there are no terminals.
  Launch(lab::Json::object());
  EXPECT_GE(log.CountStartingWith("electricWire: \"point\" needs"), 1);
  Press({960, 540});
  Release({960, 540});
  EXPECT_TRUE(log.Has(LogLevel::Log, "没有pointModel"));
  EXPECT_EQ(completions, 0);
  DestroyImmediate(Plugin());

  // One terminal (the other has an unknown shape): an error line; a tap on it still completes.
  Launch({{"point", {{"pointModelInfo", {Terminal(kA), Terminal(kB, "Cylinder")}}}}});
  EXPECT_GE(log.CountStartingWith("electricWire: 1 terminal(s)"), 1);
  ASSERT_EQ(Plugin()->pointModel.size(), 1u);
  Pull(kA, kC);  // pulled to nowhere: removed, nothing completes
  EXPECT_EQ(completions, 0);
  Pull(kA, kA);
  EXPECT_EQ(completions, 1);

  // "pointModelInfo" not an array, and a terminal with a broken "transform".
  Launch({{"point", {{"pointModelInfo", "A"}}}});
  EXPECT_GE(log.CountStartingWith("electricWire: \"point\" needs"), 2);
  DestroyImmediate(Plugin());
  Launch({{"point", {{"pointModelInfo", {{{"modelType", "Cube"}, {"transform", {{0, 0}}}}}}}}});
  EXPECT_TRUE(Plugin()->pointModel.empty());
  EXPECT_EQ(root->Find("pointModelBox"), nullptr);
}

TEST_F(ElectricWireTest, DestroyedMidPullClearsTheSharedDragFlag) {
  LaunchTerminals({kA, kB});
  Press(ScreenOf(kA));
  EXPECT_TRUE(data->isDragging);
  DestroyImmediate(Plugin());
  EXPECT_FALSE(data->isDragging);
  Release(ScreenOf(kB));
  EXPECT_EQ(completions, 0);
}

// The plug-and-socket wire: a fixed terminal on the left, the plug (drag
// box, moving the model "Plug" and the trigger box) in the middle, the
// socket (target box) on the right, and a click place far below.
class ElectricWire2Test : public ElectricWireTest {
 protected:
  void LaunchPlug(bool withPoint = true) {
    plug = root->CreateChild("Plug");
    plug->transform.SetLocalPosition(kPlug);
    lab::Json value{
        {"click", {{"clickModelInfo", {Terminal({0, -2.5f, 0})}}}},
        {"drag",
         {{"dragModelInfo",
           {{"modelType", "Cube"}, {"moveModel", "Plug"}, {"transform", {{0, 0, 0}, {0, 0, 0}, {0.3, 0.3, 0.3}}}}},
          {"triggerModelInfo", Terminal(kPlug)},
          {"targetModelInfo", {Terminal(kSocket)}}}}};
    if (withPoint) value["point"] = {{"pointModelInfo", Terminal(kTerminal)}};
    value_ = value;
    StepContext c{exp, root, value_, 0, nullptr, [this] { ++completions; }};
    (*StepLaunchers::Find("electricWire2"))(c);
    engine.Step();
  }
  ExpPlugin_ElectricWire2* Plugin2() const { return root->GetComponent<ExpPlugin_ElectricWire2>(); }
  LineRenderer* Wire() const {
    SceneObject* terminal = Plugin2()->start ? Plugin2()->start->Obj() : nullptr;
    return terminal ? terminal->GetComponent<LineRenderer>() : nullptr;
  }
  static constexpr glm::vec3 kTerminal{-1.5f, 0, 0}, kPlug{0, 0, 0}, kSocket{1.5f, 0, 0};
  SceneObject* plug = nullptr;
};

TEST_F(ElectricWire2Test, TheWireStretchesWithThePlugAndSnapsBackWithAFailedDrop) {
  LaunchPlug();
  ASSERT_NE(Plugin2(), nullptr);
  LineRenderer* wire = Wire();
  ASSERT_NE(wire, nullptr);
  EXPECT_EQ(wire->SharedMaterial(), materials["Materials/RedMaterial"]);
  ExpectVec(wire->GetPosition(0), kTerminal);
  ExpectVec(wire->GetPosition(1), kPlug);
  // Drag the plug up, away from the socket: the wire follows every frame.
  const glm::vec2 from = ScreenOf(kPlug), up = ScreenOf({0, 1.5f, 0});
  Press(from);
  EXPECT_TRUE(data->isDragging);
  MoveTo((from + up) * 0.5f);
  const glm::vec3 trigger = root->Find("triggerModelBox")->transform.Position();
  EXPECT_GT(trigger.y, 0.3f);
  ExpectVec(wire->GetPosition(1), trigger);
  MoveTo(up);
  // Released there: no overlap; plug, model and wire are back in the same frame.
  Release(up);
  EXPECT_EQ(completions, 0);
  EXPECT_FALSE(data->isDragging);
  ExpectVec(root->Find("triggerModelBox")->transform.Position(), kPlug);
  ExpectVec(plug->transform.Position(), kPlug);
  ExpectVec(wire->GetPosition(1), kPlug);
  EXPECT_TRUE(log.Has(LogLevel::Log, "拖放失败：未投放到正确位置"));
  // Onto the socket: the step completes; terminal, wire and boxes are gone.
  Pull(kPlug, kSocket);
  EXPECT_EQ(completions, 1);
  EXPECT_EQ(root->Find("pointModelBox"), nullptr);
  EXPECT_EQ(root->Find("dragModelBox"), nullptr);
  EXPECT_EQ(root->Find("targetModelBox"), nullptr);
  EXPECT_NE(root->Find("Plug"), nullptr);  // the moved model stays
}

TEST_F(ElectricWire2Test, MissesOutlineTheFirstSocketAndAMissingTerminalIsAnErrorLine) {
  LaunchPlug(false);
  EXPECT_GE(log.CountStartingWith("electricWire2: \"point\" needs"), 1);
  ASSERT_NE(Plugin2(), nullptr);
  EXPECT_EQ(root->Find("pointModelBox"), nullptr);
  const glm::vec2 nothing{50, 1000};
  for (int i = 0; i < 3; ++i) {
    Press(nothing);
    Release(nothing);
  }
  Frames(1);
  EXPECT_TRUE(root->Find("targetModelBox")->GetComponent<Outline>());
  EXPECT_FALSE(root->Find("clickModelBox")->GetComponent<Outline>());
  // Without a wire the plug still goes into the socket.
  Pull(kPlug, kSocket);
  EXPECT_EQ(completions, 1);
}

// The press that made the step (a board's "继续", say) is released over
// empty scene after the wire plugin came: no miss. A press the plugin saw
// and its release over nothing are one.
TEST_F(ElectricWire2Test, AReleaseWhosePressCameBeforeThePluginIsNoMiss) {
  const glm::vec2 nothing{50, 1000};
  for (const char* key : {"electricWire", "electricWire2"}) {
    SCOPED_TRACE(key);
    Press(nothing);
    ExpPlugin_ClickAndDragModel* plugin2 = nullptr;
    ExpPlugin_ElectricWire* plugin = nullptr;
    if (std::string_view(key) == "electricWire") {
      LaunchTerminals({kA, kB});
      plugin = Plugin();
    } else {
      LaunchPlug();
      plugin2 = Plugin2();
    }
    ASSERT_TRUE(plugin || plugin2);
    auto misses = [&] { return plugin ? plugin->misses.errCount : plugin2->misses.errCount; };
    Release(nothing);
    EXPECT_EQ(misses(), 0);
    Press(nothing);
    Release(nothing);
    EXPECT_EQ(misses(), 1);
    if (plugin) DestroyImmediate(plugin);
    if (plugin2) DestroyImmediate(plugin2);
    Frames(1);
  }
}

TEST_F(ElectricWire2Test, DestroyingTheRootMidDragTakesTerminalWireAndPlugBoxesAlong) {
  LaunchPlug();
  Press(ScreenOf(kPlug));
  MoveTo(ScreenOf({0.5f, 1, 0}));
  ASSERT_TRUE(data->isDragging);
  Ref<SceneObject> terminal(Plugin2()->start->Obj());
  DestroyImmediate(root);
  Frames(2);
  EXPECT_FALSE(terminal);
  EXPECT_FALSE(data->isDragging);
  EXPECT_EQ(completions, 0);
}

TEST_F(ElectricWireTest, DestroyingTheRootMidPullLeavesNoWireBehind) {
  LaunchTerminals({kA, kB});
  Press(ScreenOf(kA));
  MoveTo(ScreenOf(kC));
  DestroyImmediate(root);
  Frames(2);
  EXPECT_FALSE(data->isDragging);
  EXPECT_EQ(completions, 0);
}

}  // namespace
}  // namespace lab::test
