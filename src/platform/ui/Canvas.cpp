#include "platform/ui/Canvas.h"

#include <glm/gtc/matrix_transform.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "platform/core/Scene.h"
#include "platform/core/SceneObject.h"
#include "platform/scene3d/Screen.h"
#include "platform/ui/Layout.h"

namespace lab {

// The layout pass over one root canvas. A friend of RectTransform: it
// writes the derived values.
class CanvasLayout {
 public:
  // Finds what changed since the last pass; each object that changed
  // itself (its rect, its transform, its list of children) is appended to
  // `changed`.
  static bool CheckDirty(SceneObject& o, std::vector<SceneObject*>& changed) {
    // Nothing in an unmarked subtree changed since it was last checked.
    if (!o.ChangeMarked(kLayoutChangeMark)) return false;
    o.ClearChangeMark(kLayoutChangeMark);
    bool dirty = false;
    if (RectTransform* rt = o.GetComponent<RectTransform>()) {
      if (rt->dirty_) dirty = true;
      const Transform& t = o.transform;
      glm::vec3 lp = t.LocalPosition();
      if (lp.x != rt->writtenPosition_.x || lp.y != rt->writtenPosition_.y) {
        // Moved through its transform (an animation, a script placement):
        // the anchored position follows, as if set directly.
        rt->anchoredPosition_ += glm::vec2(lp.x - rt->writtenPosition_.x, lp.y - rt->writtenPosition_.y);
        rt->writtenPosition_ = lp;
        dirty = true;
      }
      if (lp.z != rt->writtenPosition_.z || t.LocalRotation() != rt->lastRotation_ ||
          t.LocalScale() != rt->lastScale_) {
        dirty = true;
      }
      std::uint64_t sig = o.ChildCount();
      for (size_t i = 0; i < o.ChildCount(); ++i) {
        SceneObject* c = o.Child(i);
        sig = sig * 1099511628211ull + reinterpret_cast<std::uintptr_t>(c) + (c->ActiveSelf() ? 1 : 7);
      }
      if (sig != rt->childSignature_) {
        rt->childSignature_ = sig;
        dirty = true;
      }
      if (dirty) changed.push_back(&o);
    }
    bool below = false;
    for (size_t i = 0; i < o.ChildCount(); ++i) {
      SceneObject* c = o.Child(i);
      if (c->ActiveSelf() && CheckDirty(*c, changed)) below = true;
    }
    // A change below an object without a rect transform is laid out from
    // the canvas: its parent space is not kept.
    if (below && !o.GetComponent<RectTransform>()) changed.push_back(&o);
    return dirty || below;
  }

  // The object from which a change of `o` has to be laid out again: a
  // change moves only its own subtree unless its parent arranges or sizes
  // itself by its children (a layout group, a content size fitter). Null
  // when the pass must start at the canvas.
  static SceneObject* RelayoutRoot(SceneObject* o, SceneObject* canvasObject) {
    // Climbs while the parent depends on its children. For a label in a layout group inside a
    // plain panel, the label's parent has a group, so the climb moves to the group object; the
    // panel has neither group nor fitter, so the group object is returned.
    for (;;) {
      if (o == canvasObject) return nullptr;
      if (!o->GetComponent<RectTransform>()) return nullptr;
      SceneObject* parent = o->Parent();
      if (!parent || parent == canvasObject) return parent == canvasObject ? o : nullptr;
      RectTransform* prt = parent->GetComponent<RectTransform>();
      if (!prt) return nullptr;
      const UiParts& parts = PartsOf(*prt);
      bool dependsOnChildren = (parts.group && parts.group->Enabled()) || (parts.fitter && parts.fitter->Enabled());
      if (!dependsOnChildren) return o;
      o = parent;
    }
  }

