// A frame in which nothing on screen changed keeps the last picture; a
// moving clip, a camera move, a material edit or a UI change draws again.
#include <gtest/gtest.h>

#include "RenderTestSupport.h"
#include "platform/anim/Animation.h"
#include "platform/anim/AnimationClip.h"
#include "platform/scene3d/Renderer.h"
#include "platform/scene3d/Screen.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/Controls.h"

namespace lab::test {
namespace {

class FrameReuseTest : public RenderTest {
 protected:
  void SetUp() override {
    RenderTest::SetUp();
    renderer->SetReuseUnchangedFrames(true);
  }
  // Frames drawn over n steps of the engine.
  std::uint64_t DrawnOver(int n) {
    std::uint64_t before = renderer->FramesDrawn();
    for (int i = 0; i < n; ++i) engine->Step();
    return renderer->FramesDrawn() - before;
  }
};

TEST_F(FrameReuseTest, AnUnchangedFrameIsNotDrawnAgainAndAMovingClipIs) {
  AddCamera();
  SceneObject* cube = AddCube(Color{1, 0, 0, 1});
  FrameImage first = Frame();
  EXPECT_EQ(DrawnOver(10), 0u);
  EXPECT_TRUE(renderer->Stats().reusedLastFrame);
  // The kept picture is the one drawn.
  EXPECT_EQ(renderer->CaptureFrame().rgba, first.rgba);

  // A clip moving the cube: every frame of it is drawn.
  SceneObject* root = cube->Parent() ? cube->Parent() : engine->GetScene().CreateObject("Root");
  if (!cube->Parent()) cube->SetParent(root, false);
  auto clip = std::make_shared<AnimationClip>("Slide", 0);
  clip->SetCurve(cube->Name(), AnimatedProperty::Position, 0, AnimationCurve::Linear(0, 0, 1, 1));
  auto* anim = root->AddComponent<Animation>();
  anim->playAutomatically = false;
  anim->AddClip(clip);
  ASSERT_TRUE(anim->Play("Slide"));
  engine->Step();
  EXPECT_EQ(DrawnOver(10), 10u);
  EXPECT_FALSE(renderer->Stats().reusedLastFrame);
  FrameImage moving = renderer->CaptureFrame();
  EXPECT_NE(moving.rgba, first.rgba);
  // The clip ends at one second; after it the picture stands still again.
  for (int i = 0; i < 40; ++i) engine->Step();
  EXPECT_EQ(DrawnOver(5), 0u);
}

TEST_F(FrameReuseTest, EachKindOfChangeDrawsOneFrame) {
  Camera* camera = AddCamera();
  SceneObject* cube = AddCube(Color{0, 1, 0, 1});
  SceneObject* canvasObject = engine->GetScene().CreateObject("Canvas");
  canvasObject->AddComponent<Canvas>();
  SceneObject* panel = canvasObject->CreateChild("panel");
  auto* rt = panel->AddComponent<RectTransform>();
  rt->SetSizeDelta({50, 50});
  auto* image = panel->AddComponent<Image>();
  engine->Step();
  ASSERT_EQ(DrawnOver(3), 0u);

  struct Case {
    const char* what;
    std::function<void()> change;
  };
  const Case cases[] = {
      {"camera moved",
       [&] {
         camera->GetTransform().SetPosition({0.1f, 0, -5});
       }},
      {"camera clear colour",
       [&] {
         camera->backgroundColor = Color{0.5f, 0.1f, 0.1f, 1};
       }},
      {"material colour edited in place",
       [&] {
         cube->GetComponent<MeshRenderer>()->SharedMaterials()[0]->SetMainColor(Color{0, 0, 1, 1});
       }},
      {"object switched off", [&] { cube->SetActive(false); }},
      {"ui colour",
       [&] {
         image->color = Color{1, 1, 0, 1};
       }},
      {"ui moved",
       [&] {
         rt->SetAnchoredPosition({30, 0});
       }},
      {"screen size", [&] { Screen::SetSize(kWidth, kHeight - 2); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.change();
    EXPECT_EQ(DrawnOver(3), 1u);
  }
  Screen::SetSize(kWidth, kHeight);
}

}  // namespace
}  // namespace lab::test
