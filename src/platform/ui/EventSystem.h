#pragma once
// Pointer routing. Each frame, in the Input phase after the input state is
// filled, the current EventSystem raycasts the mouse (or, while fingers are
// down, each touch) against the raycast-target graphics of every canvas
// (highest sorting order first, then the last drawn) and delivers enter,
// exit, press, release, click, begin-drag, drag, end-drag and scroll to the
// nearest handler on the hit object or its parents.
//
// A click goes to the control that received the press only when the
// release happens over it (or a child of it) and no drag of another control
// took over in between. A drag begins once the pointer moved
// pixelDragThreshold pixels from the press.
//
// Keys, after the pointer: Tab and Shift+Tab move a keyboard focus (drawn as
// a ring) between the selectables the pointer could press now, those of the
// topmost panel (the canvas opened last) first, each panel in reading
// order (with nothing focused, the first Tab goes to the topmost panel's
// Selectable::firstFocus control when it has one, such as a dialog's
// cancel); Enter and Space press the focused control (the pressed look while
// the key is held); Escape presses the cancel button (Button::isCancel) of
// the topmost panel that has one. A pointer press hides the focus. Pointer
// routing is the same with or without keys.

#include <glm/glm.hpp>

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "platform/core/Component.h"
#include "platform/core/Engine.h"
#include "platform/math/Color.h"
#include "platform/ui/Events.h"

namespace lab {

class Canvas;
class Graphic;
class Selectable;
class Image;

struct RaycastResult {
  Ref<SceneObject> gameObject;
  Ref<Graphic> graphic;
  Ref<Canvas> canvas;
  std::optional<UiCameraView> camera;
};

class EventSystem : public Component {
  LAB_COMPONENT(EventSystem)
 public:
  EventSystem() = default;
  EventSystem(const EventSystem& other);

  // The most recently enabled event system; nullptr when there is none.
  static EventSystem* current();

  int pixelDragThreshold = 10;

  // Whether the mouse pointer is over a raycast-target control.
  bool IsPointerOverGameObject() const;
  // Whether the pointer (a finger id, or a mouse id) is over a control.
  bool IsPointerOverGameObject(int pointerId) const;

  SceneObject* currentSelectedGameObject() const { return selected_.Get(); }
  void SetSelectedGameObject(SceneObject* object);

  // Raycast-target controls under a screen point, topmost first.
  std::vector<RaycastResult> RaycastAll(glm::vec2 screenPoint) const;
  std::optional<RaycastResult> Raycast(glm::vec2 screenPoint) const;

  // The control with the keyboard focus; nullptr when none (or hidden).
  Selectable* focusedSelectable() const { return focused_.Get(); }
  // Moves the keyboard focus (nullptr: none) and shows the ring.
  void SetKeyboardFocus(Selectable* selectable);
  // What Tab walks through now, in order.
  std::vector<Selectable*> FocusOrder() const;
  // The control marked firstFocus among the topmost panel's controls of
  // `order`; nullptr when it has none.
  static Selectable* FirstFocusOfTopmostPanel(const std::vector<Selectable*>& order);
  // The ring's object while a focus is shown (an overlay canvas of its own).
  SceneObject* FocusRing() const { return ring_.Get(); }
  Color focusRingColor{1.0f, 0.69f, 0.0f, 1.0f};
  // Ring thickness and its gap to the control, in screen pixels.
  float focusRingWidth = 3;
  float focusRingGap = 3;

  // One frame of routing; the Input-phase hook calls it.
  void Process();
  // The state of a pointer, if it is known this frame.
  const PointerEventData* GetPointer(int pointerId) const;

  void Awake() override;
  void OnEnable() override;
  void OnDestroy() override;

 private:
  struct PointerState {
    PointerEventData data;
    std::vector<Ref<SceneObject>> hovered;  // objects that got an enter
  };
  PointerState& Pointer(int id);
  void UpdateHover(PointerState& p, SceneObject* hit);
  void Press(PointerState& p, const std::optional<RaycastResult>& hit);
  void Release(PointerState& p, SceneObject* hit);
  void Move(PointerState& p);
  void ProcessMouse();
  bool ProcessTouches();
  void ProcessKeys();
  void Submit(Selectable& s);
  void PlaceRing();
  bool Reachable(const Selectable& s) const;

  // The mouse's last raycast: kept while the pointer, the scene's change
  // epoch (placements, layout passes, activity, components) and the hit
  // graphic's own state stay the same.
  struct HoverCache {
    glm::vec2 position;
    std::uint64_t epoch = 0;
    std::optional<RaycastResult> hit;
  };
  static bool StillHittable(const std::optional<RaycastResult>& hit);
  std::optional<HoverCache> hoverCache_;

  std::map<int, PointerState> pointers_;
  Ref<SceneObject> selected_;
  Ref<Selectable> focused_;
  Ref<Selectable> keyHeld_;  // pressed by Enter or Space, released with the key
  Ref<SceneObject> ring_;
  std::vector<Ref<Image>> ringEdges_;
  glm::vec2 lastMouse_{0.0f};
  bool haveLastMouse_ = false;
  PhaseHookId hook_ = 0;
  Engine* engine_ = nullptr;
};

// The hook order of pointer routing in the Input phase: after the input
// state (order -100) is filled.
constexpr int kEventSystemHookOrder = -50;

}  // namespace lab
