/*
 * Turns each frame's touches, mouse state and keys into handler calls on scene objects. In the
 * Input phase the current system runs touches, then the mouse, then keys. The pointer passes share
 * one path: a raycast finds the topmost graphic, hover is updated, and then press, move and
 * release work on a state kept per pointer id. That state carries the press and drag targets from
 * one frame to the next. The keyboard part uses the same raycast to decide which controls can take
 * the focus, moves the focus between them and draws a ring around the focused one.
 */
#include "platform/ui/EventSystem.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <unordered_set>

#include "platform/core/Scene.h"
#include "platform/input/Input.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/Controls.h"
#include "platform/ui/Graphic.h"

namespace lab {

namespace {

// Enabled event systems, the most recently enabled last.
std::vector<Ref<EventSystem>>& Systems() {
  // Holds references rather than raw pointers, so an entry whose system is gone tests false and
  // can be pruned by current() or OnEnable.
  static std::vector<Ref<EventSystem>> systems;
  return systems;
}

// Whether a screen point lies in the quad of screen corners (convex, in
// either winding).
bool InQuad(const std::array<glm::vec2, 4>& q, glm::vec2 p) {
  // Each edge's cross product tells on which side of it the point lies; inside, all sides agree.
  // For corners (0,0), (0,1), (1,1), (1,0) the point (0.5,0.5) gives -0.5 four times, while
  // (2,0.5) gives -2 on the first edge and +1 on the third and is rejected.
  float sign = 0;
  for (int i = 0; i < 4; ++i) {
    glm::vec2 a = q[i], b = q[(i + 1) % 4];
    float cross = (b.x - a.x) * (p.y - a.y) - (b.y - a.y) * (p.x - a.x);
    // A point on the line of an edge takes no side, so the border counts as inside.
    if (cross == 0) continue;
    if (sign == 0)
      sign = cross;
    else if ((cross > 0) != (sign > 0))
      return false;
  }
  return true;
}

// Without a camera the exact test is on the four screen corners, which matters for a rotated
// control, whose screen rect covers more than its quad.
bool Inside(const RectTransform& rt, glm::vec2 point, const UiCameraView* camera) {
  if (!rt.ScreenRect().Contains(point)) return false;  // cheap reject first
  if (camera) return RectTransformUtility::RectangleContainsScreenPoint(rt, point, camera);
  return InQuad(rt.ScreenCorners(), point);
}

// Walks one canvas in draw order and records every raycast target under the
// point; the last recorded is the topmost.
void CollectHits(SceneObject& o, glm::vec2 point, const UiCameraView* camera, std::vector<Graphic*>& out) {
  if (!o.ActiveSelf()) return;
  RectTransform* rt = o.GetComponent<RectTransform>();
  // Remembered here and skipped in the child loop below, so the rest of the subtree, such as
  // scroll bars, can still be hit.
  const SceneObject* clippedContent = nullptr;
  if (rt) {
    const UiParts& parts = PartsOf(*rt);
    // A scroll view's content beside its viewport is seen only inside it.
    if (const ScrollContentClip clip = ScrollContentClipOf(o, parts);
        clip.content && !camera && !clip.rect.Contains(point))
      clippedContent = clip.content;
    // This return comes before the children are walked, so a group inside this one cannot make its
    // part hittable again.
    for (auto* g : parts.canvasGroups)
      if (g->Enabled() && !g->blocksRaycasts) return;
    bool inside = Inside(*rt, point, camera);
    // A mask the point is outside of hides its whole subtree from the pointer.
    if (!inside && ((parts.rectMask && parts.rectMask->Enabled()) || (parts.mask && parts.mask->Enabled()))) return;
    // One hit per object is enough, hence the break: a result names the object, and a second
    // graphic on it would only repeat that.
    if (inside) {
      for (Graphic* g : parts.graphics) {
        if (g->IsAlive() && g->Enabled() && g->raycastTarget) {
          out.push_back(g);
          break;
        }
      }
    }
  } else {
    for (auto* g : o.GetComponents<CanvasGroup>())
      if (g->Enabled() && !g->blocksRaycasts) return;
  }
  for (size_t i = 0; i < o.ChildCount(); ++i)
    if (o.Child(i) != clippedContent) CollectHits(*o.Child(i), point, camera, out);
}

// A dead reference yields null, so callers first make sure that they ask about a live object.
bool Contains(const std::vector<Ref<SceneObject>>& list, const SceneObject* o) {
  for (auto& r : list)
    if (r.Get() == o) return true;
  return false;
}

}  // namespace

// Of this class's own state only the threshold is passed on. Pointers, selection, focus, hook and
// ring stay with the original; a shared hook id or ring would be removed twice.
EventSystem::EventSystem(const EventSystem& other) : Component(other), pixelDragThreshold(other.pixelDragThreshold) {}

// Disabled systems stay in the list and are stepped over, so when the newest is disabled the one
// enabled before it takes over.
EventSystem* EventSystem::current() {
  auto& list = Systems();
  std::erase_if(list, [](const Ref<EventSystem>& r) { return !r; });
  for (auto it = list.rbegin(); it != list.rend(); ++it)
    if ((*it)->IsActiveAndEnabled()) return it->Get();
  return nullptr;
}

void EventSystem::Awake() {
  engine_ = Engine::CurrentOrNull();
  // Without an engine there is no hook, and nothing here then calls Process.
  if (!engine_) return;
  // The hook captures a reference instead of `this`, so a call after the component is gone finds
  // null and does nothing.
  Ref<EventSystem> self(this);
  hook_ = engine_->AddPhaseHook(
      Phase::Input,
      [self] {
        // Every awakened system has its own hook; the comparison with current() keeps the others
        // from handling the same input again.
        if (EventSystem* es = self.Get(); es && es == current()) es->Process();
      },
      kEventSystemHookOrder);
}

void EventSystem::OnEnable() {
  auto& list = Systems();
  // Removing this system before appending it avoids a duplicate and moves it to the end, where
  // current() looks first.
  std::erase_if(list, [this](const Ref<EventSystem>& r) { return !r || r.Get() == this; });
  list.push_back(this);
}

void EventSystem::OnDestroy() {
  // During engine teardown the engine is no longer current and its hooks
  // are gone; only a live engine gets the removal.
  bool live = engine_ && Engine::CurrentOrNull() == engine_;
  if (hook_ && live) engine_->RemovePhaseHook(hook_);
  // Cleared so that a second call has no hook left to remove.
  hook_ = 0;
  // The ring is an object of its own in the scene, not a child of this system's owner, so it has
  // to be destroyed explicitly.
  if (SceneObject* ring = ring_.Get(); ring && live)
    if (Scene* scene = GetScene()) scene->Destroy(ring);
}

// Returns hits topmost first: canvases come in draw order and each canvas's hits too, so both are
// read backwards.
std::vector<RaycastResult> EventSystem::RaycastAll(glm::vec2 point) const {
  std::vector<RaycastResult> results;
  Scene* scene = GetScene();
  if (!scene) return results;
  auto canvases = Canvas::RootCanvasesInDrawOrder(*scene);
  for (auto it = canvases.rbegin(); it != canvases.rend(); ++it) {
    Canvas* canvas = *it;
    const UiCameraView* camera =
        canvas->renderMode == RenderMode::WorldSpace && canvas->worldCamera ? &*canvas->worldCamera : nullptr;
    // A world-space canvas without a camera has no mapping to the screen, so no point can be
    // tested against it.
    if (canvas->renderMode == RenderMode::WorldSpace && !camera) continue;
    std::vector<Graphic*> hits;
    CollectHits(*canvas->Owner(), point, camera, hits);
    for (auto h = hits.rbegin(); h != hits.rend(); ++h) {
      RaycastResult r;
      r.gameObject = (*h)->Owner();
      r.graphic = *h;
      r.canvas = canvas;
      // Copied into the result, which may outlive this loop and the canvas's own camera value.
      if (camera) r.camera = *camera;
      results.push_back(std::move(r));
    }
  }
  return results;
}

std::optional<RaycastResult> EventSystem::Raycast(glm::vec2 point) const {
  auto all = RaycastAll(point);
  if (all.empty()) return std::nullopt;
  return all.front();
}

bool EventSystem::IsPointerOverGameObject() const { return IsPointerOverGameObject(kMouseLeftId); }

// An id with no state, such as a finger already lifted, is over nothing.
bool EventSystem::IsPointerOverGameObject(int pointerId) const {
  auto it = pointers_.find(pointerId);
  return it != pointers_.end() && static_cast<bool>(it->second.data.pointerEnter);
}

// The result points into pointers_, so it is good only until that entry is erased, for a finger at
// the end of its touch.
const PointerEventData* EventSystem::GetPointer(int pointerId) const {
  auto it = pointers_.find(pointerId);
  return it == pointers_.end() ? nullptr : &it->second.data;
}

void EventSystem::SetSelectedGameObject(SceneObject* object) {
  SceneObject* old = selected_.Get();
  if (old == object) return;
  // Stored before the handlers run, so a handler that reads the selection sees the new object, and
  // one that selects the same object again returns early.
  selected_ = object;
  if (old)
    if (auto* h = FindHandler<IDeselectHandler>(*old)) h->OnDeselect();
  if (object)
    if (auto* h = FindHandler<ISelectHandler>(*object)) h->OnSelect();
}

// Creates the state on first use. Ids other than the right and middle mouse ones keep the default
// button.
EventSystem::PointerState& EventSystem::Pointer(int id) {
  auto& p = pointers_[id];
  p.data.pointerId = id;
  if (id == kMouseRightId) p.data.button = PointerButton::Right;
  if (id == kMouseMiddleId) p.data.button = PointerButton::Middle;
  return p;
}

void EventSystem::UpdateHover(PointerState& p, SceneObject* hit) {
  std::vector<Ref<SceneObject>> chain;
  // The chain holds the hit and all its ancestors, so moving between two buttons of one panel
  // exits the first and enters the second, while the panel hears nothing. A null hit gives an
  // empty chain and exits everything.
  for (SceneObject* o = hit; o; o = o->Parent()) chain.push_back(o);
  // Exit what is no longer under the pointer (innermost first), then enter
  // what newly is (outermost first).
  auto old = p.hovered;
  for (auto& r : old) {
    if (!r || Contains(chain, r.Get())) continue;
    if (auto* h = FindHandler<IPointerExitHandler>(*r)) h->OnPointerExit(p.data);
  }
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    if (!*it || Contains(old, it->Get())) continue;
    if (auto* h = FindHandler<IPointerEnterHandler>(**it)) h->OnPointerEnter(p.data);
  }
  // Stored after the handlers, so during the enter and exit calls pointerEnter still names the
  // previous object.
  p.hovered = std::move(chain);
  p.data.pointerEnter = hit;
}

