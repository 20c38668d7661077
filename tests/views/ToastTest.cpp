#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/content/Resources.h"
#include "platform/core/Engine.h"
#include "platform/core/Log.h"
#include "platform/core/Scene.h"
#include "platform/core/Utf8.h"
#include "platform/input/InputEvents.h"
#include "platform/scene3d/Screen.h"
#include "platform/ui/BuiltinTemplates.h"
#include "platform/ui/Controls.h"
#include "platform/ui/DrawList.h"
#include "platform/ui/EventSystem.h"
#include "platform/ui/Text.h"
#include "views/ExpError.h"
#include "views/OverlayTemplates.h"
#include "views/Toast.h"
#include "views/ToastPlacement.h"

namespace lab::test {
namespace {

// Deterministic clock: 30 frames per second, the first frame has a delta of 0.
class ToastTest : public ::testing::Test {
 protected:
  ToastTest() {
    Log::SetStderrEnabled(false);
    logId_ = Log::Subscribe([this](const LogMessage& m) { lines.push_back(m.text); });
    Screen::SetSize(1920, 1080);
    InputEvents::Reset();
    // Uses up the first frame with its zero delta, so each later step moves the time on by 1/30
    // second.
    engine.Step();  // time 0
  }
  ~ToastTest() override {
    // The log handler captures this fixture and must be gone before the lines vector is.
    Log::Unsubscribe(logId_);
    InputEvents::Reset();
    Log::SetStderrEnabled(true);
  }
  // Steps until game time reaches t (seconds).
  void RunUntil(double t) {
    while (engine.Time() < t - 1e-9) engine.Step();
  }
  // Counts only living direct children of the toast owner. Instances carry the template's name
  // with "(Clone)" added, so that is the name to pass.
  size_t Count(const std::string& name) {
    size_t n = 0;
    SceneObject* toast = Toast::Instance()->Owner();
    for (size_t i = 0; i < toast->ChildCount(); ++i)
      if (toast->Child(i)->Name() == name && toast->Child(i)->IsAlive()) ++n;
    return n;
  }
  // Steps until the input queue is empty, but at most 100 frames, so an event that is never taken
  // cannot hang the test. The extra step lets objects marked for destruction by the last event go.
  void RunInput() {
    for (int i = 0; i < 100 && InputEvents::HasPending(); ++i) engine.Step();
    engine.Step();
  }
  // Lays the error overlay out, clicks its "panel/close" through the input
  // path, and checks that it went, logging "关闭" once.
  void ExpectClosesOnItsCloseButton(SceneObject* overlay) {
    // The reference turns false once its object is destroyed, so it can still be asked after the
    // raw pointer has become invalid.
    Ref<SceneObject> ref(overlay);
    engine.Step();
    // Read after a step, when layout has given the button its place. The log is then cleared so
    // that the count covers this one click.
    glm::vec2 closeAt = overlay->Find("panel/close")->GetComponent<RectTransform>()->ScreenRect().Center();
    lines.clear();
    InputEvents::InjectClick(closeAt);
    RunInput();
    EXPECT_FALSE(ref);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "关闭"), 1);
  }

  Engine engine{EngineSettings{.deterministic = true}};
  std::vector<std::string> lines;

 private:
  LogSubscriberId logId_ = 0;
};

TEST_F(ToastTest, TemplatesHaveTheNamedChildren) {
  RegisterOverlayTemplates();
  struct Case {
    const char* path;
    std::vector<const char*> children;
  };
  // Paths the code looks up by name at run time; renaming a child in a template would break those
  // lookups without a compile error.
  const Case cases[] = {{"toast/toast", {"text"}},
                        {"toast/mask", {"text"}},
                        {"toast/loading", {"loading/text"}},
                        {"toast/dialog", {"dialog/text", "dialog/bnts/affirm", "dialog/bnts/cancel"}},
                        {"Prefabs/ExpError", {"panel/close"}}};
  for (const auto& c : cases) {
    const SceneObject* t = BuiltinTemplates::Load(c.path);
    ASSERT_NE(t, nullptr) << c.path;
    for (const char* child : c.children) EXPECT_NE(t->Find(child), nullptr) << c.path << " " << child;
  }
  EXPECT_NE(BuiltinTemplates::Load("toast/toast")->Find("text")->GetComponent<Text>(), nullptr);
  EXPECT_NE(BuiltinTemplates::Load("toast/dialog")->Find("dialog/bnts/affirm")->GetComponent<Button>(), nullptr);
  // An unknown path gives null and does not fail in any louder way, so callers can test the
  // result.
  EXPECT_EQ(BuiltinTemplates::Load("toast/none"), nullptr);
}

