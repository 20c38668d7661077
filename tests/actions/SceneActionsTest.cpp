// Camera moves, model labels and component removal through the step keys'
// launchers and the animation actions, on the deterministic clock.

#include <gtest/gtest.h>

#include "actions/AudioUtils.h"
#include "actions/LineUtils.h"
#include "actions/LookAtCamera.h"
#include "actions/SceneActionLaunchers.h"
#include "engine/StepLaunchers.h"
#include "platform/physics/Collider.h"
#include "platform/scene3d/LineRenderer.h"
#include "platform/scene3d/Primitives.h"
#include "platform/scene3d/Renderer.h"
#include "platform/ui/Graphic.h"
#include "platform/ui/Text.h"
#include "plugins/interaction/WireFixture.h"
#include "support/ExpectVec.h"

namespace lab::test {
namespace {

// Stands for a component of the system's own (a plugin) on a model.
class ExpPlugin_Dummy : public Component {
  LAB_COMPONENT(ExpPlugin_Dummy)
};

class SceneActionsTest : public WireFixture {
 protected:
  SceneActionsTest() {
    StepLaunchers::Clear();
    RegisterSceneActionLaunchers();
    bulb = root->CreateChild("Bulb");
    bulb->transform.SetLocalPosition({0.5f, 0, 1});
  }
  void Key(const char* key, const char* json) {
    lab::Json value = lab::Json::parse(json);
    StepContext c{exp, root, value, 0, nullptr, [] {}};
    const StepLauncher* launcher = StepLaunchers::Find(key);
    ASSERT_NE(launcher, nullptr) << key;
    (*launcher)(c);
  }
  // Live children of "Labels" by name.
  SceneObject* Label(const std::string& name) const {
    for (size_t i = 0; i < labels->ChildCount(); ++i)
      if (labels->Child(i)->IsAlive() && labels->Child(i)->Name() == name) return labels->Child(i);
    return nullptr;
  }
  size_t LabelCount() const {
    size_t n = 0;
    for (size_t i = 0; i < labels->ChildCount(); ++i) n += labels->Child(i)->IsAlive();
    return n;
  }
  SceneObject* bulb;
};

const char* kLeft = R"({"transform": [[-1, 0.5, 0], [0, 30, 0], [2, 2, 2]]})";
const char* kRight = R"({"transform": [[1, 0.5, 0], [0, -30, 0], [1, 1, 1]]})";

TEST_F(SceneActionsTest, CameraReturnsToThePoseBeforeTheFirstMove) {
  cameraObject->transform.SetEulerAngles({10, 20, 0});
  const glm::vec3 pos = cameraObject->transform.Position();
  const glm::quat rot = cameraObject->transform.Rotation();
  // Without a move in effect, a return does nothing.
  Key("mainCamera", "{}");
  ExpectVec(cameraObject->transform.Position(), pos);
  Key("mainCamera", kLeft);
  EXPECT_FALSE(data->mainCameraLock);
  ExpectVec(cameraObject->transform.Position(), {-1, 0.5f, 0});
  ExpectVec(cameraObject->transform.LocalScale(), {2, 2, 2});
  Key("mainCamera", kRight);  // a second move saves nothing
  ExpectVec(cameraObject->transform.Position(), {1, 0.5f, 0});
  Key("mainCamera", "{}");
  EXPECT_TRUE(data->mainCameraLock);
  ExpectVec(cameraObject->transform.Position(), pos);
  EXPECT_NEAR(std::fabs(glm::dot(cameraObject->transform.Rotation(), rot)), 1.0f, 1e-6f);
  ExpectVec(cameraObject->transform.LocalScale(), {1, 1, 1});
}

TEST_F(SceneActionsTest, ACameraTimerPutsTheSavedPoseBackOverALaterMove) {
  const glm::vec3 pos = cameraObject->transform.Position();
  Key("mainCamera", R"({"transform": [[-1, 0.5, 0], [0, 30, 0], [1, 1, 1]], "time": 2})");
  RunFor(1.0);
  Key("mainCamera", kRight);
  EXPECT_FALSE(data->mainCameraLock);
  RunFor(0.9);
  ExpectVec(cameraObject->transform.Position(), {1, 0.5f, 0});  // still the second move
  RunFor(0.2);
  ExpectVec(cameraObject->transform.Position(), pos);
  EXPECT_TRUE(data->mainCameraLock);
  // The same through an animation's start and end actions.
  anim->AddClip(std::make_shared<AnimationClip>("Look", 1.0f));
  bool done = false;
  AnimationUtils::Instance()->PlayAnimation(
      lab::Json::parse(R"({"aniName": "Look", "mainCamera": {"transform": [[0, 3, 0], [90, 0, 0], [1, 1, 1]]},
                          "endMainCamera": {}})"),
      [&] { done = true; });
  Frames(1);
  ExpectVec(cameraObject->transform.Position(), {0, 3, 0});
  RunFor(1.1);
  EXPECT_TRUE(done);
  ExpectVec(cameraObject->transform.Position(), pos);
}

TEST_F(SceneActionsTest, ALabelShowsItsTextFacesTheCameraAndDrawsItsLeaderLine) {
  Key("modelLabel", R"([{"transform": [[0, 1, 1], [0, 0, 0], [1, 1, 1]], "text": "小灯泡", "key": "灯泡",
                         "rectTransform": {"sizeDelta": [0.4, 0.1]},
                         "modelInfo": {"lineType": "line", "model": "Bulb",
                                       "transform": [[0, 0.1, 0], [0, 0, 0], [1, 1, 1]]}}])");
  SceneObject* label = Label("灯泡");
  ASSERT_NE(label, nullptr);
  ASSERT_EQ(labelUtils->labelList.size(), 1u);
  EXPECT_EQ(labelUtils->labelList[0].Get(), label);
  EXPECT_NE(label->GetComponent<LookAtCamera2>(), nullptr);
  // Layer 6 on the whole label.
  label->ForEachInTree([](SceneObject* o) { EXPECT_EQ(o->Layer(), 6) << o->Path(); });
  auto* text = label->Find("info/bg/text")->GetComponent<Text>();
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(text->text(), "小灯泡");
  EXPECT_EQ(text->alignment(), TextAnchor::MiddleCenter);
  EXPECT_EQ(text->color, Color::White());
  EXPECT_EQ(label->Find("info")->GetComponent<RectTransform>()->sizeDelta(), glm::vec2(0.4f, 0.1f));
  auto* line = label->Find("info/line")->GetComponent<LineUtils>();
  ASSERT_NE(line, nullptr);
  Frames(1);
  ExpectVec(line->LineRender->GetPosition(1), {0.5f, 0.1f, 1});  // the anchor on the bulb
  ExpectVec(line->LineRender->GetPosition(0), label->Find("info/line")->transform.Position());
  // Without a key the label keeps its clone name.
  Key("modelLabel", R"([{"transform": [[0, 1, 1], [0, 0, 0], [1, 1, 1]], "text": "电池"}])");
  EXPECT_NE(Label("ModelLabel(Clone)"), nullptr);
}