void EventSystem::Press(PointerState& p, const std::optional<RaycastResult>& hitResult) {
  SceneObject* hit = hitResult ? hitResult->gameObject.Get() : nullptr;
  PointerEventData& d = p.data;
  d.eligibleForClick = true;
  d.delta = {0, 0};
  d.dragging = false;
  d.used = false;
  d.pressPosition = d.position;
  d.pressEventCamera = hitResult ? hitResult->camera : std::nullopt;
  // Selection follows the press: a press outside every selectable clears it.
  SetSelectedGameObject(FindHandlerObject<ISelectHandler>(hit));
  // The nearest object that handles a press, from the hit upwards, takes it; a hit label can thus
  // press the button it sits in.
  SceneObject* pressed = FindHandlerObject<IPointerDownHandler>(hit);
  if (pressed) {
    if (auto* h = FindHandler<IPointerDownHandler>(*pressed)) h->OnPointerDown(d);
  } else {
    // An object that handles clicks but not presses is still remembered, as Release compares its
    // click target with this one.
    pressed = FindHandlerObject<IPointerClickHandler>(hit);
  }
  d.pointerPress = pressed;
  d.rawPointerPress = hit;
  // Looked up apart from the press target, so the two can differ: a button inside a scrolling area
  // takes the press while the area takes the drag.
  d.pointerDrag = FindHandlerObject<IDragHandler>(hit);
}

