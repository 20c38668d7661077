/*
 * Turns pointer, wheel and keyboard input into changes of control state, and that state into what
 * graphics and anchors show. The value controls funnel input and direct calls through one setter
 * that corrects the value, refreshes the visuals and then raises the change event if the value
 * really changed. Controls built on Selectable share its pressed, hovered and focus flags, and
 * their overrides run its version of a handler first. Scroll views work on rects left by the
 * canvas layout pass, so they force a pass after a move and wait while a rect is dirty. After
 * cloning, OnCloned redirects references to the copied objects and drops state that belongs to the
 * original.
 */
#include "platform/ui/Controls.h"

#include <glm/gtc/matrix_transform.hpp>

#include <algorithm>
#include <cmath>
#include <limits>

#include "platform/core/Engine.h"
#include "platform/core/Log.h"
#include "platform/core/Scene.h"
#include "platform/core/Utf8.h"
#include "platform/input/Input.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/EventSystem.h"
#include "platform/ui/Layout.h"

namespace lab {

// --- Selectable ---------------------------------------------------------------

void Selectable::SetInteractable(bool on) {
  interactable_ = on;
  // Presses in progress are dropped, so a control that is switched off and on again does not come
  // back looking pressed. Hover and keyboard focus stay and show again once it is interactable.
  if (!on) pressed_ = keyPressed_ = false;
  ApplyTransition();
}

// The control's own flag and the enabled groups on it and its ancestors must all agree. Groups are
// walked on each call and nothing is cached, so this costs a climb of the tree. Without an owner
// the own flag decides alone.
bool Selectable::IsInteractable() const {
  if (!interactable_) return false;
  return !Owner() || ResolveGroupState(*Owner()).interactable;
}

// A graphic assigned beforehand wins over the one found on the same object. The first state is
// applied at once, so the control does not fade in from another tint.
void Selectable::Awake() {
  if (!targetGraphic) targetGraphic = GetComponent<Graphic>();
  ApplyTransition(true);
}

void Selectable::OnDisable() {
  pressed_ = false;
  hovered_ = false;
  keyPressed_ = false;
  ApplyTransition(true);
}

void Selectable::OnCloned(const CloneMap& map) {
  RemapRef(targetGraphic, map);
  // A copy starts at rest; the sprite it shows is its normal one.
  pressed_ = hovered_ = keyFocus_ = keyPressed_ = false;
  swapped_ = false;
  normalSprite_ = nullptr;
}

// The order of the tests is the priority: disabled hides everything, a press beats focus, and
// focus beats hover. A control that is both focused and hovered therefore reports Selected, and
// Highlighted once the focus leaves.
Selectable::SelectionState Selectable::CurrentState() const {
  if (!IsInteractable()) return SelectionState::Disabled;
  if (pressed_ || keyPressed_) return SelectionState::Pressed;
  if (keyFocus_) return SelectionState::Selected;
  if (hovered_) return SelectionState::Highlighted;
  return SelectionState::Normal;
}

void Selectable::SetKeyboardFocus(bool on) {
  if (keyFocus_ == on) return;
  keyFocus_ = on;
  // A key held while the focus moves away must not leave the old control looking pressed.
  if (!on) keyPressed_ = false;
  ApplyTransition();
}

void Selectable::SetKeyPressed(bool on) {
  if (keyPressed_ == on) return;
  // A press on a control that is not interactable is stored as not pressed, while a release goes
  // through in either case.
  keyPressed_ = on && IsInteractable();
  ApplyTransition();
}

// Rebuilds the look from CurrentState, so it has to follow each change of a flag. It can be
// repeated freely: the same state gives the same tint or sprite. Without a target graphic the
// flags still change but nothing is shown.
void Selectable::ApplyTransition(bool instant) {
  Graphic* g = targetGraphic.Get();
  if (!g) return;
  SelectionState state = CurrentState();
  if (transition == Transition::ColorTint) {
    Color c = colors.normalColor;
    switch (state) {
      case SelectionState::Normal:
        break;
      case SelectionState::Highlighted:
        c = colors.highlightedColor;
        break;
      case SelectionState::Pressed:
        c = colors.pressedColor;
        break;
      case SelectionState::Selected:
        c = colors.selectedColor;
        break;
      case SelectionState::Disabled:
        c = colors.disabledColor;
        break;
    }
    c = c * colors.colorMultiplier;
    // Not yet in play (a template being read, an inactive copy): no fade.
    if (instant || !IsActiveAndEnabled())
      g->SetTint(c);
    else
      g->CrossFadeTint(c, colors.fadeDuration);
    return;
  }
  if (transition != Transition::SpriteSwap) return;
  auto* image = dynamic_cast<Image*>(g);
  if (!image) return;
  std::shared_ptr<Sprite> sprite;
  switch (state) {
    case SelectionState::Normal:
      break;
    case SelectionState::Highlighted:
      sprite = spriteState.highlightedSprite;
      break;
    case SelectionState::Pressed:
      sprite = spriteState.pressedSprite;
      break;
    case SelectionState::Selected:
      sprite = spriteState.selectedSprite;
      break;
    case SelectionState::Disabled:
      sprite = spriteState.disabledSprite;
      break;
  }
  // The normal sprite is saved on the first swap only. Going from Highlighted to Pressed would
  // otherwise save the highlighted sprite as the normal one. A state without a sprite of its own,
  // Normal included, takes the other branch and puts the saved sprite back.
  if (sprite) {
    if (!swapped_) normalSprite_ = image->sprite;
    swapped_ = true;
    if (image->sprite != sprite) image->SetSprite(sprite);
  } else if (swapped_) {
    swapped_ = false;
    image->SetSprite(std::move(normalSprite_));
    normalSprite_ = nullptr;
  }
}

void Selectable::OnPointerDown(PointerEventData& e) {
  if (e.button != PointerButton::Left || !IsInteractable()) return;
  pressed_ = true;
  ApplyTransition();
}
// Unlike the press, the release does not ask whether the control is interactable: a group may have
// been switched off in between, and the pressed flag still has to go.
void Selectable::OnPointerUp(PointerEventData& e) {
  if (e.button != PointerButton::Left) return;
  pressed_ = false;
  ApplyTransition();
}
void Selectable::OnPointerEnter(PointerEventData&) {
  hovered_ = true;
  ApplyTransition();
}
void Selectable::OnPointerExit(PointerEventData&) {
  hovered_ = false;
  ApplyTransition();
}

// --- Button -------------------------------------------------------------------

void Button::OnPointerClick(PointerEventData& e) {
  if (e.button != PointerButton::Left) return;
  Press();
}

// The checks stand here and not in the click handler, so that a call from code is held to the same
// conditions as a click.
void Button::Press() {
  if (!IsActiveAndEnabled() || !IsInteractable()) return;
  onClick.Invoke();
}

// --- Toggle -------------------------------------------------------------------

void Toggle::SetGroup(ToggleGroup* group) {
  // The old group is left before the new one is joined, so the toggle is not counted in both. A
  // toggle that is already on when it joins switches the other members off, with their events.
  if (ToggleGroup* old = group_.Get()) old->UnregisterToggle(this);
  group_ = group;
  if (group) {
    group->RegisterToggle(this);
    if (isOn_) group->NotifyToggleOn(this, true);
  }
}

// The new state is stored before the group is asked, and the group logic depends on that.
// Switching B on while A is on makes the group switch A off; A then finds B already on and stays
// off. Switching A off when it is the last one on finds none on, so A is set back to true, and no
// event is raised because the state equals the one before.
void Toggle::Set(bool on, bool notify) {
  if (isOn_ == on) return;
  bool before = isOn_;
  isOn_ = on;
  ToggleGroup* g = group_.Get();
  if (g && g->IsActiveAndEnabled() && IsActiveAndEnabled()) {
    // Without allowSwitchOff the last toggle on of a group stays on.
    if (isOn_ || (!g->AnyTogglesOn() && !g->allowSwitchOff)) {
      isOn_ = true;
      g->NotifyToggleOn(this, notify);
    }
  }
  UpdateGraphic();
  if (notify && isOn_ != before) onValueChanged.Invoke(isOn_);
}

void Toggle::UpdateGraphic() {
  if (Graphic* g = graphic.Get()) g->SetCrossFadeAlpha(isOn_ ? 1.0f : 0.0f);
}

void Toggle::OnPointerClick(PointerEventData& e) {
  if (e.button != PointerButton::Left || !IsActiveAndEnabled() || !IsInteractable()) return;
  // This is a request: in a group without allowSwitchOff, Set turns a click on the last toggle
  // that is on back into no change.
  SetIsOn(!isOn_);
}

void Toggle::Start() { UpdateGraphic(); }

void Toggle::OnDestroy() {
  if (ToggleGroup* g = group_.Get()) g->UnregisterToggle(this);
}

// If the group was cloned along with the toggle, the copy joins the cloned group; otherwise it
// joins the original one. Registering raises no events and switches nothing off, so two members
// can be on until a toggle changes or EnsureValidState runs.
void Toggle::OnCloned(const CloneMap& map) {
  Selectable::OnCloned(map);
  RemapRef(graphic, map);
  ToggleGroup* original = group_.Get();
  group_ = nullptr;
  if (original) {
    auto* mapped = static_cast<ToggleGroup*>(map.Map(static_cast<const Component*>(original)));
    group_ = mapped ? mapped : original;
    group_->RegisterToggle(this);
  }
}

// --- ToggleGroup ----------------------------------------------------------------

void ToggleGroup::RegisterToggle(Toggle* t) {
  // Registering twice is harmless: a second entry would make the group treat the same toggle twice
  // in its loops.
  for (auto& r : toggles_)
    if (r.Get() == t) return;
  toggles_.push_back(t);
}

// Entries whose toggle no longer exists are swept out in the same pass.
void ToggleGroup::UnregisterToggle(Toggle* t) {
  std::erase_if(toggles_, [t](const Ref<Toggle>& r) { return !r || r.Get() == t; });
}

void ToggleGroup::NotifyToggleOn(Toggle* on, bool notify) {
  // Walks a copy, because the event handlers of the toggles may register or unregister members and
  // so change toggles_ during the loop. The entries are weak references, so a toggle destroyed by
  // a handler reads as null.
  auto list = toggles_;
  for (auto& r : list) {
    Toggle* t = r.Get();
    if (!t || t == on || t->group() != this) continue;
    if (notify)
      t->SetIsOn(false);
    else
      t->SetIsOnWithoutNotify(false);
  }
}

bool ToggleGroup::AnyTogglesOn() const {
  for (auto& r : toggles_)
    if (r && r->isOn() && r->group() == this) return true;
  return false;
}

std::vector<Toggle*> ToggleGroup::ActiveToggles() const {
  std::vector<Toggle*> out;
  for (auto& r : toggles_)
    if (r && r->isOn() && r->group() == this) out.push_back(r.Get());
  return out;
}

// Toggle::Set would put the last toggle back on in a group that forbids switching off, so the rule
// is lifted for the loop and restored afterwards. Event handlers that run in between see
// allowSwitchOff as true.
void ToggleGroup::SetAllTogglesOff(bool notify) {
  bool old = allowSwitchOff;
  allowSwitchOff = true;
  auto list = toggles_;
  for (auto& r : list) {
    if (!r || r->group() != this) continue;
    if (notify)
      r->SetIsOn(false);
    else
      r->SetIsOnWithoutNotify(false);
  }
  allowSwitchOff = old;
}

// Brings the group to exactly one toggle on, unless switching off is allowed or it has no members.
// With none on, the first registered is chosen; with several, the first of them in registration
// order stays. Entries that moved to another group are removed first, so front() is a real member.
void ToggleGroup::EnsureValidState() {
  std::erase_if(toggles_, [this](const Ref<Toggle>& r) { return !r || r->group() != this; });
  if (allowSwitchOff || toggles_.empty()) return;
  auto on = ActiveToggles();
  if (on.empty()) {
    toggles_.front()->SetIsOn(true);
    return;
  }
  for (size_t i = 1; i < on.size(); ++i) on[i]->SetIsOn(false);
}

// --- Slider -------------------------------------------------------------------

float Slider::ClampValue(float v) const {
  // The bounds may be given in either order, while std::clamp requires the lower one first.
  float lo = std::min(min_, max_), hi = std::max(min_, max_);
  // NaN would pass through std::clamp and never compare equal to the stored value, so Set would
  // raise an event each time. Infinities of either sign also land on the lower bound.
  if (!std::isfinite(v)) v = lo;
  v = std::clamp(v, lo, hi);
  if (whole_) v = std::round(v);
  return v;
}

// An unchanged value still refreshes the visuals, because the range setters come through here.
// With value 5 in 0 to 10, a new maximum of 20 keeps the value and raises no event, but the handle
// has to move from 0.5 to 0.25. A new maximum of 4 changes the value to 4 and does raise the
// event.
void Slider::Set(float v, bool notify) {
  float next = ClampValue(v);
  if (next == value_) {
    UpdateVisuals();
    return;
  }
  value_ = next;
  UpdateVisuals();
  if (notify) onValueChanged.Invoke(value_);
}

void Slider::SetMinValue(float v) {
  min_ = v;
  Set(value_, true);
}
void Slider::SetMaxValue(float v) {
  max_ = v;
  Set(value_, true);
}
void Slider::SetWholeNumbers(bool on) {
  whole_ = on;
  Set(value_, true);
}

// Equal bounds give 0 instead of a division by zero. Reversed bounds work as well: with a minimum
// of 10, a maximum of 0 and a value of 2, the result is -8 / -10 = 0.8.
float Slider::normalizedValue() const {
  if (max_ == min_) return 0;
  return std::clamp((value_ - min_) / (max_ - min_), 0.0f, 1.0f);
}

// Positions are written as anchors, fractions of the parent rect, so the slider stays right when
// its parent is resized. At 0.25 from left to right, the fill spans 0 to 0.25 and the handle sits
// at 0.25; from right to left the fill spans 0.75 to 1 and the handle sits at 0.75.
void Slider::UpdateVisuals() {
  int axis = (direction == Direction::LeftToRight || direction == Direction::RightToLeft) ? 0 : 1;
  bool reverse = direction == Direction::RightToLeft || direction == Direction::TopToBottom;
  float n = normalizedValue();
  if (RectTransform* fill = fillRect.Get()) {
    glm::vec2 amin{0, 0}, amax{1, 1};
    if (reverse)
      amin[axis] = 1 - n;
    else
      amax[axis] = n;
    fill->SetAnchorMin(amin);
    fill->SetAnchorMax(amax);
  }
  if (RectTransform* handle = handleRect.Get()) {
    glm::vec2 amin{0, 0}, amax{1, 1};
    amin[axis] = amax[axis] = reverse ? 1 - n : n;
    handle->SetAnchorMin(amin);
    handle->SetAnchorMax(amax);
  }
}

// The pointer is measured in the parent of the handle, or else of the fill, because the anchors
// written by UpdateVisuals are fractions of that same rect. Measured in another rect, the handle
// would drift away from the pointer. The slider's own rect is the last resort.
void Slider::UpdateDrag(PointerEventData& e) {
  RectTransform* area = nullptr;
  if (RectTransform* h = handleRect.Get(); h && h->Owner()->Parent())
    area = h->Owner()->Parent()->GetComponent<RectTransform>();
  if (!area)
    if (RectTransform* f = fillRect.Get(); f && f->Owner()->Parent())
      area = f->Owner()->Parent()->GetComponent<RectTransform>();
  if (!area) area = GetComponent<RectTransform>();
  if (!area) return;
  glm::vec2 local;
  const UiCameraView* cam = e.pressEventCamera ? &*e.pressEventCamera : nullptr;
  if (!RectTransformUtility::ScreenPointToLocalPointInRectangle(*area, e.position, cam, local)) return;
  UiRect r = area->rect();
  int axis = (direction == Direction::LeftToRight || direction == Direction::RightToLeft) ? 0 : 1;
  float size = r.Size()[axis];
  // A rect without extent has no positions to tell apart, and the division below needs a positive
  // size.
  if (size <= 0) return;
  // With the area's lower edge at -100, a size of 200 and the pointer at 50, n is 150 / 200 =
  // 0.75, or 0.25 once a reversed direction flips it. A pointer outside the area counts as the
  // nearest end.
  float n = std::clamp((local[axis] - r.Min()[axis]) / size, 0.0f, 1.0f);
  if (direction == Direction::RightToLeft || direction == Direction::TopToBottom) n = 1 - n;
  SetNormalizedValue(n);
}

// The value jumps to the pressed spot at once, without waiting for a drag. The base handler runs
// first to show the pressed look.
void Slider::OnPointerDown(PointerEventData& e) {
  Selectable::OnPointerDown(e);
  if (e.button == PointerButton::Left && IsActiveAndEnabled() && IsInteractable()) UpdateDrag(e);
}

void Slider::OnDrag(PointerEventData& e) {
  if (e.button == PointerButton::Left && IsActiveAndEnabled() && IsInteractable()) UpdateDrag(e);
}

void Slider::OnCloned(const CloneMap& map) {
  Selectable::OnCloned(map);
  RemapRef(fillRect, map);
  RemapRef(handleRect, map);
}

// --- Dropdown -------------------------------------------------------------------

void Dropdown::AddOptions(const std::vector<std::string>& texts) {
  for (auto& t : texts) options.push_back({t, nullptr});
  RefreshShownValue();
}

void Dropdown::ClearOptions() {
  options.clear();
  // The index goes back to 0 without an event, even when another option was chosen before.
  value_ = 0;
  RefreshShownValue();
}

// An index out of range goes to the nearest option: with three options, 7 becomes 2 and -1 becomes
// 0. With no options it is 0, which RefreshShownValue shows as blank. Choosing the current option
// again refreshes the caption but raises no event.
void Dropdown::Set(int v, bool notify) {
  int next = options.empty() ? 0 : std::clamp(v, 0, static_cast<int>(options.size()) - 1);
  if (next == value_) {
    RefreshShownValue();
    return;
  }
  value_ = next;
  RefreshShownValue();
  if (notify) onValueChanged.Invoke(value_);
}

void Dropdown::RefreshShownValue() {
  const OptionData* o = (value_ >= 0 && value_ < static_cast<int>(options.size())) ? &options[value_] : nullptr;
  if (Text* t = captionText.Get()) t->SetText(o ? o->text : std::string());
  if (Image* i = captionImage.Get()) {
    i->SetSprite(o ? o->image : nullptr);
    // An option without a picture disables the Image, which would otherwise keep drawing with no
    // sprite.
    i->SetEnabled(o && o->image);
  }
}

void Dropdown::OnPointerClick(PointerEventData& e) {
  if (e.button != PointerButton::Left || !IsActiveAndEnabled() || !IsInteractable()) return;
  if (IsExpanded())
    Hide();
  else
    Show();
}

// The list is built anew from the current options at each opening, so options changed while it is
// open do not show until the next one. List and blocker hang under the canvas object and not under
// the dropdown, which is why Hide has to remove them explicitly.
void Dropdown::Show() {
  if (IsExpanded() || !Owner() || !GetScene()) return;
  RectTransform* self = GetComponent<RectTransform>();
  Canvas* canvas = self ? self->GetCanvas() : nullptr;
  if (!canvas) {
    Log::Warning("Dropdown " + Owner()->Name() + " is not on a canvas: the list cannot be shown");
    return;
  }
  SceneObject* root = canvas->Owner();
  // The listeners below keep this reference and not a plain pointer, so that a dropdown destroyed
  // in the meantime reads as null.
  Ref<Dropdown> ref(this);

  // The blocker covers the canvas behind the list; pressing it closes the list.
  SceneObject* blocker = root->CreateChild("Blocker");
  auto* brt = blocker->AddComponent<RectTransform>();
  brt->StretchToParent();
  auto* bimg = blocker->AddComponent<Image>();
  // The image is invisible but gives the pointer something to hit across the whole canvas.
  bimg->color = Color::Clear();
  blocker->AddComponent<Button>()->onClick.AddListener([ref] {
    if (Dropdown* d = ref.Get()) d->Hide();
  });
  blocker_ = blocker;

  SceneObject* list = root->CreateChild("Dropdown List");
  auto* lrt = list->AddComponent<RectTransform>();
  // Placed under the dropdown, as wide as it, in the canvas root's space.
  auto corners = self->ScreenCorners();
  // On an overlay canvas, the inverse turns the screen corner into units around the canvas centre.
  // With scale 2 on a 1920 x 1080 screen, the corner (760, 340) becomes (-100, -100). Since the
  // list is anchored at the centre of a canvas whose pivot is also central, that point can serve
  // directly as its anchored position.
  glm::mat4 inv = glm::inverse(canvas->Rect().LocalToCanvas());
  glm::vec4 bottomLeft = inv * glm::vec4(corners[0], 0, 1);
  float width = self->rect().width * self->localScale().x;
  lrt->SetAnchorMin({0.5f, 0.5f});
  lrt->SetAnchorMax({0.5f, 0.5f});
  // The pivot is the list's top left corner, so the list hangs down from the dropdown's bottom
  // left corner.
  lrt->SetPivot({0, 1});
  lrt->SetAnchoredPosition({bottomLeft.x, bottomLeft.y});
  lrt->SetSizeDelta({width, itemHeight * static_cast<float>(options.size())});
  auto* bg = list->AddComponent<Image>();
  bg->color = Color(1, 1, 1, 1);
  auto* group = list->AddComponent<VerticalLayoutGroup>();
  group->childForceExpandHeight = false;
  for (size_t i = 0; i < options.size(); ++i) {
    SceneObject* item = list->CreateChild("Item " + std::to_string(i) + ": " + options[i].text);
    auto* irt = item->AddComponent<RectTransform>();
    irt->SetSizeDelta({width, itemHeight});
    auto* le = item->AddComponent<LayoutElement>();
    le->preferredHeight = itemHeight;
    auto* img = item->AddComponent<Image>();
    img->color = static_cast<int>(i) == value_ ? Color(0.85f, 0.92f, 1.0f, 1) : Color::White();
    auto* button = item->AddComponent<Button>();
    int index = static_cast<int>(i);
    button->onClick.AddListener([ref, index] {
      if (Dropdown* d = ref.Get()) {
        d->Hide();
        d->SetValue(index);
      }
    });
    SceneObject* label = item->CreateChild("Item Label");
    auto* lr = label->AddComponent<RectTransform>();
    lr->StretchToParent();
    // On a label stretched over the row, a negative size delta makes it 40 units narrower than the
    // row.
    lr->SetSizeDelta({-40, 0});
    auto* text = label->AddComponent<Text>();
    text->SetText(options[i].text);
    text->SetAlignment(TextAnchor::MiddleLeft);
    Text* caption = captionText.Get();
    text->SetFontSize(caption ? caption->fontSize() : 30);
    // The label lies over the row, and the row's image is what should take the press.
    text->raycastTarget = false;
  }
  list_ = list;
}

// Can be called with no list open: missing objects are skipped.
void Dropdown::Hide() {
  if (Scene* scene = GetScene()) {
    if (SceneObject* l = list_.Get()) scene->DestroyImmediate(l);
    if (SceneObject* b = blocker_.Get()) scene->DestroyImmediate(b);
  }
  list_ = nullptr;
  blocker_ = nullptr;
}

void Dropdown::OnDisable() {
  Selectable::OnDisable();
  // The list is not a child of the dropdown, so disabling the dropdown would leave it and its
  // blocker on the canvas.
  Hide();
}

void Dropdown::OnCloned(const CloneMap& map) {
  Selectable::OnCloned(map);
  RemapRef(captionText, map);
  RemapRef(captionImage, map);
  // An open list belongs to the original; a copy that kept the references would destroy it in its
  // own Hide.
  list_ = nullptr;
  blocker_ = nullptr;
}

// --- InputField -----------------------------------------------------------------

void InputField::Set(std::string text, bool notify) {
  if (lineType == LineType::SingleLine) std::erase_if(text, [](char c) { return c == '\n' || c == '\r'; });
  if (characterLimit > 0) {
    // The limit counts code points, not bytes, so the cut cannot split a character. With a limit
    // of 2 and "aéb" (1, 2 and 1 bytes), cut moves to 1 and then 3, the third character breaks the
    // loop, and the first 3 bytes remain.
    size_t count = 0, cut = 0;
    for (; cut < text.size(); cut = NextCodePoint(text, cut))
      if (++count > static_cast<size_t>(characterLimit)) break;
    if (cut < text.size()) text.resize(cut);
  }
  if (text == text_) return;
  text_ = std::move(text);
  // The caret is a byte offset. A shorter or different text can leave it past the end or in the
  // middle of a character, where the next insertion would break the UTF-8.
  caret_ = std::min(caret_, text_.size());
  caret_ = CodePointStart(text_, caret_);
  UpdateLabel();
  if (notify) onValueChanged.Invoke(text_);
}

void InputField::UpdateLabel() {
  if (Text* t = textComponent.Get()) {
    // Typed markup has to appear as the characters the user entered.
    t->SetSupportRichText(false);
    t->SetText(text_);
  }
  if (Graphic* p = placeholder.Get()) p->SetCrossFadeAlpha(text_.empty() ? 1.0f : 0.0f);
}

// The caret blinks with a period of 1.06 seconds, shown in the first half. Time counts from the
// moment of focus, so it starts visible: hidden after 0.6 seconds, and visible again after 1.2,
// which is 0.14 into the second period. Without an engine it stays visible.
bool InputField::CaretVisible() const {
  if (!focused_) return false;
  Engine* e = Engine::CurrentOrNull();
  double t = e ? e->Time() - focusTime_ : 0;
  return std::fmod(t, 1.06) < 0.53;
}

void InputField::ActivateInputField() {
  if (focused_ || !IsInteractable()) return;
  focused_ = true;
  caret_ = text_.size();
  if (Engine* e = Engine::CurrentOrNull()) focusTime_ = e->Time();
}

void InputField::DeactivateInputField() {
  if (!focused_) return;
  // The flag falls before the event, so a handler that calls this again returns at once instead of
  // raising a second onEndEdit.
  focused_ = false;
  onEndEdit.Invoke(text_);
}

void InputField::OnPointerClick(PointerEventData& e) {
  if (e.button != PointerButton::Left || !IsActiveAndEnabled()) return;
  ActivateInputField();
}

void InputField::Insert(const std::string& utf8) {
  std::string next = text_;
  next.insert(caret_, utf8);
  size_t before = CountCodePoints(text_);
  // The caret moves before Set, because Set corrects it against the new text and raises the event,
  // whose handlers should find it behind the insertion.
  caret_ += utf8.size();
  Set(std::move(next), true);
  // Takes the move back when the limit refused the input. With a limit of 4 and the caret at the
  // end of "abcd", typing X moves the caret to 5, Set cuts the text back to "abcd", and the caret
  // returns to 4.
  if (CountCodePoints(text_) == before) caret_ = std::min(caret_ - utf8.size(), text_.size());
}

void InputField::Update() {
  if (!focused_) return;
  // Losing interactivity in the middle of an edit ends it like any other way out, with onEndEdit.
  if (!IsInteractable()) {
    DeactivateInputField();
    return;
  }
  std::string typed;
  // Control characters are dropped because Backspace, Return and the like are handled as keys
  // below. The cast to unsigned matters: the bytes of multi-byte UTF-8 characters would be
  // negative as a signed char and fail the comparison.
  for (char c : Input::inputString())
    if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7F) typed += c;
  if (!typed.empty()) Insert(typed);
  if (Input::GetKeyDown(Key::Backspace) && caret_ > 0) {
    // A whole character is removed, not a byte: with the caret at byte 3 of "aéb", from is 1 and
    // two bytes go. The caret moves before Set, so that handlers see it in its new place.
    size_t from = PrevCodePoint(text_, caret_);
    std::string next = text_;
    next.erase(from, caret_ - from);
    caret_ = from;
    Set(std::move(next), true);
  }
  if (Input::GetKeyDown(Key::Delete) && caret_ < text_.size()) {
    std::string next = text_;
    next.erase(caret_, NextCodePoint(text_, caret_) - caret_);
    Set(std::move(next), true);
  }
  if (Input::GetKeyDown(Key::LeftArrow)) caret_ = PrevCodePoint(text_, caret_);
  if (Input::GetKeyDown(Key::RightArrow)) caret_ = NextCodePoint(text_, caret_);
  if (Input::GetKeyDown(Key::Home)) caret_ = 0;
  if (Input::GetKeyDown(Key::End)) caret_ = text_.size();
  if (Input::GetKeyDown(Key::Return)) {
    if (lineType == LineType::MultiLineNewline) {
      Insert("\n");
    } else {
      // Editing ends before the selection is cleared, so if the deselection leads to
      // DeactivateInputField again, that call finds nothing to do.
      DeactivateInputField();
      if (EventSystem* es = EventSystem::current(); es && es->currentSelectedGameObject() == Owner())
        es->SetSelectedGameObject(nullptr);
    }
  }
  // Escape keeps the text as typed; it does not bring back what was there before the edit.
  if (Input::GetKeyDown(Key::Escape)) DeactivateInputField();
}

