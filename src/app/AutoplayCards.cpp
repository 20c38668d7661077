/*
 * Presses the buttons of one panel under `exp` at most twice for as long as that same object stays
 * shown. Tick, run frame by frame, waits settleFrames, picks a button from the panel's current
 * state, injects a click at its screen centre and starts the wait again. It returns true while it
 * waits or has just pressed.
 */
#include "app/AutoplayCards.h"

#include <cmath>

#include "platform/core/Log.h"
#include "platform/core/SceneObject.h"
#include "platform/input/InputEvents.h"
#include "platform/ui/Controls.h"
#include "platform/ui/RectTransform.h"

namespace lab {

namespace {

SceneObject* ShownChild(SceneObject* parent, std::string_view name) {
  for (size_t i = 0; i < parent->ChildCount(); ++i) {
    SceneObject* c = parent->Child(i);
    if (c->IsAlive() && c->Name() == name && c->ActiveInHierarchy()) return c;
  }
  return nullptr;
}

// The button at `path` if a user could press it now.
Button* PressableAt(SceneObject* panel, const char* path) {
  SceneObject* o = panel->Find(path);
  Button* b = o ? o->GetComponent<Button>() : nullptr;
  if (!b || !b->IsActiveAndEnabled() || !b->interactable() || !o->ActiveInHierarchy()) return nullptr;
  const RectTransform* rt = o->GetComponent<RectTransform>();
  if (!rt) return nullptr;
  const UiRect r = rt->ScreenRect();
  return r.width > 0 && r.height > 0 ? b : nullptr;
}

}  // namespace

bool AutoplayCards::Tick(SceneObject* exp, std::uint64_t frame) {
  SceneObject* panel = ShownChild(exp, "Record(Clone)");
  if (!panel) {
    panel_.Reset();
    return false;
  }
  if (panel_.Get() != panel) {
    panel_ = panel;
    since_ = frame;
    presses_ = 0;
  }
  if (presses_ >= 2) return false;
  // With settleFrames 20 and a panel first seen at frame 100, the first press comes at frame 120
  // at the earliest.
  if (frame - since_ < static_cast<std::uint64_t>(settleFrames)) return true;
  SceneObject* view = panel->Find("view");
  // Read afresh for each press, so the second one follows the state the first click left behind.
  const char* path = view && view->ActiveSelf() ? "view/close" : "Button";
  Button* button = PressableAt(panel, path);
  if (!button) {
    // Nothing a user could press: leave the panel alone.
    Log::Warning("autoplay: the record panel " + panel->Path() + " has no " + path + " to press");
    // Jumping to the limit makes later calls return false at once, until the panel is hidden or
    // replaced.
    presses_ = 2;
    return false;
  }
  const glm::vec2 at = button->Owner()->GetComponent<RectTransform>()->ScreenRect().Center();
  Log::Infof("autoplay: click {} at ({}, {})", button->Owner()->Path(), static_cast<int>(std::lround(at.x)),
             static_cast<int>(std::lround(at.y)));
  InputEvents::InjectClick(at);
  ++presses_;
  since_ = frame;
  return true;
}

}  // namespace lab