// Calls go out in a fixed order: up, click, end of drag. The targets are cleared last because the
// handlers receive the same event data.
void EventSystem::Release(PointerState& p, SceneObject* hit) {
  PointerEventData& d = p.data;
  // A reference rather than a pointer: OnPointerUp may destroy the object, and the click below
  // must then be skipped.
  Ref<SceneObject> pressed = d.pointerPress;
  if (SceneObject* o = pressed.Get())
    if (auto* h = FindHandler<IPointerUpHandler>(*o)) h->OnPointerUp(d);
  // A click needs the release to resolve to the object that took the press. Pressing a button's
  // label and releasing on its icon still clicks, as both lead up to the button; releasing
  // elsewhere does not.
  SceneObject* clickTarget = FindHandlerObject<IPointerClickHandler>(hit);
  if (pressed && pressed.Get() == clickTarget && d.eligibleForClick) {
    ++d.clickCount;
    if (auto* h = FindHandler<IPointerClickHandler>(*clickTarget)) h->OnPointerClick(d);
  }
  if (SceneObject* drag = d.pointerDrag.Get(); drag && d.dragging)
    if (auto* h = FindHandler<IEndDragHandler>(*drag)) h->OnEndDrag(d);
  d.dragging = false;
  d.eligibleForClick = false;
  d.pointerPress = nullptr;
  d.rawPointerPress = nullptr;
  d.pointerDrag = nullptr;
}