void InputField::OnCloned(const CloneMap& map) {
  Selectable::OnCloned(map);
  RemapRef(textComponent, map);
  RemapRef(placeholder, map);
  focused_ = false;
}

// --- ScrollRect -----------------------------------------------------------------

RectTransform* ScrollRect::View() const {
  if (RectTransform* v = viewport.Get()) return v;
  return GetComponent<RectTransform>();
}

// Gives the viewport only when the content does not lie inside its subtree, and null otherwise.
// ScrollContentClipOf uses this to find content that has to be clipped by a rect other than an
// ancestor's.
RectTransform* ScrollRect::DetachedViewport() const {
  RectTransform* v = viewport.Get();
  RectTransform* c = content.Get();
  if (!v || !c) return nullptr;
  for (const SceneObject* o = c->Owner(); o; o = o->Parent())
    if (o == v->Owner()) return nullptr;
  return v;
}

// Answers only for the preferred height, and only when the view grows with its content; -1 stands
// for no answer. The result is the content's height plus what lies around the viewport, capped by
// the room in the parent.
float ScrollRect::GetLayoutValue(LayoutValue kind, int axis) {
  if (!growWithContent || axis != 1 || kind != LayoutValue::Preferred) return -1;
  RectTransform* self = GetComponent<RectTransform>();
  RectTransform* v = View();
  RectTransform* c = content.Get();
  if (!self || !v || !c) return -1;
  // What lies around the viewport: for a viewport stretched over this
  // object's height it does not depend on the height (and holds before
  // the first layout pass); otherwise as laid out last.
  float around = self->rect().height - v->rect().height;
  if (v->Owner()->Parent() == Owner() && v->anchorMin().y == 0 && v->anchorMax().y == 1) around = -v->sizeDelta().y;
  // A content without a layout of its own (a picture placed by its own
  // rect) gives no height to follow: the view takes its whole room.
  float height = c->Owner()->GetComponent<ILayoutElement>() ? LayoutUtility::GetPreferredSize(*c, 1) + around
                                                            : std::numeric_limits<float>::max();
  if (const SceneObject* parent = Owner()->Parent())
    if (const auto* room = parent->GetComponent<RectTransform>()) {
      float roomHeight = room->rect().height;
      // A parent that is itself as tall as its content (a board's plate
      // around its scroll view) would cap the view by its own last height:
      // its room is its parent's, less the padding it puts around the view.
      const auto* fitter = parent->GetComponent<ContentSizeFitter>();
      if (fitter && fitter->Enabled() && fitter->verticalFit != ContentSizeFitter::FitMode::Unconstrained)
        if (const SceneObject* outer = parent->Parent())
          if (const auto* outerRect = outer->GetComponent<RectTransform>()) {
            roomHeight = outerRect->rect().height;
            if (const auto* group = parent->GetComponent<LayoutGroup>()) roomHeight -= group->padding.Vertical();
          }
      // With content of 500, 20 around the viewport, a room of 400 and a growMargin of 10, the
      // height is min(520, 380) = 380, and the rest is reached by scrolling.
      height = std::min(height, roomHeight - 2 * growMargin);
    }
  // Neither the content nor a parent rect gave a bound, so there is no height to ask for.
  if (height == std::numeric_limits<float>::max()) return -1;
  // A room smaller than its margins gives 0, since a negative height could be taken for the -1
  // that means no answer.
  return std::max(height, 0.0f);
}

