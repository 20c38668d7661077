// Autoplay's pointer driver against the real plugins: it presses only where
// the box is the nearest thing under the pointer and no control covers it,
// and carries a drag's trigger box onto the target however far the handle
// sits from the trigger.

#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "InteractionFixture.h"
#include "app/AutoplayPointer.h"
#include "platform/input/InputEvents.h"
#include "platform/scene3d/Primitives.h"
#include "plugins/interaction/ExpPlugin_ClickAndDragModel.h"

namespace lab {
namespace {

using test::InteractionFixture;

class AutoplayPointerTest : public InteractionFixture {
 protected:
  void Launch(const lab::Json& value) {
    root->AddComponent<ExpPlugin_ClickAndDragModel>()->Init(exp, root, value, [this] { ++completed; });
  }
  // Frames with the driver ticking whenever no input is on its way.
  void Run(int frames, int mistakes = 0) {
    if (!driver) driver = std::make_unique<AutoplayPointer>(engine, 5, 3, mistakes);
    for (int i = 0; i < frames; ++i) {
      ++frame;
      if (!InputEvents::HasPending()) driver->Tick(frame);
      engine.Step();
    }
  }
  std::vector<std::string> Lines(const std::string& prefix) const {
    std::vector<std::string> out;
    for (const LogMessage& m : log)
      if (m.text.rfind(prefix, 0) == 0) out.push_back(m.text);
    return out;
  }
  std::unique_ptr<AutoplayPointer> driver;
  std::uint64_t frame = 0;
  int completed = 0;
};

TEST_F(AutoplayPointerTest, ClicksThePartOfABoxThatNoControlCovers) {
  // The box spans the screen's centre; the control covers its left part.
  Launch(J(R"({"click": {"clickModelInfo": [
    {"modelType": "Cube", "transform": [[0, 0, 5], [0, 0, 0], [1.5, 0.5, 0.5]]}]}})"));
  scene.CreateObject("EventSystem")->AddComponent<EventSystem>();
  SceneObject* canvas = scene.CreateObject("Canvas");
  canvas->AddComponent<Canvas>();
  SceneObject* panel = canvas->CreateChild("panel");
  auto* rt = panel->AddComponent<RectTransform>();
  rt->SetAnchorMin({0, 0});
  rt->SetAnchorMax({0, 1});
  rt->SetPivot({0, 0.5f});
  rt->SetSizeDelta({1000, 0});
  panel->AddComponent<Image>();
  engine.Step();
  Run(40);
  EXPECT_EQ(completed, 1);
  const std::vector<std::string> clicks = Lines("autoplay: click ");
  ASSERT_EQ(clicks.size(), 1u);
  std::smatch m;
  ASSERT_TRUE(std::regex_search(clicks[0], m, std::regex(R"(at \((\d+), (\d+)\))")));
  EXPECT_GT(std::stoi(m[1]), 1000) << clicks[0];
}

TEST_F(AutoplayPointerTest, ABoxBehindAnotherColliderIsLeftAfterThreeTries) {
  Launch(J(R"({"click": {"clickModelInfo": [
    {"modelType": "Cube", "transform": [[0, 0, 8], [0, 0, 0], [0.5, 0.5, 0.5]]}]}})"));
  SceneObject* wall = CreatePrimitive(PrimitiveType::Cube, scene);
  wall->transform.SetPosition({0, 0, 4});
  wall->transform.SetLocalScale({4, 4, 0.1f});
  Run(60);
  EXPECT_EQ(completed, 0);
  EXPECT_TRUE(Lines("autoplay: click ").empty()) << "never pressed on the wall";
  EXPECT_EQ(Lines("autoplay: Exp/Root/clickModelBox is covered or off the screen").size(), 3u);
  EXPECT_EQ(Lines("autoplay: Exp/Root/clickModelBox did not respond to 3 tries; leaving it").size(), 1u);
}

TEST_F(AutoplayPointerTest, DragsTheTriggerOntoTheTargetFromAnOffsetHandle) {
  // The handle is a unit left of the trigger; the target is up and right.
  Launch(J(R"({"drag": {
    "dragModelInfo": {"modelType": "Cube", "transform": [[-1, -1, 5], [0, 0, 0], [0.4, 0.4, 0.4]], "moveModel": "灯泡"},
    "triggerModelInfo": {"modelType": "Cube", "transform": [[0, -1, 5], [0, 0, 0], [0.1, 0.1, 0.1]]},
    "targetModelInfo": [{"modelType": "Cube", "transform": [[1.5, 1, 5], [0, 0, 0], [0.2, 0.2, 0.2]]}]}})"));
  const glm::vec3 before = model->transform.Position();
  Run(60);
  EXPECT_EQ(completed, 1);
  EXPECT_EQ(Count("拖放失败：未投放到正确位置"), 0);
  EXPECT_EQ(Lines("autoplay: drag Exp/Root/dragModelBox onto Exp/Root/targetModelBox at ").size(), 1u);
  EXPECT_NEAR(model->transform.Position().x - before.x, 1.5f, 0.1f) << "the trigger's offset to the target";
  EXPECT_NEAR(model->transform.Position().y - before.y, 2.0f, 0.1f);
}

TEST_F(AutoplayPointerTest, MissesFirstWhenAsked) {
  Launch(J(R"({"click": {"clickModelInfo": [
    {"modelType": "Cube", "transform": [[0, 0, 5], [0, 0, 0], [0.5, 0.5, 0.5]]}]}})"));
  Run(80, 3);
  EXPECT_EQ(Lines("autoplay: miss at ").size(), 3u);
  EXPECT_EQ(completed, 1);
  EXPECT_TRUE(Boxes("clickModelBox").empty());
}

}  // namespace
}  // namespace lab
