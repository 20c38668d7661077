/*
 * Translates between layer names and numbers through a fixed table and combines named layers into
 * masks. A name's position is its layer number, so the table must keep the order of the constants
 * in LayerMask.
 */
#include "platform/scene3d/Layers.h"

namespace lab {

namespace {
constexpr std::string_view kLayerNames[LayerMask::kLayerCount] = {
    "Default", "TransparentFX", "Ignore Raycast", "ClickDragBox", "Water", "UI", "Label", "Hint"};
}

int LayerMask::NameToLayer(std::string_view name) {
  // Unnamed entries are empty, so an empty name would otherwise match layer 8.
  if (name.empty()) return -1;
  for (int i = 0; i < kLayerCount; ++i)
    if (kLayerNames[i] == name) return i;
  return -1;
}

std::string LayerMask::LayerToName(int layer) {
  if (layer < 0 || layer >= kLayerCount) return {};
  return std::string(kLayerNames[layer]);
}

std::uint32_t LayerMask::GetMask(std::initializer_list<std::string_view> names) {
  std::uint32_t mask = 0;
  for (auto n : names) mask |= Bit(NameToLayer(n));
  return mask;
}

}  // namespace lab