// Gives the content's rect in the view's own space, as of the last layout pass. Two opposite
// corners describe it as long as the content is not rotated against the view; taking their minimum
// and maximum also covers a flipped scale.
UiRect ScrollRect::ContentBounds() const {
  RectTransform* c = content.Get();
  RectTransform* v = View();
  if (!c || !v) return {};
  glm::mat4 toView = glm::inverse(v->LocalToCanvas()) * c->LocalToCanvas();
  UiRect r = c->rect();
  glm::vec2 a = glm::vec2(toView * glm::vec4(r.Min(), 0, 1));
  glm::vec2 b = glm::vec2(toView * glm::vec4(r.Max(), 0, 1));
  return UiRect::FromMinMax(glm::min(a, b), glm::max(a, b));
}

// Tries the move on the bounds and returns it corrected. With a view from 0 to 100 and content
// from -200 to 100, a move of -30 would open a gap at the top and becomes 0; a move of 250 would
// lift the bottom to 50 and becomes 200. A zero move returns the bare correction, which LateUpdate
// relies on.
glm::vec2 ScrollRect::ClampOffset(glm::vec2 delta) const {
  if (movementType == MovementType::Unrestricted) return delta;
  RectTransform* v = View();
  if (!v || !content) return delta;
  UiRect view = v->rect();
  UiRect bounds = ContentBounds();
  bounds.x += delta.x;
  bounds.y += delta.y;
  glm::vec2 fix{0.0f};
  // Vertical: content taller than the view stays within it; a shorter one
  // sticks to the top.
  if (bounds.height <= view.height)
    fix.y = (view.y + view.height) - (bounds.y + bounds.height);
  else if (bounds.y + bounds.height < view.y + view.height)
    fix.y = (view.y + view.height) - (bounds.y + bounds.height);
  else if (bounds.y > view.y)
    fix.y = view.y - bounds.y;
  // Horizontal: the same with the left edge.
  if (bounds.width <= view.width)
    fix.x = view.x - bounds.x;
  else if (bounds.x > view.x)
    fix.x = view.x - bounds.x;
  else if (bounds.x + bounds.width < view.x + view.width)
    fix.x = (view.x + view.width) - (bounds.x + bounds.width);
  return delta + fix;
}

