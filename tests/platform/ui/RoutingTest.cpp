/*
 * Drives injected mouse, wheel and finger events through the event system and checks which control
 * reacts. The Routing fixture supplies an event system and a canvas, and Count ties a button's
 * clicks to a local counter. Tests place the controls, run Frames() so that they have screen
 * rectangles, inject events and call RunInput() to have them processed before looking at the
 * counters. Covered are clicks, stacking, masks, scrolling, touches, trigger order and a canvas in
 * world space.
 */
#include "UiFixture.h"
#include "platform/input/Input.h"
#include "platform/scene3d/Camera.h"
#include "platform/ui/Text.h"
#include "support/LogCapture.h"

namespace lab::test {
namespace {

class Routing : public UiFixture {
 protected:
  // Runs before each test body, so every test begins with its own event system and an empty
  // canvas.
  void SetUp() override {
    es = MakeEventSystem();
    canvas = MakeCanvas();
  }
  // Counts clicks of each button.
  void Count(Button* b, int& n) {
    // The counter is captured by reference, so it must outlive any click that can still reach the
    // button.
    b->onClick.AddListener([&n] { ++n; });
  }
  EventSystem* es = nullptr;
  Canvas* canvas = nullptr;
};

TEST_F(Routing, ClickNeedsPressAndReleaseOverTheSameControl) {
  Button* a = MakeButton(canvas->Owner(), "a", {300, 300});
  Button* b = MakeButton(canvas->Owner(), "b", {900, 300});
  int clicksA = 0, clicksB = 0;
  Count(a, clicksA);
  Count(b, clicksB);

  Frames();  // laid out before the user can press
  InputEvents::InjectClick({300, 300});
  RunInput();
  EXPECT_EQ(clicksA, 1);
  EXPECT_EQ(clicksB, 0);

  // Pressed on one, released on the other: no click for either.
  InputEvents::Inject(RawInputEvent::ButtonDown(0, glm::vec2{300, 300}), 0);
  // The rising last arguments keep down, move and up in sequence.
  InputEvents::Inject(RawInputEvent::PointerMove({900, 300}), 1);
  InputEvents::Inject(RawInputEvent::ButtonUp(0, glm::vec2{900, 300}), 2);
  RunInput();
  EXPECT_EQ(clicksA, 1);
  EXPECT_EQ(clicksB, 0);
  // A release elsewhere must also end the pressed state, not just withhold the click.
  EXPECT_FALSE(a->IsPressed());

  // Released back over the pressed one: a click again.
  InputEvents::Inject(RawInputEvent::ButtonDown(0, glm::vec2{300, 300}), 0);
  // A small movement that stays on the button does not spoil the click.
  InputEvents::Inject(RawInputEvent::PointerMove({305, 302}), 1);
  InputEvents::Inject(RawInputEvent::ButtonUp(0, glm::vec2{305, 302}), 2);
  RunInput();
  EXPECT_EQ(clicksA, 2);
}

TEST_F(Routing, ClickOnALabelReachesTheButtonAbove) {
  Button* b = MakeButton(canvas->Owner(), "b", {500, 500}, {300, 100});
  SceneObject* label = b->Owner()->CreateChild("text");
  // The label covers the whole button, so the click lands on the text first and has to travel up
  // to the parent that handles it.
  label->AddComponent<RectTransform>()->StretchToParent();
  label->AddComponent<Text>()->SetText("确定");
  int clicks = 0;
  Count(b, clicks);
  Frames();
  InputEvents::InjectClick({560, 510});
  RunInput();
  EXPECT_EQ(clicks, 1);
}

struct StackCase {
  const char* name;
  int lowOrder, highOrder;  // sorting orders of the two canvases
  // When false, the pointer passes through the top control to whatever lies below.
  bool blockTop;            // the top control's canvas group blocks raycasts
  // When false, the top control does not react but still takes the hit.
  bool topInteractable;
  int expectLow, expectTop;
};

// Built on Routing, so the canvas from SetUp serves as the lower one in each case.
class Stacking : public Routing, public ::testing::WithParamInterface<StackCase> {};

TEST_P(Stacking, TopmostRaycastTargetGetsTheClick) {
  const StackCase& c = GetParam();
  canvas->sortingOrder = c.lowOrder;
  // Created after the fixture's canvas; with equal sorting orders this is what puts it on top.
  Canvas* other = MakeCanvas("Other", c.highOrder);
  Button* low = MakeButton(canvas->Owner(), "low", {960, 540});
  Button* top = MakeButton(other->Owner(), "top", {960, 540});
  // The group sits on the top button itself, so it affects that button and not the whole canvas.
  auto* group = top->Owner()->AddComponent<CanvasGroup>();
  group->blocksRaycasts = c.blockTop;
  top->SetInteractable(c.topInteractable);
  int nLow = 0, nTop = 0;
  Count(low, nLow);
  Count(top, nTop);
  Frames();
  InputEvents::InjectClick({960, 540});
  RunInput();
  EXPECT_EQ(nLow, c.expectLow);
  EXPECT_EQ(nTop, c.expectTop);
}

// The last two numbers are the clicks expected on the low and the top button. With a disabled top
// button both are 0: the click is absorbed, not handed down to the button beneath.
INSTANTIATE_TEST_SUITE_P(Cases, Stacking,
                         ::testing::Values(StackCase{"HigherSortingOrderWins", 0, 5, true, true, 0, 1},
                                           StackCase{"LowerSortingOrderLoses", 5, 0, true, true, 1, 0},
                                           StackCase{"SameOrderLaterCanvasWins", 0, 0, true, true, 0, 1},
                                           StackCase{"NonBlockingGroupPassesThrough", 0, 5, false, true, 1, 0},
                                           StackCase{"DisabledControlStillBlocks", 0, 5, true, false, 0, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Routing, MaskedChildrenOutsideTheViewportAreNotHit) {
  RectTransform* viewport = MakeRect(canvas->Owner(), "Viewport", {500, 500}, {200, 200});  // 400..600
  viewport->Owner()->AddComponent<RectMask2D>();
  // Positions count from the viewport's bottom left corner at 400, so (100, 100) is screen (500,
  // 500).
  Button* inside = MakeButton(viewport->Owner(), "inside", {100, 100}, {50, 50});
  Button* outside = MakeButton(viewport->Owner(), "outside", {100, 300}, {50, 50});  // screen y 700
  int nIn = 0, nOut = 0;
  Count(inside, nIn);
  Count(outside, nOut);
  Frames();
  InputEvents::InjectClick({500, 500});
  // Starts later than the first click, so the two do not overlap.
  InputEvents::InjectClick({500, 700}, 0, 3);
  RunInput();
  EXPECT_EQ(nIn, 1);
  EXPECT_EQ(nOut, 0);
}

TEST_F(Routing, DraggingAScrollViewCancelsTheClickOfTheButtonPressed) {
  RectTransform* view = MakeRect(canvas->Owner(), "ScrollView", {500, 500}, {300, 300});  // 350..650
  // Gives the pointer something to hit where the content has no control, such as (500, 400) in the
  // last drag.
  view->Owner()->AddComponent<Image>();
  view->Owner()->AddComponent<RectMask2D>();
  auto* scroll = view->Owner()->AddComponent<ScrollRect>();
  SceneObject* contentObj = view->Owner()->CreateChild("Content");
  auto* content = contentObj->AddComponent<RectTransform>();
  content->SetAnchorMin({0, 1});
  content->SetAnchorMax({1, 1});
  content->SetPivot({0.5f, 1});
  // 900 high in a view of 300, so the content can scroll by at most 600.
  content->SetSizeDelta({0, 900});
  scroll->content = content;
  Button* item = MakeButton(contentObj, "item", {150, 850}, {200, 80});  // near the top of the content
  int clicks = 0;
  Count(item, clicks);
  Frames();
  // Taken from the layout: the content's top is at 650, which puts the item at (500, 600).
  glm::vec2 itemCentre = item->GetComponent<RectTransform>()->ScreenRect().Center();

  // Ten steps of 20 upwards, starting on the button.
  InputEvents::InjectDrag(itemCentre, itemCentre + glm::vec2(0, 200), 10);
  RunInput();
  EXPECT_EQ(clicks, 0);
  // The drag begins at the first step past the threshold (20 of the 200).
  EXPECT_NEAR(content->anchoredPosition().y, 180, 0.01);

  // Wheel up brings it back towards the top and stops there.
  InputEvents::Inject(RawInputEvent::PointerMove({500, 500}));
  InputEvents::Inject(RawInputEvent::Wheel(3), 1);
  InputEvents::Inject(RawInputEvent::Wheel(3), 2);
  RunInput();
  EXPECT_NEAR(content->anchoredPosition().y, 0, 0.01);
  // The normalized position runs from 1 at the top to 0 at the bottom.
  EXPECT_NEAR(scroll->verticalNormalizedPosition(), 1, 1e-4);

  // A drag far past the end is clamped to the bottom.
  InputEvents::InjectDrag({500, 400}, {500, 1400}, 5);
  RunInput();
  // The pointer travels 1000 units, but the content stops at 900 - 300.
  EXPECT_NEAR(content->anchoredPosition().y, 600, 0.01);
  EXPECT_NEAR(scroll->verticalNormalizedPosition(), 0, 1e-4);

  // Scrolled out of the view, the item cannot be clicked through the mask.
  InputEvents::InjectClick(item->GetComponent<RectTransform>()->ScreenRect().Center());
  // The item's centre has moved up by 600 to y = 1200, beyond the view's top edge at 650.
  RunInput();
  EXPECT_EQ(clicks, 0);
}

TEST_F(Routing, PointerOverTestsForMouseAndTouches) {
  MakeButton(canvas->Owner(), "b", {300, 300});
  Frames();
  InputEvents::Inject(RawInputEvent::PointerMove({300, 300}));
  RunInput();
  // Without an argument the question is about the mouse; with one it is about the finger of that
  // id.
  EXPECT_TRUE(es->IsPointerOverGameObject());
  InputEvents::Inject(RawInputEvent::PointerMove({1500, 900}));
  RunInput();
  EXPECT_FALSE(es->IsPointerOverGameObject());

  // A finger resting on the control, the mouse elsewhere.
  InputEvents::Inject(RawInputEvent::FingerDown(4, {300, 300}));
  RunInput();
  ASSERT_EQ(Input::touchCount(), 1);
  EXPECT_TRUE(es->IsPointerOverGameObject(4));
  EXPECT_FALSE(es->IsPointerOverGameObject());
  // An id that is not touching the screen counts as not over anything.
  EXPECT_FALSE(es->IsPointerOverGameObject(5));
  InputEvents::Inject(RawInputEvent::FingerMove(4, {1200, 300}));
  RunInput();
  EXPECT_FALSE(es->IsPointerOverGameObject(4));
  InputEvents::Inject(RawInputEvent::FingerUp(4));
  RunInput();
  // Once lifted, the finger is forgotten.
  EXPECT_FALSE(es->IsPointerOverGameObject(4));
}

TEST_F(Routing, TouchTapClicksLikeTheMouse) {
  Button* b = MakeButton(canvas->Owner(), "b", {300, 300});
  int clicks = 0;
  Count(b, clicks);
  Frames();
  InputEvents::Inject(RawInputEvent::FingerDown(1, {300, 300}));
  InputEvents::Inject(RawInputEvent::FingerUp(1, glm::vec2{300, 300}), 1);
  RunInput();
  EXPECT_EQ(clicks, 1);
  // Down on the button, up beside it: no click.
  InputEvents::Inject(RawInputEvent::FingerDown(2, {300, 300}));
  // The finger leaves the button before it lifts, as in the mouse test with two buttons.
  InputEvents::Inject(RawInputEvent::FingerMove(2, {600, 300}), 1);
  InputEvents::Inject(RawInputEvent::FingerUp(2, glm::vec2{600, 300}), 2);
  RunInput();
  EXPECT_EQ(clicks, 1);
}

// Fingers beyond a platform's count are dropped, with one warning; the ones
// kept work as before, and the mouse works while fingers rest on the screen.
TEST_F(Routing, TouchesAreBoundedAndTheMouseWorksWhileFingersAreDown) {
  // Must exist before the fingers go down, or the warning would be missed.
  LogCapture log;
  Button* b = MakeButton(canvas->Owner(), "b", {300, 300});
  int clicks = 0;
  Count(b, clicks);
  Frames();
  // The fingers land between x = 1000 and 1499 at y = 800, clear of the button at (300, 300).
  for (int finger = 0; finger < 2000; ++finger)
    InputEvents::Inject(RawInputEvent::FingerDown(finger, {1000.0f + static_cast<float>(finger % 500), 800}));
  RunInput();
  EXPECT_EQ(Input::touchCount(), Input::kMaxTouches);
  // Ids were handed out in rising order, so the last slot holding its own index shows that the
  // earliest fingers were kept.
  EXPECT_EQ(Input::GetTouch(Input::kMaxTouches - 1).fingerId, Input::kMaxTouches - 1) << "the first fingers stay";
  int warnings = 0;
  for (const auto& l : log.lines)
    warnings += l.level == LogLevel::Warning && l.text.find("touches") != std::string::npos;
  // Many fingers are dropped, yet the warning appears once and not once per finger.
  EXPECT_EQ(warnings, 1);
  // A dropped finger's moves and lift change nothing.
  InputEvents::Inject(RawInputEvent::FingerMove(1500, {300, 300}));
  InputEvents::Inject(RawInputEvent::FingerUp(1500, glm::vec2{300, 300}), 1);
  RunInput();
  EXPECT_EQ(Input::touchCount(), Input::kMaxTouches);
  EXPECT_EQ(clicks, 0);
  // The mouse clicks while the fingers rest.
  InputEvents::InjectClick({300, 300});
  RunInput();
  EXPECT_EQ(clicks, 1);
  // A kept finger still taps.
  InputEvents::Inject(RawInputEvent::FingerUp(0, glm::vec2{1000, 800}));
  // Processes the lift on its own, so finger 0 is free before it goes down again.
  RunInput();
  InputEvents::Inject(RawInputEvent::FingerDown(0, {300, 300}));
  InputEvents::Inject(RawInputEvent::FingerUp(0, glm::vec2{300, 300}), 1);
  RunInput();
  EXPECT_EQ(clicks, 2);
}

TEST_F(Routing, EventTriggerSeesTheWholePointerSequence) {
  RectTransform* rt = MakeRect(canvas->Owner(), "pad", {500, 500}, {200, 200});
  rt->Owner()->AddComponent<Image>();
  auto* trigger = rt->Owner()->AddComponent<EventTrigger>();
  std::vector<std::string> seen;
  glm::vec2 lastDelta{0.0f};
  // Builds a handler that appends its word to seen. The pointer what is copied, which is fine for
  // string literals since they live as long as the program.
  auto log = [&](const char* what) { return [&seen, what](PointerEventData&) { seen.push_back(what); }; };
  trigger->Add(EventTriggerType::PointerEnter, log("enter"));
  trigger->Add(EventTriggerType::PointerDown, log("down"));
  trigger->Add(EventTriggerType::BeginDrag, log("begin"));
  // Consecutive drag events are folded into one entry, so the expected list does not depend on the
  // number of steps.
  trigger->Add(EventTriggerType::Drag, [&](PointerEventData& e) {
    if (seen.empty() || seen.back() != "drag") seen.push_back("drag");
    lastDelta = e.delta;
    // The press position stays at the start of the drag while the pointer moves on.
    EXPECT_EQ(e.pressPosition, glm::vec2(450, 500));
  });
  trigger->Add(EventTriggerType::PointerUp, log("up"));
  trigger->Add(EventTriggerType::EndDrag, log("end"));
  trigger->Add(EventTriggerType::PointerClick, log("click"));
  trigger->Add(EventTriggerType::PointerExit, log("exit"));
  Frames();
  InputEvents::InjectDrag({450, 500}, {550, 500}, 4);
  // Comes after the drag has finished and lies outside the pad (400..600), which brings on the
  // exit event.
  InputEvents::Inject(RawInputEvent::PointerMove({1500, 1000}), 8);
  RunInput();
  // Released over the pad it was pressed on: a click even after the drag.
  EXPECT_EQ(seen, (std::vector<std::string>{"enter", "down", "begin", "drag", "up", "click", "end", "exit"}));
  // The delta is per step, not the total: 100 units in 4 steps.
  EXPECT_EQ(lastDelta, glm::vec2(25, 0));
}

}  // namespace
}  // namespace lab::test

namespace lab::test {
namespace {

// The screen point has to be projected through the camera onto the canvas plane, unlike in the
// tests above, where canvas units map straight to the screen.
TEST_F(UiFixture, WorldSpaceCanvasIsHitThroughItsCamera) {
  MakeEventSystem();
  SceneObject* camObject = scene().CreateObject("MainCamera");
  camObject->transform.SetLocalPosition({0, 0, -10});
  auto* camera = camObject->AddComponent<Camera>();
  SceneObject* label = scene().CreateObject("Label");
  auto* canvas = label->AddComponent<Canvas>();
  canvas->renderMode = RenderMode::WorldSpace;
  canvas->worldCamera = UiCameraView::FromCamera(*camera);
  canvas->Rect().SetSizeDelta({400, 300});
  label->transform.SetLocalScale({0.01f, 0.01f, 0.01f});  // 4 x 3 world units at the origin
  // The canvas is 400 by 300, so this offset from its bottom left corner is its centre.
  Button* button = MakeButton(label, "b", {200, 150}, {200, 100});
  auto* rt = button->GetComponent<RectTransform>();
  // The position above counts from the corner, so both anchors are pinned there.
  rt->SetAnchorMin({0, 0});
  rt->SetAnchorMax({0, 0});
  int clicks = 0;
  button->onClick.AddListener([&] { ++clicks; });
  Frames();

  // The control is centred on the screen and smaller than the canvas.
  UiRect r = rt->ScreenRect();
  EXPECT_NEAR(r.Center().x, 960, 0.5);
  EXPECT_NEAR(r.Center().y, 540, 0.5);
  EXPECT_GT(r.width, r.height);
  glm::vec2 local;
  ASSERT_TRUE(RectTransformUtility::ScreenPointToLocalPointInRectangle(*rt, {960, 540}, &*canvas->worldCamera, local));
  // The local origin is the button's pivot, which lies at the middle of the screen here.
  EXPECT_NEAR(local.x, 0, 1e-2);
  EXPECT_NEAR(local.y, 0, 1e-2);
  EXPECT_TRUE(RectTransformUtility::RectangleContainsScreenPoint(*rt, {960, 540}, &*canvas->worldCamera));
  EXPECT_FALSE(RectTransformUtility::RectangleContainsScreenPoint(*rt, {r.x - 5, 540}, &*canvas->worldCamera));

  // 0.4 of the width from the centre is still inside, as the edge is at 0.5.
  InputEvents::InjectClick({960 + r.width * 0.4f, 540});
  // Five pixels left of the button but still on the canvas, which is twice as wide, so only the
  // first click counts.
  InputEvents::InjectClick({r.x - 5, 540}, 0, 3);
  RunInput();
  EXPECT_EQ(clicks, 1);
}

}  // namespace
}  // namespace lab::test
