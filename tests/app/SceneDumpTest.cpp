// The scene dump's geometry and visibility members, on small hand-built
// scenes: world transforms, window rectangles, what counts as seen, and
// whether a label's text fits (or can be scrolled to).

#include "app/SceneDump.h"

#include <gtest/gtest.h>

#include "platform/ui/Text.h"
#include "platform/ui/UiFixture.h"

namespace lab::test {
namespace {

class SceneDumpTest : public UiFixture {
 protected:
  // The dump's node of the object with that name (depth first).
  static const Json* Find(const Json& node, const std::string& name) {
    if (node.contains("name") && node["name"] == name) return &node;
    const Json& list = node.contains("roots") ? node["roots"] : node["children"];
    for (const auto& c : list)
      if (const Json* hit = Find(c, name)) return hit;
    return nullptr;
  }
  Json Dump() {
    Frames(2);
    return DumpScene(scene());
  }
  static Text* Label(SceneObject* parent, const std::string& name, glm::vec2 center, glm::vec2 size,
                     const std::string& text) {
    RectTransform* rt = MakeRect(parent, name, center, size);
    auto* label = rt->Owner()->AddComponent<Text>();
    label->SetFontSize(20);
    label->SetText(text);
    return label;
  }
};

TEST_F(SceneDumpTest, ObjectsCarryTheirWorldTransform) {
  SceneObject* parent = scene().CreateObject("parent");
  parent->transform.SetLocalPosition({1, 2, 3});
  parent->transform.SetLocalScale({2, 2, 2});
  SceneObject* child = parent->CreateChild("child");
  child->transform.SetLocalPosition({1, 0, 0});
  child->transform.SetLocalEulerAngles({0, 90, 0});
  child->transform.SetLocalScale({1.5f, 1, 1});
  const Json dump = Dump();
  const Json* c = Find(dump, "child");
  ASSERT_TRUE(c);
  EXPECT_EQ((*c)["position"], Json::array({3.0, 2.0, 3.0}));
  EXPECT_EQ((*c)["rotation"], Json::array({0.0, 90.0, 0.0}));
  EXPECT_EQ((*c)["scale"], Json::array({3.0, 2.0, 2.0}));
  // The members a dump always had are still there, in their order.
  EXPECT_EQ(c->begin().key(), "name");
  EXPECT_FALSE(c->contains("screenRect"));  // not a control
}

TEST_F(SceneDumpTest, ControlsCarryTheirWindowRectAndWhetherTheyAreSeen) {
  Canvas* canvas = MakeCanvas();
  SceneObject* root = canvas->Owner();
  MakeButton(root, "seen", {100, 1000}, {200, 80});
  MakeButton(root, "inactive", {500, 500})->Owner()->SetActive(false);
  MakeButton(root, "clear", {500, 500})->Owner()->GetComponent<Image>()->color.a = 0;
  MakeButton(root, "outside", {-500, 500});
  MakeButton(root, "faded", {700, 500})->Owner()->AddComponent<CanvasGroup>()->alpha = 0;
  RectTransform* box = MakeRect(root, "box", {960, 540}, {300, 300});  // no graphic: seen when not hidden
  box->Owner()->AddComponent<RectMask2D>();
  MakeButton(box->Owner(), "clipped", {-200, -200}, {50, 50});  // wholly outside the mask
  const Json dump = Dump();
  const Json* seen = Find(dump, "seen");
  ASSERT_TRUE(seen);
  // Origin at the window's top left: the button's top is 1080 - 1040.
  EXPECT_EQ((*seen)["screenRect"], Json::array({0.0, 40.0, 200.0, 80.0}));
  EXPECT_TRUE((*seen)["onScreen"]);
  EXPECT_TRUE((*seen)["drawOrder"].is_number_integer());
  EXPECT_EQ((*seen)["color"].size(), 4u);
  for (const char* hidden : {"inactive", "clear", "outside", "faded", "clipped"}) {
    ASSERT_TRUE(Find(dump, hidden)) << hidden;
    EXPECT_FALSE((*Find(dump, hidden))["onScreen"]) << hidden;
  }
  EXPECT_TRUE((*Find(dump, "box"))["onScreen"]);
  EXPECT_EQ((*Find(dump, "Canvas"))["screenRect"], Json::array({0.0, 0.0, 1920.0, 1080.0}));
}

TEST_F(SceneDumpTest, ALabelFitsWhenAllItsLinesAreInItsRectOrCanBeScrolledTo) {
  Canvas* canvas = MakeCanvas();
  SceneObject* root = canvas->Owner();
  std::string words;
  for (int i = 0; i < 60; ++i) words += "word ";
  Label(root, "cut", {300, 300}, {200, 30}, words);
  Label(root, "whole", {1000, 500}, {800, 400}, words);
  Label(root, "empty", {1000, 900}, {10, 10}, "");
  // Whole in its own rect, but a mask that does not scroll cuts it.
  RectTransform* window = MakeRect(root, "window", {300, 800}, {800, 40});
  window->Owner()->AddComponent<RectMask2D>();
  Label(window->Owner(), "masked", {400, 20}, {800, 400}, words);
  // The same in a scroll view: the lines below can be scrolled to.
  RectTransform* view = MakeRect(root, "view", {1500, 800}, {800, 40});
  view->Owner()->AddComponent<ScrollRect>();
  RectTransform* viewport = MakeRect(view->Owner(), "viewport", {400, 20}, {800, 40});
  viewport->Owner()->AddComponent<RectMask2D>();
  Label(viewport->Owner(), "scrolled", {400, 20}, {800, 400}, words);
  const Json dump = Dump();
  EXPECT_FALSE((*Find(dump, "cut"))["fits"]);
  EXPECT_TRUE((*Find(dump, "whole"))["fits"]);
  EXPECT_TRUE((*Find(dump, "empty"))["fits"]);
  EXPECT_FALSE((*Find(dump, "masked"))["fits"]);
  EXPECT_TRUE((*Find(dump, "scrolled"))["fits"]);
  EXPECT_EQ((*Find(dump, "whole"))["fontSize"], 20);
  EXPECT_FALSE(Find(dump, "window")->contains("fits"));
}

}  // namespace
}  // namespace lab::test
