#pragma once
// Connects the view camera to the sequencer's frame ("inits" "viewUi") and
// registers the template readers of the camera components
// (FixedHorizontalFOV, ToggleGroupViewRadio). Once;
// later calls do nothing.

namespace lab {

void RegisterViewUiLaunchers();

}  // namespace lab