// The first toast starts at 0 and ends at 1.5 seconds; the second starts at 0.5 and ends at 2.0.
// Each keeps its own 1.5 seconds, and showing the second neither replaces nor extends the first.
TEST_F(ToastTest, TwoToastsEachLastTheirOwnTime) {
  Toast* toast = Toast::Instance();
  EXPECT_EQ(toast->Owner()->Name(), "Toast");
  EXPECT_TRUE(toast->Owner()->SurvivesSceneChange());
  toast->showToast("<color=#FF0000>请选择正确答案</color>");
  RunUntil(0.5);
  toast->showToast("开始旋转视角");
  EXPECT_EQ(Count("toast(Clone)"), 2u);
  SceneObject* first = toast->Owner()->Child(0);
  EXPECT_EQ(first->Find("text")->GetComponent<Text>()->text(), "<color=#FF0000>请选择正确答案</color>");
  // One frame before the end, at about 1.467 seconds, both toasts must still be there; the next
  // frame takes the first away.
  RunUntil(1.5 - 1.0 / 30);
  EXPECT_EQ(Count("toast(Clone)"), 2u);
  RunUntil(1.5);
  EXPECT_EQ(Count("toast(Clone)"), 1u);
  RunUntil(2.0 - 1.0 / 30);
  EXPECT_EQ(Count("toast(Clone)"), 1u);
  RunUntil(2.0);
  EXPECT_EQ(Count("toast(Clone)"), 0u);
}

TEST_F(ToastTest, ToastIsDrawnOnTopAndSizedToItsText) {
  Toast::Instance()->showToast("反馈成功");
  engine.Step();
  auto items = CollectDrawLists(engine.GetScene());
  ASSERT_GE(items.size(), 2u);
  // Items come in drawing order, so the last is on top. The text has to be last, with its
  // background directly before it.
  EXPECT_EQ(items.back().kind, UiDrawKind::Text);
  EXPECT_EQ(items.back().sortingOrder, Toast::kSortingOrder);
  // The background hugs the text with its padding.
  EXPECT_GT(items[items.size() - 2].screenRect.width, items.back().screenRect.width);
  // 960 is the middle of the 1920-pixel screen width set by the fixture.
  EXPECT_NEAR(items[items.size() - 2].screenRect.Center().x, 960, 0.5);
}

// A duration of 0 means no time limit: after 10 seconds that mask is still there while the
// 3-second one is gone.
TEST_F(ToastTest, MaskStaysWithZeroAndGoesWithItsTime) {
  Toast* toast = Toast::Instance();
  SceneObject* staying = toast->showMask("网络连接中", 0);
  SceneObject* timed = toast->showMask("请稍候", 3);
  Ref<SceneObject> stayingRef(staying), timedRef(timed);
  RunUntil(10);
  EXPECT_TRUE(stayingRef);
  EXPECT_FALSE(timedRef);
  // Destroyed at once, so the reference is already empty without a step.
  engine.GetScene().DestroyImmediate(staying);
  EXPECT_FALSE(stayingRef);

  // Destroyed by its caller before its time: nothing more happens.
  SceneObject* early = toast->showMask("x", 3);
  Ref<SceneObject> earlyRef(early);
  engine.GetScene().DestroyImmediate(early);
  // The mask was due to go at about 13 seconds, so running to 14 passes the moment when its timer
  // would have acted on the destroyed object.
  RunUntil(14);
  EXPECT_EQ(toast->Owner()->ChildCount(), 0u);
}

