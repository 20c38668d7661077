/*
 * Each launcher forwards the step's value; the camera and label ones look their component up when
 * the step runs, not at registration, so a component absent then costs an error line and the
 * action is skipped.
 */
#include "actions/SceneActionLaunchers.h"

#include "actions/CameraUtils.h"
#include "actions/LabelUtils.h"
#include "actions/TranscribeUtils.h"
#include "engine/StepLaunchers.h"
#include "platform/core/Log.h"

namespace lab {

namespace {

// Names the step key that asked in the error line; callers must test the result for null.
LabelUtils* Labels(const char* key) {
  LabelUtils* l = LabelUtils::Instance();
  if (!l) Log::Errorf("\"{}\": \"Labels\" has no LabelUtils", key);
  return l;
}

}  // namespace

void RegisterSceneActionLaunchers() {
  StepLaunchers::Register("transcribe",
                          [](StepContext& c) { TranscribeUtils::Launch(c.exp, c.root, c.value); });
  StepLaunchers::Register("mainCamera", [](StepContext& c) {
    if (CameraUtils* cam = CameraUtils::Instance())
      cam->UpdateCameraTransform(c.value);
    else
      Log::Error("\"mainCamera\": the experiment root has no CameraUtils");
  });
  StepLaunchers::Register("modelLabel", [](StepContext& c) {
    if (LabelUtils* l = Labels("modelLabel")) l->AddLabels(c.exp, c.root, c.value);
  });
  StepLaunchers::Register("closeModelLabel", [](StepContext& c) {
    if (LabelUtils* l = Labels("closeModelLabel")) l->CloseLabels(c.exp, c.root, c.value);
  });
}

}  // namespace lab