void ScrollRect::ScrollBy(glm::vec2 delta) {
  RectTransform* c = content.Get();
  if (!c) return;
  if (!horizontal) delta.x = 0;
  if (!vertical) delta.y = 0;
  glm::vec2 applied = ClampOffset(delta);
  // The axes are masked again because ClampOffset may add a correction on an axis that is not
  // allowed to scroll.
  if (!horizontal) applied.x = 0;
  if (!vertical) applied.y = 0;
  if (applied == glm::vec2(0.0f)) return;
  c->SetAnchoredPosition(c->anchoredPosition() + applied);
  // The rects follow at once so that several moves in one frame add up.
  Canvas* canvas = c->GetCanvas();
  if (canvas) canvas->ForceUpdateLayout(false);
  onValueChanged.Invoke({0.0f, verticalNormalizedPosition()});
}

float ScrollRect::verticalNormalizedPosition() const {
  RectTransform* v = View();
  if (!v || !content) return 1;
  UiRect view = v->rect();
  UiRect b = ContentBounds();
  float range = b.height - view.height;
  // Content that fits counts as being at the top, and the division below needs a positive range.
  if (range <= 0) return 1;
  // 0 with the content's bottom at the view's bottom, 1 with tops aligned.
  return std::clamp((view.y - b.y) / range, 0.0f, 1.0f);
}

