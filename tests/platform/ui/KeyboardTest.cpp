// Keyboard focus and keys on controls: Tab order over panels, Enter and
// Space, Escape on a dialog's cancel, and the pointer unchanged beside them.
#include "UiFixture.h"
#include "platform/core/Scene.h"
#include "platform/input/Input.h"
#include "platform/ui/Text.h"

namespace lab::test {
namespace {

class Keyboard : public UiFixture {
 protected:
  void SetUp() override { es = MakeEventSystem(); }
  void Key(lab::Key key) {
    InputEvents::Inject(RawInputEvent::KeyDown(key));
    InputEvents::Inject(RawInputEvent::KeyUp(key), 1);
    RunInput();
  }
  void ShiftTab() {
    InputEvents::Inject(RawInputEvent::KeyDown(Key::LeftShift));
    InputEvents::Inject(RawInputEvent::KeyDown(Key::Tab), 1);
    InputEvents::Inject(RawInputEvent::KeyUp(Key::Tab), 2);
    InputEvents::Inject(RawInputEvent::KeyUp(Key::LeftShift), 2);
    RunInput();
  }
  std::string Focused() const {
    Selectable* s = es->focusedSelectable();
    return s ? s->Owner()->Name() : "";
  }
  EventSystem* es = nullptr;
};

// The panel opened last comes first, each panel in reading order (rows from
// the top, left to right); a control covered by a panel above is skipped.
TEST_F(Keyboard, TabWalksThePanelOpenedLastFirstInReadingOrder) {
  // The lower panel opens first but draws above (a title bar).
  Canvas* bar = MakeCanvas("bar", 40);
  MakeButton(bar->Owner(), "quit", {1800, 1040});
  MakeButton(bar->Owner(), "report", {100, 1040});
  Canvas* board = MakeCanvas("board", 30);
  MakeButton(board->Owner(), "next", {1200, 300});
  MakeButton(board->Owner(), "back", {600, 300});
  MakeButton(board->Owner(), "top", {900, 700});
  Button* off = MakeButton(board->Owner(), "off", {900, 500});
  off->SetInteractable(false);
  // Covered by the bar's quit button: the pointer cannot press it, nor can Tab.
  MakeButton(board->Owner(), "hidden", {1800, 1040});
  Frames();

  std::vector<std::string> seen;
  for (int i = 0; i < 6; ++i) {
    Key(Key::Tab);
    seen.push_back(Focused());
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"top", "back", "next", "report", "quit", "top"}));
  ShiftTab();
  EXPECT_EQ(Focused(), "quit");
  ShiftTab();
  EXPECT_EQ(Focused(), "report");
}

TEST_F(Keyboard, EnterAndSpacePressTheFocusedControlWithThePressedLookWhileHeld) {
  Canvas* canvas = MakeCanvas();
  Button* ok = MakeButton(canvas->Owner(), "ok", {400, 400});
  int clicks = 0;
  ok->onClick.AddListener([&] { ++clicks; });
  RectTransform* trt = MakeRect(canvas->Owner(), "sound", {800, 400}, {80, 80});
  trt->Owner()->AddComponent<Image>();
  auto* toggle = trt->Owner()->AddComponent<Toggle>();
  Frames();

  Key(Key::Return);  // nothing has the focus yet
  EXPECT_EQ(clicks, 0);
  Key(Key::Tab);
  EXPECT_EQ(Focused(), "ok");
  EXPECT_EQ(ok->CurrentState(), Selectable::SelectionState::Selected);
  ASSERT_TRUE(es->FocusRing());
  EXPECT_TRUE(es->FocusRing()->ActiveSelf());

  InputEvents::Inject(RawInputEvent::KeyDown(Key::Return));
  Frames(2);
  EXPECT_EQ(clicks, 1);
  EXPECT_EQ(ok->CurrentState(), Selectable::SelectionState::Pressed);
  InputEvents::Inject(RawInputEvent::KeyUp(Key::Return));
  Frames(2);
  EXPECT_EQ(clicks, 1) << "one press per key press, not per frame held";
  EXPECT_EQ(ok->CurrentState(), Selectable::SelectionState::Selected);
  Key(Key::Space);
  EXPECT_EQ(clicks, 2);

  Key(Key::Tab);
  EXPECT_EQ(Focused(), "sound");
  bool on = toggle->isOn();
  Key(Key::Space);
  EXPECT_NE(toggle->isOn(), on);
  Key(Key::Return);
  EXPECT_EQ(toggle->isOn(), on);
}

