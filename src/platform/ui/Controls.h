#pragma once
// Interactive controls: Selectable (interactable flag and the looks of its
// states on a target graphic: normal, highlighted under the pointer,
// pressed, selected by the keyboard, disabled; a colour tint that fades or a
// sprite swap), Button, Toggle and ToggleGroup, Slider,
// Dropdown, InputField and ScrollRect.
//
// References between controls (target graphic, check mark, group, fill and
// handle, caption, viewport, content) are Refs and follow a cloned
// template: a reference into the cloned tree points at the copy.

#include <glm/glm.hpp>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/Events.h"
#include "platform/ui/Graphic.h"
#include "platform/ui/Layout.h"
#include "platform/ui/Text.h"

namespace lab {

struct ColorBlock {
  Color normalColor{1, 1, 1, 1};
  Color highlightedColor{0.96f, 0.96f, 0.96f, 1};
  Color pressedColor{0.78f, 0.78f, 0.78f, 1};
  Color disabledColor{0.78f, 0.78f, 0.78f, 0.5f};
  Color selectedColor{0.96f, 0.96f, 0.96f, 1};
  float colorMultiplier = 1;
  // Seconds a tint takes to reach the colour of a new state.
  float fadeDuration = 0.1f;
};

// The sprites of a sprite swap; a state without one shows the normal sprite.
struct SpriteState {
  std::shared_ptr<Sprite> highlightedSprite;
  std::shared_ptr<Sprite> pressedSprite;
  std::shared_ptr<Sprite> selectedSprite;
  std::shared_ptr<Sprite> disabledSprite;
};

class Selectable : public Component,
                   public IPointerDownHandler,
                   public IPointerUpHandler,
                   public IPointerEnterHandler,
                   public IPointerExitHandler {
 public:
  enum class Transition { None, ColorTint, SpriteSwap };
  enum class SelectionState { Normal, Highlighted, Pressed, Selected, Disabled };
  Transition transition = Transition::ColorTint;
  ColorBlock colors;
  SpriteState spriteState;
  Ref<Graphic> targetGraphic;
  // With nothing focused, the first Tab lands here while its panel is the
  // topmost one (a dialog's safe answer), instead of on the first control.
  bool firstFocus = false;

  bool interactable() const { return interactable_; }
  void SetInteractable(bool on);
  // Its own flag and every canvas group above it allow interaction.
  bool IsInteractable() const;
  bool IsPressed() const { return pressed_; }
  bool IsHighlighted() const { return hovered_; }
  // Disabled, then pressed, then selected, then highlighted.
  SelectionState CurrentState() const;
  // Keyboard focus, set by the event system (the "selected" look).
  bool HasKeyboardFocus() const { return keyFocus_; }
  void SetKeyboardFocus(bool on);
  // Held down by a key (Enter, Space): the pressed look without a pointer.
  void SetKeyPressed(bool on);

  void OnPointerDown(PointerEventData& e) override;
  void OnPointerUp(PointerEventData& e) override;
  void OnPointerEnter(PointerEventData& e) override;
  void OnPointerExit(PointerEventData& e) override;

  void Awake() override;
  void OnEnable() override { ApplyTransition(true); }
  void OnDisable() override;
  void OnCloned(const CloneMap& map) override;

 protected:
  // Shows the look of the current state (`instant`: without a fade).
  void ApplyTransition(bool instant = false);

 private:
  bool interactable_ = true;
  bool pressed_ = false;
  bool hovered_ = false;
  bool keyFocus_ = false;
  bool keyPressed_ = false;
  // A sprite swap keeps the sprite it replaced, to put it back.
  bool swapped_ = false;
  std::shared_ptr<Sprite> normalSprite_;
};

class Button : public Selectable, public IPointerClickHandler {
  LAB_COMPONENT(Button)
 public:
  UiEvent<> onClick;
  // Escape presses it while its panel is the topmost one with such a button
  // (a dialog's cancel).
  bool isCancel = false;
  void OnPointerClick(PointerEventData& e) override;
  // Clicks it as a user would (if active and interactable).
  void Press();
};

class ToggleGroup;

class Toggle : public Selectable, public IPointerClickHandler {
  LAB_COMPONENT(Toggle)
 public:
  UiEvent<bool> onValueChanged;
  // Shown while on.
  Ref<Graphic> graphic;

  bool isOn() const { return isOn_; }
  void SetIsOn(bool on) { Set(on, true); }
  void SetIsOnWithoutNotify(bool on) { Set(on, false); }
  ToggleGroup* group() const { return group_.Get(); }
  void SetGroup(ToggleGroup* group);

  void OnPointerClick(PointerEventData& e) override;
  void Start() override;
  void OnDestroy() override;
  void OnCloned(const CloneMap& map) override;

 private:
  void Set(bool on, bool notify);
  void UpdateGraphic();
  bool isOn_ = true;
  Ref<ToggleGroup> group_;
};

class ToggleGroup : public Component {
  LAB_COMPONENT(ToggleGroup)
 public:
  ToggleGroup() = default;
  ToggleGroup(const ToggleGroup& other) : Component(other), allowSwitchOff(other.allowSwitchOff) {}