TEST_F(ToastTest, LoadingDestroyedEarlyCausesNothingLater) {
  Toast* toast = Toast::Instance();
  SceneObject* loading = toast->showLoading("正在提交");
  EXPECT_EQ(loading->Find("loading/text")->GetComponent<Text>()->text(), "正在提交");
  Ref<SceneObject> ref(loading);
  RunUntil(5);
  // This destruction waits for the end of the frame, hence the step before the reference is
  // checked.
  engine.GetScene().Destroy(loading);
  engine.Step();
  EXPECT_FALSE(ref);
  lines.clear();
  // The loading overlay's own limit would fall at 20 seconds. Running on to 25 with an empty log
  // shows that its timer did not complain about the missing object.
  RunUntil(25);
  EXPECT_TRUE(lines.empty());

  // One left alone goes after 20 seconds.
  Ref<SceneObject> other(toast->showLoading("加载中"));
  // Stops on the last frame before the 20 seconds are over. The 1e-6 keeps rounding from taking
  // one frame too many; the two frames after it then cross the limit.
  RunUntil(engine.Time() + 20 - 1.0 / 30 - 1e-6);
  EXPECT_TRUE(other);
  RunUntil(engine.Time() + 2.0 / 30);
  EXPECT_FALSE(other);
}

TEST_F(ToastTest, DialogButtonsCloseAndCallTheirOwnCallback) {
  engine.GetScene().CreateObject("EventSystem")->AddComponent<EventSystem>();
  Toast* toast = Toast::Instance();
  // Separate counters, so a button that ran the other one's callback would show.
  int affirm = 0, cancel = 0;
  toast->showDialog(
      "确定退出实验吗？", [&] { ++affirm; }, [&] { ++cancel; });
  engine.Step();
  SceneObject* dialog = toast->Owner()->Child(0);
  Ref<SceneObject> ref(dialog);
  glm::vec2 cancelAt = dialog->Find("dialog/bnts/cancel")->GetComponent<RectTransform>()->ScreenRect().Center();
  InputEvents::InjectClick(cancelAt);
  RunInput();
  EXPECT_FALSE(ref);
  EXPECT_EQ(cancel, 1);
  EXPECT_EQ(affirm, 0);

  // An empty affirm callback only closes the dialog.
  toast->showDialog("提示", nullptr, [&] { ++cancel; });
  engine.Step();
  // The first dialog is gone, so the new one is again child 0.
  Ref<SceneObject> second(toast->Owner()->Child(0));
  glm::vec2 affirmAt = second->Find("dialog/bnts/affirm")->GetComponent<RectTransform>()->ScreenRect().Center();
  InputEvents::InjectClick(affirmAt);
  RunInput();
  EXPECT_FALSE(second);
  EXPECT_EQ(cancel, 1);
  EXPECT_EQ(affirm, 0);
  // No time-out: a dialog waits.
  toast->showDialog("等待", nullptr, nullptr);
  // Sixty seconds is three times the loading overlay's limit and far beyond a toast's, so any
  // shared time-out would have removed the dialog.
  RunUntil(engine.Time() + 60);
  EXPECT_EQ(toast->Owner()->ChildCount(), 1u);
}

TEST_F(ToastTest, ErrorOverlayClosesAtTheEndOfTheFrame) {
  engine.GetScene().CreateObject("EventSystem")->AddComponent<EventSystem>();
  SceneObject* exp = engine.GetScene().CreateObject("Exp");
  // May give null if the template is not known yet. In that case it is registered and instantiated
  // again, so the test works whether or not something in the same process registered it earlier.
  SceneObject* overlay = BuiltinTemplates::Instantiate("Prefabs/ExpError", exp);
  RegisterOverlayTemplates();
  if (!overlay) overlay = BuiltinTemplates::Instantiate("Prefabs/ExpError", exp);
  ASSERT_NE(overlay, nullptr);
  EXPECT_EQ(overlay->Name(), "ExpError(Clone)");
  ExpectClosesOnItsCloseButton(overlay);

  // Called directly, the object stays until the frame's end.
  SceneObject* again = BuiltinTemplates::Instantiate("Prefabs/ExpError", exp);
  Ref<SceneObject> againRef(again);
  // The close only marks the overlay for destruction, so code still running in this frame can go
  // on using it.
  again->GetComponent<ExpError>()->close();
  EXPECT_TRUE(againRef);
  engine.Step();
  EXPECT_FALSE(againRef);
}

