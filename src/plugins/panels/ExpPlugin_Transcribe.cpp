/*
 * Plays a recorded list of frames on the owner's picture, one step per Update. `num` is the index
 * of the next frame to show, and `keyName` selects the list in the shared experiment data.
 */
#include "plugins/panels/ExpPlugin_Transcribe.h"

#include "engine/ExperimentDataManager.h"
#include "platform/core/SceneObject.h"
#include "platform/scene3d/Texture.h"
#include "platform/ui/Graphic.h"
#include "session/JsonValue.h"

namespace lab {

void ExpPlugin_Transcribe::Init(SceneObject* /*exp*/, SceneObject* /*root*/, const lab::Json& jsonData) {
  keyName = jsonData.is_object() && jsonData.contains("name") ? JsonText(jsonData["name"]) : std::string();
  loop = !(jsonData.is_object() && jsonData.contains("loop") && JsonText(jsonData["loop"]) == "False");
  destroy = !(jsonData.is_object() && jsonData.contains("destroy") && JsonText(jsonData["destroy"]) == "False");
  displayTarget = Owner()->GetComponent<RawImage>();
}

void ExpPlugin_Transcribe::Update() {
  RawImage* target = displayTarget.Get();
  if (!target) return;
  ExperimentDataManager* data = ExperimentDataManager::InstanceOrNull();
  if (!data) return;
  auto it = data->transcribeList.find(keyName);
  if (it == data->transcribeList.end()) return;  // nothing recorded (or deleted): the shown frame stays
  textures = it->second;
  const int n = static_cast<int>(textures.size());
  // With 5 frames, indexes 0 to 3 are shown and `num` 4 ends the round. With one frame or none,
  // nothing is shown. Testing `num > 0` keeps an empty list from counting as an end at index 0.
  if (num == n - 1 || (num > 0 && num >= n)) {
    // At the end, or past the end of a list that shrank.
    if (!loop) return;
    num = 0;
  }
  if (num < n - 1) {
    target->texture = std::dynamic_pointer_cast<Texture2D>(textures[static_cast<size_t>(num)]);
    ++num;
    ++shown_;
  }
}

void ExpPlugin_Transcribe::OnDestroy() {
  if (!destroy) return;
  // The list is shared by name: another picture replaying the same name finds nothing afterwards
  // and keeps its last frame.
  if (ExperimentDataManager* data = ExperimentDataManager::InstanceOrNull()) data->transcribeList.erase(keyName);
}

}  // namespace lab
