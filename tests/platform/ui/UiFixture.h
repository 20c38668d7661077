#pragma once
// A headless engine with a 1920 x 1080 screen, one scaled overlay canvas
// and helpers to build controls and drive them through the input state.

#include <gtest/gtest.h>

#include "platform/core/Engine.h"
#include "platform/core/Log.h"
#include "platform/input/InputEvents.h"
#include "platform/scene3d/Screen.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/Controls.h"
#include "platform/ui/EventSystem.h"
#include "platform/ui/Layout.h"

namespace lab::test {

class UiFixture : public ::testing::Test {
 protected:
  UiFixture() {
    Log::SetStderrEnabled(false);
    Screen::SetSize(1920, 1080);
    InputEvents::Reset();
  }
  ~UiFixture() override {
    InputEvents::Reset();
    Screen::ResetToDefault();
    Log::SetStderrEnabled(true);
  }

  Scene& scene() { return engine.GetScene(); }

  Canvas* MakeCanvas(const std::string& name = "Canvas", int sortingOrder = 0, float match = 0) {
    SceneObject* o = scene().CreateObject(name);
    auto* canvas = o->AddComponent<Canvas>();
    canvas->sortingOrder = sortingOrder;
    o->AddComponent<CanvasScaler>()->matchWidthOrHeight = match;
    return canvas;
  }

  // A fixed-size control centred on a point of its parent's lower-left
  // corner space (screen pixels on an unscaled canvas).
  static RectTransform* MakeRect(SceneObject* parent, const std::string& name, glm::vec2 center, glm::vec2 size) {
    SceneObject* o = parent->CreateChild(name);
    auto* rt = o->AddComponent<RectTransform>();
    rt->SetAnchorMin({0, 0});
    rt->SetAnchorMax({0, 0});
    rt->SetAnchoredPosition(center);
    rt->SetSizeDelta(size);
    return rt;
  }

  static Button* MakeButton(SceneObject* parent, const std::string& name, glm::vec2 center,
                            glm::vec2 size = {200, 80}) {
    RectTransform* rt = MakeRect(parent, name, center, size);
    rt->Owner()->AddComponent<Image>();
    return rt->Owner()->AddComponent<Button>();
  }

  EventSystem* MakeEventSystem() { return scene().CreateObject("EventSystem")->AddComponent<EventSystem>(); }

  void Frames(int n = 1) {
    for (int i = 0; i < n; ++i) engine.Step();
  }
  // Until every injected input event was applied, plus one frame.
  void RunInput() {
    for (int i = 0; i < 200 && InputEvents::HasPending(); ++i) engine.Step();
    engine.Step();
  }

  Engine engine{EngineSettings{.deterministic = true}};
};

inline void ExpectRect(const UiRect& r, float x, float y, float w, float h, float eps = 0.01f) {
  EXPECT_NEAR(r.x, x, eps);
  EXPECT_NEAR(r.y, y, eps);
  EXPECT_NEAR(r.width, w, eps);
  EXPECT_NEAR(r.height, h, eps);
}

}  // namespace lab::test