  bool allowSwitchOff = false;

  void RegisterToggle(Toggle* t);
  void UnregisterToggle(Toggle* t);
  // Turns every other toggle of the group off.
  void NotifyToggleOn(Toggle* on, bool notify = true);
  bool AnyTogglesOn() const;
  std::vector<Toggle*> ActiveToggles() const;
  void SetAllTogglesOff(bool notify = true);
  // Without allowSwitchOff, exactly one toggle ends on (the first one on,
  // else the first registered).
  void EnsureValidState();
  void Start() override { EnsureValidState(); }

 private:
  std::vector<Ref<Toggle>> toggles_;
};

class Slider : public Selectable, public IDragHandler, public IBeginDragHandler {
  LAB_COMPONENT(Slider)
 public:
  enum class Direction { LeftToRight, RightToLeft, BottomToTop, TopToBottom };
  Direction direction = Direction::LeftToRight;
  UiEvent<float> onValueChanged;
  Ref<RectTransform> fillRect;
  Ref<RectTransform> handleRect;

  float minValue() const { return min_; }
  float maxValue() const { return max_; }
  bool wholeNumbers() const { return whole_; }
  void SetMinValue(float v);
  void SetMaxValue(float v);
  void SetWholeNumbers(bool on);
  float value() const { return value_; }
  void SetValue(float v) { Set(v, true); }
  void SetValueWithoutNotify(float v) { Set(v, false); }
  float normalizedValue() const;
  void SetNormalizedValue(float n) { SetValue(min_ + (max_ - min_) * n); }

  void OnPointerDown(PointerEventData& e) override;
  void OnBeginDrag(PointerEventData& e) override { UpdateDrag(e); }
  void OnDrag(PointerEventData& e) override;
  void Start() override { UpdateVisuals(); }
  void OnCloned(const CloneMap& map) override;

 private:
  void Set(float v, bool notify);
  float ClampValue(float v) const;
  void UpdateVisuals();
  void UpdateDrag(PointerEventData& e);
  float min_ = 0, max_ = 1, value_ = 0;
  bool whole_ = false;
};

class Dropdown : public Selectable, public IPointerClickHandler {
  LAB_COMPONENT(Dropdown)
 public:
  struct OptionData {
    std::string text;
    std::shared_ptr<Sprite> image;
  };
  std::vector<OptionData> options;
  UiEvent<int> onValueChanged;
  Ref<Text> captionText;
  Ref<Image> captionImage;
  float itemHeight = 60;

  int value() const { return value_; }
  void SetValue(int v) { Set(v, true); }
  void SetValueWithoutNotify(int v) { Set(v, false); }
  void AddOptions(const std::vector<std::string>& texts);
  void ClearOptions();
  void RefreshShownValue();

  // The list of options, laid over the canvas, with a blocker behind it
  // that closes it when pressed.
  void Show();
  void Hide();
  bool IsExpanded() const { return static_cast<bool>(list_); }
  SceneObject* List() const { return list_.Get(); }

  void OnPointerClick(PointerEventData& e) override;
  void Start() override { RefreshShownValue(); }
  void OnDisable() override;
  void OnDestroy() override { Hide(); }
  void OnCloned(const CloneMap& map) override;

 private:
  void Set(int v, bool notify);
  int value_ = 0;
  Ref<SceneObject> list_;
  Ref<SceneObject> blocker_;
};

class InputField : public Selectable, public IPointerClickHandler, public ISelectHandler, public IDeselectHandler {
  LAB_COMPONENT(InputField)
 public:
  enum class LineType { SingleLine, MultiLineNewline };
  UiEvent<const std::string&> onValueChanged;
  UiEvent<const std::string&> onEndEdit;
  Ref<Text> textComponent;
  Ref<Graphic> placeholder;
  LineType lineType = LineType::SingleLine;
  // In characters (code points); 0: no limit.
  int characterLimit = 0;

  const std::string& text() const { return text_; }
  void SetText(std::string text) { Set(std::move(text), true); }
  void SetTextWithoutNotify(std::string text) { Set(std::move(text), false); }
  bool isFocused() const { return focused_; }
  // The caret as a byte offset into text() (on a character boundary).
  size_t caretPosition() const { return caret_; }
  // Blinks while focused (game time, so deterministic runs see it fixed).
  bool CaretVisible() const;
  void ActivateInputField();
  void DeactivateInputField();

  void OnPointerClick(PointerEventData& e) override;
  void OnSelect() override { ActivateInputField(); }
  void OnDeselect() override { DeactivateInputField(); }
  void Start() override { UpdateLabel(); }
  void Update() override;
  void OnCloned(const CloneMap& map) override;

