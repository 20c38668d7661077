#include "views/Toast.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "platform/core/Log.h"
#include "platform/core/Routine.h"
#include "platform/core/Scene.h"
#include "platform/text/Text.h"
#include "platform/ui/BuiltinTemplates.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/Controls.h"
#include "platform/ui/Text.h"
#include "views/OverlayTemplates.h"
#include "views/ToastPlacement.h"

namespace lab {

namespace {

// The Ref is taken by value so that it lives in the coroutine's own frame across the wait.
Routine DestroyAfter(Ref<SceneObject> target, double seconds) {
  co_await WaitSeconds{seconds};
  // Gone already (its caller destroyed it): nothing to do.
  if (SceneObject* o = target.Get()) DestroyImmediate(o);
}

}  // namespace

void Toast::SingletonAwake() {
  RegisterOverlayTemplates();
  Owner()->SetSurvivesSceneChange(true);
  if (!GetComponent<Canvas>()) {
    auto* canvas = Owner()->AddComponent<Canvas>();
    canvas->sortingOrder = kSortingOrder;
    // The overlays' canvases are laid out in this one's units: the scale of
    // every other screen (the whole reference area in sight, never below
    // 0.6), so that a dialog reads as large as the panels under it.
    auto* scaler = Owner()->AddComponent<CanvasScaler>();
    scaler->matchWidthOrHeight = 0.5f;
    scaler->screenMatchMode = CanvasScaler::ScreenMatchMode::Expand;
    scaler->minScale = 0.6f;
  }
}

// Returns null only if the template cannot be instantiated. A missing label is logged but the
// instance is still returned, so callers can time or destroy it.
SceneObject* Toast::Show(const char* templatePath, const char* textPath, const std::string& text) {
  SceneObject* instance = BuiltinTemplates::Instantiate(templatePath, Owner());
  if (!instance) return nullptr;
  SceneObject* textObject = instance->Find(textPath);
  Text* label = textObject ? textObject->GetComponent<Text>() : nullptr;
  if (label)
    label->SetText(text);
  else
    Log::Errorf("Overlay template {} has no label at {}", templatePath, textPath);
  return instance;
}

void Toast::DestroyLater(SceneObject* instance, float seconds) {
  StartRoutine(DestroyAfter(Ref<SceneObject>(instance), seconds));
}

namespace {

float OverlapArea(const UiRect& a, const UiRect& b) {
  const UiRect i = a.Intersect(b);
  return i.width * i.height;
}

}  // namespace

std::vector<const SceneObject*> Toast::ToastsUp() const {
  std::vector<const SceneObject*> out;
  for (const Placed& p : placed_)
    if (const SceneObject* t = p.toast.Get()) out.push_back(t);
  return out;
}

void Toast::PlaceToast(SceneObject& toast) {
  std::vector<const SceneObject*> toasts = ToastsUp();
  toasts.push_back(&toast);
  Scene* scene = toast.GetScene();
  PlaceToast(toast, scene ? SeenObstacles(*scene, toasts) : std::vector<ScreenObstacle>{});
}

// A toast goes to the free place nearest to the bottom of the room between
// the screen's bars, where it hides no text, control or picture (beside
// them, over the 3D view or over a dialog's plain panel); failing that it
// wraps its text in a narrower box, then it may use the hint line's band.
// With no free place at all it stands where it hides no control and the
// least else, over a backdrop of its own that dims the screen while it is
// up: for that moment it is an overlay of its own, not a box lying on the
// panels. Clicks still pass through it.
void Toast::PlaceToast(SceneObject& toast, const std::vector<ScreenObstacle>& seen) {
  SceneObject* bg = toast.Find("bg");
  SceneObject* textObject = toast.Find("text");
  auto* bgRect = bg ? bg->GetComponent<RectTransform>() : nullptr;
  auto* textRect = textObject ? textObject->GetComponent<RectTransform>() : nullptr;
  Text* label = textObject ? textObject->GetComponent<Text>() : nullptr;
  auto* own = toast.GetComponent<Canvas>();
  Canvas* drawn = bgRect ? bgRect->GetCanvas() : nullptr;
  if (!bgRect || !textRect || !label || !own || !drawn) return;
  label->SetHorizontalOverflow(HorizontalOverflow::Wrap);
  // The toast is drawn at the scale of the canvas it is nested in; the
  // bars are laid out at the panels' scale, which is its own scaler's.
  const float scale = drawn->ScaleFactor();
  const float barScale = own->ScaleFactor();
  const glm::vec2 screen = Canvas::ScreenSize();
  // Layout units: the bars, the gap around a toast, its text's margins, its
  // narrowest box.
  constexpr float kTitle = 90, kTop = 190, kBottom = 110, kGap = 12, kPadX = 32, kPadY = 12, kNarrowest = 240;
  if (!templateSize_) templateSize_ = bgRect->sizeDelta();
  const float maxWidth = templateSize_->x, minHeight = templateSize_->y;
  const float natural = MeasureText(label->text(), label->Style(), 0).preferredWidth + 2 * kPadX;
  const float width = std::clamp(natural, std::min(maxWidth, kNarrowest), maxWidth);
  // The box for a width (layout units), its text wrapped in it.
  auto boxFor = [&](float w) {
    const float text = MeasureText(label->text(), label->Style(), w - 2 * kPadX).preferredHeight;
    return glm::vec2(w, std::max(minHeight, text + 2 * kPadY));
  };

  std::erase_if(placed_, [&](const Placed& p) { return !p.toast || p.toast.Get() == &toast; });
  std::vector<UiRect> obstacles, controls;
  for (const ScreenObstacle& o : seen)
    if (o.transient != &toast) {
      obstacles.push_back(o.rect);
      if (o.control) controls.push_back(o.rect);
    }
  // Toasts placed in this frame are not laid out yet: their own places.
  for (const Placed& p : placed_) obstacles.push_back(p.rect);

  const float gap = kGap * scale;
  const UiRect room{gap, kBottom * barScale, screen.x - 2 * gap, screen.y - (kTop + kBottom) * barScale};
  const UiRect band{gap, kBottom * barScale, screen.x - 2 * gap, screen.y - (kTitle + kBottom) * barScale};
  std::optional<UiRect> place;
  glm::vec2 box = boxFor(width);
  for (const UiRect& area : {room, band}) {
    for (const float w : {width, std::max(kNarrowest, width * 0.7f), std::max(kNarrowest, width * 0.5f)}) {
      if (w > width) continue;
      const glm::vec2 b = boxFor(w);
      const glm::vec2 preferred{screen.x * 0.5f, area.y + b.y * scale * 0.5f};
      place = FreePlace(b * scale, area, preferred, obstacles, gap);
      if (place) {
        box = b;
        break;
      }
    }
    if (place) break;
  }
  const bool shade = !place;
  if (shade) {
    // Where it hides no control, if it can, and the least else.
    const glm::vec2 size = box * scale;
    place = FreePlace(size, room, {screen.x * 0.5f, room.y + size.y * 0.5f}, controls, gap * 0.5f);
    if (!place) place = UiRect{(screen.x - size.x) * 0.5f, (screen.y - size.y) * 0.5f, size.x, size.y};
  }
  if (SceneObject* backdrop = toast.Find("backdrop")) backdrop->SetActive(shade);
  const glm::vec2 at = (place->Center() - screen * 0.5f) / scale;
  bgRect->SetSizeDelta(box);
  textRect->SetSizeDelta({box.x - 2 * kPadX, box.y});
  bgRect->SetAnchoredPosition(at);
  textRect->SetAnchoredPosition(at);
  placed_.push_back({Ref<SceneObject>(&toast), *place, shade});
}

// What came up or went since a toast was placed (a panel of the next
// step, a view that closed) may leave it over a text, or free a place for
// one that dims the screen: it moves then.
void Toast::LateUpdate() {
  std::erase_if(placed_, [](const Placed& p) { return !p.toast; });
  if (placed_.empty()) return;
  Scene* scene = GetScene();
  if (!scene) return;
  const std::vector<ScreenObstacle> seen = SeenObstacles(*scene, ToastsUp());
  std::vector<Ref<SceneObject>> toasts;
  for (const Placed& p : placed_) toasts.push_back(p.toast);
  for (const Ref<SceneObject>& ref : toasts) {
    SceneObject* t = ref.Get();
    auto at = std::find_if(placed_.begin(), placed_.end(), [&](const Placed& p) { return p.toast.Get() == t; });
    if (!t || at == placed_.end()) continue;
    const Placed p = *at;
    bool meets = p.shaded;
    for (const ScreenObstacle& o : seen)
      if (!meets && o.transient != t && OverlapArea(o.rect, p.rect) > 0) meets = true;
    for (const Placed& q : placed_)
      if (!meets && q.toast.Get() != t && OverlapArea(q.rect, p.rect) > 0) meets = true;
    if (meets) PlaceToast(*t, seen);
  }
}

void Toast::showToast(const std::string& text, float time) {
  if (SceneObject* o = Show("toast/toast", "text", text)) {
    PlaceToast(*o);
    DestroyLater(o, time);
  }
}

SceneObject* Toast::showMask(const std::string& text, float time) {
  SceneObject* o = Show("toast/mask", "text", text);
  if (o && time != 0) DestroyLater(o, time);
  return o;
}

SceneObject* Toast::showLoading(const std::string& text, float time) {
  SceneObject* o = Show("toast/loading", "loading/text", text);
  // Unlike in showMask, time 0 is no exception here: the removal routine starts for every value.
  if (o) DestroyLater(o, time);
  return o;
}

SceneObject* Toast::showDialog(const std::string& text, std::function<void()> callback,
                               std::function<void()> callback2) {
  SceneObject* dialog = Show("toast/dialog", "dialog/text", text);
  if (!dialog) return nullptr;
  Ref<SceneObject> ref(dialog);
  auto bind = [&](const char* path, std::function<void()> cb) {
    SceneObject* o = dialog->Find(path);
    Button* button = o ? o->GetComponent<Button>() : nullptr;
    if (!button) {
      Log::Errorf("Dialog template has no button at {}", path);
      return;
    }
    button->onClick.AddListener([ref, cb = std::move(cb)] {
      if (SceneObject* d = ref.Get()) DestroyImmediate(d);
      if (cb) cb();
    });
  };
  bind("dialog/bnts/affirm", std::move(callback));
  bind("dialog/bnts/cancel", std::move(callback2));
  // The first Tab goes to the safe answer: Tab then Enter never confirms.
  if (SceneObject* o = dialog->Find("dialog/bnts/cancel"))
    if (Button* cancel = o->GetComponent<Button>()) cancel->firstFocus = true;
  return dialog;
}

}  // namespace lab
