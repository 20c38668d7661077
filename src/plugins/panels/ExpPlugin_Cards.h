#pragma once
// The card panels. ExpPlugin_Continue shows its pictures (CardPictures.h)
// with the button "continue"; a press removes the card and completes the
// step, after the value's "animation" when it has one. ExpPlugin_Feature
// shows its pictures without a button, stays across steps and is
// registered under its "key" in the experiment data's feature table
// ("closeFeatures" removes it). Destroying either card destroys the
// cameras of its live views at once.

#include "platform/core/Json.h"

#include <functional>
#include <vector>

#include "platform/core/Component.h"
#include "platform/core/Ref.h"

namespace lab {

class SceneObject;

class ExpPlugin_Continue : public Component {
  LAB_COMPONENT(ExpPlugin_Continue)
 public:
  ExpPlugin_Continue() = default;
  // A copy owns no cameras.
  ExpPlugin_Continue(const ExpPlugin_Continue& other) : Component(other) {}

  std::function<void()> myAction;
  std::vector<Ref<SceneObject>> cameras;

  void Init(SceneObject* exp, SceneObject* root, const lab::Json& jsonData, std::function<void()> myAction);
  static void addText(SceneObject& picture, const lab::Json& captions);
  // Removes the card at once.
  void accomplish();
  void OnDestroy() override;

 private:
  void OnContinue();
  lab::Json value_;
  bool pressed_ = false;
};

class ExpPlugin_Feature : public Component {
  LAB_COMPONENT(ExpPlugin_Feature)
 public:
  ExpPlugin_Feature() = default;
  ExpPlugin_Feature(const ExpPlugin_Feature& other) : Component(other) {}

  std::function<void()> myAction;
  std::vector<Ref<SceneObject>> cameras;

  void Init(SceneObject* exp, SceneObject* root, const lab::Json& jsonData, std::function<void()> myAction);
  static void addText(SceneObject& picture, const lab::Json& captions);
  void accomplish();
  void OnDestroy() override;
};

}  // namespace lab