 private:
  void Set(std::string text, bool notify);
  void UpdateLabel();
  void Insert(const std::string& utf8);
  std::string text_;
  size_t caret_ = 0;
  bool focused_ = false;
  double focusTime_ = 0;
};

class ScrollRect : public Component,
                   public ILayoutElement,
                   public IBeginDragHandler,
                   public IDragHandler,
                   public IEndDragHandler,
                   public IScrollHandler {
  LAB_COMPONENT(ScrollRect)
 public:
  enum class MovementType { Unrestricted, Clamped };
  Ref<RectTransform> content;
  Ref<RectTransform> viewport;  // empty: the scroll rect itself
  bool horizontal = false;
  bool vertical = true;
  MovementType movementType = MovementType::Clamped;
  // Layout units per wheel notch.
  float scrollSensitivity = 40;
  // A bar beside the view (outside it, in the margin on its right) while
  // the content is taller than the view; none while it fits. Its handle
  // can be dragged, and a press on the bar beside the handle pages.
  bool scrollbar = false;
  // The handle's colour; the bar under it is the same, faint.
  Color scrollbarColor{0.604f, 0.682f, 0.761f, 1};
  // Arrow keys and Page Up/Down scroll while the view is shown and on top
  // (not under a dialog's or a mask's backdrop; never while a text field
  // has the keyboard).
  bool keyboardScrolling = false;
  // The scroll view's preferred height is its content's preferred height
  // plus what of its own height lies outside the viewport, at most its
  // parent's height less growMargin above and below (a vertical
  // ContentSizeFitter applies it): a box that grows with its text up to
  // the room and scrolls beyond.
  bool growWithContent = false;
  float growMargin = 0;
  UiEvent<glm::vec2> onValueChanged;

  // 1 at the top, 0 at the bottom (as usual for vertical scrolling).
  float verticalNormalizedPosition() const;
  void SetVerticalNormalizedPosition(float v);
  // Moves the content by a delta in layout units (then clamps).
  void ScrollBy(glm::vec2 delta);

  void OnBeginDrag(PointerEventData& e) override;
  void OnDrag(PointerEventData& e) override;
  void OnEndDrag(PointerEventData&) override { dragging_ = false; }
  void OnScroll(PointerEventData& e) override;
  void Update() override;
  void LateUpdate() override;
  void OnCloned(const CloneMap& map) override;
  float GetLayoutValue(LayoutValue kind, int axis) override;

  // The bar's width, its distance from the view and how far its grip area
  // reaches beyond it on the right, in layout units.
  static constexpr float kScrollbarWidth = 16;
  static constexpr float kScrollbarGap = 8;
  static constexpr float kScrollbarGripReach = 16;
  // The viewport, when it is not an ancestor of the content (a content
  // that must stay a direct child of the scroll view): what of the content
  // lies outside it is not drawn. nullptr otherwise.
  RectTransform* DetachedViewport() const;
  // Pages the content towards a press on the bar at `barY` (layout units
  // of the bar, 0 at its bottom).
  void PageTowards(float barY);

 private:
  RectTransform* View() const;
  // Whether a press at the view's centre would reach this scroll view (no
  // dialog or mask over it).
  bool OnTop() const;
  void UpdateScrollbar();
  // The content's rect in the viewport's space.
  UiRect ContentBounds() const;
  glm::vec2 ClampOffset(glm::vec2 delta) const;
  bool dragging_ = false;
  glm::vec2 dragStartLocal_{0.0f};
  glm::vec2 contentStart_{0.0f};
  // Made the first time the content overflows.
  Ref<RectTransform> bar_;
  Ref<RectTransform> handle_;
};

// A scroll view whose content is its own child beside the viewport (not
// inside it) shows that content only inside the viewport: the draw list,
// raycasts and scene dumps clip the child `content` to `rect` (screen
// pixels). `content` is nullptr for any other object.
struct ScrollContentClip {
  const SceneObject* content = nullptr;
  UiRect rect;
};
ScrollContentClip ScrollContentClipOf(const SceneObject& o, const UiParts& parts);

// On a scroll view's bar: dragging the handle scrolls the content along,
// a press on the bar beside the handle pages towards it.
class ScrollbarGrip : public Component,
                      public IPointerDownHandler,
                      public IBeginDragHandler,
                      public IDragHandler,
                      public IEndDragHandler {
  LAB_COMPONENT(ScrollbarGrip)
 public:
  Ref<ScrollRect> scroll;
  Ref<RectTransform> handle;

  void OnPointerDown(PointerEventData& e) override;
  void OnBeginDrag(PointerEventData& e) override;
  void OnDrag(PointerEventData& e) override;
  void OnEndDrag(PointerEventData&) override { dragging_ = false; }
  void OnCloned(const CloneMap& map) override;

 private:
  // The point in the bar's space, 0 at its bottom; nothing off the bar's plane.
  std::optional<float> BarY(const PointerEventData& e, glm::vec2 screen) const;
  bool dragging_ = false;
  float startY_ = 0;
  float startPosition_ = 1;
};

}  // namespace lab