// The shipped file template of the error overlay wins over the code-built
// one; the instance it gives must still close on its own close button.
TEST_F(ToastTest, ShippedErrorOverlayTemplateClosesOnItsCloseButton) {
  Resources::SetRoot(std::filesystem::path(LAB_SOURCE_DIR) / "content/resources");
  RegisterOverlayTemplates();
  engine.GetScene().CreateObject("EventSystem")->AddComponent<EventSystem>();
  SceneObject* exp = engine.GetScene().CreateObject("Exp");
  // Cleared before the template is instantiated, so a complaint about reading it would be among
  // the lines searched below.
  lines.clear();
  SceneObject* overlay = BuiltinTemplates::Instantiate("Prefabs/ExpError", exp);
  ASSERT_NE(overlay, nullptr);
  // The file's overlay, read without problems.
  Text* message = overlay->Find("panel/text") ? overlay->Find("panel/text")->GetComponent<Text>() : nullptr;
  ASSERT_NE(message, nullptr);
  EXPECT_EQ(message->text(), "回答错误，请再想一想");
  for (const std::string& line : lines) EXPECT_EQ(line.find("Prefabs/ExpError"), std::string::npos) << line;
  // Its component points at the instance's own close button.
  auto* error = overlay->GetComponent<ExpError>();
  ASSERT_NE(error, nullptr);
  // Compared by address: a button with the same name that belongs to the template instead of this
  // instance would not pass.
  EXPECT_EQ(error->closeButton.Get(), overlay->Find("panel/close")->GetComponent<Button>());

  ExpectClosesOnItsCloseButton(overlay);
}

// A toast only tells: a click on it reaches the button beneath it (the
// feedback view's submit button sits where toasts appear), with the shipped
// template as with the code-built one.
TEST_F(ToastTest, AClickOnAToastReachesTheButtonBeneath) {
  // The resource root is set only in the second pass and is not undone inside the loop, so the
  // order of the two values matters.
  for (const bool shipped : {false, true}) {
    if (shipped) Resources::SetRoot(std::filesystem::path(LAB_SOURCE_DIR) / "content/resources");
    RegisterOverlayTemplates();
    engine.GetScene().CreateObject("EventSystem")->AddComponent<EventSystem>();
    SceneObject* page = engine.GetScene().CreateObject("Page");
    page->AddComponent<RectTransform>();
    page->AddComponent<Canvas>();
    SceneObject* under = page->CreateChild("submit");
    // The button fills the whole page, so wherever the toast appears, the button lies beneath it.
    under->AddComponent<RectTransform>()->StretchToParent();
    under->AddComponent<Image>();
    int clicks = 0;
    under->AddComponent<Button>()->onClick.AddListener([&] { ++clicks; });
    Toast::Instance()->showToast("请先输入反馈内容");
    engine.Step();
    // New toasts are added at the end, so the last child is the one just shown.
    SceneObject* toast = Toast::Instance()->Owner()->Child(Toast::Instance()->Owner()->ChildCount() - 1);
    // The visible box is the "bg" child where the template has one and the toast's root otherwise;
    // its centre is certain to lie on the toast.
    const RectTransform* box =
        toast->Find("bg") ? toast->Find("bg")->GetComponent<RectTransform>() : toast->GetComponent<RectTransform>();
    InputEvents::InjectClick(box->ScreenRect().Center());
    RunInput();
    EXPECT_EQ(clicks, 1) << (shipped ? "shipped" : "code-built") << " toast";
    // The listener refers to this pass's local counter, so the page must go before the next pass
    // starts.
    engine.GetScene().DestroyImmediate(page);
    // Two seconds outlast the toast's 1.5, so the next pass does not click through a leftover one.
    RunUntil(engine.Time() + 2);
  }
}

// A dialog opened after a mouse click: Enter with nothing focused does
// nothing, the first Tab lands on the cancel button, and Enter then cancels.
TEST_F(ToastTest, TheFirstTabInADialogFocusesItsCancelButton) {
  EventSystem* es = engine.GetScene().CreateObject("EventSystem")->AddComponent<EventSystem>();
  auto key = [&](Key k) {
    InputEvents::Inject(RawInputEvent::KeyDown(k));
    InputEvents::Inject(RawInputEvent::KeyUp(k), 1);
    RunInput();
  };
  for (const bool shipped : {false, true}) {
    SCOPED_TRACE(shipped ? "shipped" : "code-built");
    if (shipped) Resources::SetRoot(std::filesystem::path(LAB_SOURCE_DIR) / "content/resources");
    RegisterOverlayTemplates();
    InputEvents::InjectClick({40, 40});
    RunInput();
    int affirm = 0, cancel = 0;
    Ref<SceneObject> dialog(Toast::Instance()->showDialog(
        "是否退出实验？", [&] { ++affirm; }, [&] { ++cancel; }));
    ASSERT_TRUE(dialog);
    engine.Step();
    key(Key::Return);
    EXPECT_TRUE(dialog);
    EXPECT_EQ(affirm + cancel, 0);
    key(Key::Tab);
    Selectable* focused = es->focusedSelectable();
    ASSERT_NE(focused, nullptr);
    EXPECT_EQ(focused->Owner(), dialog->Find("dialog/bnts/cancel"));
    key(Key::Return);
    EXPECT_FALSE(dialog);
    EXPECT_EQ(cancel, 1);
    EXPECT_EQ(affirm, 0);
  }
}