TEST_F(SceneActionsTest, LabelsCloseByNameByTimeAndAllAtOnce) {
  Key("modelLabel", R"([{"transform": [[0, 0, 0], [0, 0, 0], [1, 1, 1]], "key": "a", "time": 1},
                        {"transform": [[0, 0, 0], [0, 0, 0], [1, 1, 1]], "key": "b"},
                        {"transform": [[0, 0, 0], [0, 0, 0], [1, 1, 1]], "key": "c", "time": 5}])");
  EXPECT_EQ(LabelCount(), 3u);
  Key("closeModelLabel", R"(["b", "nothing"])");
  EXPECT_EQ(Label("b"), nullptr);
  EXPECT_EQ(LabelCount(), 2u);
  // "a" is closed early and a new "a" takes its name: the old timer must
  // not remove the new one.
  Key("closeModelLabel", R"(["a"])");
  Key("modelLabel", R"([{"transform": [[0, 0, 0], [0, 0, 0], [1, 1, 1]], "key": "a"}])");
  RunFor(1.5);
  EXPECT_NE(Label("a"), nullptr);
  // By time.
  Key("modelLabel", R"([{"transform": [[0, 0, 0], [0, 0, 0], [1, 1, 1]], "key": "d", "time": 0.5}])");
  RunFor(0.6);
  EXPECT_EQ(Label("d"), nullptr);
  // All at once, "c" with its timer still pending; the timer then finds nothing.
  Key("closeModelLabel", "[]");
  EXPECT_EQ(LabelCount(), 0u);
  Key("modelLabel", R"([{"transform": [[0, 0, 0], [0, 0, 0], [1, 1, 1]], "key": "c"}])");
  RunFor(4.0);
  EXPECT_NE(Label("c"), nullptr);
  EXPECT_EQ(labelUtils->labelList.size(), 1u);
}

