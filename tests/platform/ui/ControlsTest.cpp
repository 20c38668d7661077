/*
 * Drives toggles, sliders, dropdowns and input fields with injected pointer and key events, and
 * checks both their state and the callbacks listeners hear. Tests build their controls by hand on
 * the canvas from SetUp. Where input or layout matters they call Frames() before injecting or
 * measuring, then RunInput() before looking at the result. The last two tests leave input aside:
 * one inspects the collected draw list, the other a cloned template.
 */
#include "UiFixture.h"
#include "platform/core/Scene.h"
#include "platform/input/Input.h"
#include "platform/ui/DrawList.h"
#include "platform/ui/Text.h"

namespace lab::test {
namespace {

// gtest makes a new fixture for each test, so no control or listener carries over from one to the
// next.
class Controls : public UiFixture {
 protected:
  void SetUp() override {
    es = MakeEventSystem();
    canvas = MakeCanvas();
  }
  // Builds an 80 x 80 background with a checkmark stretched over it. The state is set before the
  // toggle joins the group, and callers add listeners only afterwards, so nothing done here shows
  // up in their recorded events.
  Toggle* MakeToggle(const std::string& name, glm::vec2 at, ToggleGroup* group, bool on) {
    RectTransform* rt = MakeRect(canvas->Owner(), name, at, {80, 80});
    rt->Owner()->AddComponent<Image>();
    SceneObject* check = rt->Owner()->CreateChild("Checkmark");
    check->AddComponent<RectTransform>()->StretchToParent();
    auto* mark = check->AddComponent<Image>();
    // The mark covers the whole background; without this it would itself be a target for the
    // click.
    mark->raycastTarget = false;
    auto* t = rt->Owner()->AddComponent<Toggle>();
    t->graphic = mark;
    t->SetIsOnWithoutNotify(on);
    if (group) t->SetGroup(group);
    return t;
  }
  EventSystem* es = nullptr;
  Canvas* canvas = nullptr;
};

TEST_F(Controls, ToggleGroupKeepsOneOnAndSilentSetsStaySilent) {
  auto* group = scene().CreateObject("Group")->AddComponent<ToggleGroup>();
  Toggle* t1 = MakeToggle("t1", {100, 100}, group, true);
  Toggle* t2 = MakeToggle("t2", {300, 100}, group, false);
  Toggle* t3 = MakeToggle("t3", {500, 100}, group, false);
  std::vector<std::string> events;
  // The init-capture gives each listener its own string. A structured binding cannot be captured
  // by name before C++20, and a reference would dangle once the loop moves on.
  for (auto [t, name] : {std::pair{t1, "t1"}, {t2, "t2"}, {t3, "t3"}})
    t->onValueChanged.AddListener(
        [&events, name = std::string(name)](bool on) { events.push_back(name + (on ? "+" : "-")); });
  Frames();

  InputEvents::InjectClick({300, 100});
  RunInput();
  // Order matters: the toggle being replaced reports off before the clicked one reports on.
  EXPECT_EQ(events, (std::vector<std::string>{"t1-", "t2+"}));
  EXPECT_FALSE(t1->isOn());
  EXPECT_TRUE(t2->isOn());
  // The mark is hidden by fading, so its alpha has to follow the state.
  EXPECT_EQ(t1->graphic->CrossFadeAlpha(), 0);
  EXPECT_EQ(t2->graphic->CrossFadeAlpha(), 1);

  // Clicking the one that is on keeps it on: no switch-off in this group.
  events.clear();
  InputEvents::InjectClick({300, 100});
  RunInput();
  EXPECT_TRUE(t2->isOn());
  EXPECT_TRUE(events.empty());

  // Without notification: the group still turns the others off, nobody hears.
  t3->SetIsOnWithoutNotify(true);
  EXPECT_TRUE(t3->isOn());
  EXPECT_FALSE(t2->isOn());
  EXPECT_TRUE(events.empty());

  // With switch-off allowed the last one may go off.
  group->allowSwitchOff = true;
  t3->SetIsOn(false);
  // t3 was the only one on, so the group is now empty; its own listener hears this change because
  // SetIsOn notifies.
  EXPECT_TRUE(group->ActiveToggles().empty());
  EXPECT_EQ(events, (std::vector<std::string>{"t3-"}));

  // Removing the group at run time leaves the toggles independent.
  scene().DestroyImmediate(group);
  // Only the group component is gone, and its pointer must not be used from here on. Both toggles
  // can now be on together, which the group would have prevented.
  t1->SetIsOn(true);
  t2->SetIsOn(true);
  EXPECT_TRUE(t1->isOn());
  EXPECT_TRUE(t2->isOn());
}

TEST_F(Controls, NonInteractableToggleIgnoresClicks) {
  Toggle* t = MakeToggle("t", {100, 100}, nullptr, false);
  t->SetInteractable(false);
  Frames();
  InputEvents::InjectClick({100, 100});
  RunInput();
  EXPECT_FALSE(t->isOn());
  // MakeToggle never sets targetGraphic, so this also relies on the toggle having found a graphic
  // by itself.
  EXPECT_EQ(t->targetGraphic->Tint(), t->colors.disabledColor);
}

// Positions give the centre of a rect, measured from the parent's lower left corner. The slider is
// therefore 400 wide from x 400, and with a range of 0 to 10 one unit is 40 pixels.
TEST_F(Controls, SliderClampsRoundsAndFollowsTheDrag) {
  RectTransform* rt = MakeRect(canvas->Owner(), "Slider", {600, 300}, {400, 40});  // x 400..800
  rt->Owner()->AddComponent<Image>();
  auto* slider = rt->Owner()->AddComponent<Slider>();
  SceneObject* fillArea = rt->Owner()->CreateChild("Fill Area");
  fillArea->AddComponent<RectTransform>()->StretchToParent();
  SceneObject* fill = fillArea->CreateChild("Fill");
  slider->fillRect = fill->AddComponent<RectTransform>();
  // With no extra size the fill spans exactly its anchors, so its width is the slider's fraction
  // of the area.
  slider->fillRect->SetSizeDelta({0, 0});
  SceneObject* handleArea = rt->Owner()->CreateChild("Handle Slide Area");
  handleArea->AddComponent<RectTransform>()->StretchToParent();
  SceneObject* handle = handleArea->CreateChild("Handle");
  slider->handleRect = handle->AddComponent<RectTransform>();
  // 20 pixels wide around its anchor point, and as high as the area.
  slider->handleRect->SetSizeDelta({20, 0});
  handle->AddComponent<Image>();
  std::vector<float> values;
  slider->onValueChanged.AddListener([&](float v) { values.push_back(v); });
  slider->SetMinValue(0);
  slider->SetMaxValue(10);

  // Above the maximum, so it is clamped to 10, and listeners get the clamped value.
  slider->SetValue(12);
  EXPECT_EQ(slider->value(), 10);
  slider->SetValueWithoutNotify(2.5f);
  EXPECT_EQ(slider->value(), 2.5f);
  slider->SetWholeNumbers(true);
  // Rounding half to even would give 2 here and fail.
  EXPECT_EQ(slider->value(), 3);  // re-rounded, and that is a change
  // The silent 2.5 is missing from the list.
  EXPECT_EQ(values, (std::vector<float>{10, 3}));
  Frames();
  // A value of 3 out of 10 fills 0.3 of 400, which is 120.
  ExpectRect(slider->fillRect->ScreenRect(), 400, 280, 120, 40);

  // Pressing at 3/4 and dragging to the far left end.
  values.clear();
  InputEvents::InjectDrag({700, 300}, {300, 300}, 4);
  RunInput();
  ASSERT_FALSE(values.empty());
  // The press alone must move the value: (700 - 400) / 400 is 0.75, hence 7.5.
  EXPECT_EQ(values.front(), 8);  // 7.5 rounded
  EXPECT_EQ(slider->value(), 0);
  // The drag ended at x 300, left of the slider, so the value stops at 0 and the 20 wide handle is
  // centred on x 400.
  ExpectRect(slider->handleRect->ScreenRect(), 390, 280, 20, 40);
}

TEST_F(Controls, DropdownListPicksAnOption) {
  RectTransform* rt = MakeRect(canvas->Owner(), "Dropdown", {960, 800}, {400, 60});
  rt->Owner()->AddComponent<Image>();
  auto* dropdown = rt->Owner()->AddComponent<Dropdown>();
  SceneObject* label = rt->Owner()->CreateChild("Label");
  label->AddComponent<RectTransform>()->StretchToParent();
  dropdown->captionText = label->AddComponent<Text>();
  dropdown->AddOptions({"_color2", "_color", "第三项"});
  std::vector<int> picked;
  dropdown->onValueChanged.AddListener([&](int v) { picked.push_back(v); });
  // The caption shows the first option as soon as the options are added, before a frame has run.
  EXPECT_EQ(dropdown->captionText->text(), "_color2");
  Frames();

  InputEvents::InjectClick({960, 800});
  RunInput();
  ASSERT_TRUE(dropdown->IsExpanded());
  SceneObject* list = dropdown->List();
  ASSERT_EQ(list->ChildCount(), 3u);
  // The list hangs below the dropdown: item 2 is the third row of 60.
  UiRect third = list->Child(2)->GetComponent<RectTransform>()->ScreenRect();
  // The dropdown is centred on y 800 and 60 high, so its lower edge is 770. Three rows of 60 below
  // that put the bottom of the third at 590.
  ExpectRect(third, 760, 770 - 180, 400, 60);

  InputEvents::InjectClick(third.Center());
  RunInput();
  EXPECT_FALSE(dropdown->IsExpanded());
  EXPECT_EQ(dropdown->value(), 2);
  // One pick gives one notification, carrying the zero-based index.
  EXPECT_EQ(picked, std::vector<int>{2});
  EXPECT_EQ(dropdown->captionText->text(), "第三项");

  // Open again and press beside the list: it closes without a change.
  InputEvents::InjectClick({960, 800});
  InputEvents::InjectClick({100, 100}, 0, 3);
  RunInput();
  EXPECT_FALSE(dropdown->IsExpanded());
  EXPECT_EQ(picked, std::vector<int>{2});
}

// The placeholder is visible only while the field is empty, and onEndEdit waits for Return while
// onValueChanged follows the typing.
TEST_F(Controls, InputFieldTakesTypedTextUntilReturn) {
  RectTransform* rt = MakeRect(canvas->Owner(), "InputField", {960, 540}, {600, 80});
  rt->Owner()->AddComponent<Image>();
  auto* field = rt->Owner()->AddComponent<InputField>();
  SceneObject* text = rt->Owner()->CreateChild("Text");
  text->AddComponent<RectTransform>()->StretchToParent();
  field->textComponent = text->AddComponent<Text>();
  SceneObject* ph = rt->Owner()->CreateChild("Placeholder");
  ph->AddComponent<RectTransform>()->StretchToParent();
  auto* placeholder = ph->AddComponent<Text>();
  placeholder->SetText("请输入反馈内容");
  field->placeholder = placeholder;
  std::vector<std::string> changes, ends;
  field->onValueChanged.AddListener([&](const std::string& s) { changes.push_back(s); });
  field->onEndEdit.AddListener([&](const std::string& s) { ends.push_back(s); });
  Frames();
  EXPECT_EQ(placeholder->CrossFadeAlpha(), 1);

  InputEvents::InjectClick({960, 540});
  InputEvents::Inject(RawInputEvent::Text("画面"), 2);
  InputEvents::Inject(RawInputEvent::Text("卡顿<b>"), 3);
  InputEvents::Inject(RawInputEvent::KeyDown(Key::Backspace), 4);
  InputEvents::Inject(RawInputEvent::KeyUp(Key::Backspace), 5);
  RunInput();
  EXPECT_TRUE(field->isFocused());
  // Backspace took off just the final >, so the rest of the typed tag remains as ordinary
  // characters.
  EXPECT_EQ(field->text(), "画面卡顿<b");
  EXPECT_EQ(field->textComponent->text(), "画面卡顿<b");
  // Typed text must appear literally, so markup is switched off on the component that shows it.
  EXPECT_FALSE(field->textComponent->supportRichText());
  EXPECT_EQ(placeholder->CrossFadeAlpha(), 0);
  EXPECT_EQ(changes.back(), "画面卡顿<b");
  EXPECT_TRUE(ends.empty());

  InputEvents::Inject(RawInputEvent::KeyDown(Key::Return));
  RunInput();
  EXPECT_FALSE(field->isFocused());
  // Return ends the editing and adds no newline to the text.
  EXPECT_EQ(ends, std::vector<std::string>{"画面卡顿<b"});
  // Typing after the end of editing goes nowhere.
  InputEvents::Inject(RawInputEvent::Text("x"));
  RunInput();
  EXPECT_EQ(field->text(), "画面卡顿<b");
}

// Draw order is back to front, so the list index doubles as the stacking order checked here.
TEST_F(Controls, DrawListOrdersClipsShadowsAndFades) {
  Canvas* top = MakeCanvas("Top", 10);
  RectTransform* over = MakeRect(top->Owner(), "over", {100, 100}, {50, 50});
  over->Owner()->AddComponent<Image>();
  RectTransform* view = MakeRect(canvas->Owner(), "view", {500, 500}, {200, 200});
  view->Owner()->AddComponent<RectMask2D>();
  auto* group = view->Owner()->AddComponent<CanvasGroup>();
  group->alpha = 0.5f;
  RectTransform* a = MakeRect(view->Owner(), "a", {100, 100}, {100, 100});
  auto* img = a->Owner()->AddComponent<Image>();
  img->color = Color(1, 0, 0, 1);
  auto* shadow = a->Owner()->AddComponent<Shadow>();
  // Positive y is up, so the shadow falls 4 to the right and 4 down.
  shadow->effectDistance = {4, -4};
  RectTransform* label = MakeRect(view->Owner(), "label", {100, 150}, {200, 50});
  label->Owner()->AddComponent<Text>()->SetText("标签");
  SceneObject* hidden = view->Owner()->CreateChild("hidden");
  hidden->AddComponent<RectTransform>();
  hidden->AddComponent<Image>();
  hidden->SetActive(false);
  Frames();

  auto items = CollectDrawLists(scene());
  // The image with a shadow gives two items, the label one and the other canvas one. The view has
  // no graphic of its own and the hidden object is inactive, so neither adds any.
  ASSERT_EQ(items.size(), 4u);
  EXPECT_TRUE(items[0].isShadow);
  EXPECT_EQ(items[0].graphic.Get(), img);
  // The view starts at 400, 400, which puts the image's corner at 450, 450 and its shadow's at
  // 454, 446.
  ExpectRect(items[0].screenRect, 454, 446, 100, 100);
  EXPECT_FALSE(items[1].isShadow);
  ExpectRect(items[1].screenRect, 450, 450, 100, 100);
  // The image's own alpha of 1 times the group's 0.5.
  EXPECT_FLOAT_EQ(items[1].color.a, 0.5f);
  ASSERT_TRUE(items[1].clipRect.has_value());
  ExpectRect(*items[1].clipRect, 400, 400, 200, 200);
  EXPECT_EQ(items[2].kind, UiDrawKind::Text);
  ASSERT_NE(items[2].textLayout, nullptr);
  // One glyph for each of the two characters.
  EXPECT_EQ(items[2].textLayout->glyphs.size(), 2u);
  // The canvas with the higher sorting order comes last, unclipped.
  EXPECT_EQ(items[3].canvas.Get(), top);
  EXPECT_FALSE(items[3].clipRect.has_value());
}

// The template lives outside the scene. References that point inside it must lead to the matching
// parts of the copy; otherwise a clone would tint the template's image or join the template's
// group.
TEST_F(Controls, ClonedTemplateKeepsItsInnerReferencesAndDropsListeners) {
  auto tmpl = SceneObject::NewDetached("Panel");
  tmpl->AddComponent<RectTransform>();
  auto* group = tmpl->AddComponent<ToggleGroup>();
  SceneObject* item = tmpl->CreateChild("Item");
  item->AddComponent<RectTransform>();
  auto* bg = item->AddComponent<Image>();
  auto* toggle = item->AddComponent<Toggle>();
  toggle->targetGraphic = bg;
  toggle->SetGroup(group);
  int heard = 0;
  toggle->onValueChanged.AddListener([&](bool) { ++heard; });

  SceneObject* copy = scene().Instantiate(*tmpl, canvas->Owner());
  EXPECT_EQ(copy->Name(), "Panel(Clone)");
  auto* t2 = copy->Find("Item")->GetComponent<Toggle>();
  EXPECT_EQ(t2->targetGraphic.Get(), copy->Find("Item")->GetComponent<Image>());
  EXPECT_EQ(t2->group(), copy->GetComponent<ToggleGroup>());
  // Listeners are not copied: the lambda belongs to the template's toggle, so changing the copy
  // must leave the counter at 0.
  EXPECT_EQ(t2->onValueChanged.ListenerCount(), 0u);
  t2->SetIsOn(false);
  EXPECT_EQ(heard, 0);
}

}  // namespace
}  // namespace lab::test
