// The view camera on the real "ViewUi" template, driven through injected
// mouse, wheel, key and touch input as a user would drive it.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "engine/ExperimentDataManager.h"
#include "platform/content/Template.h"
#include "platform/core/Engine.h"
#include "platform/core/Log.h"
#include "platform/core/Paths.h"
#include "platform/core/Scene.h"
#include "platform/input/InputEvents.h"
#include "platform/scene3d/Camera.h"
#include "platform/scene3d/Primitives.h"
#include "platform/scene3d/Renderer.h"
#include "platform/scene3d/Screen.h"
#include "platform/ui/Controls.h"
#include "platform/ui/EventSystem.h"
#include "plugins/interaction/ViewUi.h"
#include "plugins/interaction/ViewUiCameras.h"
#include "support/ExpectVec.h"
#include "views/Toast.h"

namespace lab::test {
namespace {

constexpr float kFrame = 1.0f / 30;

class ViewUiTest : public ::testing::Test {
 protected:
  ViewUiTest() {
    Log::SetStderrEnabled(false);
    logId_ = Log::Subscribe([this](const LogMessage& m) { logged.push_back(m); });
    Screen::SetSize(1920, 1080);
    InputEvents::Reset();
    exp = scene.CreateObject("Exp");
    camera = scene.CreateObject("MainCamera");
    camera->AddComponent<Camera>();
    scene.CreateObject("EventSystem")->AddComponent<EventSystem>();
    root = exp->CreateChild("Experiment(Clone)");
    SceneObject* cube = CreatePrimitive(PrimitiveType::Cube, scene);
    cube->SetParent(root, false);
    cube->transform.SetLocalPosition({0, 0, 2});
    engine.Step();  // time 0
  }
  ~ViewUiTest() override {
    Log::Unsubscribe(logId_);
    InputEvents::Reset();
    Log::SetStderrEnabled(true);
  }

  // The template from the content folder, instantiated under "Exp", with
  // the component added and Init called as the sequencer does.
  ExpPlugin_ViewUi* Start(const lab::Json& value) {
    auto text = ReadWholeFile(std::string(LAB_SOURCE_DIR) + "/content/plugins/viewui/ViewUi.json");
    EXPECT_TRUE(text);
    auto tree = ReadTemplateText(*text, "ViewUi.json", nullptr);
    EXPECT_TRUE(tree);
    SceneObject* ui = scene.Instantiate(*tree, exp, false);
    auto* v = ui->AddComponent<ExpPlugin_ViewUi>();
    v->Init(exp, root, value);
    engine.Step();
    return v;
  }
  void Steps(int n) {
    for (int i = 0; i < n; ++i) engine.Step();
  }
  size_t Count(LogLevel level, const std::string& text) const {
    size_t n = 0;
    for (const auto& m : logged) n += m.level == level && m.text == text;
    return n;
  }
  size_t Toasts(const std::string& text) {
    size_t n = 0;
    SceneObject* t = Toast::Instance()->Owner();
    for (size_t i = 0; i < t->ChildCount(); ++i) {
      SceneObject* c = t->Child(i);
      if (c->IsAlive())
        if (SceneObject* label = c->Find("text"))
          n += label->GetComponent<Text>() && label->GetComponent<Text>()->text() == text;
    }
    return n;
  }
  // Presses the primary button at `from`, moves in `frames` steps to `to`
  // (one per frame) and releases there the frame after.
  void MouseDrag(glm::vec2 from, glm::vec2 to, int frames) {
    InputEvents::InjectDrag(from, to, frames);
    Steps(frames + 3);
  }
  glm::vec3 CameraPosition() const { return camera->transform.Position(); }

  Engine engine{EngineSettings{.deterministic = true}};
  Scene& scene = engine.GetScene();
  SceneObject* exp = nullptr;
  SceneObject* camera = nullptr;
  SceneObject* root = nullptr;
  std::vector<LogMessage> logged;