  // Lays out the subtrees of `changed` only; false when a change needs the
  // whole canvas.
  static bool PassPartial(SceneObject& canvasObject, const std::vector<SceneObject*>& changed, const Canvas& canvas) {
    std::vector<SceneObject*> roots;
    for (SceneObject* o : changed) {
      SceneObject* root = RelayoutRoot(o, &canvasObject);
      // Gives up before anything has been laid out, so the caller can go straight on to the full
      // pass.
      if (!root) return false;
      roots.push_back(root);
    }
    // Drop roots inside another root's subtree.
    auto inside = [](SceneObject* o, SceneObject* ancestor) {
      for (SceneObject* p = o->Parent(); p; p = p->Parent())
        if (p == ancestor) return true;
      return false;
    };
    // Sorting by address only serves to bring duplicates together; several changed objects often
    // share one root.
    std::sort(roots.begin(), roots.end());
    roots.erase(std::unique(roots.begin(), roots.end()), roots.end());
    std::vector<SceneObject*> top;
    // Compares every pair, which stays cheap because ForceUpdateLayout takes the full pass above
    // 64 changes.
    for (SceneObject* r : roots) {
      bool nested = false;
      for (SceneObject* other : roots)
        if (other != r && inside(r, other)) {
          nested = true;
          break;
        }
      if (!nested) top.push_back(r);
    }
    // In the order of the tree, as the full pass visits them.
    std::sort(top.begin(), top.end());
    // The address order of top is only for the binary search. The tree order comes from the walk
    // below, which stops at each root it finds.
    std::vector<SceneObject*> ordered;
    auto collect = [&](SceneObject* o, auto& self) -> void {
      if (std::binary_search(top.begin(), top.end(), o)) {
        ordered.push_back(o);
        return;
      }
      for (size_t i = 0; i < o->ChildCount(); ++i)
        if (o->Child(i)->ActiveSelf()) self(o->Child(i), self);
    };
    collect(&canvasObject, collect);
    for (SceneObject* r : ordered) {
      // The parent's size, pivot and matrix are still those of the last pass. They hold because a
      // parent that had changed would itself lie in a listed subtree, and this root would have
      // been dropped as nested. RelayoutRoot and ForceUpdateLayout make sure the parent has a
      // RectTransform.
      RectTransform* prt = r->Parent()->GetComponent<RectTransform>();
      Pass(*r, 0, prt->size_, prt->pivot_, false);
      Pass(*r, 1, prt->size_, prt->pivot_, false);
      Finalize(*r, prt->toCanvas_, prt->size_, prt->pivot_, canvas, nullptr);
    }
    return true;
  }

  // With anchors 0 to 1, a parent 800 wide and a size delta of -20, the width is 780. With equal
  // anchors the parent's size drops out and the size delta is the size.
  static void ComputeSize(RectTransform& rt, glm::vec2 parentSize, glm::vec2 parentPivot) {
    rt.parentSize_ = parentSize;
    rt.parentPivot_ = parentPivot;
    rt.size_ = (rt.anchorMax_ - rt.anchorMin_) * parentSize + rt.sizeDelta_;
  }

  // Handles one axis for a whole subtree, parents before children. An object without a
  // RectTransform is transparent: its children are sized against the nearest rect above it.
  static void Pass(SceneObject& o, int axis, glm::vec2 parentSize, glm::vec2 parentPivot, bool isRoot) {
    RectTransform* rt = o.GetComponent<RectTransform>();
    if (!rt) {
      for (size_t i = 0; i < o.ChildCount(); ++i)
        if (o.Child(i)->ActiveSelf()) Pass(*o.Child(i), axis, parentSize, parentPivot, false);
      return;
    }
    const UiParts& parts = PartsOf(*rt);
    // The root is skipped because ForceUpdateLayout has already set its size.
    if (!isRoot) {
      ComputeSize(*rt, parentSize, parentPivot);
      if (auto* fitter = parts.fitter; fitter && fitter->Enabled()) {
        fitter->Apply(*rt, axis);
        // The size is derived from anchors and size delta, so it is computed again in case the
        // fitter changed them.
        ComputeSize(*rt, parentSize, parentPivot);
      }
      // The aspect step waits for the second pass, when the fitter has run for both axes.
      if (axis == 1) {
        if (auto* aspect = parts.aspect; aspect && aspect->Enabled()) {
          aspect->Apply(*rt);
          ComputeSize(*rt, parentSize, parentPivot);
        }
      }
    }
    // Runs before the descent, so whatever the group sets on its children is in place when they
    // compute their own sizes.
    if (auto* group = parts.group; group && group->Enabled()) group->SetLayout(*rt, axis);
    for (size_t i = 0; i < o.ChildCount(); ++i)
      if (o.Child(i)->ActiveSelf()) Pass(*o.Child(i), axis, rt->size_, rt->pivot_, false);
  }