void EventSystem::Move(PointerState& p) {
  PointerEventData& d = p.data;
  SceneObject* drag = d.pointerDrag.Get();
  if (!drag) return;
  // Distance is measured from the press, not from the last frame, so slow movement adds up. With a
  // threshold of 10, a press at (100,100) becomes a drag at (106,108), which is exactly 10 away.
  if (!d.dragging && glm::length(d.position - d.pressPosition) >= static_cast<float>(pixelDragThreshold)) {
    if (auto* h = FindHandler<IBeginDragHandler>(*drag)) h->OnBeginDrag(d);
    d.dragging = true;
  }
  // A pointer held still in the middle of a drag sends no OnDrag.
  if (!d.dragging || d.delta == glm::vec2(0.0f)) return;
  // A drag of another object than the pressed one ends the press: no click.
  if (d.pointerPress && d.pointerPress.Get() != drag) {
    // The pressed object still gets its up call, so it can leave its pressed look when, say, a
    // drag that began on a button scrolls the list around it.
    if (auto* h = FindHandler<IPointerUpHandler>(*d.pointerPress)) h->OnPointerUp(d);
    d.eligibleForClick = false;
    d.pointerPress = nullptr;
    d.rawPointerPress = nullptr;
  }
  drag = d.pointerDrag.Get();  // a handler may have destroyed it
  if (!drag) return;
  if (auto* h = FindHandler<IDragHandler>(*drag)) h->OnDrag(d);
}

bool EventSystem::ProcessTouches() {
  int count = Input::touchCount();
  if (count <= 0) {
    // Fingers lifted in earlier frames leave no state behind.
    std::erase_if(pointers_, [](const auto& kv) { return kv.first >= 0; });
    return false;
  }
  // The fingers of this frame, looked up once per known pointer: linear in
  // the touches of a frame, however many fingers are down.
  std::unordered_set<int> seen;
  seen.reserve(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) {
    Touch t = Input::GetTouch(i);
    seen.insert(t.fingerId);
    PointerState& p = Pointer(t.fingerId);
    // Must come before the position is overwritten, as the stored one is still last frame's. A
    // finger that has just landed has no earlier position and gets zero.
    p.data.delta = t.phase == TouchPhase::Began ? glm::vec2(0.0f) : t.position - p.data.position;
    p.data.position = t.position;
    auto hit = Raycast(t.position);
    SceneObject* hitObject = hit ? hit->gameObject.Get() : nullptr;
    // Hover goes first, so an object is entered before it is pressed.
    UpdateHover(p, hitObject);
    if (t.phase == TouchPhase::Began) Press(p, hit);
    if (t.phase == TouchPhase::Ended || t.phase == TouchPhase::Canceled) {
      // A cancelled touch is released over nothing: the pressed object gets its up call but no
      // click.
      Release(p, t.phase == TouchPhase::Canceled ? nullptr : hitObject);
      UpdateHover(p, nullptr);
      // `p` refers to the entry erased here and must not be used afterwards, hence the `continue`
      // past Move.
      pointers_.erase(t.fingerId);
      continue;
    }
    if (t.phase != TouchPhase::Began) Move(p);
  }
  // Drops fingers that are missing from this frame without having reported an end; no handler is
  // called for them.
  std::erase_if(pointers_, [&](const auto& kv) { return kv.first >= 0 && !seen.count(kv.first); });
  return true;
}