// Undoes verticalNormalizedPosition. With a view from 0 to 100 and content 300 tall, the range is
// 200, and 0.75 puts the content's top at 100 + 0.25 * 200 = 150. Its bottom is then at -150,
// which reads back as 150 / 200 = 0.75.
void ScrollRect::SetVerticalNormalizedPosition(float n) {
  RectTransform* v = View();
  if (!v || !content) return;
  UiRect view = v->rect();
  UiRect b = ContentBounds();
  float range = b.height - view.height;
  if (range <= 0) return;
  // Top of content at the view's top plus (1 - n) * range.
  float targetTop = view.y + view.height + (1 - std::clamp(n, 0.0f, 1.0f)) * range;
  ScrollBy({0, targetTop - (b.y + b.height)});
}

void ScrollRect::OnBeginDrag(PointerEventData& e) {
  if (e.button != PointerButton::Left || !IsActiveAndEnabled()) return;
  RectTransform* v = View();
  if (!v || !content) return;
  const UiCameraView* cam = e.pressEventCamera ? &*e.pressEventCamera : nullptr;
  if (!RectTransformUtility::ScreenPointToLocalPointInRectangle(*v, e.position, cam, dragStartLocal_)) return;
  contentStart_ = content->anchoredPosition();
  dragging_ = true;
}

