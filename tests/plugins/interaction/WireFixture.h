/*
 * Builds a small experiment scene in the constructor and gives derived tests a way to drive it one
 * engine frame at a time. Served templates are cloned from detached trees kept in a map, while the
 * scene objects are plain pointers into the engine's scene. A test pushes a mouse event and steps,
 * or runs frames until a given time, then reads the scene, the shared experiment data or the
 * captured log. Screen size, input and experiment data are shared beyond one fixture, so the
 * constructor sets them before a test body runs.
 */
#pragma once
// A headless experiment for the interaction plugins and the scene actions:
// "MainCamera" at (0, 0, -5) looking along +Z on a 1920 x 1080 screen,
// "Exp" with an experiment root (clip player, AnimationUtils, CameraUtils,
// ComponentUtils), "Labels" with LabelUtils, built-in materials and the
// "Tip" and "ModelLabel" templates with their documented children. Input
// goes through the raw event path as a mouse would; the log is captured.

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>

#include "actions/AnimationUtils.h"
#include "actions/CameraUtils.h"
#include "actions/ComponentUtils.h"
#include "actions/LabelUtils.h"
#include "engine/ExperimentDataManager.h"
#include "platform/anim/Animation.h"
#include "platform/content/EngineAssets.h"
#include "platform/content/Resources.h"
#include "platform/core/Engine.h"
#include "platform/core/Scene.h"
#include "platform/core/SceneObject.h"
#include "platform/input/InputEvents.h"
#include "platform/scene3d/Camera.h"
#include "platform/scene3d/Material.h"
#include "platform/scene3d/Screen.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/RectTransform.h"
#include "plugins/interaction/WireLaunchers.h"
#include "support/LogCapture.h"
#include "support/StandInTemplates.h"

namespace lab::test {

// Returns the new child rather than the parent, so calls nest: the inner call makes the parent of
// the outer one, giving paths such as "position/positionTip".
inline SceneObject* UiChild(SceneObject* parent, const std::string& name) {
  SceneObject* o = parent->CreateChild(name);
  o->AddComponent<RectTransform>();
  return o;
}

class WireFixture : public ::testing::Test {
 protected:
  WireFixture() {
    Screen::SetSize(1920, 1080);
    InputEvents::Reset();
    RegisterInteractionComponentTypes();
    // The built-in materials the wires, tubes and lines use.
    for (const char* path : {"Materials/RedMaterial", "Materials/transparent", "Materials/line"})
      materials[path] = FindMaterial(Resources::Source(), path);
    // The key joins a path and a template name with "|"; both parts have to match what the code
    // under test asks for.
    templates["exp_plugins/ui/tip/tip|Tip"] = TipTemplate();
    templates["exp_plugins/ui/modellabel/modellabel|ModelLabel"] = LabelTemplate();
    test::ServeTemplateTable(templates);

    Scene& scene = engine.GetScene();
    cameraObject = scene.CreateObject("MainCamera");
    cameraObject->SetTag("MainCamera");
    camera = cameraObject->AddComponent<Camera>();
    cameraObject->transform.SetPosition({0, 0, -5});
    exp = scene.CreateObject("Exp");
    root = exp->CreateChild("Root");
    anim = root->AddComponent<Animation>();
    // Otherwise the clip could start by itself; here it waits until something plays it.
    anim->playAutomatically = false;
    auto clip = std::make_shared<AnimationClip>("Connect", 1.0f);
    anim->AddClip(clip);
    root->AddComponent<AnimationUtils>();
    root->AddComponent<ComponentUtils>();
    root->AddComponent<CameraUtils>();
    labels = scene.CreateObject("Labels", exp);
    labelUtils = labels->AddComponent<LabelUtils>();
    data = ExperimentDataManager::Instance();
    data->tipShow = true;
    data->mainCameraLock = true;
    // One frame lets the components added above start before the test body runs.
    engine.Step();
  }
  ~WireFixture() override { InputEvents::Reset(); }

  static std::shared_ptr<SceneObject> TipTemplate() {
    std::shared_ptr<SceneObject> tip = SceneObject::NewDetached("Tip");
    tip->AddComponent<Canvas>();
    tip->AddComponent<RectTransform>()->StretchToParent();
    UiChild(UiChild(tip.get(), "position"), "positionTip");
    UiChild(tip.get(), "click");
    UiChild(UiChild(tip.get(), "target"), "ring");
    // Switches off the direct children alone. The nested "positionTip" and "ring" keep their own
    // active flag, so they show as soon as their parent is switched on.
    for (size_t i = 0; i < tip->ChildCount(); ++i) tip->Child(i)->SetActive(false);
    return tip;
  }

  static std::shared_ptr<SceneObject> LabelTemplate() {
    std::shared_ptr<SceneObject> label = SceneObject::NewDetached("ModelLabel");
    label->AddComponent<Canvas>()->renderMode = RenderMode::WorldSpace;
    label->AddComponent<RectTransform>();
    SceneObject* info = UiChild(label.get(), "info");
    UiChild(UiChild(info, "bg"), "text");
    UiChild(info, "line");
    return label;
  }

  void Frames(int n) {
    for (int i = 0; i < n; ++i) engine.Step();
  }
  void RunFor(double seconds) {
    // The small margin absorbs rounding in the summed frame times, which could otherwise cost one
    // frame too many.
    const double until = engine.Time() + seconds - 1e-9;
    while (engine.Time() < until) engine.Step();
  }
  // Turns a world point into the pixel to press, dropping the depth. The world origin lies on the
  // camera's axis, so it maps to the screen centre, (960, 540).
  glm::vec2 ScreenOf(const glm::vec3& world) const {
    const glm::vec3 s = camera->WorldToScreenPoint(world);
    return {s.x, s.y};
  }
  // The mouse as a user moves it: each call is one frame.
  void Press(glm::vec2 at) {
    InputEvents::Push(RawInputEvent::ButtonDown(0, at));
    engine.Step();
  }
  void MoveTo(glm::vec2 at) {
    InputEvents::Push(RawInputEvent::PointerMove(at));
    engine.Step();
  }
  void Release(glm::vec2 at) {
    InputEvents::Push(RawInputEvent::ButtonUp(0, at));
    engine.Step();
  }

  // Declared first and so destroyed last: the scene outlives the maps below, and the raw pointers,
  // which own nothing, stay valid for the whole test.
  Engine engine{EngineSettings{.deterministic = true}};
  LogCapture log;
  std::map<std::string, std::shared_ptr<Material>> materials;
  std::map<std::string, std::shared_ptr<const SceneObject>> templates;
  SceneObject* cameraObject;
  Camera* camera;
  SceneObject* exp;
  SceneObject* root;
  Animation* anim;
  SceneObject* labels;
  LabelUtils* labelUtils;
  ExperimentDataManager* data;
};

}  // namespace lab::test