void EventSystem::ProcessMouse() {
  if (!Input::mousePresent()) {
    std::erase_if(pointers_, [](const auto& kv) { return kv.first < 0; });
    // Makes the first position after the mouse returns give a zero delta instead of a jump from
    // where it was last seen.
    haveLastMouse_ = false;
    return;
  }
  glm::vec2 pos = Input::mousePosition();
  glm::vec2 delta = haveLastMouse_ ? pos - lastMouse_ : glm::vec2(0.0f);
  lastMouse_ = pos;
  haveLastMouse_ = true;
  // Any button activity forces a fresh raycast, so presses and releases never act on a cached hit.
  bool buttons = false;
  for (int button = 0; button < 3; ++button)
    buttons = buttons || Input::GetMouseButtonDown(button) || Input::GetMouseButton(button) ||
              Input::GetMouseButtonUp(button);
  // A still pointer over an unchanged scene hits what it hit last frame.
  if (buttons || !hoverCache_ || hoverCache_->position != pos || hoverCache_->epoch != SceneObject::ChangeEpoch() ||
      !StillHittable(hoverCache_->hit))
    hoverCache_ = HoverCache{pos, SceneObject::ChangeEpoch(), Raycast(pos)};
  const std::optional<RaycastResult> hit = hoverCache_->hit;
  SceneObject* hitObject = hit ? hit->gameObject.Get() : nullptr;

  // Indexed by the button number used with Input, so the order must stay left, right, middle.
  static constexpr int kIds[3] = {kMouseLeftId, kMouseRightId, kMouseMiddleId};
  for (int button = 0; button < 3; ++button) {
    bool down = Input::GetMouseButtonDown(button);
    bool held = Input::GetMouseButton(button);
    bool up = Input::GetMouseButtonUp(button);
    // Only the left pointer exists without a button held: it carries hover.
    if (button != 0 && !down && !held && !up && !pointers_.count(kIds[button])) continue;
    PointerState& p = Pointer(kIds[button]);
    p.data.position = pos;
    p.data.delta = delta;
    // Just the left pointer sends enter and exit calls; otherwise a held right button would enter
    // the same objects a second time.
    if (button == 0)
      UpdateHover(p, hitObject);
    else
      p.data.pointerEnter = hitObject;
    // Press, move, release, in this order, so a button that goes down and up within one frame
    // still makes a complete click.
    if (down) Press(p, hit);
    if (held || down) Move(p);
    if (up) Release(p, hitObject);
    if (button != 0 && !held && !down) pointers_.erase(kIds[button]);
  }
  // An axis reading of 0.1 reaches the handlers as a scrollDelta of (0, 1).
  float wheel = Input::GetAxisRaw("Mouse ScrollWheel") * 10.0f;
  if (wheel != 0 && hitObject) {
    PointerState& p = Pointer(kMouseLeftId);
    p.data.scrollDelta = {0, wheel};
    if (SceneObject* o = FindHandlerObject<IScrollHandler>(hitObject))
      if (auto* h = FindHandler<IScrollHandler>(*o)) h->OnScroll(p.data);
    // Reset because the left pointer's data lives on, and later events would otherwise carry this
    // scroll.
    p.data.scrollDelta = {0, 0};
  }
}

bool EventSystem::StillHittable(const std::optional<RaycastResult>& hit) {
  // A cached miss has no target that could have gone away, so position and epoch decide alone.
  if (!hit) return true;
  Graphic* g = hit->graphic.Get();
  if (!g || !g->IsActiveAndEnabled() || !g->raycastTarget || !hit->canvas) return false;
  return ResolveGroupState(*g->Owner()).blocksRaycasts;
}

void EventSystem::Process() {
  // Fingers and the mouse are pointers of their own (touches do not drive
  // the mouse), so a mouse works while fingers rest on the screen.
  ProcessTouches();
  ProcessMouse();
  // Keys come last, so a selection made by this frame's press already counts when deciding whether
  // a field is being edited.
  ProcessKeys();
}

// --- keyboard -------------------------------------------------------------------