// A dialog's message shows whole at every window size: the box grows with
// its text up to the window (less a margin), beyond that the text scrolls
// in its view (a bar beside it, wheel, drag, keys) down to its last line;
// the buttons stay on the screen, apart from the text and pressable. With
// the shipped template as with the code-built one.
TEST_F(ToastTest, DialogTextShowsWholeOrScrollsAtEverySize) {
  EventSystem* es = engine.GetScene().CreateObject("EventSystem")->AddComponent<EventSystem>();
  std::string longText;
  while (CountCodePoints(longText) < 600) longText += "网络连接失败：请检查网线或无线网络是否连接正常，然后再试一次；";
  const std::vector<std::string> texts = {
      "是否退出实验？", "是否向对方投降(将扣除所押注的金蛋)?",
      "实验记录还没有保存到服务器上。现在退出，本次实验的进度和得分都不会被记录，下次需要从头开始。是否仍然退出实验？",
      longText};
  struct Size {
    int width, height;
  };
  const Size sizes[] = {{640, 480}, {800, 600}, {1024, 768}, {1280, 720}, {1920, 1080}, {2560, 1080}, {2560, 1440}};
  for (const bool shipped : {false, true}) {
    if (shipped) Resources::SetRoot(std::filesystem::path(LAB_SOURCE_DIR) / "content/resources");
    RegisterOverlayTemplates();
    for (const Size size : sizes) {
      Screen::SetSize(size.width, size.height);
      float lastHeight = 0;
      for (const std::string& text : texts) {
        SCOPED_TRACE(std::string(shipped ? "shipped " : "code-built ") + std::to_string(size.width) + "x" +
                     std::to_string(size.height) + " " + text.substr(0, 30));
        Ref<SceneObject> dialog(Toast::Instance()->showDialog(text, nullptr, nullptr));
        ASSERT_TRUE(dialog);
        engine.Step();
        engine.Step();
        auto rect = [&](const char* path) {
          SceneObject* o = dialog->Find(path);
          return o ? o->GetComponent<RectTransform>()->ScreenRect() : UiRect{0, 0, -1, -1};
        };
        const UiRect box = rect("dialog"), view = rect("dialog/view"), label = rect("dialog/text");
        ASSERT_GT(view.height, 0) << "no view";
        EXPECT_GE(box.x, 0);
        EXPECT_GE(box.y, 0);
        EXPECT_LE(box.x + box.width, size.width);
        EXPECT_LE(box.y + box.height, size.height);
        for (const char* path : {"dialog/bnts/affirm", "dialog/bnts/cancel"}) {
          const UiRect b = rect(path);
          EXPECT_TRUE(box.Contains(b.Min()) && box.Contains(b.Max())) << path << " leaves the box";
          EXPECT_LE(b.y + b.height, view.y + 0.5f) << path << " meets the text's view";
          const auto hit = es->Raycast(b.Center());
          bool reached = false;
          for (SceneObject* o = hit ? hit->gameObject.Get() : nullptr; o; o = o->Parent())
            reached = reached || o == dialog->Find(path);
          EXPECT_TRUE(reached) << path << " cannot be pressed";
        }
        Text* label2 = dialog->Find("dialog/text")->GetComponent<Text>();
        const float scale = label.height / std::max(1.0f, label2->Rect()->rect().height);
        EXPECT_GE(label2->fontSize() * scale, 12.0f) << "too small to read";
        SceneObject* bar = dialog->Find("dialog/Scrollbar");
        const bool overflows = label.height > view.height + 0.5f;
        if (!overflows) {
          EXPECT_TRUE(label.x >= view.x - 0.5f && label.y >= view.y - 0.5f &&
                      label.x + label.width <= view.x + view.width + 0.5f &&
                      label.y + label.height <= view.y + view.height + 0.5f)
              << "the text leaves its view";
          EXPECT_TRUE(!bar || !bar->ActiveSelf()) << "a bar beside a text that fits";
          // It grows with the text: the three lines' box is the taller.
          EXPECT_GE(box.height, lastHeight);
          if (&text == &texts[2]) {
            EXPECT_GT(box.height, lastHeight + 20);
          }
          lastHeight = box.height;
          DestroyImmediate(dialog.Get());
          continue;
        }
        // As tall as the window allows, with the bar.
        const float margin = 40 * Toast::Instance()->GetComponent<Canvas>()->ScaleFactor();
        if (shipped) {
          EXPECT_NEAR(box.height, size.height - 2 * margin, 2.0f) << "scrolls before the room is used";
        }
        ASSERT_TRUE(bar && bar->ActiveSelf()) << "a text that overflows without a bar";
        // The text is drawn only inside its view.
        std::vector<UiDrawItem> items;
        CollectDrawLists(engine.GetScene(), items);
        bool clipped = false;
        for (const UiDrawItem& item : items)
          if (item.graphic.Get() == label2) {
            ASSERT_TRUE(item.clipRect.has_value());
            EXPECT_NEAR(item.clipRect->y, view.y, 0.5f);
            EXPECT_NEAR(item.clipRect->height, view.height, 0.5f);
            clipped = true;
          }
        EXPECT_TRUE(clipped);
        // Keys scroll it (the dialog is on top), down to the last line.
        const float top = label.y + label.height;
        for (int i = 0; i < 40; ++i) {
          InputEvents::Inject(RawInputEvent::KeyDown(Key::PageDown));
          InputEvents::Inject(RawInputEvent::KeyUp(Key::PageDown), 1);
          RunInput();
        }
        const UiRect end = rect("dialog/text");
        EXPECT_GT(end.y + end.height, top + 1) << "the keys did not scroll";
        EXPECT_NEAR(end.y, view.y, 1.0f) << "the last line is out of reach";
        DestroyImmediate(dialog.Get());
      }
    }
  }
  Screen::SetSize(1920, 1080);
}

