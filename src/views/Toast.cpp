#include "views/Toast.h"

#include <algorithm>
#include <limits>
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

namespace lab {

namespace {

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

// Every text and control a toast must not cover: those of the screen-overlay
// canvases (panels, bars, views and other toasts) that are seen now.
void CollectObstacles(const SceneObject& o, const SceneObject& skip, int fromOrder, std::vector<UiRect>& out) {
  if (&o == &skip || !o.ActiveSelf()) return;
  if (const auto* rt = o.GetComponent<RectTransform>()) {
    const Canvas* canvas = rt->GetCanvas();
    if (canvas && canvas->renderMode == RenderMode::ScreenSpaceOverlay && canvas->IsActiveAndEnabled() &&
        canvas->sortingOrder >= fromOrder) {
      const Text* label = o.GetComponent<Text>();
      const bool text = label && label->Enabled() && label->color.a > 0 &&
                        label->text().find_first_not_of(" \t\r\n") != std::string::npos;
      const auto* control = o.GetComponent<Selectable>();
      // A panel's picture too; not the backdrops that span the screen.
      const auto* picture = o.GetComponent<Image>();
      const glm::vec2 screen = Canvas::ScreenSize();
      const UiRect r = rt->ScreenRect();
      const bool panelPicture = picture && picture->Enabled() && picture->DrawColor().a > 0.1f &&
                                r.width * r.height < 0.25f * screen.x * screen.y;
      if (text || (control && control->Enabled()) || panelPicture) out.push_back(r);
    }
  }
  for (size_t i = 0; i < o.ChildCount(); ++i) CollectObstacles(*o.Child(i), skip, fromOrder, out);
}

// The highest canvas with a backdrop over the whole screen (a dialog's,
// a results screen's): what lies under it is hidden already.
void BackdropOrder(const SceneObject& o, const SceneObject& skip, int& order) {
  if (&o == &skip || !o.ActiveSelf()) return;
  if (const auto* rt = o.GetComponent<RectTransform>()) {
    const auto* image = o.GetComponent<Image>();
    const Canvas* canvas = rt->GetCanvas();
    const glm::vec2 screen = Canvas::ScreenSize();
    const UiRect r = rt->ScreenRect();
    if (image && image->Enabled() && image->DrawColor().a >= 0.5f && canvas && canvas->IsActiveAndEnabled() &&
        r.width >= screen.x - 1 && r.height >= screen.y - 1)
      order = std::max(order, canvas->sortingOrder);
  }
  for (size_t i = 0; i < o.ChildCount(); ++i) BackdropOrder(*o.Child(i), skip, order);
}

float OverlapArea(const UiRect& a, const UiRect& b) {
  const UiRect i = a.Intersect(b);
  return i.width * i.height;
}

}  // namespace

// A toast goes where it hides no text or control: the first free place of
// the room between the screen's bars (its bottom, top, middle; centred,
// then to the sides), else the least covered. Its box grows with its text.
void Toast::PlaceToast(SceneObject& toast) {
  SceneObject* bg = toast.Find("bg");
  SceneObject* textObject = toast.Find("text");
  auto* bgRect = bg ? bg->GetComponent<RectTransform>() : nullptr;
  auto* textRect = textObject ? textObject->GetComponent<RectTransform>() : nullptr;
  Text* label = textObject ? textObject->GetComponent<Text>() : nullptr;
  auto* canvas = toast.GetComponent<Canvas>();
  if (!bgRect || !textRect || !label || !canvas) return;
  const float textWidth = textRect->sizeDelta().x;
  label->SetHorizontalOverflow(HorizontalOverflow::Wrap);
  const float height =
      std::max(bgRect->sizeDelta().y, MeasureText(label->text(), label->Style(), textWidth).preferredHeight + 24);
  bgRect->SetSizeDelta({bgRect->sizeDelta().x, height});
  textRect->SetSizeDelta({textWidth, height});

  const glm::vec2 screen = Canvas::ScreenSize();
  const float scale = canvas->ScaleFactor();
  const glm::vec2 units = screen / scale;
  // The bars' room: title bar and hint line above, footer below (layout units).
  constexpr float kTop = 190, kBottom = 110, kGap = 12;
  const float half = height * 0.5f;
  // Last, the hint line's band (under a dialog's backdrop it hides nothing).
  const float ys[] = {-units.y * 0.5f + kBottom + kGap + half, units.y * 0.5f - kTop - kGap - half, 0.0f,
                      units.y * 0.5f - 90 - half};
  const float xs[] = {0.0f, -units.x * 0.25f, units.x * 0.25f};
  std::vector<UiRect> obstacles;
  if (Scene* scene = toast.GetScene()) {
    int fromOrder = std::numeric_limits<int>::min();
    for (size_t i = 0; i < scene->RootCount(); ++i)
      if (const SceneObject* root = scene->Root(i)) BackdropOrder(*root, toast, fromOrder);
    for (size_t i = 0; i < scene->RootCount(); ++i)
      if (const SceneObject* root = scene->Root(i)) CollectObstacles(*root, toast, fromOrder, obstacles);
  }
  // Toasts placed in this frame are not laid out yet: their own places.
  std::erase_if(placed_, [](const auto& p) { return !p.first; });
  for (const auto& p : placed_) obstacles.push_back(p.second);
  const glm::vec2 size = glm::vec2(bgRect->sizeDelta().x, height) * scale;
  glm::vec2 best{xs[0], ys[0]};
  float bestArea = -1;
  std::vector<glm::vec2> places;
  for (float y : ys)
    for (float x : xs) places.push_back({x, y});
  for (const glm::vec2& p : places) {
    const glm::vec2 centre = screen * 0.5f + p * scale;
    const UiRect place{centre.x - size.x * 0.5f, centre.y - size.y * 0.5f, size.x, size.y};
    if (place.x < 0 || place.x + place.width > screen.x) continue;
    float area = 0;
    for (const UiRect& o : obstacles) area += OverlapArea(place, o);
    if (bestArea < 0 || area < bestArea) {
      bestArea = area;
      best = p;
    }
    if (area == 0) break;
  }
  bgRect->SetAnchoredPosition(best);
  textRect->SetAnchoredPosition(best);
  const glm::vec2 centre = screen * 0.5f + best * scale;
  placed_.emplace_back(Ref<SceneObject>(&toast),
                       UiRect{centre.x - size.x * 0.5f, centre.y - size.y * 0.5f, size.x, size.y});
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