namespace {

// Root canvases in hierarchy order (the order they were opened in, as
// panels are added after what is already there).
void RootCanvases(SceneObject& o, std::vector<Canvas*>& out) {
  if (!o.ActiveSelf()) return;
  if (auto* c = o.GetComponent<Canvas>(); c && c->Enabled()) {
    out.push_back(c);
    // Stops at the outermost enabled canvas; the controls of a canvas nested in it are collected
    // with it.
    return;
  }
  for (size_t i = 0; i < o.ChildCount(); ++i) RootCanvases(*o.Child(i), out);
}

void CollectSelectables(SceneObject& o, std::vector<Selectable*>& out) {
  if (!o.ActiveSelf()) return;
  for (auto& c : o.Components())
    if (auto* s = dynamic_cast<Selectable*>(c.get()); s && s->IsAlive() && s->Enabled()) out.push_back(s);
  for (size_t i = 0; i < o.ChildCount(); ++i) CollectSelectables(*o.Child(i), out);
}

}  // namespace

bool EventSystem::Reachable(const Selectable& s) const {
  if (!s.IsActiveAndEnabled() || !s.IsInteractable()) return false;
  RectTransform* rt = s.GetComponent<RectTransform>();
  // While the layout is pending the screen rect may be out of date, so the control waits until it
  // has been laid out.
  if (!rt || rt->IsDirty()) return false;
  UiRect r = rt->ScreenRect();
  // Written as negated comparisons so that a NaN size is rejected along with zero and negative
  // ones.
  if (!(r.width > 0) || !(r.height > 0)) return false;
  glm::vec2 c = r.Center();
  glm::vec2 screen = Canvas::ScreenSize();
  if (c.x < 0 || c.y < 0 || c.x > screen.x || c.y > screen.y) return false;
  // What a press at its centre would reach: the control itself or a part of it.
  auto hit = Raycast(c);
  // Hitting a button's label leads up to the button and counts; hitting a dialog laid over it
  // leads elsewhere and does not.
  for (SceneObject* o = hit ? hit->gameObject.Get() : nullptr; o; o = o->Parent())
    if (o == s.Owner()) return true;
  return false;
}

std::vector<Selectable*> EventSystem::FocusOrder() const {
  std::vector<Selectable*> out;
  Scene* scene = GetScene();
  if (!scene) return out;
  std::vector<Canvas*> canvases;
  for (size_t i = 0; i < scene->RootCount(); ++i) RootCanvases(*scene->Root(i), canvases);
  // Backwards, so the controls of the panel opened last lead the list. FirstFocusOfTopmostPanel
  // and the Escape key rely on this.
  for (auto it = canvases.rbegin(); it != canvases.rend(); ++it) {
    std::vector<Selectable*> all;
    CollectSelectables(*(*it)->Owner(), all);
    struct Item {
      float row, x;
      Selectable* s;
    };
    std::vector<Item> items;
    for (Selectable* s : all) {
      if (!Reachable(*s)) continue;
      // The transform is known to exist, as Reachable rejects a control without one.
      UiRect r = s->GetComponent<RectTransform>()->ScreenRect();
      // Reading order: rows from the top (centres within 24 px share a row),
      // then left to right.
      items.push_back({-std::floor(r.Center().y / 24.0f), r.Center().x, s});
    }
    // Rows are fixed bands, negated because screen y grows upwards: centres at y 710 and 700 both
    // give -29, and 690 gives -28 and so comes after them. Being stable, the sort leaves controls
    // with equal row and x in hierarchy order.
    std::stable_sort(items.begin(), items.end(),
                     [](const Item& a, const Item& b) { return a.row != b.row ? a.row < b.row : a.x < b.x; });
    for (auto& item : items) out.push_back(item.s);
  }
  return out;
}

Selectable* EventSystem::FirstFocusOfTopmostPanel(const std::vector<Selectable*>& order) {
  auto rootCanvas = [](const Selectable& s) {
    Canvas* root = nullptr;
    // Goes on to the scene root and overwrites `root` each time, so the outermost canvas wins over
    // nested ones.
    for (SceneObject* o = s.Owner(); o; o = o->Parent())
      if (auto* c = o->GetComponent<Canvas>()) root = c;
    return root;
  };
  Canvas* top = order.empty() ? nullptr : rootCanvas(*order.front());
  for (Selectable* s : order) {
    if (rootCanvas(*s) != top) break;  // the topmost panel's controls come first
    if (s->firstFocus) return s;
  }
  return nullptr;
}

