#pragma once
// Lights for the render backend.

#include "platform/core/Component.h"
#include "platform/math/Color.h"
#include "platform/scene3d/Layers.h"

namespace lab {

enum class LightType { Directional, Point, Spot };

class Light : public Component {
  LAB_COMPONENT(Light)
 public:
  LightType type = LightType::Directional;  // directional lights shine along the object's forward
  Color color = Color::White();
  float intensity = 1.0f;
  float range = 10.0f;      // point and spot
  float spotAngle = 30.0f;  // spot, degrees, full cone
  std::uint32_t cullingMask = LayerMask::kEverything;
};

}  // namespace lab