void ScrollRect::OnDrag(PointerEventData& e) {
  if (!dragging_ || e.button != PointerButton::Left || !IsActiveAndEnabled()) return;
  RectTransform* v = View();
  RectTransform* c = content.Get();
  if (!v || !c) return;
  glm::vec2 local;
  const UiCameraView* cam = e.pressEventCamera ? &*e.pressEventCamera : nullptr;
  if (!RectTransformUtility::ScreenPointToLocalPointInRectangle(*v, e.position, cam, local)) return;
  // The target is worked out from the start of the drag, not from the last event. When the content
  // stops at an edge, the excess movement is not accumulated: the content moves again as soon as
  // the pointer comes back to where it belongs.
  glm::vec2 target = contentStart_ + (local - dragStartLocal_);
  ScrollBy(target - c->anchoredPosition());
}

void ScrollRect::OnScroll(PointerEventData& e) {
  if (!IsActiveAndEnabled()) return;
  // Wheel up shows what is above: the content moves down.
  glm::vec2 delta{0.0f, -e.scrollDelta.y * scrollSensitivity};
  // A view that scrolls sideways only takes the same wheel movement for its horizontal axis.
  if (!vertical && horizontal) delta = {e.scrollDelta.y * scrollSensitivity, 0};
  ScrollBy(delta);
}

