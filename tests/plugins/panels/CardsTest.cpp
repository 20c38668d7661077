// The cards, the chartlet and the record panel through the real dispatcher
// and launchers, with templates that have the documented children, pressed
// as a user would (Button::Press), on the deterministic clock.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "actions/AnimationUtils.h"
#include "engine/ExperimentDataManager.h"
#include "engine/ExperimentStepManager.h"
#include "engine/StepLaunchers.h"
#include "platform/anim/Animation.h"
#include "platform/core/Engine.h"
#include "platform/core/Log.h"
#include "platform/core/Scene.h"
#include "platform/core/SceneObject.h"
#include "platform/scene3d/Camera.h"
#include "platform/scene3d/Layers.h"
#include "platform/scene3d/Texture.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/Controls.h"
#include "platform/ui/Graphic.h"
#include "platform/ui/Text.h"
#include "plugins/panels/CardLaunchers.h"
#include "plugins/panels/ExpPlugin_Chartlet.h"
#include "plugins/panels/ExpPlugin_Record.h"
#include "plugins/panels/ExpPlugin_Transcribe.h"
#include "plugins/panels/PanelAssets.h"
#include "plugins/panels/PanelLaunchers.h"
#include "support/StandInTemplates.h"

namespace lab {
namespace {

// Hangs a named child with a RectTransform under the parent and returns it raw, so that a template
// builder can add a component or further children in the same expression. The names are what the
// tests later pass to Find.
SceneObject* Control(SceneObject* parent, const std::string& name) {
  SceneObject* o = parent->CreateChild(name);
  o->AddComponent<RectTransform>();
  return o;
}

// Continue and Feature share this shape and differ by the button: Feature is built without
// "continue", since a feature card closes by key and not by a press. The "img" clip has automatic
// play off, so it runs only when something starts it.
std::shared_ptr<SceneObject> CardTemplate(const std::string& name, bool withContinue) {
  std::shared_ptr<SceneObject> root = SceneObject::NewDetached(name);
  root->AddComponent<RectTransform>();
  SceneObject* imgs = Control(root.get(), "imgs");
  auto* anim = imgs->AddComponent<Animation>();
  anim->playAutomatically = false;
  anim->AddClip(std::make_shared<AnimationClip>("img", 0.4f));
  if (withContinue) Control(root.get(), "continue")->AddComponent<Button>();
  return root;
}

// "close" sits inside "view" and "Button" beside it. Folding hides "view" together with its close
// button, so the button that unfolds the panel has to be outside it to stay reachable.
std::shared_ptr<SceneObject> RecordTemplate() {
  std::shared_ptr<SceneObject> root = SceneObject::NewDetached("Record");
  root->AddComponent<RectTransform>();
  SceneObject* view = Control(root.get(), "view");
  Control(view, "content");
  Control(view, "close")->AddComponent<Button>();
  Control(root.get(), "Button")->AddComponent<Button>();
  return root;
}

// "bg" carries both the picture and the button, and "text" starts with a RectTransform alone. The
// test that opens a board checks just that it appears and that the record panel folds.
std::shared_ptr<SceneObject> YellowTemplate() {
  std::shared_ptr<SceneObject> root = SceneObject::NewDetached("YellowBoard");
  root->AddComponent<RectTransform>();
  SceneObject* bg = Control(root.get(), "bg");
  bg->AddComponent<Image>();
  bg->AddComponent<Button>();
  Control(bg, "text");
  return root;
}

// The chartlet's sprite is read back from the Image on "img", so both the child's name and its
// component matter.
std::shared_ptr<SceneObject> ChartletTemplate() {
  std::shared_ptr<SceneObject> root = SceneObject::NewDetached("Chartlet");
  root->AddComponent<RectTransform>();
  Control(root.get(), "img")->AddComponent<Image>();
  return root;
}

// The constructor builds the scene, and Step feeds it one JSON step at a time. Panels then turn up
// as children of exp and picture cameras as children of root, which is where Panel and Cameras
// look. The registries and lookups are static and outlive a test, so the constructor sets them and
// the destructor clears them.
class CardsTest : public ::testing::Test {
 protected:
  CardsTest() {
    Log::SetStderrEnabled(false);
    // The callback writes into a member through this, so the destructor has to unsubscribe before
    // log is destroyed.
    logId_ = Log::Subscribe([this](const LogMessage& m) { log.push_back(m); });
    // The launcher registry is shared by the whole process. Clearing it first means a step meets
    // exactly the launchers registered below, whatever ran before.
    StepLaunchers::Clear();
    RegisterEngineLaunchers();
    RegisterCardLaunchers();
    RegisterBoardLaunchers();
    // A key joins a path and a template name with a bar. The tests then look for the name with
    // "(Clone)" added, such as "Continue(Clone)".
    templates["exp_plugins/ui/yellowboard/yellowboard|YellowBoard"] = YellowTemplate();
    templates["exp_plugins/ui/continue/continue|Continue"] = CardTemplate("Continue", true);
    templates["exp_plugins/ui/feature/feature|Feature"] = CardTemplate("Feature", false);
    templates["exp_plugins/ui/record/record|Record"] = RecordTemplate();
    templates["exp_plugins/ui/chartlet/chartlet|Chartlet"] = ChartletTemplate();
    test::ServeTemplateTable(templates);
    std::shared_ptr<SceneObject> meter = SceneObject::NewDetached("Meter");
    meter->AddComponent<RectTransform>();
    auto* meterAnim = meter->AddComponent<Animation>();
    meterAnim->playAutomatically = false;
    meterAnim->AddClip(std::make_shared<AnimationClip>("swing", 1.0f));
    // The lambda holds its own reference to the meter, so the template lives until the destructor
    // resets the lookup. Any other folder or name gives null, which is what the record test's
    // "Other" gets.
    PanelAssets::SetTemplateLookup([meter](std::string_view folder, std::string_view name) {
      return folder == "Prefab" && name == "Meter" ? meter : nullptr;
    });
    // The sprite's name records the folder and name that were asked for, so a test can tell which
    // folder the code looked in. The return type is spelled out because a null literal and a
    // shared pointer would not deduce to one type.
    PanelAssets::SetSpriteLookup([](std::string_view folder, std::string_view name) -> std::shared_ptr<Sprite> {
      if (folder != "Feature_Sprite" && folder != "Chartlet_Sprite") return nullptr;
      return Sprite::OfSize(64, 64, std::string(folder) + "/" + std::string(name));
    });
    Scene& scene = engine.GetScene();
    exp = scene.CreateObject("Exp");
    exp->AddComponent<Canvas>();
    root = exp->CreateChild("Root");
    root->CreateChild("Bulb");
    auto* anim = root->AddComponent<Animation>();
    anim->playAutomatically = false;
    // This is the clip that a step's "animation" names through "aniName". It is 1 s long, which
    // sets how late such a step completes.
    anim->AddClip(std::make_shared<AnimationClip>("Glow", 1.0f));
    root->AddComponent<AnimationUtils>();
    dispatcher = root->AddComponent<ExperimentStepManager>();
    // One frame passes before the test body, so no step is launched in the scene's very first
    // frame.
    engine.Step();
  }
  // The body runs before the members are destroyed, so whatever the engine logs while it goes down
  // no longer reaches the log vector, which is destroyed before the engine.
  ~CardsTest() override {
    PanelAssets::SetTemplateLookup(nullptr);
    PanelAssets::SetSpriteLookup(nullptr);
    StepLaunchers::Clear();
    Log::Unsubscribe(logId_);
    Log::SetStderrEnabled(true);
  }
  // The completion callback may run frames after this returns, so a test reads completions both at
  // once and after Frames. Nothing is reset between calls: panels, cameras and the count carry
  // over to the next step of the same test.
  void Step(const lab::Json& step) {
    dispatcher->analysis(step, 0, exp, root, nullptr, [this] { ++completions; });
  }
  void Frames(int n) {
    for (int i = 0; i < n; ++i) engine.Step();
  }
  // Gives the first living child of that name, or null. The IsAlive check keeps a destroyed panel
  // that is still listed from counting as shown, which matters where a test looks right after a
  // press without running a frame.
  SceneObject* Panel(const std::string& name) const {
    for (size_t i = 0; i < exp->ChildCount(); ++i)
      if (exp->Child(i)->Name() == name && exp->Child(i)->IsAlive()) return exp->Child(i);
    return nullptr;
  }
  // The result follows the order of root's children. The first test relies on that when it pairs
  // cameras[0] with the first picture.
  std::vector<SceneObject*> Cameras() const {
    std::vector<SceneObject*> out;
    for (size_t i = 0; i < root->ChildCount(); ++i)
      if (root->Child(i)->Name() == "Camera" && root->Child(i)->IsAlive()) out.push_back(root->Child(i));
    return out;
  }
  // The null default leaves the "size" key out altogether, which is a different case from a size
  // that is present but out of range.
  static lab::Json LiveView(const lab::Json& size = nullptr) {
    lab::Json camera = {{"transform", {{0, 1, -1}, {10, 0, 0}, {1, 1, 1}}}, {"fieldOfView", 30}};
    if (!size.is_null()) camera["size"] = size;
    return {{"type", "RawImage"}, {"rectTransform", {{"sizeDelta", {300, 300}}}}, {"camera", camera}};
  }
  // Recorded frames 0..n-1, each named by its index.
  static std::vector<std::shared_ptr<Texture>> Recording(int n) {
    std::vector<std::shared_ptr<Texture>> frames;
    for (int i = 0; i < n; ++i) {
      // Two by two pixels are enough, as the tests identify a frame by its name and never look at
      // its content.
      auto t = std::make_shared<Texture2D>(2, 2, TextureFormat::RGB24);
      t->name = std::to_string(i);
      frames.push_back(t);
    }
    return frames;
  }
  // Gives the name of the texture a picture shows, or "-" when it has no RawImage or no texture.
  // The recordings here have fewer than ten frames, so each name is one digit and the results can
  // be joined into a string with one character per frame.
  static std::string ShownFrame(SceneObject* card, int picture = 0) {
    SceneObject* img = card->Find("imgs")->Child(static_cast<size_t>(picture));
    RawImage* raw = img ? img->GetComponent<RawImage>() : nullptr;
    return raw && raw->texture ? raw->texture->name : "-";
  }
  // The log is not cleared within a test, so this covers everything since the fixture was built.
  bool LoggedError() const {
    return std::any_of(log.begin(), log.end(), [](const LogMessage& m) { return m.level == LogLevel::Error; });
  }

