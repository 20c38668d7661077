#pragma once
// The project's fixed layer table and layer masks (bit n = layer n).

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

namespace lab {

struct LayerMask {
  static constexpr int kLayerCount = 32;
  static constexpr int kDefault = 0;
  static constexpr int kTransparentFX = 1;
  static constexpr int kIgnoreRaycast = 2;
  static constexpr int kClickDragBox = 3;
  static constexpr int kWater = 4;
  static constexpr int kUI = 5;
  static constexpr int kLabel = 6;
  static constexpr int kHint = 7;
  static constexpr std::uint32_t kEverything = 0xFFFFFFFFu;
  static constexpr std::uint32_t kNothing = 0u;

  // -1 for a name not in the table.
  static int NameToLayer(std::string_view name);
  // "" for a layer without a name (or out of 0..31).
  static std::string LayerToName(int layer);
  // The mask of the named layers; unknown names add nothing.
  static std::uint32_t GetMask(std::initializer_list<std::string_view> names);
  template <typename... Names>
  static std::uint32_t GetMask(Names... names) {
    return GetMask({std::string_view(names)...});
  }
  static constexpr std::uint32_t Bit(int layer) { return layer >= 0 && layer < kLayerCount ? (1u << layer) : 0u; }
  static constexpr bool Contains(std::uint32_t mask, int layer) { return (mask & Bit(layer)) != 0; }
};

}  // namespace lab