 private:
  LogSubscriberId logId_ = 0;
};

const lab::Json kCentred = lab::Json::parse(R"({"Offset": [0, 0, 2], "custom": 1, "angles": [0, 30], "distance": 2})");

TEST_F(ViewUiTest, ValueKeysAndTheOffsetRule) {
  struct Case {
    const char* value;
    glm::vec3 offset;
    glm::vec2 angles;
    float distance;
  };
  const Case cases[] = {
      {"{}", {0.1f, 0.19f, -0.1f}, {180, 30}, 2},
      {R"({"Offset": [0.1, 0.19, -0.1]})", {0.1f, 0.155f, -0.1f}, {180, 30}, 2},
      {R"({"Offset": ["0.1", "0.19", "-0.1"], "custom": false})", {0.1f, 0.19f, -0.1f}, {180, 30}, 2},
      {R"({"distance": "3", "angles": [10, "20"]})", {0.1f, 0.19f, -0.1f}, {10, 20}, 3},
      {R"({"distance": "far", "angles": [10], "Offset": [1]})", {0.1f, 0.19f, -0.1f}, {180, 30}, 2},
  };
  for (const Case& c : cases) {
    ExpPlugin_ViewUi* v = Start(lab::Json::parse(c.value));
    SCOPED_TRACE(c.value);
    ExpectVec(v->targetOffset, c.offset, 1e-6f);
    EXPECT_EQ(v->currentX, c.angles.x);
    EXPECT_EQ(v->currentY, c.angles.y);
    EXPECT_EQ(v->currentDistance, c.distance);
    EXPECT_TRUE(v->isOnMoveToggle);
    EXPECT_FALSE(v->isOnRotateToggle);
    scene.DestroyImmediate(v->Owner());
    camera->transform.SetPosition({0, 0, 0});
  }
  // The bad value named each member it could not read, and kept the defaults.
  for (const char* member : {"distance", "angles", "Offset"}) {
    const std::string prefix = std::string("view camera \"viewUi\" member \"") + member + "\" is not";
    EXPECT_EQ(
        std::count_if(logged.begin(), logged.end(),
                      [&](const LogMessage& m) { return m.level == LogLevel::Error && m.text.rfind(prefix, 0) == 0; }),
        1)
        << member;
  }
}

TEST_F(ViewUiTest, PoseFollowsTheOrbitFormula) {
  camera->transform.SetPosition({1, 2, 3});  // initPosition
  ExpPlugin_ViewUi* v =
      Start(lab::Json::parse(R"({"Offset": [0, 0, 0], "custom": 1, "angles": [0, 30], "distance": 2})"));
  // Pitch 30 above the pivot (1, 2, 3), on the near side: back (0, 0, -1)
  // tilted up by 30 degrees.
  ExpectVec(CameraPosition(), {1, 2 + 2 * std::sin(glm::radians(30.0f)), 3 - 2 * std::cos(glm::radians(30.0f))}, 1e-4f);
  ExpectVec(camera->transform.Forward(), glm::normalize(glm::vec3(1, 2, 3) - CameraPosition()), 1e-4f);

  v->currentX = 90;
  v->currentY = 0;
  v->currentDistance = 3;
  v->target->transform.SetPosition({0, 1, 0});
  v->UpdateCameraPosition(false);
  // Yaw 90 turns back (0, 0, -1) to (-1, 0, 0); the pivot is (1, 3, 3).
  ExpectVec(CameraPosition(), {-2, 3, 3}, 1e-4f);
  ExpectVec(camera->transform.Forward(), {1, 0, 0}, 1e-4f);
  ExpectVec(camera->transform.Up(), {0, 1, 0}, 1e-4f);
}

TEST_F(ViewUiTest, RotationIsClampedWhateverTheInput) {
  ExpPlugin_ViewUi* v = Start(kCentred);
  v->rotateToggle->SetIsOn(true);
  EXPECT_TRUE(v->isOnRotateToggle);
  EXPECT_FALSE(v->isOnMoveToggle);  // the group switched move mode off
  EXPECT_EQ(Toasts("开始旋转视角"), 1u);

  // 30 px right in one frame: "Mouse X" 3 x (1 x 200 / 30) = 20 degrees.
  InputEvents::Inject(RawInputEvent::ButtonDown(0, glm::vec2{900, 500}));
  InputEvents::Inject(RawInputEvent::PointerMove({930, 500}), 1);
  Steps(2);
  EXPECT_NEAR(v->currentX, 20, 1e-3);
  EXPECT_NEAR(v->currentY, 30, 1e-3);
  // Far right and down: yaw stops at 80, pitch at 60.
  for (int i = 0; i < 20; ++i)
    InputEvents::Inject(RawInputEvent::PointerMove({930.0f + 100 * (i + 1), 500.0f - 40 * (i + 1)}), i);
  Steps(21);
  EXPECT_EQ(v->currentX, 80);
  EXPECT_EQ(v->currentY, 60);
  InputEvents::Inject(RawInputEvent::ButtonUp(0));
  Steps(2);

  // The arrow keys: left and up held for 4 seconds.
  InputEvents::Inject(RawInputEvent::KeyDown(Key::LeftArrow));
  InputEvents::Inject(RawInputEvent::KeyDown(Key::DownArrow));
  Steps(120);
  EXPECT_EQ(v->currentX, -80);
  EXPECT_EQ(v->currentY, 0);
}

TEST_F(ViewUiTest, WheelAndPinchZoomWithinTheirClamps) {
  ExpPlugin_ViewUi* v = Start(kCentred);
  InputEvents::Inject(RawInputEvent::PointerMove({900, 500}));
  InputEvents::Inject(RawInputEvent::Wheel(1), 1);  // 0.1 x 2 closer
  Steps(3);
  EXPECT_NEAR(v->currentDistance, 1.8f, 1e-5);
  InputEvents::Inject(RawInputEvent::Wheel(-50));
  Steps(2);
  EXPECT_EQ(v->currentDistance, 4);

  // Two fingers 200 px apart spread to 300 px: 1 unit closer; no rotation
  // and no panning while two fingers are down.
  const glm::vec3 pointBefore = v->target->transform.Position();
  InputEvents::Inject(RawInputEvent::FingerDown(0, {800, 500}));
  InputEvents::Inject(RawInputEvent::FingerDown(1, {1000, 500}), 1);
  InputEvents::Inject(RawInputEvent::FingerMove(0, {750, 500}), 2);
  InputEvents::Inject(RawInputEvent::FingerMove(1, {1050, 500}), 2);
  Steps(4);
  EXPECT_NEAR(v->currentDistance, 3, 1e-4);
  ExpectVec(v->target->transform.Position(), pointBefore, 1e-6f);
  EXPECT_EQ(v->currentX, 0);

  // Finger 1 lifts, and comes down again far away: the new pair is measured
  // from its own start, not from the old separation.
  InputEvents::Inject(RawInputEvent::FingerUp(1));
  Steps(3);
  InputEvents::Inject(RawInputEvent::FingerDown(1, {1500, 500}));
  InputEvents::Inject(RawInputEvent::FingerMove(1, {1490, 500}), 2);
  Steps(4);
  EXPECT_NEAR(v->currentDistance, 3.1f, 1e-4);
  for (int i = 0; i < 25; ++i) InputEvents::Inject(RawInputEvent::FingerMove(1, {1490.0f - 20 * (i + 1), 500}), i);
  Steps(31);
  EXPECT_EQ(v->currentDistance, 4);
}

TEST_F(ViewUiTest, PanOffScreenIsUndoneAtReleaseAndAPanInViewIsKept) {
  ExpPlugin_ViewUi* v = Start(kCentred);
  // A small pan: kept.
  MouseDrag({900, 500}, {1000, 500}, 5);
  const glm::vec3 kept = v->target->transform.Position();
  EXPECT_LT(kept.x, -0.01f);  // dragging right moves the pivot left
  // A long pan that pushes the cube off screen: undone at the release.
  MouseDrag({1700, 500}, {50, 500}, 40);
  ExpectVec(v->target->transform.Position(), kept, 1e-5f);
  EXPECT_TRUE(v->IsExperimentInView());
}

TEST_F(ViewUiTest, AReleaseInAHeldFrameNeverRestoresAnOlderGesture) {
  ExpPlugin_ViewUi* v = Start(kCentred);
  ExperimentDataManager* data = ExperimentDataManager::Instance();
  // Gesture A: press, pan a little (still in view), release while the quiz
  // holds the camera.
  InputEvents::InjectDrag({900, 500}, {1000, 500}, 5);
  Steps(6);
  data->marqueeShow = true;
  Steps(3);
  const glm::vec3 afterA = v->target->transform.Position();
  EXPECT_FALSE(v->isRecord);
  // Gesture B: pressed while held, then the hold ends and the pan pushes the
  // experiment off screen: the view goes back to where B began.
  InputEvents::Inject(RawInputEvent::ButtonDown(0, glm::vec2{1700, 500}));
  Steps(2);
  data->marqueeShow = false;
  for (int i = 0; i < 40; ++i) InputEvents::Inject(RawInputEvent::PointerMove({1700.0f - 40 * (i + 1), 500}), i);
  Steps(41);
  EXPECT_FALSE(v->IsExperimentInView());
  InputEvents::Inject(RawInputEvent::ButtonUp(0));
  Steps(2);
  ExpectVec(v->target->transform.Position(), afterA, 1e-5f);
}

TEST_F(ViewUiTest, HeldWhileDraggingAndRecoverRestoresTheStart) {
  ExpPlugin_ViewUi* v = Start(kCentred);
  const glm::vec3 start = CameraPosition();
  SceneObject* recover = v->recoverButtonObject.Get();
  EXPECT_FALSE(recover->ActiveSelf());

  ExperimentDataManager::Instance()->isDragging = true;
  MouseDrag({900, 500}, {1000, 500}, 5);
  ExpectVec(CameraPosition(), start, 1e-6f);
  ExperimentDataManager::Instance()->isDragging = false;

  MouseDrag({900, 500}, {1000, 600}, 5);
  EXPECT_GT(glm::length(CameraPosition() - start), 0.01f);
  EXPECT_TRUE(recover->ActiveSelf());
  recover->GetComponent<Button>()->Press();
  ExpectVec(CameraPosition(), start, 1e-5f);
  EXPECT_EQ(Toasts("已恢复到默认视角"), 1u);
  engine.Step();
  EXPECT_FALSE(recover->ActiveSelf());
}

TEST_F(ViewUiTest, TheTableBoundsComeFirstAndAMissingCameraDisables) {
  // A table far off to the side decides the bounds alone.
  SceneObject* table = CreatePrimitive(PrimitiveType::Cube, scene);
  table->SetParent(root, false);
  table->transform.SetLocalPosition({50, 0, 0});
  auto mesh = std::make_shared<Mesh>(*table->GetComponent<MeshFilter>()->sharedMesh);
  mesh->name = "桌子";
  table->GetComponent<MeshFilter>()->sharedMesh = mesh;
  const Bounds b = ExpPlugin_ViewUi::GetCombinedBounds(root);
  ExpectVec(b.center, {50, 0, 0}, 1e-5f);
  // Without renderers: a zero box at the origin.
  SceneObject* empty = scene.CreateObject("empty");
  empty->transform.SetPosition({5, 5, 5});
  EXPECT_EQ(ExpPlugin_ViewUi::GetCombinedBounds(empty).Size(), glm::vec3(0));

  scene.DestroyImmediate(camera);
  ExpPlugin_ViewUi* v = Start(kCentred);
  EXPECT_FALSE(v->Enabled());
  EXPECT_EQ(Count(LogLevel::Error, "找不到名为 'MainCamera' 的相机！"), 1u);
}

// Moves the pan point in its LateUpdate, as a plugin created after the view
// camera might move what the camera follows.
class MovesPointLate : public Component {
  LAB_COMPONENT(MovesPointLate)
 public:
  Ref<SceneObject> point;
  void LateUpdate() override {
    if (SceneObject* p = point.Get()) p->transform.SetPosition(p->transform.Position() + glm::vec3(0.5f, 0, 0));
  }
};

TEST_F(ViewUiTest, TheCameraIsPlacedAfterEveryOtherLateUpdate) {
  ExpPlugin_ViewUi* v = Start(kCentred);
  scene.CreateObject("late")->AddComponent<MovesPointLate>()->point = v->target;
  engine.Step();  // its Start
  const glm::vec3 before = CameraPosition();
  engine.Step();
  // The point moved 0.5 in this frame's LateUpdate; the camera followed in the same frame.
  ExpectVec(CameraPosition() - before, {0.5f, 0, 0}, 1e-4f);
}

TEST_F(ViewUiTest, OnAndroidTheSameDragTurnsATenthAsFar) {
  ExpPlugin_ViewUi::runningOnAndroid = true;
  ExpPlugin_ViewUi* v = Start(kCentred);
  ExpPlugin_ViewUi::runningOnAndroid = false;
  EXPECT_NEAR(v->rotateSpeed, 0.1f, 1e-7);
  EXPECT_EQ(Count(LogLevel::Log, "当前运行在安卓设备上"), 1u);
  v->rotateToggle->SetIsOn(true);
  InputEvents::Inject(RawInputEvent::FingerDown(0, {900, 500}));
  InputEvents::Inject(RawInputEvent::FingerMove(0, {930, 500}), 1);
  Steps(3);
  EXPECT_NEAR(v->currentX, 2, 1e-3);  // 20 degrees elsewhere
}

TEST_F(ViewUiTest, FixedHorizontalFovOnANarrowScreen) {
  Screen::SetSize(1200, 900);  // 4:3
  SceneObject* o = scene.CreateObject("cam");
  o->transform.SetPosition({0, 1, 0});
  auto* c = o->AddComponent<Camera>();
  o->AddComponent<FixedHorizontalFOV>();
  engine.Step();
  const float aspect = 4.0f / 3;
  EXPECT_NEAR(c->fieldOfView, glm::degrees(2 * std::atan(std::tan(glm::radians(13.0f)) / aspect)), 1e-3);
  EXPECT_NEAR(o->transform.Position().y, 1 + (16.0f / 9 - aspect) / 5, 1e-5);
  Screen::SetSize(1920, 1080);
}

}  // namespace
}  // namespace lab::test
