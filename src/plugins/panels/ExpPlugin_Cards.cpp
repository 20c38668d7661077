/*
 * Runs the two card panels, which both build their pictures in Init and remove their live-view
 * cameras in OnDestroy. On the first card a button press leads through OnContinue to the shared
 * closing routine, which calls accomplish and then completes the step. The second has no button
 * and stays until something outside removes it.
 */
#include "plugins/panels/ExpPlugin_Cards.h"

#include "engine/ExperimentDataManager.h"
#include "platform/core/Log.h"
#include "platform/core/Scene.h"
#include "platform/core/SceneObject.h"
#include "platform/ui/Controls.h"
#include "plugins/panels/BoardContent.h"
#include "plugins/panels/CardPictures.h"
#include "session/JsonValue.h"

namespace lab {

// --- ExpPlugin_Continue ---------------------------------------------------------

void ExpPlugin_Continue::Init(SceneObject* /*exp*/, SceneObject* root, const lab::Json& jsonData,
                              std::function<void()> action) {
  myAction = std::move(action);
  // Kept as a member because the press needs it long after Init. A value that is not an object
  // becomes an empty one, which gives a card without pictures.
  value_ = jsonData.is_object() ? jsonData : lab::Json::object();
  CardPictures::Build(*Owner(), root, value_, cameras);
  SceneObject* continueObject = Owner()->Find("continue");
  Button* button = continueObject ? continueObject->GetComponent<Button>() : nullptr;
  if (!button) {
    Log::Error("Continue: the template has no button \"continue\"; the card does not complete the step");
    return;
  }
  Ref<ExpPlugin_Continue> self(this);
  button->onClick.AddListener([self] {
    if (self) self->OnContinue();
  });
}

void ExpPlugin_Continue::addText(SceneObject& picture, const lab::Json& captions) {
  CardPictures::addText(picture, captions);
}

void ExpPlugin_Continue::OnContinue() {
  // Latched before closing, so a second press cannot close the card or complete the step again.
  if (pressed_) return;
  pressed_ = true;
  // The callback destroys this component during the call, so no member may be used after it.
  CloseBoardAndComplete("Continue", value_, myAction, [this] { accomplish(); });
}

void ExpPlugin_Continue::accomplish() { DestroyImmediate(Owner()); }

// Needed because the cameras sit under the experiment root and would outlive the card.
void ExpPlugin_Continue::OnDestroy() { CardPictures::DestroyCameras(cameras); }

// --- ExpPlugin_Feature ----------------------------------------------------------

void ExpPlugin_Feature::Init(SceneObject* /*exp*/, SceneObject* root, const lab::Json& jsonData,
                             std::function<void()> action) {
  myAction = std::move(action);
  const lab::Json value = jsonData.is_object() ? jsonData : lab::Json::object();
  // A later card with the same key takes over the table entry; a card without a key is not listed.
  if (value.contains("key")) ExperimentDataManager::Instance()->features[JsonText(value["key"])] = Owner();
  CardPictures::Build(*Owner(), root, value, cameras);
}

void ExpPlugin_Feature::addText(SceneObject& picture, const lab::Json& captions) {
  CardPictures::addText(picture, captions);
}

void ExpPlugin_Feature::accomplish() { DestroyImmediate(Owner()); }

void ExpPlugin_Feature::OnDestroy() { CardPictures::DestroyCameras(cameras); }

}  // namespace lab