TEST(ToastPlacement, TheFreePlaceIsTheNearestThatKeepsClearOfEveryObstacle) {
  struct Case {
    const char* what;
    std::vector<UiRect> obstacles;
    std::optional<glm::vec2> corner;  // the box's lower-left corner
  };
  const UiRect area{0, 0, 1000, 500};
  const Case cases[] = {
      {"nothing in the way: where it would rather be", {}, glm::vec2{400, 0}},
      {"something there: the nearest place clear of it (above)", {{350, 0, 300, 100}}, glm::vec2{400, 110}},
      {"blocked above too: beside it", {{350, 0, 300, 100}, {0, 100, 1000, 400}}, glm::vec2{140, 0}},
      {"no room anywhere", {{0, 0, 1000, 500}}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::optional<UiRect> place = FreePlace({200, 50}, area, {500, 25}, c.obstacles, 10);
    ASSERT_EQ(place.has_value(), c.corner.has_value());
    if (!place) continue;
    EXPECT_NEAR(place->x, c.corner->x, 2.5f);
    EXPECT_NEAR(place->y, c.corner->y, 2.5f);
    for (const UiRect& o : c.obstacles) EXPECT_LE(place->Intersect(o).width * place->Intersect(o).height, 0.0f);
  }
  EXPECT_FALSE(FreePlace({1200, 50}, area, {500, 25}, {}, 10)) << "wider than the room";
}

// The shipped toast in a 1280x720 window: it keeps off what is seen (not
// off what an opaque panel hides), moves when something comes up under it
// and dims the screen, off every control, only while no place is free.
class ShippedToast : public ToastTest {
 protected:
  ShippedToast() {
    Resources::SetRoot(std::filesystem::path(LAB_SOURCE_DIR) / "content/resources");
    RegisterOverlayTemplates();
    Screen::SetSize(1280, 720);
    page = engine.GetScene().CreateObject("Page");
    page->AddComponent<RectTransform>();
    page->AddComponent<Canvas>();
    engine.Step();
  }
  ~ShippedToast() override {
    Resources::SetRoot("");
    Screen::ResetToDefault();
  }
  // A control, text or surface at a place of the window (pixels, origin
  // at the bottom left) on `canvas`.
  SceneObject* Put(SceneObject* canvas, const char* kind, UiRect r) {
    SceneObject* o = canvas->CreateChild(kind);
    auto* rt = o->AddComponent<RectTransform>();
    rt->SetAnchorMin({0, 0});
    rt->SetAnchorMax({0, 0});
    rt->SetPivot({0, 0});
    rt->SetAnchoredPosition({r.x, r.y});
    rt->SetSizeDelta({r.width, r.height});
    if (std::string(kind) == "text") {
      o->AddComponent<Text>()->SetText("电路");
    } else {
      o->AddComponent<Image>();
      if (std::string(kind) == "button") o->AddComponent<Button>();
    }
    return o;
  }
  SceneObject* Shown() const {
    SceneObject* t = Toast::Instance()->Owner();
    return t->ChildCount() ? t->Child(t->ChildCount() - 1) : nullptr;
  }
  UiRect Box() const { return Shown()->Find("bg")->GetComponent<RectTransform>()->ScreenRect(); }
  bool Dims() const { return Shown()->Find("backdrop")->ActiveSelf(); }
  static float Meet(const UiRect& a, const UiRect& b) {
    const UiRect i = a.Intersect(b);
    return i.width * i.height;
  }
  SceneObject* page = nullptr;
};

TEST_F(ShippedToast, KeepsOffWhatIsSeenAndNotOffWhatAPanelHides) {
  const UiRect button{340, 60, 600, 160};
  Put(page, "button", button);
  engine.Step();
  Toast::Instance()->showToast("设置成功");
  engine.Step();
  EXPECT_EQ(Meet(Box(), button), 0);
  EXPECT_FALSE(Dims());
  // A view over the button (a large opaque panel drawn later) hides it: the
  // toast may stand on the view where the button would be.
  RunUntil(engine.Time() + 2);
  SceneObject* view = engine.GetScene().CreateObject("View");
  view->AddComponent<RectTransform>();
  view->AddComponent<Canvas>()->sortingOrder = 10;
  Put(view, "panel", {0, 0, 1280, 400});
  engine.Step();
  Toast::Instance()->showToast("设置成功");
  engine.Step();
  EXPECT_NEAR(Box().Center().x, 640, 1);
  EXPECT_GT(Meet(Box(), button), 0) << "at the bottom of the room, over the hidden button";
}

TEST_F(ShippedToast, MovesWhenSomethingComesUpUnderIt) {
  Toast::Instance()->showToast("开始旋转视角");
  engine.Step();
  const UiRect first = Box();
  SceneObject* card = Put(page, "button", {first.x - 20, first.y - 20, first.width + 40, first.height + 40});
  engine.Step();
  engine.Step();
  EXPECT_EQ(Meet(Box(), card->GetComponent<RectTransform>()->ScreenRect()), 0);
}

TEST_F(ShippedToast, DimsTheScreenOffEveryControlOnlyWhileNoPlaceIsFree) {
  // Texts everywhere, one button at the bottom.
  std::vector<SceneObject*> texts;
  for (float y = 0; y < 720; y += 40)
    for (float x = 0; x < 1280; x += 160) texts.push_back(Put(page, "text", {x, y, 150, 36}));
  const UiRect button{560, 80, 160, 60};
  Put(page, "button", button);
  engine.Step();
  Toast::Instance()->showToast("请选择正确答案");
  engine.Step();
  EXPECT_TRUE(Dims());
  EXPECT_EQ(Meet(Box(), button), 0);
  const TextLayout& text = Shown()->Find("text")->GetComponent<Text>()->Layout();
  EXPECT_FALSE(text.truncated);
  EXPECT_LE(text.height, Shown()->Find("text")->GetComponent<RectTransform>()->rect().height + 0.5f);
  // The texts go: a free place, no more dimming.
  for (SceneObject* t : texts) DestroyImmediate(t);
  engine.Step();
  engine.Step();
  EXPECT_FALSE(Dims());
  EXPECT_EQ(Meet(Box(), button), 0);
}

}  // namespace
}  // namespace lab::test
