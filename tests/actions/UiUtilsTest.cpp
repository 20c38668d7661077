/*
 * Checks the helpers that turn JSON placement and colour text into object state, and those that
 * tell whether a touch or the mouse is over a control. The parsing tests call UiUtils directly and
 * expect a UiFormatError for malformed input. The pointer tests build a small canvas, inject raw
 * input events and step the engine until they are consumed before asking. Captured log lines show
 * which branch gave the answer, so the tests clear them just before the call they examine. A last
 * test covers ObjectInfo's accessors.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "actions/ObjectInfo.h"
#include "actions/UiUtils.h"
#include "platform/core/Engine.h"
#include "platform/core/Log.h"
#include "platform/core/Scene.h"
#include "platform/input/Input.h"
#include "platform/input/InputEvents.h"
#include "platform/scene3d/Screen.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/EventSystem.h"
#include "platform/ui/Graphic.h"

namespace lab::test {
namespace {

using Json = lab::Json;

// Holds a deterministic engine and collects the text of log lines. The log, the screen size and
// the input queue are global state, so the constructor sets them up and the destructor resets the
// log and the input.
class UiUtilsTest : public ::testing::Test {
 protected:
  UiUtilsTest() {
    Log::SetStderrEnabled(false);
    logId_ = Log::Subscribe([this](const LogMessage& m) { lines.push_back(m.text); });
    Screen::SetSize(1920, 1080);
    InputEvents::Reset();
  }
  ~UiUtilsTest() override {
    // The subscription captures `this` and writes to `lines`, which is destroyed before `engine`.
    // Ending it first keeps a line logged during the engine's teardown from reaching a dead
    // vector.
    Log::Unsubscribe(logId_);
    InputEvents::Reset();
    Log::SetStderrEnabled(true);
  }
  Scene& scene() { return engine.GetScene(); }
  // Steps until the queue is empty, at most 100 times so that an event that is never consumed
  // can't hang the test. The extra step at the end gives the state after the last event, for
  // example a finger that has turned from moving to stationary.
  void RunInput() {
    for (int i = 0; i < 100 && InputEvents::HasPending(); ++i) engine.Step();
    engine.Step();
  }
  // A canvas with one 200 x 200 control centred at (300, 300).
  void BuildUi() {
    SceneObject* c = scene().CreateObject("Canvas");
    c->AddComponent<Canvas>();
    SceneObject* panel = c->CreateChild("panel");
    auto* rt = panel->AddComponent<RectTransform>();
    // With both anchors at the corner (0, 0), the anchored position counts from that corner, so
    // the control covers 200 to 400 on both axes.
    rt->SetAnchorMin({0, 0});
    rt->SetAnchorMax({0, 0});
    rt->SetAnchoredPosition({300, 300});
    rt->SetSizeDelta({200, 200});
    panel->AddComponent<Image>();
    engine.Step();
  }

  Engine engine{EngineSettings{.deterministic = true}};
  std::vector<std::string> lines;

 private:
  LogSubscriberId logId_ = 0;
};

TEST_F(UiUtilsTest, TransformArrayReadsNumbersAndNumericStrings) {
  SceneObject* a = scene().CreateObject("a");
  SceneObject* b = scene().CreateObject("b");
  UiUtils::setTransform(a, Json::parse(R"([[1.5, -2, 3], [0, 90, 0], [2, 2, 2]])"));
  // The same placement as text, with spaces around a number and a mix of strings and numbers in
  // one array. Both objects must end up equal.
  UiUtils::setTransform(b, Json::parse(R"([["1.5", "-2", " 3 "], ["0", "90", "0"], ["2", 2, "2.0"]])"));
  for (SceneObject* o : {a, b}) {
    EXPECT_EQ(o->transform.LocalPosition(), glm::vec3(1.5f, -2, 3));
    EXPECT_NEAR(o->transform.LocalEulerAngles().y, 90, 1e-3);
    EXPECT_EQ(o->transform.LocalScale(), glm::vec3(2));
  }
  EXPECT_EQ(UiUtils::ArrayStringToVector3(Json::parse(R"(["1e2", 0.25, "-0"])")), glm::vec3(100, 0.25f, 0));
}

TEST_F(UiUtilsTest, MalformedPlacementFailsWithoutChangingTheObject) {
  SceneObject* o = scene().CreateObject("o");
  // A recognisable position that no case contains. Several cases have a valid first array and fail
  // only in the second or third, so an unchanged 7 shows that all three are parsed before the
  // position is written.
  o->transform.SetLocalPosition({7, 7, 7});
  const char* bad[] = {
      R"([[1, 2, 3], [0, 0, 0]])",               // two arrays
      R"([[1, 2], [0, 0, 0], [1, 1, 1]])",       // two numbers
      R"([[1, "x", 3], [0, 0, 0], [1, 1, 1]])",  // not a number
      R"([[1, true, 3], [0, 0, 0], [1, 1, 1]])",
      R"([[1, null, 3], [0, 0, 0], [1, 1, 1]])",
      R"([[1, "2abc", 3], [0, 0, 0], [1, 1, 1]])",
      R"([[1, "0x10", 3], [0, 0, 0], [1, 1, 1]])",  // decimal numbers only
      R"([[1, "inf", 3], [0, 0, 0], [1, 1, 1]])",
      R"([[1, 2, 3], [0, "nan", 0], [1, 1, 1]])",
      R"([[1, 2, 3], [0, 0, 0], [1, "1e39", 1]])",  // beyond a float
      R"({"position": [1, 2, 3]})",
  };
  for (const char* text : bad) {
    EXPECT_THROW(UiUtils::setTransform(o, Json::parse(text)), UiFormatError) << text;
    EXPECT_EQ(o->transform.LocalPosition(), glm::vec3(7)) << text;
  }
  // A null object is reported with the same exception as bad JSON, so callers need only one
  // handler.
  EXPECT_THROW(UiUtils::setTransform(nullptr, Json::parse("[[0,0,0],[0,0,0],[1,1,1]]")), UiFormatError);
  EXPECT_THROW(UiUtils::setRectTransform(o, Json::parse(R"({"sizeDelta": [100]})")), UiFormatError);
  EXPECT_THROW(UiUtils::setRectTransform(o, Json::parse(R"({"pivot": ["a", 1]})")), UiFormatError);
}

struct HexCase {
  const char* text;
  Color expected;
};

// Two digits make one channel: DC is 220, giving 220 / 255, and 80 is 128, giving 128 / 255.
// Without an alpha pair the colour is opaque.
TEST_F(UiUtilsTest, HexColours) {
  const HexCase cases[] = {
      {"#00DCFF", {0, 220 / 255.0f, 1, 1}},
      {"00DCFF", {0, 220 / 255.0f, 1, 1}},
      {"#00DCFF80", {0, 220 / 255.0f, 1, 128 / 255.0f}},
      {"00dcff80", {0, 220 / 255.0f, 1, 128 / 255.0f}},
      {"##FF0000", {1, 0, 0, 1}},
      {"FF00001", {1, 0, 0, 1}},  // seven digits: alpha only with exactly eight
  };
  for (const auto& c : cases) {
    Color got = UiUtils::HexToColorConverter(c.text);
    EXPECT_TRUE(got.ApproxEquals(c.expected, 1e-6f)) << c.text;
  }
  // The failures are fewer than six digits once "#" is taken off, or a character that is no hex
  // digit, including the space in "12 456".
  for (const char* bad : {"", "#", "#FFF", "FFFFF", "#GG0000", "12 456"})
    EXPECT_THROW(UiUtils::HexToColorConverter(bad), UiFormatError) << bad;
}

TEST_F(UiUtilsTest, RectObjectAppliesOnlyItsKeys) {
  SceneObject* o = scene().CreateObject("img");
  // The object has no RectTransform yet; the call adds one. Keys that are left out keep the
  // component's defaults, which the checks below spell out.
  UiUtils::setRectTransform(o, Json::parse(R"({"sizeDelta": ["300", 150]})"));
  auto* rt = o->GetComponent<RectTransform>();
  ASSERT_NE(rt, nullptr);
  EXPECT_EQ(rt->sizeDelta(), glm::vec2(300, 150));
  EXPECT_EQ(rt->anchorMin(), glm::vec2(0.5f));
  EXPECT_EQ(rt->pivot(), glm::vec2(0.5f));
  EXPECT_EQ(rt->anchoredPosition3D(), glm::vec3(0));

  UiUtils::setRectTransform(o, Json::parse(R"({
      "localEulerAngles": [0, 0, 30], "localScale": [2, 2, 1], "sizeDelta": [10, 20],
      "anchoredPosition3D": [5, 6, 7], "pivot": [0, 1], "anchorMax": [1, 1], "anchorMin": [0, "0"]})"));
  // Pivot and anchors change in the same call as position and size, and all must read back exactly
  // as written.
  EXPECT_EQ(rt->anchorMin(), glm::vec2(0, 0));
  EXPECT_EQ(rt->anchorMax(), glm::vec2(1, 1));
  EXPECT_EQ(rt->pivot(), glm::vec2(0, 1));
  EXPECT_EQ(rt->anchoredPosition3D(), glm::vec3(5, 6, 7));
  EXPECT_EQ(rt->sizeDelta(), glm::vec2(10, 20));
  EXPECT_EQ(rt->localScale(), glm::vec3(2, 2, 1));
  EXPECT_NEAR(rt->localEulerAngles().z, 30, 1e-3);
}

TEST_F(UiUtilsTest, NoEventSystemMeansNotOverUi) {
  BuildUi();
  InputEvents::Inject(RawInputEvent::FingerDown(0, {300, 300}));
  RunInput();
  lines.clear();
  EXPECT_FALSE(UiUtils::IsTouchOverUI());
  EXPECT_FALSE(UiUtils::IsTouchOverUI2());
  // Two calls leave one line in total, so only one of the two functions reports the missing event
  // system.
  EXPECT_EQ(lines, std::vector<std::string>{"EventSystem.current"});
}

TEST_F(UiUtilsTest, RestingFingerOnAControlWinsOverTheMouse) {
  scene().CreateObject("EventSystem")->AddComponent<EventSystem>();
  BuildUi();
  // Parks the mouse away from the control, so a true answer can only come from the finger.
  InputEvents::Inject(RawInputEvent::PointerMove({1500, 900}));
  InputEvents::Inject(RawInputEvent::FingerDown(3, {300, 300}), 1);
  RunInput();  // the finger stays down: stationary from the next frame on
  ASSERT_EQ(Input::touchCount(), 1);
  EXPECT_EQ(Input::GetTouch(0).phase, TouchPhase::Stationary);
  lines.clear();
  EXPECT_TRUE(UiUtils::IsTouchOverUI());
  EXPECT_TRUE(UiUtils::IsTouchOverUI2());
  EXPECT_EQ(lines, (std::vector<std::string>{"TouchStationary", "触摸到了ui"}));

  // A finger off the controls: the mouse decides (it is elsewhere).
  InputEvents::Inject(RawInputEvent::FingerMove(3, {1000, 900}));
  // The finger is at rest again after this, now off the control, which is why the log still begins
  // with the stationary line although the answer is false.
  RunInput();
  lines.clear();
  EXPECT_FALSE(UiUtils::IsTouchOverUI2());
  EXPECT_EQ(lines, (std::vector<std::string>{"TouchStationary", "没有触摸到了ui"}));
}

TEST_F(UiUtilsTest, MouseDecidesWithoutTouchesAndNothingWithoutEither) {
  scene().CreateObject("EventSystem")->AddComponent<EventSystem>();
  BuildUi();
  // Inside the control's 200 to 400 range on both axes; the later point (900, 900) lies outside
  // it.
  InputEvents::Inject(RawInputEvent::PointerMove({310, 290}));
  RunInput();
  EXPECT_TRUE(UiUtils::IsTouchOverUI());
  InputEvents::Inject(RawInputEvent::PointerMove({900, 900}));
  RunInput();
  EXPECT_FALSE(UiUtils::IsTouchOverUI());

  // With neither a touch nor a mouse there is nothing to test against the controls, and the
  // function takes its final branch, which logs and returns false.
  InputEvents::SetMousePresent(false);
  RunInput();
  lines.clear();
  EXPECT_FALSE(UiUtils::IsTouchOverUI2());
  EXPECT_EQ(lines, std::vector<std::string>{"返回false"});
}

TEST(ObjectInfoTest, PlainAccessors) {
  Engine engine{EngineSettings{.deterministic = true}};
  ObjectInfo info;
  SceneObject* o = engine.GetScene().CreateObject("box");
  info.SetObj(o);
  info.SetJsonInfo(Json::parse(R"({"name": "box", "index": "2"})"));
  info.SetIndex(2);
  EXPECT_EQ(info.Obj(), o);
  EXPECT_EQ(info.JsonInfo()["name"], "box");
  EXPECT_EQ(info.Index(), 2);
  engine.GetScene().DestroyImmediate(o);
  // Obj() must turn null when the object is destroyed, so the info can't simply keep the raw
  // pointer it was given.
  EXPECT_EQ(info.Obj(), nullptr);
}

}  // namespace
}  // namespace lab::test
