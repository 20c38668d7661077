#pragma once
// Layout controllers: layout groups (vertical and horizontal), the
// content-size and aspect-ratio fitters, the layout element overrides, and
// the keeper that holds a control inside its canvas.
//
// Controllers write the properties they drive (anchors, sizeDelta,
// anchoredPosition) into the controlled rect transforms during the layout
// pass. Removing a controller therefore leaves every control where it was.

#include <glm/glm.hpp>

#include <optional>
#include <string>
#include <vector>

#include "platform/core/Component.h"
#include "platform/text/Text.h"
#include "platform/ui/RectTransform.h"

namespace lab {

enum class LayoutValue { Min, Preferred, Flexible };

// What a component tells layout about its object's size. -1: no opinion.
struct LayoutSizes {
  float min = 0, preferred = 0, flexible = 0;
};

class ILayoutElement {
 public:
  virtual ~ILayoutElement() = default;
  virtual float GetLayoutValue(LayoutValue kind, int axis) = 0;
  // All three at once (-1 where there is no opinion); elements whose values
  // cost something to compute answer this in one go.
  virtual LayoutSizes GetLayoutSizes(int axis) {
    return {GetLayoutValue(LayoutValue::Min, axis), GetLayoutValue(LayoutValue::Preferred, axis),
            GetLayoutValue(LayoutValue::Flexible, axis)};
  }
  virtual int LayoutPriority() const { return 0; }
  virtual bool IgnoreLayout() const { return false; }
};

struct LayoutUtility {
  static float GetMinSize(RectTransform& rect, int axis);
  static float GetPreferredSize(RectTransform& rect, int axis);
  static float GetFlexibleSize(RectTransform& rect, int axis);
  static float GetValue(RectTransform& rect, LayoutValue kind, int axis, float fallback);
  // Min, preferred (at least min) and flexible in one pass over the elements.
  static LayoutSizes GetSizes(RectTransform& rect, int axis);
  static bool IgnoresLayout(const RectTransform& rect);
};

class LayoutElement : public Component, public ILayoutElement {
  LAB_COMPONENT(LayoutElement)
 public:
  bool ignoreLayout = false;
  float minWidth = -1, minHeight = -1;
  float preferredWidth = -1, preferredHeight = -1;
  float flexibleWidth = -1, flexibleHeight = -1;

  float GetLayoutValue(LayoutValue kind, int axis) override;
  int LayoutPriority() const override { return 1; }
  bool IgnoreLayout() const override { return ignoreLayout && Enabled(); }
};

struct RectOffset {
  int left = 0, right = 0, top = 0, bottom = 0;
  int Horizontal() const { return left + right; }
  int Vertical() const { return top + bottom; }
};

class LayoutGroup : public Component, public ILayoutElement {
 public:
  RectOffset padding;
  // Where the children sit in the group: the same nine positions as text alignment.
  TextAnchor childAlignment = TextAnchor::UpperLeft;

  // Places the children along one axis (0 horizontal, 1 vertical).
  virtual void SetLayout(RectTransform& self, int axis) = 0;
  void SetChildAlignment(TextAnchor a);
  void SetPadding(RectOffset p);

 protected:
  void MarkOwnerDirty();
};

class HorizontalOrVerticalLayoutGroup : public LayoutGroup {
 public:
  float spacing = 0;
  bool childControlWidth = true;
  bool childControlHeight = true;
  bool childForceExpandWidth = true;
  bool childForceExpandHeight = true;

  void SetSpacing(float s);
  void SetLayout(RectTransform& self, int axis) override;
  float GetLayoutValue(LayoutValue kind, int axis) override;
  LayoutSizes GetLayoutSizes(int axis) override;

 protected:
  virtual bool IsVertical() const = 0;

 private:
  struct Child {
    RectTransform* rect;
    LayoutSizes sizes;
    // Sized by its own fitter on this axis (not by the group): placed with
    // the size the fitter is about to give it.
    bool fitted = false;
  };
  std::vector<Child> Children(int axis);
  LayoutSizes CalcAlongAxis(int axis, const std::vector<Child>& children) const;
  void SetChildrenAlongAxis(RectTransform& self, int axis, const std::vector<Child>& children,
                            const LayoutSizes& totals);
  LayoutSizes ChildSizes(RectTransform& child, int axis);
  float StartOffset(RectTransform& self, int axis, float requiredSpaceWithoutPadding) const;
  float AlignmentOnAxis(int axis) const;
};

class VerticalLayoutGroup : public HorizontalOrVerticalLayoutGroup {
  LAB_COMPONENT(VerticalLayoutGroup)
 protected:
  bool IsVertical() const override { return true; }
};

class HorizontalLayoutGroup : public HorizontalOrVerticalLayoutGroup {
  LAB_COMPONENT(HorizontalLayoutGroup)
 protected:
  bool IsVertical() const override { return false; }
};

class ContentSizeFitter : public Component {
  LAB_COMPONENT(ContentSizeFitter)
 public:
  enum class FitMode { Unconstrained, MinSize, PreferredSize };
  FitMode horizontalFit = FitMode::Unconstrained;
  FitMode verticalFit = FitMode::Unconstrained;
  void Apply(RectTransform& self, int axis);
};

class AspectRatioFitter : public Component {
  LAB_COMPONENT(AspectRatioFitter)
 public:
  enum class AspectMode { None, WidthControlsHeight, HeightControlsWidth, FitInParent, EnvelopeParent };
  AspectMode aspectMode = AspectMode::WidthControlsHeight;
  float aspectRatio = 1;  // width / height

  void SetAspectRatio(float ratio);
  void Apply(RectTransform& self);
};

// Keeps a control that others place (a marker that follows a point) and
// the controls under it inside the room of its root canvas less `insets`
// (left, bottom, right, top; layout units, as Canvas::insets):
// - when the subtree reaches over the top or the bottom of that room, the
//   control turns half a turn about its anchor point (a marker standing
//   above its point then hangs below it), if that reaches over less;
// - the children named in `upright` (paths under the control) are turned
//   back, so that their texts read upright, and slide sideways into the
//   room when they reach over its left or right edge.
// It works after the frame's updates from the pose others gave the control
// (anchored position and rotation), and changes only that pose and the
// upright children's: what it wrote is undone the next frame, so the
// control's placement stays with whoever sets it.
class KeepInsideCanvas : public Component {
  LAB_COMPONENT(KeepInsideCanvas)
 public:
  glm::vec4 insets{0.0f};
  std::vector<std::string> upright;

  // Whether the control is turned now (tests, tools).
  bool Turned() const { return turned_; }

  void LateUpdate() override;

 private:
  struct Pose {
    glm::vec3 position{0.0f};
    glm::vec3 euler{0.0f};
    bool operator==(const Pose&) const = default;
  };
  struct Held {
    Ref<RectTransform> rect;
    Pose home;
    std::optional<Pose> written;
  };
  // Puts back the pose others gave (a pose that is not the one written
  // last is theirs: the new home).
  static void TakeHome(Held& held);
  static void Write(Held& held, const Pose& pose);
  Held self_;
  std::vector<Held> upright_;
  bool turned_ = false;
};

// Places a child along an axis the way layout groups do: anchored to the
// left (horizontal) or top (vertical) edge of the parent at `pos`.
void SetChildAlongAxis(RectTransform& child, int axis, float pos, float size);
void SetChildAlongAxis(RectTransform& child, int axis, float pos);

}  // namespace lab
