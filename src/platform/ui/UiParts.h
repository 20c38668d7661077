#pragma once
// The user-interface components of one object, found once and kept until
// the object's component list changes. Layout, raycasts and the draw list
// ask this instead of searching (and casting) the components every frame.

#include <cstdint>
#include <vector>

namespace lab {

class Component;
class SceneObject;
class Graphic;
class ILayoutElement;
class LayoutGroup;
class ContentSizeFitter;
class AspectRatioFitter;
class LayoutElement;
class RectMask2D;
class Mask;
class CanvasGroup;
class Shadow;
class InputField;
class ScrollRect;
class RectTransform;

// The user interface's bits of the scene objects' change marks.
inline constexpr std::uint8_t kLayoutChangeMark = 1;
inline constexpr std::uint8_t kDrawChangeMark = 2;

struct UiParts {
  UiParts() = default;
  // A copy (a cloned component) starts empty: it belongs to another object.
  UiParts(const UiParts&) {}
  UiParts& operator=(const UiParts&) {
    Clear();
    return *this;
  }
  void Clear() {
    signature = kNone;
    graphics.clear();
    layoutElements.clear();
    layoutElementComponents.clear();
    layoutElementOverrides.clear();
    group = nullptr;
    fitter = nullptr;
    aspect = nullptr;
    rectMask = nullptr;
    mask = nullptr;
    canvasGroups.clear();
    shadows.clear();
    inputField = nullptr;
    scrollRect = nullptr;
  }

  static constexpr std::uint64_t kNone = ~0ull;
  std::uint64_t signature = kNone;  // the owner's components version they were found at
  std::vector<Graphic*> graphics;
  std::vector<ILayoutElement*> layoutElements;
  std::vector<Component*> layoutElementComponents;  // the same, as components
  std::vector<LayoutElement*> layoutElementOverrides;
  LayoutGroup* group = nullptr;
  ContentSizeFitter* fitter = nullptr;
  AspectRatioFitter* aspect = nullptr;
  RectMask2D* rectMask = nullptr;
  Mask* mask = nullptr;
  std::vector<CanvasGroup*> canvasGroups;
  std::vector<Shadow*> shadows;
  InputField* inputField = nullptr;
  ScrollRect* scrollRect = nullptr;
};

// The parts of the object of `rect`, rebuilt when its components changed.
const UiParts& PartsOf(const RectTransform& rect);

}  // namespace lab
