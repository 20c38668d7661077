// The feedback view on its real template, pressed and typed into through
// the input system.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/content/Resources.h"
#include "platform/core/Engine.h"
#include "platform/core/Log.h"
#include "platform/core/Scene.h"
#include "platform/input/InputEvents.h"
#include "platform/scene3d/Screen.h"
#include "platform/ui/Controls.h"
#include "platform/ui/EventSystem.h"
#include "platform/ui/Text.h"
#include "views/FeedbackView.h"
#include "views/Toast.h"

namespace lab::test {
namespace {

namespace fs = std::filesystem;

TEST(FeedbackViewCount, Utf16Units) {
  struct Case {
    const char* text;
    size_t units;
  };
  // Characters such as 很 take three bytes in UTF-8 but one UTF-16 unit, while an emoji outside the
  // basic plane takes two, a surrogate pair. So "😀😀a" counts 2 + 2 + 1 = 5.
  const Case cases[] = {{"", 0}, {"abcd", 4}, {"很好很好", 4}, {"很好很好啊", 5}, {"😀😀a", 5}, {"é", 1}};
  for (const Case& c : cases) EXPECT_EQ(FeedbackView::Utf16Units(c.text), c.units) << c.text;
}

class FeedbackViewTest : public ::testing::Test {
 protected:
  FeedbackViewTest() {
    Log::SetStderrEnabled(false);
    // The callback captures this and fills a member, so the destructor has to unsubscribe before
    // the members go.
    logId_ = Log::Subscribe([this](const LogMessage& m) { logged.push_back(m.text); });
    Resources::SetRoot(fs::path(LAB_SOURCE_DIR) / "content/resources");
    Screen::SetSize(1920, 1080);
    InputEvents::Reset();
    engine.GetScene().CreateObject("EventSystem")->AddComponent<EventSystem>();
    menu = engine.GetScene().CreateObject("Exp")->CreateChild("ExperimentTitle(Clone)");
    engine.Step();
  }
  ~FeedbackViewTest() override {
    Log::Unsubscribe(logId_);
    InputEvents::Reset();
    Log::SetStderrEnabled(true);
  }
  void Steps(int n) {
    for (int i = 0; i < n; ++i) engine.Step();
  }
  void Click(SceneObject* control) {
    ASSERT_NE(control, nullptr);
    InputEvents::InjectClick(control->GetComponent<RectTransform>()->ScreenRect().Center());
    Steps(3);
  }
  // The click comes first to give the field the focus, since a text event carries no target of its
  // own. Text is added to what the field already holds.
  void Type(SceneObject* view, const std::string& text) {
    Click(view->Find("view/InputField"));
    InputEvents::Inject(RawInputEvent::Text(text));
    Steps(2);
  }
  size_t Toasts(const std::string& text) {
    size_t n = 0;
    SceneObject* t = Toast::Instance()->Owner();
    for (size_t i = 0; i < t->ChildCount(); ++i)
      if (SceneObject* label = t->Child(i)->Find("text"))
        n += t->Child(i)->IsAlive() && label->GetComponent<Text>()->text() == text;
    // Dead toasts are left out of the sum, so the result covers only those still alive.
    return n;
  }

  Engine engine{EngineSettings{.deterministic = true}};
  SceneObject* menu = nullptr;
  std::vector<std::string> logged;

 private:
  LogSubscriberId logId_ = 0;
};

TEST_F(FeedbackViewTest, FourCharactersAreRefusedAndFiveAreSent) {
  SceneObject* view = FeedbackView::Open(*menu);
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(FeedbackView::Open(*menu), nullptr);
  Steps(10);  // the opening clip
  auto* v = view->GetComponent<FeedbackView>();
  Type(view, "很好很好");
  EXPECT_EQ(v->text->text(), "很好很好");
  Click(view->Find("view/submit"));
  EXPECT_EQ(Toasts("反馈内容不能少于五个字"), 1u);
  // The refusal happens before anything is sent, and the typed text stays in the field.
  EXPECT_FALSE(v->InFlight());
  Steps(46);  // the toast sits over the button while it shows
  // One more character joins the four that the refusal kept: 4 + 1 = 5 units, the smallest length
  // that is accepted.
  Type(view, "啊");
  Click(view->Find("view/submit"));
  // This shows that sending began; the test ends without waiting for a reply.
  EXPECT_TRUE(v->InFlight());
}

}  // namespace
}  // namespace lab::test
