#pragma once
// The outline highlighter: the render backend draws an outline around the
// renderers of this object and its descendants.

#include "platform/core/Component.h"
#include "platform/math/Color.h"

namespace lab {

enum class OutlineMode {
  OutlineAll,      // visible and hidden parts
  OutlineVisible,  // only where the model is visible
  OutlineHidden,   // only where the model is hidden behind others
};

class Outline : public Component {
  LAB_COMPONENT(Outline)
 public:
  OutlineMode outlineMode = OutlineMode::OutlineAll;
  Color outlineColor = Color::White();
  float outlineWidth = 2.0f;  // pixels
};

}  // namespace lab
