#pragma once
// The screen-layout properties of a control and the rectangles derived from
// them.
//
// Anchors and pivot are fractions of the parent rectangle; the anchored
// position is the pivot's offset from the anchor reference point in layout
// units; sizeDelta is the size minus the anchored area. Scale and rotation
// live on the scene object's Transform. Derived values (the rect, the
// matrix to the canvas space, the screen corners) are recomputed by the
// canvas layout pass, once per frame, when something changed.

#include <glm/glm.hpp>

#include <array>
#include <cstdint>
#include <glm/gtc/quaternion.hpp>
#include <optional>

#include "platform/core/Component.h"
#include "platform/core/SceneObject.h"
#include "platform/ui/UiParts.h"
#include "platform/ui/UiTypes.h"

namespace lab {

class Canvas;

class RectTransform : public Component {
  LAB_COMPONENT(RectTransform)
 public:
  enum class Axis { Horizontal = 0, Vertical = 1 };

  glm::vec2 anchorMin() const { return anchorMin_; }
  glm::vec2 anchorMax() const { return anchorMax_; }
  glm::vec2 pivot() const { return pivot_; }
  glm::vec2 anchoredPosition() const { return anchoredPosition_; }
  // z is the local z of the transform.
  glm::vec3 anchoredPosition3D() const;
  glm::vec2 sizeDelta() const { return sizeDelta_; }
  glm::vec3 localScale() const;
  glm::vec3 localEulerAngles() const;

  void SetAnchorMin(glm::vec2 v);
  void SetAnchorMax(glm::vec2 v);
  void SetPivot(glm::vec2 v);
  void SetAnchoredPosition(glm::vec2 v);
  void SetAnchoredPosition3D(glm::vec3 v);
  void SetSizeDelta(glm::vec2 v);
  void SetLocalScale(glm::vec3 v);
  void SetLocalEulerAngles(glm::vec3 degrees);
  // Keeps the anchors and changes sizeDelta so the size along the axis is
  // `size` (with the parent's current size).
  void SetSizeWithCurrentAnchors(Axis axis, float size);
  // Stretches over the whole parent: anchors 0..1, no offsets.
  void StretchToParent();

  // The rect in the control's own space (origin at the pivot).
  UiRect rect() const;
  // The rect in the parent's space (origin at the parent's pivot).
  UiRect RectInParent() const;
  // The four corners in screen pixels (bottom-left, top-left, top-right,
  // bottom-right); for a world-space canvas projected by its camera.
  std::array<glm::vec2, 4> ScreenCorners() const;
  // The bounding rectangle of the screen corners.
  UiRect ScreenRect() const;
  // From the control's space to its canvas root space (screen pixels for a
  // screen overlay, world space for a world-space canvas).
  const glm::mat4& LocalToCanvas() const { return toCanvas_; }
  // The root canvas this control belongs to (nullptr outside any canvas).
  Canvas* GetCanvas() const;

  // Asks for a layout pass of the canvas.
  void MarkDirty();
  bool IsDirty() const { return dirty_; }

  void OnCloned(const CloneMap&) override { MarkDirty(); }

  // Kept by the draw list: where the pixels of this object's subtree could
  // reach, in its own space, when it was last walked; a negative width
  // when it draws nothing, empty when unknown or unbounded.
  std::optional<UiRect> drawReach;

 private:
  friend class CanvasLayout;
  friend const UiParts& PartsOf(const RectTransform& rect);
  friend class Canvas;
  glm::vec2 anchorMin_{0.5f, 0.5f};
  glm::vec2 anchorMax_{0.5f, 0.5f};
  glm::vec2 pivot_{0.5f, 0.5f};
  glm::vec2 anchoredPosition_{0.0f};
  glm::vec2 sizeDelta_{100.0f, 100.0f};

  // Derived by the layout pass.
  glm::vec2 parentSize_{0.0f};
  glm::vec2 parentPivot_{0.5f};
  glm::vec2 size_{100.0f};
  glm::vec3 writtenPosition_{0.0f};  // what layout last wrote into the transform
  glm::quat lastRotation_{1.0f, 0.0f, 0.0f, 0.0f};
  glm::vec3 lastScale_{1.0f};
  std::uint64_t childSignature_ = 0;
  glm::mat4 toCanvas_{1.0f};
  std::array<glm::vec2, 4> screenCorners_{};
  bool dirty_ = true;
  mutable UiParts parts_;
};

// Screen-point helpers, after the pattern of the usual UI utility class.
// `camera` is null for screen-overlay canvases.
struct RectTransformUtility {
  // The point in the control's own space (origin at its pivot) under the
  // screen point; false when the point cannot be mapped (a ray parallel to
  // the control's plane).
  static bool ScreenPointToLocalPointInRectangle(const RectTransform& rect, glm::vec2 screenPoint,
                                                 const UiCameraView* camera, glm::vec2& localPoint);
  static bool RectangleContainsScreenPoint(const RectTransform& rect, glm::vec2 screenPoint,
                                           const UiCameraView* camera = nullptr);
};

}  // namespace lab
