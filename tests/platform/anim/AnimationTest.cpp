/*
 * Checks clip playback by stepping a deterministic engine and reading back what the player wrote
 * to a small object tree. Helpers build clips that move the x position of a child called Lid; the
 * tests add them to the player, start them, run frames and compare the result. Timing rests on one
 * rule: the first frame after Play samples time 0 and each later one adds 1/30 s of game time, so
 * n frames reach (n - 1)/30 s at speed 1. The last test parses clips from JSON without an engine.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "platform/anim/Animation.h"
#include "platform/core/Engine.h"
#include "platform/core/Log.h"
#include "platform/core/Scene.h"
#include "platform/core/SceneObject.h"
#include "platform/scene3d/Renderer.h"

namespace lab {
namespace {

std::shared_ptr<AnimationClip> ConstX(const std::string& name, float x, float length = 1) {
  auto clip = std::make_shared<AnimationClip>(name, length);
  clip->SetCurve("Lid", AnimatedProperty::Position, 0, AnimationCurve::Constant(x));
  return clip;
}

// The length passed on is 0, so the clip takes its length from the last key. The line from (0, 0)
// to (length, length) makes x equal to the clip time in seconds, so x tells a test how far the
// clip has played.
std::shared_ptr<AnimationClip> RampX(const std::string& name, float length,
                                     AnimationWrapMode mode = AnimationWrapMode::Default) {
  auto clip = std::make_shared<AnimationClip>(name, 0, mode);
  clip->SetCurve("Lid", AnimatedProperty::Position, 0, AnimationCurve::Linear(0, 0, length, length));
  return clip;
}

// gtest builds a new fixture for each TEST_F, so clips, poses and time scale do not carry over.
// Automatic play is off so that a clip starts where the test calls Play.
class AnimationTest : public ::testing::Test {
 protected:
  AnimationTest() {
    root = engine.GetScene().CreateObject("Root");
    lid = root->CreateChild("Lid");
    lid->transform.SetLocalPosition({0, 7, 0});
    anim = root->AddComponent<Animation>();
    anim->playAutomatically = false;
  }
  void Frames(int n) {
    for (int i = 0; i < n; ++i) engine.Step();
  }
  float LidX() const { return lid->transform.LocalPosition().x; }

  Engine engine{EngineSettings{.deterministic = true}};
  // Plain pointers to objects made through the engine's scene; the fixture frees none of them.
  // Once Lid is destroyed, LidX must not be called.
  SceneObject* root;
  SceneObject* lid;
  Animation* anim;
};

struct BlendCase {
  const char* name;
  // clip value, layer, weight, blend mode
  std::vector<std::tuple<float, int, float, AnimationBlendMode>> clips;
  float expectedX;
};

TEST_F(AnimationTest, LayersAndWeightsBlend) {
  // Lid rests at x 0, so half weight gives 0.5 * 10 + 0.5 * 0 = 5. Two full weights in one layer
  // are divided by their sum: (10 + 20) / 2 = 15. Across layers the higher one takes its share and
  // the lower gets what is left: 5 + 7.5 = 12.5. Additive takes no share from the lower layer and
  // adds 0.5 * 4 to 10, giving 12.
  const BlendCase cases[] = {
      {"one clip", {{10, 0, 1, AnimationBlendMode::Blend}}, 10},
      {"half weight mixes with the rest value", {{10, 0, 0.5f, AnimationBlendMode::Blend}}, 5},
      {"same layer normalises", {{10, 0, 1, AnimationBlendMode::Blend}, {20, 0, 1, AnimationBlendMode::Blend}}, 15},
      {"higher layer takes its weight first",
       {{10, 0, 1, AnimationBlendMode::Blend}, {20, 1, 0.25f, AnimationBlendMode::Blend}},
       0.25f * 20 + 0.75f * 10},
      {"full higher layer hides the lower",
       {{10, 0, 1, AnimationBlendMode::Blend}, {20, 3, 1, AnimationBlendMode::Blend}},
       20},
      {"additive adds its change from the first key",
       {{10, 0, 1, AnimationBlendMode::Blend}, {4, 1, 0.5f, AnimationBlendMode::Additive}},
       10 + 0.5f * (4 - 0)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Engine e{EngineSettings{.deterministic = true}};
    SceneObject* r = e.GetScene().CreateObject("Root");
    SceneObject* l = r->CreateChild("Lid");
    auto* a = r->AddComponent<Animation>();
    int i = 0;
    for (auto [value, layer, weight, mode] : c.clips) {
      std::string name = "c" + std::to_string(i++);
      std::shared_ptr<AnimationClip> clip = ConstX(name, value);
      if (mode == AnimationBlendMode::Additive) {
        // An additive clip is read against its first key: ramp 0 -> value.
        clip = std::make_shared<AnimationClip>(name, 1);
        // A constant curve would add nothing, as its change from the first key is 0. This ramp is
        // at its full value after 1 ms, well before the 0.5 s sampled below.
        clip->SetCurve("Lid", AnimatedProperty::Position, 0, AnimationCurve::Linear(0, 0, 0.001f, value));
      }
      a->AddClip(clip);
      AnimationState* s = a->GetState(name);
      s->layer = layer;
      // Enabled directly: Play would stop the other clips of the layer.
      s->enabled = true;
      s->weight = weight;
      s->blendMode = mode;
      s->wrapMode = AnimationWrapMode::Loop;
      s->time = 0.5;
    }
    l->transform.SetLocalPosition({0, 3, 0});
    for (auto& s : a->States()) s->time = 0.5;
    e.Step();
    // The second step shows that mixing starts from the rest value and not from the last output;
    // otherwise the half-weight row would go from 5 to 0.5 * 10 + 0.5 * 5 = 7.5.
    e.Step();
    EXPECT_NEAR(l->transform.LocalPosition().x, c.expectedX, 1e-4);
    EXPECT_FLOAT_EQ(l->transform.LocalPosition().y, 3) << "an unanimated component keeps its value";
  }
}

TEST_F(AnimationTest, OnceClipEndsAtItsLengthAndKeepsItsLastValues) {
  anim->AddClip(RampX("Open", 1.0f));
  ASSERT_TRUE(anim->Play("Open"));
  // Played before frame 1: frame 1 samples time 0, each later frame adds 1/30 s.
  Frames(30);
  EXPECT_TRUE(anim->IsPlaying("Open"));
  EXPECT_NEAR(LidX(), 29.0f / 30.0f, 1e-5);
  Frames(1);
  EXPECT_FALSE(anim->IsPlaying("Open"));
  EXPECT_FALSE(anim->IsPlaying());
  EXPECT_FLOAT_EQ(LidX(), 1.0f) << "the last frame lands exactly on the end";
  EXPECT_DOUBLE_EQ(anim->GetState("Open")->time, 0) << "a stopped clip is rewound";
  // Nothing plays: values someone else sets are left alone.
  lid->transform.SetLocalPosition({5, 0, 0});
  Frames(3);
  EXPECT_FLOAT_EQ(LidX(), 5.0f);
}

TEST_F(AnimationTest, WrapModesOverFrames) {
  struct Case {
    AnimationWrapMode mode;
    int frames;  // frames after the first
    bool playing;
    float x;
  };
  // With x equal to time, ping-pong at 1.5 s is on its way back at 2 - 1.5 = 0.5, and at 1.2 s it
  // is at 0.8. After 3 s ClampForever still counts as playing while it holds 1, whereas Once has
  // stopped and left 1 behind.
  const Case cases[] = {
      {AnimationWrapMode::Loop, 45, true, 0.5f},  // 1.5 s into a 1 s loop
      {AnimationWrapMode::PingPong, 45, true, 0.5f},     {AnimationWrapMode::PingPong, 36, true, 0.8f},
      {AnimationWrapMode::ClampForever, 90, true, 1.0f}, {AnimationWrapMode::Once, 45, false, 1.0f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.mode));
    anim->AddClip(RampX("Ramp", 1.0f, c.mode));
    ASSERT_TRUE(anim->Play("Ramp"));
    Frames(1 + c.frames);
    EXPECT_EQ(anim->IsPlaying("Ramp"), c.playing);
    EXPECT_NEAR(LidX(), c.x, 1e-4);
  }
}

TEST_F(AnimationTest, SpeedAndTimeScaleUseGameTime) {
  anim->AddClip(RampX("Open", 1.0f));
  anim->GetState("Open")->speed = 2;
  anim->Play("Open");
  Frames(16);
  EXPECT_FALSE(anim->IsPlaying());  // 15 steps of 2/30 reach 1 s
  // With time scale 0 a step adds nothing to the clip time. The first run left x at 1, so reading
  // 0 below shows that the restarted clip is still sampled while the clock stands.
  engine.SetTimeScale(0);
  anim->Play("Open");
  Frames(40);
  EXPECT_TRUE(anim->IsPlaying()) << "paused game time holds the clip";
  EXPECT_FLOAT_EQ(LidX(), 0.0f);
}

TEST_F(AnimationTest, PlayStopsOnlyItsOwnLayerAndMissingClipsReportFalse) {
  anim->AddClip(ConstX("A", 1));
  anim->AddClip(ConstX("B", 2));
  anim->AddClip(ConstX("C", 3));
  // The layer belongs to the state, which exists once the clip is added. No frame is run in this
  // test, so Play and Stop have to take effect at once.
  anim->GetState("C")->layer = 2;
  EXPECT_EQ(anim->GetClipCount(), 3);
  EXPECT_EQ(anim->GetState("missing"), nullptr);
  EXPECT_FALSE(anim->Play("missing"));
  EXPECT_FALSE(anim->IsPlaying());

  anim->Play("A");
  anim->Play("C");
  anim->Play("B");
  EXPECT_FALSE(anim->IsPlaying("A"));
  EXPECT_TRUE(anim->IsPlaying("B"));
  EXPECT_TRUE(anim->IsPlaying("C"));
  anim->Stop("C");
  EXPECT_FALSE(anim->IsPlaying("C"));
  anim->Stop();
  EXPECT_FALSE(anim->IsPlaying());

  // Replacing a clip keeps the count.
  anim->AddClip(ConstX("A", 9));
  EXPECT_EQ(anim->GetClipCount(), 3);
  anim->RemoveClip("A");
  EXPECT_EQ(anim->GetClipCount(), 2);
}

TEST_F(AnimationTest, EveryPropertyKind) {
  std::map<std::string, glm::vec4> colours;
  // Swaps the colour access for a map keyed like Lid/_Color, so no renderer is needed. The lambdas
  // refer to a local map and must be removed before the test returns; an ASSERT further down would
  // return early and skip that.
  SetMaterialColorAccess({
      [&](SceneObject& o, std::string_view prop) -> std::optional<glm::vec4> {
        auto it = colours.find(o.Name() + "/" + std::string(prop));
        if (it == colours.end()) return std::nullopt;
        return it->second;
      },
      [&](SceneObject& o, std::string_view prop, const glm::vec4& c) {
        colours[o.Name() + "/" + std::string(prop)] = c;
      },
  });
  colours["Lid/_Color"] = {1, 1, 1, 1};
  SceneObject* knob = lid->CreateChild("Knob");
  auto clip = std::make_shared<AnimationClip>("All", 1);
  // Paths are relative to the player's object, so an empty one means Root itself. NoSuchChild
  // matches nothing and must not keep the other curves from being applied.
  clip->SetCurve("", AnimatedProperty::Scale, 1, AnimationCurve::Constant(2));
  clip->SetCurve("Lid", AnimatedProperty::Euler, 1, AnimationCurve::Constant(90));
  clip->SetCurve("Lid/Knob", AnimatedProperty::Active, 0, AnimationCurve({{0, 1}, {0.5f, 0}}, Interpolation::Step));
  clip->SetCurve("Lid", AnimatedProperty::Color, 3, AnimationCurve::Linear(0, 1, 1, 0), "_Color");
  clip->SetCurve("NoSuchChild", AnimatedProperty::Position, 0, AnimationCurve::Constant(1));
  anim->AddClip(clip);
  anim->Play("All");
  Frames(1 + 15);  // 0.5 s
  EXPECT_FLOAT_EQ(root->transform.LocalScale().y, 2);
  EXPECT_FLOAT_EQ(root->transform.LocalScale().x, 1);
  EXPECT_NEAR(lid->transform.LocalEulerAngles().y, 90, 1e-3);
  EXPECT_FALSE(knob->ActiveSelf()) << "a stepped curve switches at its key";
  EXPECT_NEAR(colours["Lid/_Color"].a, 0.5f, 1e-4);
  EXPECT_FLOAT_EQ(colours["Lid/_Color"].r, 1);
  Frames(1);
  EXPECT_NEAR(colours["Lid/_Color"].a, 1 - 16.0f / 30.0f, 1e-4);
  SetMaterialColorAccess({});
}

TEST_F(AnimationTest, ColourCurvesReachTheRenderersOwnMaterial) {
  auto shared = std::make_shared<Material>("Glow");
  // Red is animated from 0 and blue stays at 1. Two renderers share this material, so a write
  // straight to it would change Other as well.
  shared->SetColor("_color", Color(0, 0, 1, 1));
  auto* renderer = lid->AddComponent<MeshRenderer>();
  renderer->SetSharedMaterial(shared);
  SceneObject* other = root->CreateChild("Other");
  other->AddComponent<MeshRenderer>()->SetSharedMaterial(shared);

  auto clip = std::make_shared<AnimationClip>("Fade", 1);
  clip->SetCurve("Lid", AnimatedProperty::Color, 0, AnimationCurve::Linear(0, 0, 1, 1), "_color");
  anim->AddClip(clip);
  anim->Play("Fade");
  Frames(16);
  ASSERT_TRUE(renderer->GetMaterial());
  Color c = renderer->GetMaterial()->GetColor("_color");
  EXPECT_NEAR(c.r, 0.5f, 1e-4);
  EXPECT_FLOAT_EQ(c.b, 1) << "unanimated channels keep the material's value";
  EXPECT_FLOAT_EQ(shared->GetColor("_color").r, 0) << "the shared material of other models is left alone";
}

TEST_F(AnimationTest, QuaternionCurvesAreNormalised) {
  auto clip = std::make_shared<AnimationClip>("Turn", 1);
  glm::quat q = QuatFromEuler({0, 90, 0});
  // The components run in straight lines from the identity to a 90 degree turn about y, so between
  // the keys the quaternion is too short: halfway it is about (0, 0.354, 0, 0.854), of length
  // 0.92. Scaled back to length 1 it is a 45 degree turn.
  clip->SetCurves("Lid", AnimatedProperty::Rotation,
                  {AnimationCurve::Linear(0, 0, 1, q.x), AnimationCurve::Linear(0, 0, 1, q.y),
                   AnimationCurve::Linear(0, 0, 1, q.z), AnimationCurve::Linear(0, 1, 1, q.w)});
  anim->AddClip(clip);
  anim->Play("Turn");
  Frames(16);
  glm::quat r = lid->transform.LocalRotation();
  EXPECT_NEAR(glm::length(glm::vec4(r.x, r.y, r.z, r.w)), 1, 1e-5);
  EXPECT_NEAR(lid->transform.LocalEulerAngles().y, 45, 0.5);
  Frames(20);
  EXPECT_NEAR(lid->transform.LocalEulerAngles().y, 90, 1e-3);
}

TEST_F(AnimationTest, PlaysAutomaticallyAndClonesAnimateTheirOwnTree) {
  // Setting these two fields before the first frame is enough; neither AddClip nor Play is called.
  // The copy must move the Lid below itself, while the template, which is not in the scene, stays
  // at 0.
  anim->clip = RampX("Auto", 1);
  anim->playAutomatically = true;
  auto tmpl = SceneObject::NewDetached("Template");
  tmpl->CreateChild("Lid");
  auto* ta = tmpl->AddComponent<Animation>();
  ta->clip = RampX("Auto", 1);
  SceneObject* copy = engine.GetScene().Instantiate(*tmpl);
  SceneObject* copyLid = copy->Find("Lid");
  Frames(16);
  EXPECT_TRUE(anim->IsPlaying("Auto"));
  EXPECT_NEAR(LidX(), 0.5f, 1e-4);
  EXPECT_NEAR(copyLid->transform.LocalPosition().x, 0.5f, 1e-4);
  EXPECT_FLOAT_EQ(tmpl->Find("Lid")->transform.LocalPosition().x, 0) << "the template is left alone";
}

TEST_F(AnimationTest, DestroyedTargetsAndPlayersAreSafe) {
  anim->AddClip(RampX("Open", 1, AnimationWrapMode::Loop));
  anim->Play("Open");
  Frames(3);
  // lid dangles from here on. The looping clip runs on without a target, then has to find the new
  // Lid by its path, at x 7/30 after eight frames in all. Destroying Root takes the player with
  // it, so anim is not used after that.
  DestroyImmediate(lid);
  Frames(3);
  SceneObject* newLid = root->CreateChild("Lid");
  Frames(2);
  EXPECT_GT(newLid->transform.LocalPosition().x, 0) << "a new child of the same path is picked up";
  Destroy(root);
  Frames(3);
  SUCCEED();
}

TEST_F(AnimationTest, DisabledPlayerHoldsAndResumes) {
  anim->AddClip(RampX("Open", 1));
  anim->Play("Open");
  // Seven frames reach 6/30 = 0.2. The ten disabled frames are not caught up later: three more
  // give 9/30 = 0.3.
  Frames(7);
  anim->SetEnabled(false);
  Frames(10);
  EXPECT_NEAR(LidX(), 0.2f, 1e-4);
  anim->SetEnabled(true);
  Frames(3);
  EXPECT_NEAR(LidX(), 0.3f, 1e-4);
}

TEST(AnimationClipJson, ReadsCurvesAndRejectsBadInput) {
  auto clip = AnimationClip::FromJsonText(R"({"name": "Open", "wrapMode": "loop", "curves": [
      {"path": "Lid", "property": "position", "component": "y", "keys": [[0, 0], [2, 1.5]]},
      {"path": "Lid", "property": "color", "material": "_color", "component": "a",
       "interpolation": "step", "keys": [[0, 1], [1, 0]]}]})",
                                          "test");
  ASSERT_TRUE(clip);
  EXPECT_EQ(clip->Name(), "Open");
  EXPECT_FLOAT_EQ(clip->Length(), 2);
  EXPECT_EQ(clip->GetWrapMode(), AnimationWrapMode::Loop);
  ASSERT_EQ(clip->Curves().size(), 2u);
  EXPECT_EQ(clip->Curves()[0].component, 1);
  EXPECT_FLOAT_EQ(clip->Curves()[0].curve.Evaluate(1), 0.75f);
  EXPECT_FLOAT_EQ(clip->Curves()[1].curve.Evaluate(0.9f), 1) << "stepped";

  // A curve named again replaces the earlier one in its place; other
  // components and paths are curves of their own.
  auto again = AnimationClip::FromJsonText(R"({"curves": [
      {"path": "A", "property": "position", "component": "x", "keys": [[0, 1]]},
      {"path": "B", "property": "position", "component": "x", "keys": [[0, 2]]},
      {"path": "A", "property": "position", "component": "y", "keys": [[0, 3]]},
      {"path": "A", "property": "position", "component": "x", "keys": [[0, 4], [3, 4]]}]})",
                                           "again");
  ASSERT_TRUE(again);
  // Four curves are written, but the last has the path, property and component of the first, so it
  // takes slot 0 with value 4. The length of 3 comes from its second key.
  ASSERT_EQ(again->Curves().size(), 3u);
  EXPECT_EQ(again->Curves()[0].path, "A");
  EXPECT_FLOAT_EQ(again->Curves()[0].curve.Evaluate(0), 4);
  EXPECT_EQ(again->Curves()[1].path, "B");
  EXPECT_EQ(again->Curves()[2].component, 1);
  EXPECT_FLOAT_EQ(again->Length(), 3);

  // Counting starts after the good texts, and the total has to match the number of bad ones: a
  // refused clip is logged as well as returned as null.
  int errors = 0;
  auto sub = Log::Subscribe([&](const LogMessage& m) { errors += m.level == LogLevel::Error; });
  const char* bad[] = {
      "{",
      "[]",
      R"({"curves": 3})",
      R"({"curves": [{"property": "size", "keys": []}]})",
      R"({"curves": [{"property": "position", "component": "w", "keys": []}]})",
      R"({"curves": [{"property": "position", "keys": [[0]]}]})",
      R"({"curves": [{"property": "color", "keys": [[0, 1]]}]})",
      R"({"length": -1})",
      R"({"wrapMode": "sometimes"})",
  };
  for (const char* text : bad) {
    SCOPED_TRACE(text);
    EXPECT_EQ(AnimationClip::FromJsonText(text, "bad"), nullptr);
  }
  Log::Unsubscribe(sub);
  EXPECT_EQ(errors, static_cast<int>(std::size(bad)));
}

}  // namespace
}  // namespace lab