// Escape presses the cancel button of the topmost panel that has one; a
// dialog's blocker keeps Tab on the dialog.
TEST_F(Keyboard, EscapeAnswersTheTopmostDialogWithItsCancel) {
  Canvas* view = MakeCanvas("view", 65);
  Button* close = MakeButton(view->Owner(), "close", {1700, 900});
  close->isCancel = true;
  Canvas* dialog = MakeCanvas("dialog", 198);
  RectTransform* blocker = MakeRect(dialog->Owner(), "bg", {960, 540}, {1920, 1080});
  blocker->Owner()->AddComponent<Image>()->color = Color(0, 0, 0, 0.5f);
  Button* affirm = MakeButton(dialog->Owner(), "affirm", {800, 400});
  Button* cancel = MakeButton(dialog->Owner(), "cancel", {1120, 400});
  cancel->isCancel = true;
  std::vector<std::string> pressed;
  for (auto [b, name] : {std::pair{close, "close"}, {affirm, "affirm"}, {cancel, "cancel"}})
    b->onClick.AddListener([&pressed, name = std::string(name)] { pressed.push_back(name); });
  Ref<SceneObject> dialogRef(dialog->Owner());
  cancel->onClick.AddListener([&] { scene().DestroyImmediate(dialogRef.Get()); });
  Frames();

  std::vector<std::string> seen;
  for (int i = 0; i < 3; ++i) {
    Key(Key::Tab);
    seen.push_back(Focused());
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"affirm", "cancel", "affirm"}))
      << "the view under the dialog is out of reach";

  Key(Key::Escape);
  EXPECT_EQ(pressed, (std::vector<std::string>{"cancel"}));
  EXPECT_FALSE(dialogRef);
  EXPECT_EQ(Focused(), "");
  // Now the view is the topmost panel with a cancel.
  Key(Key::Escape);
  EXPECT_EQ(pressed, (std::vector<std::string>{"cancel", "close"}));
}

// With a focus shown, the pointer does exactly what it did without: the
// click goes where the pointer is, and the focus hides.
TEST_F(Keyboard, ThePointerIgnoresTheKeyboardFocus) {
  Canvas* canvas = MakeCanvas();
  Button* a = MakeButton(canvas->Owner(), "a", {400, 400});
  Button* b = MakeButton(canvas->Owner(), "b", {800, 400});
  std::vector<std::string> clicks;
  a->onClick.AddListener([&] { clicks.push_back("a"); });
  b->onClick.AddListener([&] { clicks.push_back("b"); });
  Frames();
  Key(Key::Tab);
  EXPECT_EQ(Focused(), "a");
  InputEvents::InjectClick({800, 400});
  RunInput();
  EXPECT_EQ(clicks, (std::vector<std::string>{"b"}));
  EXPECT_EQ(Focused(), "");
  EXPECT_FALSE(es->FocusRing()->ActiveSelf());
  EXPECT_EQ(a->CurrentState(), Selectable::SelectionState::Normal);
  Key(Key::Return);
  EXPECT_EQ(clicks, (std::vector<std::string>{"b"})) << "a hidden focus presses nothing";
}

// A text field keeps Space, Enter and Escape while it is edited; Tab moves on.
TEST_F(Keyboard, ATextFieldTakesTypingWhenTabbedTo) {
  Canvas* canvas = MakeCanvas();
  RectTransform* frt = MakeRect(canvas->Owner(), "field", {400, 400}, {400, 80});
  frt->Owner()->AddComponent<Image>();
  auto* field = frt->Owner()->AddComponent<InputField>();
  SceneObject* label = frt->Owner()->CreateChild("Text");
  label->AddComponent<RectTransform>()->StretchToParent();
  field->textComponent = label->AddComponent<Text>();
  Button* ok = MakeButton(canvas->Owner(), "ok", {900, 400});
  int clicks = 0;
  ok->onClick.AddListener([&] { ++clicks; });
  Button* cancel = MakeButton(canvas->Owner(), "cancel", {1300, 400});
  cancel->isCancel = true;
  int cancels = 0;
  cancel->onClick.AddListener([&] { ++cancels; });
  Frames();

  Key(Key::Tab);
  EXPECT_TRUE(field->isFocused());
  InputEvents::Inject(RawInputEvent::Text("a b"));
  Key(Key::Space);
  RunInput();
  EXPECT_EQ(field->text(), "a b");
  Key(Key::Escape);
  EXPECT_EQ(cancels, 0) << "Escape ends the editing first";
  EXPECT_FALSE(field->isFocused());
  Key(Key::Tab);
  EXPECT_EQ(Focused(), "ok");
  Key(Key::Return);
  EXPECT_EQ(clicks, 1);
}

}  // namespace
}  // namespace lab::test

namespace lab::test {
namespace {

TEST_F(Keyboard, AFocusCoveredByANewDialogIsDropped) {
  Canvas* canvas = MakeCanvas("bar", 40);
  MakeButton(canvas->Owner(), "quit", {400, 400});
  Frames();
  Key(Key::Tab);
  EXPECT_EQ(Focused(), "quit");
  Canvas* dialog = MakeCanvas("dialog", 198);
  MakeRect(dialog->Owner(), "bg", {960, 540}, {1920, 1080})->Owner()->AddComponent<Image>();
  MakeButton(dialog->Owner(), "cancel", {1200, 400});
  Frames(2);
  EXPECT_EQ(Focused(), "");
  EXPECT_FALSE(es->FocusRing()->ActiveSelf());
  Key(Key::Tab);
  EXPECT_EQ(Focused(), "cancel");
}

}  // namespace
}  // namespace lab::test