TEST_F(SceneActionsTest, LabelFailuresKeepWhatCanBeShown) {
  // A missing line child or model: the label stays, without its line, with an error line.
  Key("modelLabel", R"([{"transform": [[0, 0, 0], [0, 0, 0], [1, 1, 1]], "key": "x",
                         "modelInfo": {"lineType": "arrow", "model": "Bulb"}},
                        {"transform": [[0, 0, 0], [0, 0, 0], [1, 1, 1]], "key": "y",
                         "modelInfo": {"lineType": "line", "model": "Nowhere"}}])");
  ASSERT_NE(Label("x"), nullptr);
  ASSERT_NE(Label("y"), nullptr);
  EXPECT_EQ(Label("y")->Find("info/line")->GetComponent<LineUtils>(), nullptr);
  EXPECT_GE(log.CountStartingWith("modelLabel[0]: the label has no child \"info/arrow\""), 1);
  EXPECT_GE(log.CountStartingWith("modelLabel[1]: no model \"Nowhere\""), 1);
  // A broken "transform" stops the list there; labels before it stay, none is left half made.
  Key("closeModelLabel", "[]");
  Key("modelLabel", R"([{"transform": [[0, 0, 0], [0, 0, 0], [1, 1, 1]], "key": "p"},
                        {"transform": [[0, 0]], "key": "q"},
                        {"transform": [[0, 0, 0], [0, 0, 0], [1, 1, 1]], "key": "r"}])");
  EXPECT_NE(Label("p"), nullptr);
  EXPECT_EQ(LabelCount(), 1u);
  EXPECT_EQ(labelUtils->labelList.size(), 1u);
  // Not an array: an error line, nothing shown.
  Key("modelLabel", R"({"transform": 1})");
  EXPECT_EQ(LabelCount(), 1u);
}

TEST_F(SceneActionsTest, AnyKindOfComponentIsRemovedButTheTransform) {
  SceneObject* box = CreatePrimitive(PrimitiveType::Cube, engine.GetScene());
  box->SetName("Lamp");
  box->SetParent(bulb, false);
  const auto hide = [&](const char* list) {
    ComponentUtils::Instance()->HideComponents(exp, root, lab::Json::parse(list));
  };
  hide(
      R"([{"model": "Bulb/Lamp", "component": "MeshRenderer"}, {"model": "Bulb/Nowhere", "component": "BoxCollider"}])");
  EXPECT_EQ(box->GetComponent<MeshRenderer>(), nullptr);
  EXPECT_NE(box->GetComponent<BoxCollider>(), nullptr);
  // Kinds of the engine, of the user interface and of the system's own go;
  // the transform, without which the object is no object, stays with an
  // error line.
  bulb->AddComponent<Animation>();
  bulb->AddComponent<RectTransform>();
  bulb->AddComponent<Image>();
  bulb->AddComponent<ExpPlugin_Dummy>();
  struct Case {
    const char* kind;
    bool removed;
  };
  for (const Case& c : {Case{"Image", true}, Case{"Animation", true}, Case{"ExpPlugin_Dummy", true},
                        Case{"RectTransform", false}, Case{"Transform", false}}) {
    SCOPED_TRACE(c.kind);
    const int before = log.CountStartingWith(std::string("hideComponents: \"") + c.kind + "\" on Bulb");
    ComponentUtils::Instance()->HideComponents(exp, root,
                                               lab::Json::array({{{"model", "Bulb"}, {"component", c.kind}}}));
    EXPECT_EQ(log.CountStartingWith(std::string("hideComponents: \"") + c.kind + "\" on Bulb") - before,
              c.removed ? 0 : 1);
  }
  EXPECT_EQ(bulb->GetComponent<Animation>(), nullptr);
  EXPECT_EQ(bulb->GetComponent<Image>(), nullptr);
  EXPECT_EQ(bulb->GetComponent<ExpPlugin_Dummy>(), nullptr);
  EXPECT_NE(bulb->GetComponent<RectTransform>(), nullptr);
  // Through an animation's start action.
  anim->AddClip(std::make_shared<AnimationClip>("Off", 0.5f));
  AnimationUtils::Instance()->PlayAnimation(
      lab::Json::parse(R"({"aniName": "Off", "hideComponents": [{"model": "Bulb/Lamp", "component": "BoxCollider"}]})"),
      nullptr);
  EXPECT_EQ(box->GetComponent<BoxCollider>(), nullptr);
}

// The end actions of an animation run in their order: labels, transcribe,
// the end sound, then the component removal. Each is given a value it
// refuses, so that its error line marks when it ran.
TEST_F(SceneActionsTest, TheEndActionsOfAnAnimationRunInOrder) {
  engine.GetScene().CreateObject("Audios", exp)->AddComponent<AudioUtils>();
  AnimationUtils::Instance()->PlayAnimation(lab::Json::parse(R"({"aniName": "Connect",
      "endHideComponents": [{"model": "Bulb", "component": "Transform"}],
      "aniEndAudio": {"audio": "ding", "volume": "loud"},
      "endTranscribe": "bad",
      "endModelLabel": {"x": 1}})"),
                                            nullptr);
  RunFor(1.2);
  std::vector<std::string> order;
  for (const auto& l : log.lines) {
    if (l.level != LogLevel::Error) continue;
    for (const char* mark : {"modelLabel:", "transcribe:", "音效 ding:", "hideComponents:"})
      if (l.text.rfind(mark, 0) == 0) order.push_back(mark);
  }
  EXPECT_EQ(order, (std::vector<std::string>{"modelLabel:", "transcribe:", "音效 ding:", "hideComponents:"}));
}

}  // namespace
}  // namespace lab::test
