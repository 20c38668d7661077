#pragma once
// Layout controllers: layout groups (vertical and horizontal), the
// content-size and aspect-ratio fitters, and the layout element overrides.
//
// Controllers write the properties they drive (anchors, sizeDelta,
// anchoredPosition) into the controlled rect transforms during the layout
// pass. Removing a controller therefore leaves every control where it was.

#include <glm/glm.hpp>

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

// Places a child along an axis the way layout groups do: anchored to the
// left (horizontal) or top (vertical) edge of the parent at `pos`.
void SetChildAlongAxis(RectTransform& child, int axis, float pos, float size);
void SetChildAlongAxis(RectTransform& child, int axis, float pos);

}  // namespace lab
