#pragma once
// The step keys of the camera and label actions, as launchers of the
// sequencer's registry: "mainCamera" (CameraUtils.UpdateCameraTransform),
// "modelLabel" (LabelUtils.AddLabels), "closeModelLabel"
// (LabelUtils.CloseLabels), "transcribe" (a recording by TranscribeUtils).
// None of them completes a step. The executable
// calls this once.

namespace lab {

void RegisterSceneActionLaunchers();

}  // namespace lab