bool ScrollRect::OnTop() const {
  EventSystem* es = EventSystem::current();
  RectTransform* v = View();
  if (!es || !v || v->IsDirty()) return false;
  // What a press at the view's middle would reach: this scroll view or a
  // part of it, not the backdrop of a dialog or a mask over it.
  const auto hit = es->Raycast(v->ScreenRect().Center());
  for (const SceneObject* o = hit ? hit->gameObject.Get() : nullptr; o; o = o->Parent())
    if (o == Owner()) return true;
  return false;
}

void ScrollRect::Update() {
  if (!keyboardScrolling || !vertical || !content || !View()) return;
  // A line a press of an arrow, most of the view a page (a line of it
  // stays in sight).
  const float page = std::max(scrollSensitivity, View()->rect().height - scrollSensitivity);
  float delta = 0;
  if (Input::GetKeyDown(Key::DownArrow)) delta += scrollSensitivity;
  if (Input::GetKeyDown(Key::UpArrow)) delta -= scrollSensitivity;
  if (Input::GetKeyDown(Key::PageDown)) delta += page;
  if (Input::GetKeyDown(Key::PageUp)) delta -= page;
  if (delta == 0) return;
  // A focused input field keeps the keys for itself, so they do not scroll the view during an
  // edit.
  if (EventSystem* es = EventSystem::current()) {
    if (SceneObject* selected = es->currentSelectedGameObject()) {
      auto* field = selected->GetComponent<InputField>();
      if (field && field->isFocused()) return;
    }
  }
  // The keys belong to what is on top: a board under a dialog stays put.
  if (!OnTop()) return;
  // The content moves up to show what is below.
  ScrollBy({0, delta});
}

void ScrollRect::PageTowards(float barY) {
  RectTransform* bar = bar_.Get();
  RectTransform* handle = handle_.Get();
  RectTransform* v = View();
  if (!bar || !handle || !v) return;
  const float height = bar->rect().height;
  const float page = std::max(scrollSensitivity, v->rect().height - scrollSensitivity);
  // The handle's anchors times the bar's height give its extent from the bottom: 0.5 to 0.75 on a
  // bar of 200 is 100 to 150. A press at 180 pages up, one at 60 pages down, and one on the handle
  // moves nothing. UpdateScrollbar comes last, because it moves the anchors that both tests read.
  if (barY > handle->anchorMax().y * height) ScrollBy({0, -page});
  if (barY < handle->anchorMin().y * height) ScrollBy({0, page});
  UpdateScrollbar();
}

void ScrollRect::LateUpdate() {
  if (dragging_ || !content) return;
  // Not laid out yet (just created or changed): the rects are not valid.
  if (content->IsDirty() || !View() || View()->IsDirty()) return;
  // Content that shrank or grew is brought back inside the view.
  glm::vec2 fix = ClampOffset({0, 0});
  if (!horizontal) fix.x = 0;
  if (!vertical) fix.y = 0;
  // The tolerance keeps rounding residue from changing the position, and so dirtying the layout,
  // frame after frame.
  if (std::abs(fix.x) > 1e-3f || std::abs(fix.y) > 1e-3f)
    content->SetAnchoredPosition(content->anchoredPosition() + fix);
  UpdateScrollbar();
}

