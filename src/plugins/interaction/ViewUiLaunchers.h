#pragma once
// The view camera of the sequencer's frame ("inits" "viewUi"), and the
// template readers of the camera components (FixedHorizontalFOV,
// ToggleGroupViewRadio).

#include "platform/core/Json.h"

namespace lab {

class SceneObject;

// The sequencer's view-camera panel (ExperimentFrame::initViewUi):
// ExpPlugin_ViewUi on it, initialised with the script's value.
void InitViewUi(SceneObject* viewUi, SceneObject* exp, SceneObject* root, const lab::Json& value);

// Registers the template readers. Once; later calls do nothing.
void RegisterViewUiLaunchers();

}  // namespace lab
