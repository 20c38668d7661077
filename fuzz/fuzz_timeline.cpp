// Input timelines: parsed, then played for a few seconds into a scene with
// the event system and a canvas of controls, so touches, presses and drags
// take the whole pointer path (raycasts, hover, press, drag, click).
#include "FuzzSupport.h"
#include "platform/core/Engine.h"
#include "platform/core/Scene.h"
#include "platform/core/SceneObject.h"
#include "platform/input/Input.h"
#include "platform/input/InputEvents.h"
#include "platform/input/InputTimeline.h"
#include "platform/scene3d/Screen.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/Controls.h"
#include "platform/ui/EventSystem.h"
#include "platform/ui/Graphic.h"
#include "platform/ui/RectTransform.h"

namespace {
lab::SceneObject* Control(lab::SceneObject* parent, const char* name, glm::vec2 size, glm::vec2 at) {
  lab::SceneObject* o = parent->CreateChild(name);
  auto* rt = o->AddComponent<lab::RectTransform>();
  rt->SetSizeDelta(size);
  rt->SetAnchoredPosition(at);
  o->AddComponent<lab::Image>();
  return o;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  lab::fuzz::QuietLog();
  auto timeline = lab::InputTimeline::Parse(lab::fuzz::Bytes(data, size), "fuzz-timeline.json");
  if (!timeline) return 0;
  lab::InputEvents::Reset();
  lab::Screen::SetSize(1280, 720);
  {
    lab::Engine engine({.deterministic = true});
    lab::Scene& scene = engine.GetScene();
    scene.CreateObject("EventSystem")->AddComponent<lab::EventSystem>();
    lab::SceneObject* canvas = scene.CreateObject("Canvas");
    canvas->AddComponent<lab::RectTransform>()->StretchToParent();
    canvas->AddComponent<lab::Canvas>();
    Control(canvas, "button", {300, 120}, {0, 0})->AddComponent<lab::Button>();
    Control(canvas, "slider", {400, 40}, {0, -200})->AddComponent<lab::Slider>();
    lab::InputEvents::PlayTimeline(std::move(*timeline));
    // Three seconds: far frames and times are parsed but need not be reached.
    for (int f = 0; f < 90 && !lab::InputEvents::TimelineFinished(); ++f) engine.Step();
  }
  lab::InputEvents::Reset();
  return 0;
}