void EventSystem::SetKeyboardFocus(Selectable* s) {
  Selectable* old = focused_.Get();
  if (old != s) {
    if (old) {
      old->SetKeyboardFocus(false);
      // Clears the selection only if the old control held it; one made elsewhere by a press is
      // left alone.
      if (selected_.Get() == old->Owner()) SetSelectedGameObject(nullptr);
    }
    // The key may still be down when the focus moves; without this the old control would keep its
    // pressed look.
    if (Selectable* held = keyHeld_.Get()) held->SetKeyPressed(false);
    keyHeld_ = nullptr;
    focused_ = s;
    if (s) {
      s->SetKeyboardFocus(true);
      // A text field takes typing when it gets the focus.
      if (dynamic_cast<InputField*>(s)) SetSelectedGameObject(s->Owner());
    }
  }
  // Runs even when the focus is unchanged, since the control may have moved.
  PlaceRing();
}

void EventSystem::Submit(Selectable& s) {
  Ref<Selectable> ref(&s);
  if (auto* field = dynamic_cast<InputField*>(&s)) {
    SetSelectedGameObject(field->Owner());
    field->ActivateInputField();
    return;
  }
  // Enter and Space have no action on a slider, so it gets no pressed look either.
  if (dynamic_cast<Slider*>(&s)) return;
  s.SetKeyPressed(true);
  // Recorded before the action runs; ProcessKeys ends the pressed look once neither Enter nor
  // Space is down.
  keyHeld_ = &s;
  if (auto* button = dynamic_cast<Button*>(&s)) {
    button->Press();
  } else if (auto* toggle = dynamic_cast<Toggle*>(&s)) {
    toggle->SetIsOn(!toggle->isOn());
  } else if (auto* dropdown = dynamic_cast<Dropdown*>(&s)) {
    if (dropdown->IsExpanded())
      dropdown->Hide();
    else
      dropdown->Show();
  }
  (void)ref;
}

void EventSystem::ProcessKeys() {
  bool pointerPressed = Input::GetMouseButtonDown(0) || Input::GetMouseButtonDown(1) || Input::GetMouseButtonDown(2);
  for (int i = 0; i < Input::touchCount() && !pointerPressed; ++i)
    pointerPressed = Input::GetTouch(i).phase == TouchPhase::Began;
  // The pointer takes over: the keyboard focus goes out of sight.
  if (pointerPressed && focused_) SetKeyboardFocus(nullptr);
  // A focus that went out of reach (disabled, hidden, covered by a dialog)
  // is dropped rather than drawn around what cannot be pressed.
  if (Selectable* f = focused_.Get(); f && !Reachable(*f)) SetKeyboardFocus(nullptr);
  if (Selectable* held = keyHeld_.Get(); !held || (!Input::GetKey(Key::Return) && !Input::GetKey(Key::Space))) {
    if (held) held->SetKeyPressed(false);
    keyHeld_ = nullptr;
  }
  // A text field being edited keeps Enter, Space and Escape for itself.
  SceneObject* sel = selected_.Get();
  InputField* field = sel ? sel->GetComponent<InputField>() : nullptr;
  bool editing = field && field->isFocused();

  if (Input::GetKeyDown(Key::Tab)) {
    bool back = Input::GetKey(Key::LeftShift) || Input::GetKey(Key::RightShift);
    // Tab works even while a field is being edited, as it is the way out of it. With no focus the
    // search below looks for null, which the list never holds, and so falls through to the
    // starting cases.
    auto order = FocusOrder();
    if (order.empty()) {
      SetKeyboardFocus(nullptr);
    } else if (auto it = std::find(order.begin(), order.end(), focused_.Get()); it != order.end()) {
      const size_t n = order.size();
      // Wraps at both ends. Among four controls, Tab from index 3 gives (3 + 1) % 4 = 0, and
      // Shift+Tab from 0 gives (0 + 3) % 4 = 3. Adding n - 1 avoids going below zero in an
      // unsigned type.
      SetKeyboardFocus(order[(static_cast<size_t>(it - order.begin()) + (back ? n - 1 : 1)) % n]);
    } else if (Selectable* first = FirstFocusOfTopmostPanel(order)) {
      // The first Tab in a confirmation lands on its safe answer, so that
      // Tab then Enter never confirms by accident.
      SetKeyboardFocus(first);
    } else {
      SetKeyboardFocus(back ? order.back() : order.front());
    }
  } else if (!editing && (Input::GetKeyDown(Key::Return) || Input::GetKeyDown(Key::Space))) {
    if (Selectable* f = focused_.Get(); f && Reachable(*f)) Submit(*f);
  }
  if (!editing && Input::GetKeyDown(Key::Escape)) {
    // The order starts with the topmost panel, so Escape presses the first reachable cancel button
    // there before any in the panels below, and then stops.
    for (Selectable* s : FocusOrder()) {
      auto* button = dynamic_cast<Button*>(s);
      if (!button || !button->isCancel) continue;
      button->Press();
      break;
    }
  }
  // Placed again every frame, so the ring follows a control that moves or resizes.
  PlaceRing();
}

