#pragma once
// The built-in overlay templates, built in code as detached trees with the
// child names the overlay service fills:
//   "toast/toast"      text
//   "toast/mask"       text
//   "toast/loading"    loading/text
//   "toast/dialog"     dialog/text, dialog/bnts/affirm, dialog/bnts/cancel
//   "Prefabs/ExpError" a screen overlay with its close button "panel/close"
// Their look is laid out for the 1920 x 1080 reference resolution.

#include <memory>

#include "platform/core/SceneObject.h"

namespace lab {

std::unique_ptr<SceneObject> BuildToastTemplate();
std::unique_ptr<SceneObject> BuildMaskTemplate();
std::unique_ptr<SceneObject> BuildLoadingTemplate();
std::unique_ptr<SceneObject> BuildDialogTemplate();
std::unique_ptr<SceneObject> BuildExpErrorTemplate();

// Registers the five with BuiltinTemplates, and the `ExpError` component
// type that the file template of "Prefabs/ExpError" holds (once; later calls
// do nothing).
void RegisterOverlayTemplates();

}  // namespace lab
