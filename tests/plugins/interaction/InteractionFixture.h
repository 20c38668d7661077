/*
 * Builds a small live scene in the constructor and lets derived tests drive it one engine frame at
 * a time. Input helpers queue a raw event and then step, so a test can check the outcome as soon
 * as they return. Log messages and template lookups are collected in vectors from construction
 * onwards, and the query helpers read those vectors or the current scene tree. Log, input and
 * screen state is reached through static calls, so construction and destruction reset part of it
 * around each test.
 */
#pragma once
// A headless scene for the interaction plugins: "Exp" with an experiment
// root (a clip player, AnimationUtils and a model "灯泡"), "MainCamera" at
// the origin looking along +Z, the log captured, and pointer input injected
// through the input system as a mouse would give it.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "actions/AnimationUtils.h"
#include "engine/ExperimentDataManager.h"
#include "platform/anim/Animation.h"
#include "platform/anim/AnimationClip.h"
#include "platform/content/EngineAssets.h"
#include "platform/content/Resources.h"
#include "platform/core/Engine.h"
#include "platform/core/Log.h"
#include "platform/core/Scene.h"
#include "platform/core/SceneObject.h"
#include "platform/input/InputEvents.h"
#include "platform/scene3d/Camera.h"
#include "platform/scene3d/Material.h"
#include "platform/scene3d/Screen.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/EventSystem.h"
#include "platform/ui/Graphic.h"
#include "platform/ui/RectTransform.h"
#include "support/StandInTemplates.h"

namespace lab::test {

class InteractionFixture : public ::testing::Test {
 protected:
  InteractionFixture() {
    Log::SetStderrEnabled(false);
    // The callback captures this and appends to log, so it has to be unsubscribed before that
    // vector is destroyed.
    logId_ = Log::Subscribe([this](const LogMessage& m) { log.push_back(m); });
    InputEvents::Reset();
    Screen::ResetToDefault();
    // The tip overlay's template as the content provides it, and the boxes'
    // built-in material.
    test::ServeTemplates([this](const std::string& name) -> std::shared_ptr<const SceneObject> {
      // Recorded before the name is checked, so lookups that return null are counted too.
      abLookups.push_back(name);
      if (name != "Tip") return nullptr;
      std::shared_ptr<SceneObject> tip = SceneObject::NewDetached("Tip");
      tip->AddComponent<RectTransform>()->StretchToParent();
      tip->AddComponent<Canvas>();
      SceneObject* position = tip->CreateChild("position");
      position->AddComponent<RectTransform>();
      position->CreateChild("positionTip")->AddComponent<RectTransform>();
      tip->CreateChild("click")->AddComponent<RectTransform>();
      tip->CreateChild("target")->AddComponent<RectTransform>();
      return tip;
    });
    transparent = FindMaterial(Resources::Source(), "Materials/transparent");
    exp = scene.CreateObject("Exp");
    SceneObject* camObject = scene.CreateObject("MainCamera");
    camera = camObject->AddComponent<Camera>();
    root = exp->CreateChild("Root");
    model = root->CreateChild("灯泡");
    // Straight ahead of the camera, so ScreenOf(model) is the centre of the screen until something
    // moves.
    model->transform.SetLocalPosition({0, 0, 5});
    auto* anim = root->AddComponent<Animation>();
    // Cleared before the first step, so that the clip waits for a test to play it.
    anim->playAutomatically = false;
    auto clip = std::make_shared<AnimationClip>("Open");
    // The path is relative to root, which carries the Animation. The value runs from 0 to 1 over
    // one second, so it is 0.5 at half a second.
    clip->SetCurve("灯泡", AnimatedProperty::Position, 0, AnimationCurve::Linear(0, 0, 1, 1));
    anim->AddClip(clip);
    root->AddComponent<AnimationUtils>();
    engine.Step();  // components start
  }
  ~InteractionFixture() override {
    InputEvents::Reset();
    // Done in the destructor body, while log still exists; members are destroyed only afterwards.
    Log::Unsubscribe(logId_);
    Log::SetStderrEnabled(true);
  }

  static lab::Json J(const char* text) { return lab::Json::parse(text); }

  glm::vec2 ScreenOf(const SceneObject* o) const {
    // Depth is dropped, so the result doesn't tell whether the object is in front of the camera.
    const glm::vec3 s = camera->WorldToScreenPoint(o->transform.Position());
    return {s.x, s.y};
  }
  void Frames(int n) {
    for (int i = 0; i < n; ++i) engine.Step();
  }
  // The button stays down on return, so a drag is Press, then MoveTo, then Release.
  void Press(glm::vec2 at) {
    InputEvents::Inject(RawInputEvent::ButtonDown(0, at));
    engine.Step();
  }
  void MoveTo(glm::vec2 at) {
    InputEvents::Inject(RawInputEvent::PointerMove(at));
    engine.Step();
  }
  void Release(glm::vec2 at) {
    InputEvents::Inject(RawInputEvent::ButtonUp(0, at));
    engine.Step();
  }
  // Takes two frames, one for each edge of the button.
  void Click(glm::vec2 at) {
    Press(at);
    Release(at);
  }
  // The live children of the experiment root with that name.
  std::vector<SceneObject*> Boxes(const std::string& name) const {
    std::vector<SceneObject*> out;
    // Only direct children are looked at, and one that is destroyed but still listed is skipped.
    for (size_t i = 0; i < root->ChildCount(); ++i)
      if (root->Child(i)->IsAlive() && root->Child(i)->Name() == name) out.push_back(root->Child(i));
    return out;
  }
  // Matches the whole text exactly, counting messages from the fixture's own setup as well.
  int Count(const std::string& text) const {
    return static_cast<int>(std::count_if(log.begin(), log.end(), [&](const LogMessage& m) { return m.text == text; }));
  }
  bool LoggedError() const {
    return std::any_of(log.begin(), log.end(), [](const LogMessage& m) { return m.level == LogLevel::Error; });
  }

  // A control covering the bottom-left corner (0..200 x 0..200) and an
  // event system, so that a press there is over UI.
  void AddUiCorner() {
    scene.CreateObject("EventSystem")->AddComponent<EventSystem>();
    SceneObject* c = scene.CreateObject("Canvas");
    c->AddComponent<Canvas>();
    SceneObject* panel = c->CreateChild("panel");
    auto* rt = panel->AddComponent<RectTransform>();
    rt->SetAnchorMin({0, 0});
    rt->SetAnchorMax({0, 0});
    // Both anchors sit at the corner, so the size delta is the full size: 100 either side of (100,
    // 100) gives 0 to 200.
    rt->SetAnchoredPosition({100, 100});
    rt->SetSizeDelta({200, 200});
    panel->AddComponent<Image>();
    engine.Step();
  }
  SceneObject* TipChild(const std::string& name) const {
    SceneObject* tip = exp->Find("Tip(Clone)");
    // Null means either that no tip is shown under exp or that it has no such child.
    return tip ? tip->Find(name) : nullptr;
  }

  Engine engine{EngineSettings{.deterministic = true}};
  std::shared_ptr<Material> transparent;
  std::vector<std::string> abLookups;
  // Bound to engine's scene, so engine must stay declared above it.
  Scene& scene = engine.GetScene();
  std::vector<LogMessage> log;
  SceneObject* exp = nullptr;
  SceneObject* root = nullptr;
  SceneObject* model = nullptr;
  Camera* camera = nullptr;

 private:
  LogSubscriberId logId_ = 0;
};

}  // namespace lab::test