void EventSystem::PlaceRing() {
  Selectable* f = focused_.Get();
  RectTransform* rt = f && f->IsActiveAndEnabled() ? f->GetComponent<RectTransform>() : nullptr;
  SceneObject* ring = ring_.Get();
  if (!rt) {
    // Hidden rather than destroyed, so the next focus can reuse it.
    if (ring && ring->ActiveSelf()) ring->SetActive(false);
    return;
  }
  Scene* scene = GetScene();
  if (!scene) return;
  if (!ring) {
    // An overlay of its own above every panel, in screen pixels, that the
    // pointer passes through.
    ring = scene->CreateObject("FocusRing");
    auto* canvas = ring->AddComponent<Canvas>();
    canvas->sortingOrder = 32767;
    // Getting here with old edges means the previous ring is gone, and its edges with it.
    ringEdges_.clear();
    for (const char* name : {"bottom", "top", "left", "right"}) {
      SceneObject* edge = ring->CreateChild(name);
      auto* ert = edge->AddComponent<RectTransform>();
      // With anchors and pivot at zero, the anchored position is the edge's bottom-left corner
      // measured from the screen's, so the screen rects below can be assigned directly.
      ert->SetAnchorMin({0, 0});
      ert->SetAnchorMax({0, 0});
      ert->SetPivot({0, 0});
      auto* image = edge->AddComponent<Image>();
      // Also keeps the ring out of the raycast in Reachable, where an edge lying over a neighbour
      // could make that control seem covered.
      image->raycastTarget = false;
      ringEdges_.push_back(image);
    }
    ring_ = ring;
  }
  if (!ring->ActiveSelf()) ring->SetActive(true);
  UiRect r = rt->ScreenRect();
  float g = focusRingGap, w = focusRingWidth;
  // For a control at (100,50) of 80 by 20 with gap 2 and width 3, the outer rect is at (95,45) and
  // 90 by 30.
  UiRect outer{r.x - g - w, r.y - g - w, r.width + 2 * (g + w), r.height + 2 * (g + w)};
  // In the order the edges were created: bottom, top, left, right. The sides are shortened by the
  // width at both ends, 24 high in that example, so the corners are not painted twice, which would
  // show with a translucent colour.
  const UiRect edges[4] = {{outer.x, outer.y, outer.width, w},
                           {outer.x, outer.y + outer.height - w, outer.width, w},
                           {outer.x, outer.y + w, w, outer.height - 2 * w},
                           {outer.x + outer.width - w, outer.y + w, w, outer.height - 2 * w}};
  for (size_t i = 0; i < ringEdges_.size() && i < 4; ++i) {
    Image* image = ringEdges_[i].Get();
    if (!image) continue;
    image->color = focusRingColor;
    RectTransform* ert = image->Rect();
    // Position and size are set only when they differ, so a ring at rest makes no layout changes.
    if (ert->anchoredPosition() != glm::vec2(edges[i].x, edges[i].y))
      ert->SetAnchoredPosition({edges[i].x, edges[i].y});
    if (ert->sizeDelta() != edges[i].Size()) ert->SetSizeDelta(edges[i].Size());
  }
}

}  // namespace lab