  static void Finalize(SceneObject& o, const glm::mat4& parentMatrix, glm::vec2 parentSize, glm::vec2 parentPivot,
                       const Canvas& canvas, const glm::mat4* rootMatrix) {
    // Sizes written here change what the draw list keeps of the subtree.
    o.MarkTreeChanged(kDrawChangeMark);
    RectTransform* rt = o.GetComponent<RectTransform>();
    if (!rt) {
      glm::mat4 m = parentMatrix * o.transform.LocalMatrix();
      for (size_t i = 0; i < o.ChildCount(); ++i)
        if (o.Child(i)->ActiveSelf()) Finalize(*o.Child(i), m, parentSize, parentPivot, canvas, nullptr);
      return;
    }
    Transform& t = o.transform;
    if (rootMatrix) {
      rt->toCanvas_ = *rootMatrix;
      rt->writtenPosition_ = t.LocalPosition();
    } else {
      ComputeSize(*rt, parentSize, parentPivot);
      glm::vec2 parentMin = -parentPivot * parentSize;
      glm::vec2 anchorRef = parentMin + parentSize * glm::mix(rt->anchorMin_, rt->anchorMax_, rt->pivot_);
      glm::vec2 p = anchorRef + rt->anchoredPosition_;
      glm::vec3 lp = t.LocalPosition();
      if (lp.x != p.x || lp.y != p.y) t.SetLocalPosition({p.x, p.y, lp.z});
      rt->writtenPosition_ = t.LocalPosition();
      rt->toCanvas_ = parentMatrix * t.LocalMatrix();
    }
    rt->lastRotation_ = t.LocalRotation();
    rt->lastScale_ = t.LocalScale();
    UiRect r = rt->rect();
    const glm::vec2 local[4] = {
        {r.x, r.y}, {r.x, r.y + r.height}, {r.x + r.width, r.y + r.height}, {r.x + r.width, r.y}};
    bool world = canvas.renderMode == RenderMode::WorldSpace;
    for (int i = 0; i < 4; ++i) {
      glm::vec3 p = glm::vec3(rt->toCanvas_ * glm::vec4(local[i], 0.0f, 1.0f));
      if (world && canvas.worldCamera) {
        auto s = canvas.worldCamera->WorldToScreenPoint(p);
        rt->screenCorners_[i] = s ? glm::vec2(s->x, s->y) : glm::vec2(-1e9f);
      } else {
        rt->screenCorners_[i] = {p.x, p.y};
      }
    }
    rt->dirty_ = false;
    for (size_t i = 0; i < o.ChildCount(); ++i)
      if (o.Child(i)->ActiveSelf()) Finalize(*o.Child(i), rt->toCanvas_, rt->size_, rt->pivot_, canvas, nullptr);
  }
};

Canvas::Canvas(const Canvas& other)
    : Component(other),
      renderMode(other.renderMode),
      sortingOrder(other.sortingOrder),
      insets(other.insets),
      worldCamera(other.worldCamera) {}

Canvas::~Canvas() = default;

void Canvas::Awake() {
  Rect();
  engine_ = Engine::CurrentOrNull();
  if (!engine_) return;
  // The hook holds a Ref and checks it on every call instead of relying on a raw this pointer.
  Ref<Canvas> self(this);
  hook_ = engine_->AddPhaseHook(Phase::Layout, [self] {
    if (Canvas* c = self.Get()) {
      // A nested canvas does nothing here because its root's pass already covers it.
      if (c->IsActiveAndEnabled() && c->IsRootCanvas()) c->ForceUpdateLayout(false);
    }
  });
}

void Canvas::OnDestroy() {
  // While the engine itself is being torn down it is no longer current and
  // its hook list is already gone: only remove the hook from a live engine.
  if (hook_ && engine_ && Engine::CurrentOrNull() == engine_) engine_->RemovePhaseHook(hook_);
  hook_ = 0;
}

RectTransform& Canvas::Rect() { return *Owner()->GetOrAddComponent<RectTransform>(); }

float Canvas::ScaleFactor() const {
  if (renderMode == RenderMode::WorldSpace) return 1.0f;
  if (auto* scaler = GetComponent<CanvasScaler>(); scaler && scaler->Enabled())
    return scaler->ComputeScale(ScreenSize());
  return 1.0f;
}

// Disabled canvases above do not count, so disabling an outer canvas makes the inner one a root.
bool Canvas::IsRootCanvas() const {
  for (SceneObject* o = Owner() ? Owner()->Parent() : nullptr; o; o = o->Parent()) {
    if (auto* c = o->GetComponent<Canvas>(); c && c->Enabled()) return false;
  }
  return true;
}

void Canvas::ForceUpdateLayout(bool evenIfClean) {
  if (!Owner()) return;
  RectTransform& root = Rect();
  glm::vec2 screen = ScreenSize();
  float scale = ScaleFactor();
  glm::mat4 rootMatrix;
  bool world = renderMode == RenderMode::WorldSpace;
  if (world) {
    root.size_ = root.sizeDelta_;
    rootMatrix = Owner()->transform.LocalToWorld();
  } else {
    // The room between the margins; never less than nothing.
    const glm::vec2 full = screen / scale;
    const glm::vec2 lowMargin{insets.x, insets.y}, highMargin{insets.z, insets.w};
    root.size_ = glm::max(full - lowMargin - highMargin, glm::vec2(0.0f));
    root.sizeDelta_ = root.size_;
    root.anchorMin_ = root.anchorMax_ = root.pivot_ = {0.5f, 0.5f};
    const glm::vec2 centre = screen * 0.5f + (lowMargin - highMargin) * 0.5f * scale;
    rootMatrix = glm::translate(glm::mat4(1.0f), glm::vec3(centre, 0.0f)) *
                 glm::scale(glm::mat4(1.0f), glm::vec3(scale, scale, 1.0f));
  }
  changed_.clear();
  bool dirty = CanvasLayout::CheckDirty(*Owner(), changed_);
  bool cameraChanged =
      worldCamera.has_value() != lastCamera_.has_value() ||
      (worldCamera && (worldCamera->view != lastCamera_->view || worldCamera->projection != lastCamera_->projection ||
                       worldCamera->screenSize != lastCamera_->screenSize));
  if (!dirty && !evenIfClean && screen == lastScreen_ && scale == lastScale_ && rootMatrix == lastWorld_ &&
      !cameraChanged)
    return;
  // Only the subtrees a change can move are laid out again, unless the
  // canvas itself changed or much of it did.
  bool whole = evenIfClean || screen != lastScreen_ || scale != lastScale_ || rootMatrix != lastWorld_ ||
               cameraChanged || changed_.size() > 64;
  lastScreen_ = screen;
  lastScale_ = scale;
  lastWorld_ = rootMatrix;
  lastCamera_ = worldCamera;
  ++layoutRuns_;
  SceneObject::BumpChangeEpoch();  // screen rects may move without a placement changing
  if (!whole && CanvasLayout::PassPartial(*Owner(), changed_, *this)) return;
  CanvasLayout::Pass(*Owner(), 0, root.size_, root.pivot_, true);
  CanvasLayout::Pass(*Owner(), 1, root.size_, root.pivot_, true);
  CanvasLayout::Finalize(*Owner(), rootMatrix, root.size_, root.pivot_, *this, &rootMatrix);
}

glm::vec2 Canvas::ScreenSize() { return {static_cast<float>(Screen::Width()), static_cast<float>(Screen::Height())}; }

std::vector<Canvas*> Canvas::RootCanvasesInDrawOrder(const Scene& scene) {
  std::vector<Canvas*> out;
  auto visit = [&](SceneObject* o, auto& self) -> void {
    if (!o->ActiveSelf()) return;
    if (auto* c = o->GetComponent<Canvas>(); c && c->Enabled()) {
      out.push_back(c);
      return;  // nested canvases belong to this one
    }
    for (size_t i = 0; i < o->ChildCount(); ++i) self(o->Child(i), self);
  };
  for (size_t i = 0; i < scene.RootCount(); ++i) visit(scene.Root(i), visit);
  // The stable sort keeps canvases with equal sortingOrder in scene order.
  std::stable_sort(out.begin(), out.end(), [](Canvas* a, Canvas* b) { return a->sortingOrder < b->sortingOrder; });
  return out;
}

// Width and height ratios are blended as logarithms, so twice as wide and half as tall cancel out
// to 1 at match 0.5. A 2560 x 720 screen against 1280 x 720 has logs 1 and 0: match 0.5 gives
// about 1.41, while Expand takes the smaller and gives 1.
float CanvasScaler::ComputeScale(glm::vec2 screen) const {
  if (uiScaleMode == ScaleMode::ConstantPixelSize) return scaleFactor;
  if (referenceResolution.x <= 0 || referenceResolution.y <= 0) return 1.0f;
  float logW = std::log2(screen.x / referenceResolution.x);
  float logH = std::log2(screen.y / referenceResolution.y);
  float m = std::clamp(matchWidthOrHeight, 0.0f, 1.0f);
  float scale = screenMatchMode == ScreenMatchMode::Expand ? std::pow(2.0f, std::min(logW, logH))
                                                           : std::pow(2.0f, logW + (logH - logW) * m);
  // A minScale of zero or less means no lower limit. Constant pixel size has returned before this
  // and is not limited.
  return minScale > 0 ? std::max(scale, minScale) : scale;
}

GroupState ResolveGroupState(const SceneObject& object) {
  GroupState s;
  for (const SceneObject* o = &object; o; o = o->Parent()) {
    for (auto* g : o->GetComponents<CanvasGroup>()) {
      if (!g->Enabled()) continue;
      s.alpha *= g->alpha;
      s.interactable = s.interactable && g->interactable;
      s.blocksRaycasts = s.blocksRaycasts && g->blocksRaycasts;
    }
  }
  return s;
}

}  // namespace lab
