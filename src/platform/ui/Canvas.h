#pragma once
// Canvases: the roots of user-interface trees, their scaling to the screen,
// group alpha and raycast blocking, and the layout pass.
//
// A screen-overlay canvas covers the screen; with a CanvasScaler its layout
// units are those of a reference resolution (1920 x 1080 by default) scaled
// to the screen, matching width or height. A world-space canvas stands in
// the 3D scene on its transform; its size is its own sizeDelta and its
// controls reach the screen through the canvas' camera view.
//
// The layout pass runs once per frame in the Layout phase for every root
// canvas: a cheap walk finds whether anything changed (dirty flags, a
// transform moved from outside, children added, removed or toggled); only
// then are layout controllers applied (horizontal, then vertical) and the
// rectangles recomputed. A canvas nested in another canvas is laid out as a
// plain control of the outer one.

#include <glm/glm.hpp>

#include <cstdint>
#include <optional>
#include <vector>

#include "platform/core/Component.h"
#include "platform/core/Engine.h"
#include "platform/ui/RectTransform.h"
#include "platform/ui/UiTypes.h"

namespace lab {

enum class RenderMode { ScreenSpaceOverlay, WorldSpace };

class Canvas : public Component {
  LAB_COMPONENT(Canvas)
 public:
  Canvas() = default;
  Canvas(const Canvas& other);
  ~Canvas() override;

  RenderMode renderMode = RenderMode::ScreenSpaceOverlay;
  // Higher draws later (on top) and is hit first.
  int sortingOrder = 0;
  // A screen overlay covers the screen less these margins (left, bottom,
  // right, top; layout units): a canvas that keeps out of fixed regions of
  // the screen (bars along its edges) lays its controls out in the room
  // left between them.
  glm::vec4 insets{0.0f};
  // The camera of a world-space canvas: projects its controls to the screen
  // and turns pointer positions into rays.
  std::optional<UiCameraView> worldCamera;

  // Layout units to screen pixels (1 without a CanvasScaler).
  float ScaleFactor() const;
  // Is this the outermost canvas of its tree?
  bool IsRootCanvas() const;
  // The canvas' own rect transform (added on first use).
  RectTransform& Rect();

  // Runs the layout pass now if anything changed (or always, when forced).
  void ForceUpdateLayout(bool evenIfClean = false);
  // How many times the layout was actually recomputed (for diagnostics).
  std::uint64_t LayoutRuns() const { return layoutRuns_; }

  // The screen size in pixels that overlays and scalers use (Screen's).
  static glm::vec2 ScreenSize();

  // Root canvases of the scene in draw order: sorting order, then hierarchy
  // order.
  static std::vector<Canvas*> RootCanvasesInDrawOrder(const Scene& scene);

  void Awake() override;
  void OnDestroy() override;

 private:
  PhaseHookId hook_ = 0;
  Engine* engine_ = nullptr;
  std::uint64_t layoutRuns_ = 0;
  glm::vec2 lastScreen_{-1.0f};
  float lastScale_ = -1;
  glm::mat4 lastWorld_{0.0f};
  std::optional<UiCameraView> lastCamera_;
  std::vector<SceneObject*> changed_;  // of the current pass
};

class CanvasScaler : public Component {
  LAB_COMPONENT(CanvasScaler)
 public:
  enum class ScaleMode { ConstantPixelSize, ScaleWithScreenSize };
  // MatchWidthOrHeight blends by matchWidthOrHeight; Expand scales so that
  // the whole reference resolution fits on the screen (the canvas grows
  // along the longer side: nothing laid out for the reference leaves the
  // screen, at any aspect ratio).
  enum class ScreenMatchMode { MatchWidthOrHeight, Expand };
  ScaleMode uiScaleMode = ScaleMode::ScaleWithScreenSize;
  ScreenMatchMode screenMatchMode = ScreenMatchMode::MatchWidthOrHeight;
  glm::vec2 referenceResolution{1920, 1080};
  // 0 matches the width, 1 the height, in between a logarithmic blend.
  float matchWidthOrHeight = 0;
  // The scale never goes below this (0: no floor), so that text stays
  // readable on small screens; the canvas then spans more layout units.
  float minScale = 0;
  float scaleFactor = 1;  // for ConstantPixelSize

  float ComputeScale(glm::vec2 screen) const;
};

// Alpha, interactivity and raycast blocking for a whole subtree.
class CanvasGroup : public Component {
  LAB_COMPONENT(CanvasGroup)
 public:
  float alpha = 1;
  bool interactable = true;
  bool blocksRaycasts = true;
};

// Combined CanvasGroup state of an object and its ancestors.
struct GroupState {
  float alpha = 1;
  bool interactable = true;
  bool blocksRaycasts = true;
};
GroupState ResolveGroupState(const SceneObject& object);

}  // namespace lab