// Callers make sure that View() is not null before they come here. The bar is built at the first
// overflow and then kept: when the content fits again it is merely deactivated, and the next
// overflow reuses it.
void ScrollRect::UpdateScrollbar() {
  if (!scrollbar || !vertical) return;
  RectTransform* v = View();
  const float viewHeight = v->rect().height;
  const float contentHeight = ContentBounds().height;
  // Half a unit of slack keeps a rounding difference from bringing up a bar with nothing to
  // scroll.
  const bool overflows = viewHeight > 0 && contentHeight > viewHeight + 0.5f;
  if (!overflows) {
    if (RectTransform* bar = bar_.Get()) bar->Owner()->SetActive(false);
    return;
  }
  if (!bar_ || !handle_) {
    // Under the scroll rect, beside the view: a mask on the view would
    // hide a bar inside it, and a bar over the view would cover its text.
    SceneObject* owner = Owner();
    SceneObject* barObject = owner->CreateChild("Scrollbar");
    barObject->SetLayer(owner->Layer());
    auto* bar = barObject->AddComponent<RectTransform>();
    bar->SetAnchorMin({0, 0});
    bar->SetAnchorMax({0, 0});
    bar->SetPivot({0, 0});
    // A faint bar under the handle, so that the handle's length reads as
    // a share.
    Color track = scrollbarColor;
    track.a *= 0.25f;
    barObject->AddComponent<Image>()->SetColor(track);
    // Wider than the bar to the view's edge and beyond on the right, and
    // not seen: easy to take with a mouse or a finger.
    SceneObject* gripObject = barObject->CreateChild("Grip");
    gripObject->SetLayer(owner->Layer());
    auto* grip = gripObject->AddComponent<RectTransform>();
    grip->StretchToParent();
    grip->SetPivot({0.5f, 0.5f});
    // Together with the offset below, this puts the grip's left edge one gap before the bar and
    // its right edge one reach beyond it. For instance, a bar 8 wide with gap 4 and reach 10 gives
    // a width of 22 centred at 7, from -4 to 18.
    grip->SetSizeDelta({kScrollbarGap + kScrollbarGripReach, 0});
    grip->SetAnchoredPosition({(kScrollbarGripReach - kScrollbarGap) * 0.5f, 0});
    gripObject->AddComponent<Image>()->SetColor(Color(1, 1, 1, 0));
    SceneObject* handleObject = barObject->CreateChild("Handle");
    handleObject->SetLayer(owner->Layer());
    auto* handle = handleObject->AddComponent<RectTransform>();
    handle->SetSizeDelta({0, 0});
    handleObject->AddComponent<Image>()->SetColor(scrollbarColor);
    // The component goes on the bar object because BarY measures in the rect of the object it sits
    // on.
    auto* drag = barObject->AddComponent<ScrollbarGrip>();
    drag->scroll = this;
    drag->handle = handle;
    bar_ = bar;
    handle_ = handle;
  }
  RectTransform* bar = bar_.Get();
  // Placed against the view's right edge, as tall as the view (the view
  // may be a child, or a sibling of the content).
  const UiRect own = GetComponent<RectTransform>()->rect();
  const glm::mat4 toOwn = glm::inverse(GetComponent<RectTransform>()->LocalToCanvas()) * v->LocalToCanvas();
  const UiRect view = v->rect();
  const glm::vec2 lowRight = glm::vec2(toOwn * glm::vec4(view.x + view.width, view.y, 0, 1));
  const glm::vec2 topRight = glm::vec2(toOwn * glm::vec4(view.x + view.width, view.y + view.height, 0, 1));
  // The bar's anchors and pivot are its owner's lower left corner, so its position is the distance
  // from that corner; subtracting own.x and own.y makes it independent of the owner's pivot.
  bar->SetAnchoredPosition({lowRight.x - own.x + kScrollbarGap, lowRight.y - own.y});
  bar->SetSizeDelta({kScrollbarWidth, topRight.y - lowRight.y});
  bar->Owner()->SetActive(true);
  // At least a finger's width long, whatever the share.
  const float barHeight = std::max(topRight.y - lowRight.y, 1.0f);
  // With a view of 400, content of 8000 and a bar of 400, the share is 0.05 but the minimum is 40
  // / 400 = 0.1, which wins. The handle then has 0.9 of the bar to travel: position 1 puts it at
  // 0.9 to 1, position 0 at 0 to 0.1. On a bar shorter than 40 it fills the whole length.
  const float shown = std::clamp(std::max(viewHeight / contentHeight, 40 / barHeight), 0.0f, 1.0f);
  const float bottom = (1 - shown) * verticalNormalizedPosition();
  handle_->SetAnchorMin({0, bottom});
  handle_->SetAnchorMax({1, bottom + shown});
}

void ScrollRect::OnCloned(const CloneMap& map) {
  RemapRef(content, map);
  RemapRef(viewport, map);
  // Bar and handle are remapped too, so that a copy drives its own bar instead of the original's.
  RemapRef(bar_, map);
  RemapRef(handle_, map);
  dragging_ = false;
}

// Returns the content object with the viewport's screen rect when the content is a direct child of
// `o` and lies outside the viewport. In all other cases, a disabled scroll view included, the
// result is empty.
ScrollContentClip ScrollContentClipOf(const SceneObject& o, const UiParts& parts) {
  ScrollRect* s = parts.scrollRect;
  if (!s || !s->Enabled()) return {};
  RectTransform* v = s->DetachedViewport();
  RectTransform* c = s->content.Get();
  if (!v || !c || c->Owner()->Parent() != &o) return {};
  return {c->Owner(), v->ScreenRect()};
}

// --- ScrollbarGrip ----------------------------------------------------------------

std::optional<float> ScrollbarGrip::BarY(const PointerEventData& e, glm::vec2 screen) const {
  auto* bar = GetComponent<RectTransform>();
  if (!bar) return std::nullopt;
  glm::vec2 local;
  const UiCameraView* cam = e.pressEventCamera ? &*e.pressEventCamera : nullptr;
  if (!RectTransformUtility::ScreenPointToLocalPointInRectangle(*bar, screen, cam, local)) return std::nullopt;
  // Subtracting the rect's lower edge gives the height above the bar's bottom, whatever its pivot.
  return local.y - bar->rect().y;
}

void ScrollbarGrip::OnPointerDown(PointerEventData& e) {
  ScrollRect* s = scroll.Get();
  if (e.button != PointerButton::Left || !s || !s->IsActiveAndEnabled()) return;
  if (auto y = BarY(e, e.position)) s->PageTowards(*y);
}

void ScrollbarGrip::OnBeginDrag(PointerEventData& e) {
  ScrollRect* s = scroll.Get();
  if (e.button != PointerButton::Left || !s || !s->IsActiveAndEnabled()) return;
  // Measured where the button went down, not where the drag was recognised, so the distance
  // covered in between counts and the handle does not lag behind the pointer.
  auto y = BarY(e, e.pressPosition);
  if (!y) return;
  startY_ = *y;
  startPosition_ = s->verticalNormalizedPosition();
  dragging_ = true;
}

void ScrollbarGrip::OnDrag(PointerEventData& e) {
  ScrollRect* s = scroll.Get();
  RectTransform* h = handle.Get();
  auto* bar = GetComponent<RectTransform>();
  if (!dragging_ || e.button != PointerButton::Left || !s || !h || !bar || !s->IsActiveAndEnabled()) return;
  auto y = BarY(e, e.position);
  if (!y) return;
  // The handle follows the pointer: its free travel spans positions 0 to 1.
  const float travel = bar->rect().height * (1 - (h->anchorMax().y - h->anchorMin().y));
  // A handle as long as the bar has no room to move, and the division below needs a positive
  // travel.
  if (travel <= 0) return;
  // On a bar of 200 with a handle of a quarter, the travel is 150, so moving up by 30 adds 0.2: a
  // drag begun at 0.5 arrives at 0.7. Values beyond 0 to 1 are clamped by the call.
  s->SetVerticalNormalizedPosition(startPosition_ + (*y - startY_) / travel);
}

void ScrollbarGrip::OnCloned(const CloneMap& map) {
  RemapRef(scroll, map);
  RemapRef(handle, map);
  dragging_ = false;
}

}  // namespace lab
