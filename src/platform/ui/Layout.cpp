/*
 * Measures controls and writes their rects. LayoutUtility merges what a control's layout elements
 * report into min, preferred and flexible sizes; a group is itself such an element, so nested
 * groups are measured through the same calls. Groups turn those sizes into child positions one
 * axis at a time, and the fitters resize a control from its content or from an aspect ratio.
 * KeepInsideCanvas works in LateUpdate on top of that layout: it may turn its control by 180
 * degrees and slide chosen children sideways to stay on screen, keeping the unmoved poses between
 * frames.
 */
#include "platform/ui/Layout.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "platform/core/SceneObject.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/UiParts.h"

namespace lab {

namespace {

// Active children with a rect transform that take part in layout.
std::vector<RectTransform*> RectChildren(const SceneObject& o) {
  std::vector<RectTransform*> out;
  out.reserve(o.ChildCount());
  for (size_t i = 0; i < o.ChildCount(); ++i) {
    SceneObject* c = o.Child(i);
    if (!c->ActiveSelf()) continue;
    auto* rt = c->GetComponent<RectTransform>();
    if (!rt || LayoutUtility::IgnoresLayout(*rt)) continue;
    out.push_back(rt);
  }
  return out;
}

// Keeps the value of the highest priority (the larger on a tie).
struct Pick {
  float value;
  // Starts far below ordinary priorities, so the first real offer replaces the fallback even when
  // it is smaller.
  int priority = -1000000;
  void Offer(float v, int p) {
    // A negative value means the element has no say in this size, so the fallback or an earlier
    // offer stands.
    if (v < 0) return;
    if (p > priority || (p == priority && v > value)) {
      value = v;
      priority = p;
    }
  }
};

}  // namespace

// Asks the enabled elements for one size and lets Pick choose. The result is raw: a preferred size
// may come out below the min, which GetSizes prevents.
float LayoutUtility::GetValue(RectTransform& rect, LayoutValue kind, int axis, float fallback) {
  const UiParts& parts = PartsOf(rect);
  Pick pick{fallback};
  for (size_t i = 0; i < parts.layoutElements.size(); ++i) {
    // The two lists run in parallel: entry i of one is the component behind entry i of the other.
    if (!parts.layoutElementComponents[i]->Enabled()) continue;
    ILayoutElement* e = parts.layoutElements[i];
    pick.Offer(e->GetLayoutValue(kind, axis), e->LayoutPriority());
  }
  return pick.value;
}

// Picks each size on its own, so min may come from one element and preferred from another.
LayoutSizes LayoutUtility::GetSizes(RectTransform& rect, int axis) {
  const UiParts& parts = PartsOf(rect);
  Pick min{0}, preferred{0}, flexible{0};
  for (size_t i = 0; i < parts.layoutElements.size(); ++i) {
    if (!parts.layoutElementComponents[i]->Enabled()) continue;
    ILayoutElement* e = parts.layoutElements[i];
    LayoutSizes s = e->GetLayoutSizes(axis);
    int p = e->LayoutPriority();
    min.Offer(s.min, p);
    preferred.Offer(s.preferred, p);
    flexible.Offer(s.flexible, p);
  }
  // Preferred is lifted to at least min: min 50 with preferred 30 gives 50.
  return {min.value, std::max(min.value, preferred.value), flexible.value};
}

float LayoutUtility::GetMinSize(RectTransform& rect, int axis) { return GetValue(rect, LayoutValue::Min, axis, 0); }
// Goes through GetSizes rather than GetValue so that the answer is never below the min size.
float LayoutUtility::GetPreferredSize(RectTransform& rect, int axis) { return GetSizes(rect, axis).preferred; }
float LayoutUtility::GetFlexibleSize(RectTransform& rect, int axis) {
  return GetValue(rect, LayoutValue::Flexible, axis, 0);
}

bool LayoutUtility::IgnoresLayout(const RectTransform& rect) {
  for (auto* e : PartsOf(rect).layoutElementOverrides)
    if (e->IgnoreLayout()) return true;
  return false;
}

float LayoutElement::GetLayoutValue(LayoutValue kind, int axis) {
  switch (kind) {
    case LayoutValue::Min:
      return axis == 0 ? minWidth : minHeight;
    case LayoutValue::Preferred:
      return axis == 0 ? preferredWidth : preferredHeight;
    case LayoutValue::Flexible:
      return axis == 0 ? flexibleWidth : flexibleHeight;
  }
  // Reads as "no value" to Pick.
  return -1;
}

void LayoutGroup::MarkOwnerDirty() {
  if (Owner())
    if (auto* rt = Owner()->GetComponent<RectTransform>()) rt->MarkDirty();
}
void LayoutGroup::SetChildAlignment(TextAnchor a) {
  childAlignment = a;
  MarkOwnerDirty();
}
void LayoutGroup::SetPadding(RectOffset p) {
  padding = p;
  MarkOwnerDirty();
}
void HorizontalOrVerticalLayoutGroup::SetSpacing(float s) {
  spacing = s;
  MarkOwnerDirty();
}

// The alignment counts row by row in a 3x3 grid, so the remainder gives the column and the
// quotient the row, each as 0, 0.5 or 1. Value 5 gives 1 horizontally (right) and 0.5 vertically
// (middle).
float HorizontalOrVerticalLayoutGroup::AlignmentOnAxis(int axis) const {
  int a = static_cast<int>(childAlignment);
  return axis == 0 ? (a % 3) * 0.5f : (a / 3) * 0.5f;
}

// The sizes the group reckons with for one child: its present or fitted size when the group leaves
// this axis alone, otherwise what its layout elements ask for.
LayoutSizes HorizontalOrVerticalLayoutGroup::ChildSizes(RectTransform& child, int axis) {
  bool control = axis == 0 ? childControlWidth : childControlHeight;
  bool expand = axis == 0 ? childForceExpandWidth : childForceExpandHeight;
  LayoutSizes s;
  if (!control) {
    s.min = s.preferred = child.sizeDelta()[axis];
    // A child that sizes itself is laid out after this group: take the size
    // its fitter will give it, not the one it had (a text that just grew).
    if (const ContentSizeFitter* fitter = PartsOf(child).fitter; fitter && fitter->Enabled()) {
      const ContentSizeFitter::FitMode mode = axis == 0 ? fitter->horizontalFit : fitter->verticalFit;
      if (mode == ContentSizeFitter::FitMode::PreferredSize)
        s.min = s.preferred = LayoutUtility::GetPreferredSize(child, axis);
      else if (mode == ContentSizeFitter::FitMode::MinSize)
        s.min = s.preferred = LayoutUtility::GetMinSize(child, axis);
    }
    s.flexible = 0;
  } else {
    s = LayoutUtility::GetSizes(child, axis);
  }
  // At least one share of the surplus, even for a child that asked for none; a larger flexible
  // value is kept.
  if (expand) s.flexible = std::max(s.flexible, 1.0f);
  return s;
}

std::vector<HorizontalOrVerticalLayoutGroup::Child> HorizontalOrVerticalLayoutGroup::Children(int axis) {
  std::vector<Child> out;
  const bool control = axis == 0 ? childControlWidth : childControlHeight;
  for (RectTransform* rt : RectChildren(*Owner())) {
    const ContentSizeFitter* fitter = PartsOf(*rt).fitter;
    // Marks children whose size on this axis is set by their own fitter, since their current
    // sizeDelta may be out of date when they are placed.
    const bool fitted =
        !control && fitter && fitter->Enabled() &&
        (axis == 0 ? fitter->horizontalFit : fitter->verticalFit) != ContentSizeFitter::FitMode::Unconstrained;
    out.push_back({rt, ChildSizes(*rt, axis), fitted});
  }
  return out;
}

// Sums the children along the group's direction and takes the largest across it, padding included.
// With padding 10 + 10, spacing 5 and preferred widths 30 and 40, a row prefers 20 + 35 + 45 - 5 =
// 95.
LayoutSizes HorizontalOrVerticalLayoutGroup::CalcAlongAxis(int axis, const std::vector<Child>& children) const {
  float combinedPadding = static_cast<float>(axis == 0 ? padding.Horizontal() : padding.Vertical());
  LayoutSizes t{combinedPadding, combinedPadding, 0};
  // True when the axis runs across the group's direction: the height of a row or the width of a
  // column.
  bool alongOtherAxis = IsVertical() ^ (axis == 1);
  for (const Child& c : children) {
    if (alongOtherAxis) {
      t.min = std::max(c.sizes.min + combinedPadding, t.min);
      t.preferred = std::max(c.sizes.preferred + combinedPadding, t.preferred);
      t.flexible = std::max(c.sizes.flexible, t.flexible);
    } else {
      t.min += c.sizes.min + spacing;
      t.preferred += c.sizes.preferred + spacing;
      t.flexible += c.sizes.flexible;
    }
  }
  // Each child added a spacing, but there is one gap fewer than children. An empty group added
  // none, so nothing is taken back.
  if (!alongOtherAxis && !children.empty()) {
    t.min -= spacing;
    t.preferred -= spacing;
  }
  t.preferred = std::max(t.min, t.preferred);
  return t;
}

// Where content starts, from the left or top edge, once leftover space is shared out by the
// alignment. Size 200, padding 10 + 10 and content 80 leave 100; centred, the start is 10 + 50 =
// 60. Content that is too large gives a negative surplus, so centred content overflows on both
// sides.
float HorizontalOrVerticalLayoutGroup::StartOffset(RectTransform& self, int axis,
                                                   float requiredSpaceWithoutPadding) const {
  float required = requiredSpaceWithoutPadding + (axis == 0 ? padding.Horizontal() : padding.Vertical());
  float available = self.rect().Size()[axis];
  float surplus = available - required;
  return (axis == 0 ? padding.left : padding.top) + surplus * AlignmentOnAxis(axis);
}

void HorizontalOrVerticalLayoutGroup::SetChildrenAlongAxis(RectTransform& self, int axis,
                                                           const std::vector<Child>& children,
                                                           const LayoutSizes& totals) {
  float size = self.rect().Size()[axis];
  bool control = axis == 0 ? childControlWidth : childControlHeight;
  float alignment = AlignmentOnAxis(axis);
  bool alongOtherAxis = IsVertical() ^ (axis == 1);
  float pad = static_cast<float>(axis == 0 ? padding.Horizontal() : padding.Vertical());
  if (alongOtherAxis) {
    float innerSize = size - pad;
    for (const Child& c : children) {
      const LayoutSizes& s = c.sizes;
      // A flexible child fills the inner size, another stops at its preferred size, and neither
      // goes below min. With inner size 180, min 20 and preferred 50, the result is 50, or 180
      // when flexible. The inner max keeps the upper bound from falling below the lower one, which
      // clamp requires.
      float required = std::clamp(innerSize, s.min, std::max(s.min, s.flexible > 0 ? size : s.preferred));
      float start = StartOffset(self, axis, required);
      if (control) {
        SetChildAlongAxis(*c.rect, axis, start, required);
      } else if (c.fitted) {
        // Placed by the size it is about to get: its fitter resizes it
        // about its pivot after this group has run.
        SetChildAlongAxis(*c.rect, axis, start + (required - s.preferred) * alignment, s.preferred);
      } else {
        // The child keeps its own size and is aligned within the cell reserved for it.
        float offsetInCell = (required - c.rect->sizeDelta()[axis]) * alignment;
        SetChildAlongAxis(*c.rect, axis, start + offsetInCell);
      }
    }
    return;
  }
  float pos = static_cast<float>(axis == 0 ? padding.left : padding.top);
  float flexMultiplier = 0;
  float surplus = size - totals.preferred;
  if (surplus > 0) {
    // With no flexible child to absorb the surplus, the whole run is shifted by the alignment. The
    // padding is taken off because StartOffset adds it again.
    if (totals.flexible == 0)
      pos = StartOffset(self, axis, totals.preferred - pad);
    else if (totals.flexible > 0)
      flexMultiplier = surplus / totals.flexible;
  }
  // How far the children grow from min towards preferred. Totals of 100 and 200 in a size of 150
  // give 0.5, so a child with min 40 and preferred 80 gets 60. Equal totals skip the division by
  // zero and leave 0, which changes nothing unless a child's own sizes differ.
  float minMaxLerp = 0;
  if (totals.min != totals.preferred)
    minMaxLerp = std::clamp((size - totals.min) / (totals.preferred - totals.min), 0.0f, 1.0f);
  for (const Child& c : children) {
    const LayoutSizes& s = c.sizes;
    // The flexible part is nonzero only when the size exceeds the total preferred; the lerp is
    // then 1, so the surplus comes on top of full preferred sizes.
    float childSize = s.min + (s.preferred - s.min) * minMaxLerp + s.flexible * flexMultiplier;
    if (control) {
      SetChildAlongAxis(*c.rect, axis, pos, childSize);
    } else if (c.fitted) {
      SetChildAlongAxis(*c.rect, axis, pos + (childSize - s.preferred) * alignment, s.preferred);
    } else {
      float offsetInCell = (childSize - c.rect->sizeDelta()[axis]) * alignment;
      SetChildAlongAxis(*c.rect, axis, pos + offsetInCell);
    }
    // Advances by the reserved cell, not by the size the child really has, so uncontrolled
    // children keep to their cells.
    pos += childSize + spacing;
  }
}

// The children are measured once, and the same sizes serve both the totals and the placing.
void HorizontalOrVerticalLayoutGroup::SetLayout(RectTransform& self, int axis) {
  auto children = Children(axis);
  SetChildrenAlongAxis(self, axis, children, CalcAlongAxis(axis, children));
}

LayoutSizes HorizontalOrVerticalLayoutGroup::GetLayoutSizes(int axis) {
  // Without an owner there are no children to measure; the negative sizes make Pick pass over this
  // group.
  if (!Owner()) return {-1, -1, -1};
  return CalcAlongAxis(axis, Children(axis));
}

float HorizontalOrVerticalLayoutGroup::GetLayoutValue(LayoutValue kind, int axis) {
  LayoutSizes t = GetLayoutSizes(axis);
  switch (kind) {
    case LayoutValue::Min:
      return t.min;
    case LayoutValue::Preferred:
      return t.preferred;
    case LayoutValue::Flexible:
      return t.flexible;
  }
  return -1;
}

// Places a child by its distance from the parent's left or top edge. Both anchors go to that edge,
// so sizeDelta becomes the size itself. At pos 10, size 100 and pivot 0.5, the anchored position
// is 60 horizontally and -60 vertically, since y points up while pos counts down.
void SetChildAlongAxis(RectTransform& child, int axis, float pos, float size) {
  glm::vec2 amin = child.anchorMin(), amax = child.anchorMax(), sd = child.sizeDelta(), ap = child.anchoredPosition();
  float edge = axis == 0 ? 0.0f : 1.0f;  // left edge, or top edge
  amin[axis] = amax[axis] = edge;
  sd[axis] = size;
  float pivot = child.pivot()[axis];
  ap[axis] = axis == 0 ? pos + size * pivot : -pos - size * (1.0f - pivot);
  child.SetAnchorMin(amin);
  child.SetAnchorMax(amax);
  child.SetSizeDelta(sd);
  child.SetAnchoredPosition(ap);
}

void SetChildAlongAxis(RectTransform& child, int axis, float pos) {
  SetChildAlongAxis(child, axis, pos, child.sizeDelta()[axis]);
}

void ContentSizeFitter::Apply(RectTransform& self, int axis) {
  FitMode mode = axis == 0 ? horizontalFit : verticalFit;
  if (mode == FitMode::Unconstrained) return;
  float size =
      mode == FitMode::MinSize ? LayoutUtility::GetMinSize(self, axis) : LayoutUtility::GetPreferredSize(self, axis);
  self.SetSizeWithCurrentAnchors(static_cast<RectTransform::Axis>(axis), size);
}

void AspectRatioFitter::SetAspectRatio(float ratio) {
  aspectRatio = ratio;
  if (Owner())
    if (auto* rt = Owner()->GetComponent<RectTransform>()) rt->MarkDirty();
}

// The ratio is width over height. A zero, negative, infinite or NaN ratio leaves the rect
// untouched.
void AspectRatioFitter::Apply(RectTransform& self) {
  if (aspectRatio <= 0 || !std::isfinite(aspectRatio)) return;
  UiRect r = self.rect();
  using A = RectTransform::Axis;
  switch (aspectMode) {
    case AspectMode::None:
      break;
    case AspectMode::WidthControlsHeight:
      self.SetSizeWithCurrentAnchors(A::Vertical, r.width / aspectRatio);
      break;
    case AspectMode::HeightControlsWidth:
      self.SetSizeWithCurrentAnchors(A::Horizontal, r.height * aspectRatio);
      break;
    case AspectMode::FitInParent:
    case AspectMode::EnvelopeParent: {
      // Anchored to the whole parent, sized to fit inside it or cover it.
      SceneObject* parent = self.Owner()->Parent();
      auto* prt = parent ? parent->GetComponent<RectTransform>() : nullptr;
      if (!prt) break;
      glm::vec2 ps = prt->rect().Size();
      // Tries the parent's full height first and switches to its full width if that fits or covers
      // better. In a 400x200 parent with ratio 1, 200x200 is not too wide: fitting keeps it,
      // enveloping takes 400x400.
      glm::vec2 size{ps.y * aspectRatio, ps.y};
      bool tooWide = size.x > ps.x;
      if ((aspectMode == AspectMode::FitInParent) == tooWide) size = {ps.x, ps.x / aspectRatio};
      self.SetAnchorMin({0, 0});
      self.SetAnchorMax({1, 1});
      self.SetAnchoredPosition({0, 0});
      // The anchors span the parent, so sizeDelta is the difference from its size: 200 wide in 400
      // gives -200.
      self.SetSizeDelta(size - ps);
      break;
    }
  }
}

// --- KeepInsideCanvas --------------------------------------------------------

namespace {

// Screen pixels (origin at the bottom left) that the object and its active
// descendants cover; false when they cover none.
bool Reach(const SceneObject& o, glm::vec2& lo, glm::vec2& hi, bool any = false) {
  // Passes on what was found so far, so an inactive branch does not discard its siblings' reach.
  // While the result is false, lo and hi have not been set.
  if (!o.ActiveSelf()) return any;
  if (const auto* rt = o.GetComponent<RectTransform>()) {
    const UiRect r = rt->ScreenRect();
    if (r.width > 0 && r.height > 0) {
      lo = any ? glm::min(lo, r.Min()) : r.Min();
      hi = any ? glm::max(hi, r.Max()) : r.Max();
      any = true;
    }
  }
  for (size_t i = 0; i < o.ChildCount(); ++i) any = Reach(*o.Child(i), lo, hi, any);
  return any;
}

// A bobbing or pulsing child moves the reach a little each frame: a turned
// control turns back only when it fits straight with this much to spare
// (layout units), so that it does not flip to and fro.
constexpr float kSpare = 16.0f;

}  // namespace

// Puts the control back to its home pose before measuring. If the pose still equals the last one
// written here, nothing else moved it and home is restored; otherwise the present pose was set
// from elsewhere and becomes the new home.
void KeepInsideCanvas::TakeHome(Held& held) {
  RectTransform* rt = held.rect.Get();
  if (!rt) return;
  const Pose now{rt->anchoredPosition3D(), rt->localEulerAngles()};
  if (held.written && now == *held.written) {
    rt->SetAnchoredPosition3D(held.home.position);
    rt->SetLocalEulerAngles(held.home.euler);
  } else {
    held.home = now;
  }
  held.written.reset();
}

void KeepInsideCanvas::Write(Held& held, const Pose& pose) {
  RectTransform* rt = held.rect.Get();
  if (!rt) return;
  rt->SetAnchoredPosition3D(pose.position);
  rt->SetLocalEulerAngles(pose.euler);
  // As read back, so that the next frame can tell its own pose from another's.
  held.written = Pose{rt->anchoredPosition3D(), rt->localEulerAngles()};
}

// Restores the home poses, measures the straight layout, tries the turned one if room is short,
// keeps whichever has more room above and below, and last slides the upright children sideways.
void KeepInsideCanvas::LateUpdate() {
  auto* rt = GetComponent<RectTransform>();
  Canvas* canvas = rt ? rt->GetCanvas() : nullptr;
  if (!canvas || canvas->renderMode == RenderMode::WorldSpace) return;
  if (self_.rect.Get() != rt) self_ = Held{Ref<RectTransform>(rt), {}, std::nullopt};
  // A path that finds no child still gets an entry with an empty ref, so the counts match and the
  // search is not repeated each frame.
  if (upright_.size() != upright.size()) {
    upright_.clear();
    for (const std::string& path : upright) {
      SceneObject* child = Owner()->Find(path);
      upright_.push_back(Held{Ref<RectTransform>(child ? child->GetComponent<RectTransform>() : nullptr), {}, {}});
    }
  }
  TakeHome(self_);
  for (Held& h : upright_) TakeHome(h);

  // Insets are in layout units, the reach in screen pixels.
  const float scale = canvas->ScaleFactor();
  const glm::vec2 roomLo = glm::vec2(insets.x, insets.y) * scale;
  const glm::vec2 roomHi = Canvas::ScreenSize() - glm::vec2(insets.z, insets.w) * scale;
  // Room to spare above and below (negative: reaching over), as laid out now.
  auto slack = [&] {
    // The poses have just been changed, so the layout is brought up to date before it is measured.
    canvas->ForceUpdateLayout();
    glm::vec2 lo, hi;
    if (!Reach(*Owner(), lo, hi)) return 0.0f;
    return std::min(roomHi.y - hi.y, lo.y - roomLo.y);
  };
  const float straight = slack();
  bool turn = false;
  // Unturned, it turns only when it reaches over. Once turned, it wants the spare room as well: at
  // scale 2, the straight pose needs 32 pixels free before it turns back.
  if (straight < (turned_ ? kSpare * scale : 0.0f)) {
    const Pose home = self_.home;
    // Negating the position along with the half turn puts the control on the opposite side of its
    // anchor.
    Write(self_, Pose{{-home.position.x, -home.position.y, home.position.z}, home.euler + glm::vec3(0, 0, 180)});
    // Turned back about the middle of its rect, not its pivot, so that it
    // covers what it covered turned (a label beyond the arrow stays beyond).
    for (Held& h : upright_) {
      const glm::vec2 middle = h.rect ? h.rect->rect().Center() : glm::vec2(0.0f);
      // A half turn about the pivot carries the middle m to -m, so a shift of 2m brings it back.
      // With the pivot at the left end of a 100 wide, unrotated and unscaled child, m is (50, 0)
      // and the shift is 100.
      Write(h, Pose{h.home.position + glm::vec3(2.0f * middle, 0.0f), h.home.euler - glm::vec3(0, 0, 180)});
    }
    // Turning must gain room; on a tie the home poses are put back.
    turn = slack() > straight;
    if (!turn) {
      Write(self_, home);
      for (Held& h : upright_) Write(h, h.home);
    }
  }
  turned_ = turn;
  if (!turn) {
    Write(self_, self_.home);
    for (Held& h : upright_) Write(h, h.home);
  }

  // The upright children slide sideways into the room.
  canvas->ForceUpdateLayout();
  for (Held& h : upright_) {
    RectTransform* child = h.rect.Get();
    glm::vec2 lo, hi;
    if (!child || !Reach(*child->Owner(), lo, hi)) continue;
    // The sideways step in screen pixels: with room from 0 to 800, a child covering 750 to 850
    // moves by -50.
    float dx = 0;
    if (hi.x - lo.x > roomHi.x - roomLo.x)
      dx = (roomLo.x + roomHi.x - lo.x - hi.x) / 2;  // wider than the room: centred in it
    else if (lo.x < roomLo.x)
      dx = roomLo.x - lo.x;
    else if (hi.x > roomHi.x)
      dx = roomHi.x - hi.x;
    if (dx == 0) continue;
    auto* parent = child->Owner()->Parent() ? child->Owner()->Parent()->GetComponent<RectTransform>() : nullptr;
    if (!parent) continue;
    // The screen step in the parent's own space (which may be turned).
    const glm::vec3 step = glm::inverse(glm::mat3(parent->LocalToCanvas())) * glm::vec3(dx, 0, 0);
    // Only the written pose changes, not home, so the next frame starts from the unshifted place
    // and slides do not add up.
    Write(h, Pose{child->anchoredPosition3D() + glm::vec3(step.x, step.y, 0), child->localEulerAngles()});
  }
}

}  // namespace lab