  // Declared first, so it is ready before the constructor body asks for its scene, and it is
  // destroyed after the other members.
  Engine engine{EngineSettings{.deterministic = true}};
  std::vector<LogMessage> log;
  std::map<std::string, std::shared_ptr<SceneObject>> templates;
  // These three point into the engine's scene and own nothing.
  SceneObject* exp;
  SceneObject* root;
  ExperimentStepManager* dispatcher;
  int completions = 0;

 private:
  LogSubscriberId logId_ = 0;
};

TEST_F(CardsTest, ContinueShowsTwoLiveViewsAndThePressRemovesTheCardWithItsCameras) {
  // The second view asks for 9000, which lies outside the permitted range, so both views must end
  // up with the default size. The card is complete as soon as the step returns, and no frame is
  // run before the checks.
  Step({{"continue",
         {{"imgs",
           {LiveView(),
            LiveView(9000),
            {{"sprite", "小灯泡"},
             {"rectTransform", {{"sizeDelta", {200, 200}}}},
             {"text",
              {{{"text", "<b>灯泡</b>"},
                {"color", "#FF0000"},
                {"wrapping", false},
                {"rectTransform", {{"sizeDelta", {200, 40}}}}}}}}}}}}});
  SceneObject* card = Panel("Continue(Clone)");
  ASSERT_NE(card, nullptr);
  ASSERT_EQ(card->Find("imgs")->ChildCount(), 3u);
  const std::vector<SceneObject*> cameras = Cameras();
  // Three pictures but two cameras: the sprite needs none.
  ASSERT_EQ(cameras.size(), 2u);
  for (SceneObject* o : cameras) {
    Camera* c = o->GetComponent<Camera>();
    ASSERT_TRUE(c && c->targetTexture);
    // Without "size", and with one outside 1..2048: 256 x 256.
    EXPECT_EQ(c->targetTexture->Width(), 256);
    EXPECT_EQ(c->targetTexture->Height(), 256);
    EXPECT_EQ(c->targetTexture->DepthBits(), 24);
    EXPECT_EQ(c->targetTexture->name, "RuntimeRenderTexture");
    EXPECT_FALSE(c->targetTexture->readBack);  // only shown, never read
    EXPECT_FALSE(c->IsLayerVisible(LayerMask::NameToLayer("Hint")));
    EXPECT_FLOAT_EQ(c->fieldOfView, 30);
  }
  RawImage* live = card->Find("imgs")->Child(0)->GetComponent<RawImage>();
  ASSERT_NE(live, nullptr);
  // The picture must show the very target its camera draws into, so the pointers are compared and
  // not just the sizes.
  EXPECT_EQ(live->renderTexture, cameras[0]->GetComponent<Camera>()->targetTexture);
  ASSERT_TRUE(live->material);
  EXPECT_EQ(live->material->name, "Materials/CircularImage");
  Text* caption = card->Find("imgs")->Child(2)->Find("text")->GetComponent<Text>();
  ASSERT_NE(caption, nullptr);
  EXPECT_EQ(caption->text(), "<b>灯泡</b>");
  EXPECT_EQ(caption->alignment(), TextAnchor::MiddleCenter);
  EXPECT_EQ(caption->horizontalOverflow(), HorizontalOverflow::Overflow);
  // A weak pointer watches the target without keeping it alive. A shared one here would make the
  // expiry check at the end fail.
  std::weak_ptr<RenderTexture> target = cameras[0]->GetComponent<Camera>()->targetTexture;
  EXPECT_EQ(completions, 0);

  // Without an "animation" the press completes the step at once, and the card and both cameras are
  // gone before the next frame.
  card->Find("continue")->GetComponent<Button>()->Press();
  EXPECT_EQ(completions, 1);
  EXPECT_EQ(Panel("Continue(Clone)"), nullptr);
  EXPECT_TRUE(Cameras().empty());
  // The render target may be released later than the camera disappears, so two frames pass before
  // its expiry is checked.
  Frames(2);
  EXPECT_TRUE(target.expired());  // the render target went with its camera
}

TEST_F(CardsTest, AContinueWithoutPicturesCompletesOnPressAfterItsAnimation) {
  // With an "animation" the order changes: the press removes the card immediately, but completion
  // waits for the 1 s "Glow" clip, which the 40 frames outlast.
  Step({{"continue", {{"animation", {{"aniName", "Glow"}}}}}});
  SceneObject* card = Panel("Continue(Clone)");
  ASSERT_NE(card, nullptr);
  card->Find("continue")->GetComponent<Button>()->Press();
  EXPECT_EQ(Panel("Continue(Clone)"), nullptr);
  EXPECT_EQ(completions, 0);
  Frames(40);
  EXPECT_EQ(completions, 1);
}

TEST_F(CardsTest, ABadPictureIsSkippedWithoutLeavingItsCamera) {
  lab::Json badView = LiveView();
  // The transform no longer consists of three triples, so this view cannot be set up. The second
  // picture below fails differently, having no "camera" at all.
  badView["camera"]["transform"] = {{0, 1}};
  Step({{"feature", {{"imgs", {badView, {{"type", "RawImage"}}, LiveView()}}}}});
  SceneObject* card = Panel("Feature(Clone)");
  ASSERT_NE(card, nullptr);
  // One picture and one camera remain, both from the valid third entry. A camera left behind by
  // the first would make the second count 2.
  EXPECT_EQ(card->Find("imgs")->ChildCount(), 1u);
  EXPECT_EQ(Cameras().size(), 1u);
  EXPECT_TRUE(LoggedError());
}

TEST_F(CardsTest, AReplayShowsFramesZeroToNMinusTwoThenStopsOrLoops) {
  // The recordings are stored before the step, because the replay finds them in this list by name.
  auto& list = ExperimentDataManager::Instance()->transcribeList;
  list["once"] = Recording(5);
  list["loop"] = Recording(4);
  Step({{"feature",
         {{"imgs",
           {{{"type", "Transcribe"}, {"transcribe", {{"name", "once"}, {"loop", false}}}},
            {{"type", "Transcribe"}, {"transcribe", {{"name", "loop"}, {"destroy", "False"}}}}}}}}});
  SceneObject* card = Panel("Feature(Clone)");
  ASSERT_NE(card, nullptr);
  std::string once, loop;
  for (int i = 0; i < 9; ++i) {
    Frames(1);
    once += ShownFrame(card, 0);
    loop += ShownFrame(card, 1);
  }
  // Five recorded frames give 0 to 3, and the last one shown then stays: 0, 1, 2, 3 and five more
  // times 3 over nine frames.
  EXPECT_EQ(once, "012333333");
  // Four recorded frames give 0 to 2, so nine frames hold three full rounds.
  EXPECT_EQ(loop, "012012012");
  // The card goes: "once" is deleted with it, "loop" ("destroy" "False") stays.
  DestroyImmediate(card);
  EXPECT_EQ(list.count("once"), 0u);
  EXPECT_EQ(list.count("loop"), 1u);
}

TEST_F(CardsTest, AReplayWhoseListShrinksOrVanishesEndsCleanly) {
  auto& list = ExperimentDataManager::Instance()->transcribeList;
  list["r"] = Recording(8);
  list["gone"] = Recording(8);
  list["one"] = Recording(1);
  // The first two give no "loop" and are altered while they play. The others have too few frames,
  // no recording under their name, or no name.
  Step({{"feature",
         {{"imgs",
           {{{"type", "Transcribe"}, {"transcribe", {{"name", "r"}}}},
            {{"type", "Transcribe"}, {"transcribe", {{"name", "gone"}}}},
            {{"type", "Transcribe"}, {"transcribe", {{"name", "one"}}}},
            {{"type", "Transcribe"}, {"transcribe", {{"name", "never"}}}},
            {{"type", "Transcribe"}, {"transcribe", {{"loop", false}}}}}}}}});
  SceneObject* card = Panel("Feature(Clone)");
  ASSERT_NE(card, nullptr);
  Frames(5);
  EXPECT_EQ(ShownFrame(card, 0), "4");
  list["r"].resize(3);  // the next frame (5) is gone: start again
  list.erase("gone");
  std::string shrunk;
  for (int i = 0; i < 4; ++i) {
    Frames(1);
    shrunk += ShownFrame(card, 0);
  }
  // With three frames left, the replay runs from 0 to 3 - 2 = 1 and starts over, so four frames
  // read 0, 1, 0, 1. It repeats although "loop" was not given, so looping is the default.
  EXPECT_EQ(shrunk, "0101");
  EXPECT_EQ(ShownFrame(card, 1), "4");  // the last frame shown stays
  // One frame, none recorded, or no name: nothing shown.
  for (int i = 2; i < 5; ++i) EXPECT_EQ(ShownFrame(card, i), "-") << i;
  // A picture without a name still takes its place in the card but gets no replay component.
  EXPECT_EQ(card->Find("imgs")->Child(4)->GetComponent<ExpPlugin_Transcribe>(), nullptr);
}

TEST_F(CardsTest, FeatureCardsAreRegisteredByKeyAndClosedByKeyOrAll) {
  Step({{"feature", {{"key", "a"}, {"imgs", {LiveView()}}}}});
  Step({{"feature", {{"key", "b"}}}});
  Step({{"feature", {{"key", "b"}}}});  // replaces the entry; the first "b" stays up
  auto& features = ExperimentDataManager::Instance()->features;
  ASSERT_EQ(features.size(), 2u);
  // Unlike Panel, this counts children without asking whether they are alive, so a closed card has
  // to leave the child list at once.
  auto count = [this] {
    int n = 0;
    for (size_t i = 0; i < exp->ChildCount(); ++i) n += exp->Child(i)->Name() == "Feature(Clone)";
    return n;
  };
  EXPECT_EQ(count(), 3);
  // The key leads to the second "b" alone. The camera of "a" must survive this, and it goes with
  // the next step.
  Step({{"closeFeatures", {"b"}}});
  EXPECT_EQ(count(), 2);
  EXPECT_EQ(Cameras().size(), 1u);
  // An empty list means every registered card, not none.
  Step({{"closeFeatures", lab::Json::array()}});
  EXPECT_EQ(count(), 1);  // the unregistered first "b"
  EXPECT_TRUE(Cameras().empty());
  // The animation action closes cards the same way.
  Step({{"feature", {{"key", "c"}}}});
  AnimationUtils::Instance()->closeFeaturesPlugin(lab::Json::array({"c"}));
  EXPECT_EQ(count(), 1);
  EXPECT_EQ(completions, 0);  // features never complete a step
}

TEST_F(CardsTest, AChartletIsReplacedOrRemovedAndFoldsTheRecordPanel) {
  // The record panel has to be open beforehand, or the folding below would prove nothing.
  Step({{"record", {{"prefab", "Meter"}, {"open", true}}}});
  SceneObject* record = Panel("Record(Clone)");
  ASSERT_NE(record, nullptr);
  EXPECT_TRUE(record->Find("view")->ActiveSelf());
  Step({{"chartlet", {{"sprite", "图"}, {"rectTransform", {{"sizeDelta", {480, 300}}}}}}});
  SceneObject* chartlet = Panel("Chartlet(Clone)");
  ASSERT_NE(chartlet, nullptr);
  Image* image = chartlet->Find("img")->GetComponent<Image>();
  ASSERT_TRUE(image->sprite);
  EXPECT_EQ(image->sprite->name, "Chartlet_Sprite/图");
  EXPECT_FALSE(record->Find("view")->ActiveSelf());  // folded
  EXPECT_TRUE(record->Find("Button")->ActiveSelf());
  // A chartlet without a sprite removes the one that is up and creates no other.
  Step({{"chartlet", lab::Json::object()}});
  EXPECT_EQ(Panel("Chartlet(Clone)"), nullptr);
  EXPECT_EQ(completions, 0);
  // A board folds an unfolded record panel before it opens.
  record->Find("Button")->GetComponent<Button>()->Press();
  ASSERT_TRUE(record->Find("view")->ActiveSelf());
  Step({{"yellowBoard", {{"text", "注意"}}}});
  EXPECT_NE(Panel("YellowBoard(Clone)"), nullptr);
  EXPECT_FALSE(record->Find("view")->ActiveSelf());
}

TEST_F(CardsTest, TheRecordPanelOpensClosesKeepsItsContentAndGoesWithoutPrefab) {
  // "open" is given as text here, where the other tests give a boolean; both have to work.
  Step({{"record", {{"prefab", "Meter"}, {"open", "True"}}}});
  SceneObject* record = Panel("Record(Clone)");
  ASSERT_NE(record, nullptr);
  SceneObject* view = record->Find("view");
  EXPECT_TRUE(view->ActiveSelf());
  ASSERT_NE(record->Find("view/content/Meter(Clone)"), nullptr);
  // Its buttons fold and unfold it.
  record->Find("view/close")->GetComponent<Button>()->Press();
  EXPECT_FALSE(view->ActiveSelf());
  record->Find("Button")->GetComponent<Button>()->Press();
  EXPECT_TRUE(view->ActiveSelf());
  // A second "record" with "prefab" and without "open" folds it and keeps the first object.
  Step({{"record", {{"prefab", "Other"}}}});
  // Comparing pointers shows that the panel is reused and not rebuilt. The lookup has no "Other",
  // yet the meter stays, because the existing content is kept.
  EXPECT_EQ(Panel("Record(Clone)"), record);
  EXPECT_FALSE(view->ActiveSelf());
  EXPECT_NE(record->Find("view/content/Meter(Clone)"), nullptr);
  // "prefabAniName" on a folded panel unfolds it and plays the clip.
  Step({{"record", {{"prefab", "Meter"}, {"prefabAniName", "swing"}}}});
  Animation* shown = record->Find("view/content/Meter(Clone)")->GetComponent<Animation>();
  EXPECT_TRUE(shown->IsPlaying("swing"));
  // Without "prefab" the panel goes; the next creates an empty one, open.
  Step({{"record", lab::Json::object()}});
  EXPECT_EQ(Panel("Record(Clone)"), nullptr);
  // The same lack of "prefab" has two effects: it removed the panel that was up, and now that
  // there is none it creates one. The earlier record and view pointers must not be used from here
  // on.
  Step({{"record", {{"open", true}}}});
  SceneObject* empty = Panel("Record(Clone)");
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(empty->Find("view/content")->ChildCount(), 0u);
  EXPECT_TRUE(empty->Find("view")->ActiveSelf());
  EXPECT_EQ(completions, 0);
}

}  // namespace
}  // namespace lab
