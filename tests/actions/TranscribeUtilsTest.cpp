// Transcribe recordings on the deterministic clock (30 frames a second):
// when frames are captured, when the recording object goes, what a bad
// value does, repeated names, the cap, and the camera's settings.

#include <memory>
#include <string>

#include "ActionsFixture.h"
#include "actions/SceneActionLaunchers.h"
#include "actions/TranscribeUtils.h"
#include "engine/ExperimentDataManager.h"
#include "engine/StepLaunchers.h"
#include "platform/scene3d/Camera.h"
#include "platform/scene3d/Layers.h"
#include "platform/scene3d/Texture.h"

namespace lab::test {
namespace {

class TranscribeTest : public ActionsFixture {
 protected:
  // Builds a complete value that tests then alter. An `awaitTime` of 0 leaves the key out, so
  // those tests also cover its default. The field of view is text on purpose: it must still arrive
  // at the camera as the number 35.
  lab::Json Value(const std::string& name, double awaitTime, double playTime) {
    lab::Json v = {{"name", name},
                   {"camera", {{"transform", {{0, 1, -2}, {10, 0, 0}, {1, 1, 1}}}, {"fieldOfView", "35"}}},
                   {"playTime", playTime}};
    if (awaitTime > 0) v["awaitTime"] = awaitTime;
    return v;
  }
  // Looks the name up with find, since operator[] would create an empty entry and spoil later
  // checks that nothing is registered. An unknown name and an empty recording both give 0.
  // Declaring this name also hides any `Frames` inherited from the fixture, so the tests here move
  // time with RunFor.
  size_t Frames(const std::string& name) {
    auto& list = ExperimentDataManager::Instance()->transcribeList;
    auto it = list.find(name);
    return it == list.end() ? 0 : it->second.size();
  }
  bool Recording() const { return root->Find("transcribe") != nullptr; }
};

TEST_F(TranscribeTest, WaitsThenRecordsOneFramePerFrameAndIsGoneAfterAwaitPlusPlayTime) {
  TranscribeUtils* t = TranscribeUtils::Launch(exp, root, Value("bulb", 1, 2));
  ASSERT_NE(t, nullptr);
  // The camera exists at once; nothing is registered while it waits.
  ASSERT_TRUE(Recording());
  EXPECT_NE(root->Find("transcribe")->GetComponent<Camera>(), nullptr);
  // A weak pointer watches the render target without keeping it alive. It also remains usable
  // after the recording object is gone, when `t` must no longer be dereferenced.
  std::weak_ptr<RenderTexture> target = t->renderTexture;
  EXPECT_FALSE(t->renderTexture->readBack);  // nothing reads it while it waits
  RunFor(0.9);
  EXPECT_EQ(ExperimentDataManager::Instance()->transcribeList.count("bulb"), 0u);
  // Readers see the frames captured so far, one per displayed frame.
  RunFor(0.2);  // 1.1 s
  // At 1.1 s about 0.1 s has been recorded, which is 3 frames at 30 a second; the range 2 to 4
  // allows for one frame either way.
  const size_t early = Frames("bulb");
  EXPECT_TRUE(t->renderTexture->readBack);
  EXPECT_GE(early, 2u);
  EXPECT_LE(early, 4u);
  RunFor(1.0);  // 2.1 s
  EXPECT_NEAR(static_cast<double>(Frames("bulb")), static_cast<double>(early) + 30, 1.5);
  EXPECT_TRUE(Recording());
  RunFor(1.0);  // 3.1 s: done
  EXPECT_FALSE(Recording());
  // The 2 s play time gives 2 x 30 = 60 frames. The 1 s wait adds none.
  EXPECT_NEAR(static_cast<double>(Frames("bulb")), 60, 2);
  // The render target was released with the object; the frames stay.
  EXPECT_TRUE(target.expired());
  auto frame = std::dynamic_pointer_cast<Texture2D>(ExperimentDataManager::Instance()->transcribeList["bulb"][0]);
  ASSERT_TRUE(frame);
  EXPECT_EQ(frame->Width(), 512);
  EXPECT_EQ(frame->Format(), TextureFormat::RGB24);
  EXPECT_EQ(frame->wrapMode, WrapMode::Clamp);
  EXPECT_EQ(frame->filterMode, FilterMode::Point);
}

TEST_F(TranscribeTest, TheCameraRendersIntoA512TargetWithoutTheHintLayer) {
  lab::Json v = Value("c", 0, 1);
  v["camera"]["color"] = "#20304A";
  v["camera"]["nearClipPlane"] = 0.05;
  TranscribeUtils* t = TranscribeUtils::Launch(exp, root, v);
  ASSERT_NE(t, nullptr);
  Camera* camera = t->camera.Get();
  ASSERT_NE(camera, nullptr);
  ASSERT_TRUE(camera->targetTexture);
  EXPECT_EQ(camera->targetTexture->Width(), 512);
  EXPECT_EQ(camera->targetTexture->Height(), 512);
  EXPECT_EQ(camera->targetTexture->DepthBits(), 24);
  EXPECT_EQ(camera->targetTexture->name, "RuntimeRenderTexture");
  EXPECT_TRUE(camera->targetTexture->readBack);  // the recording reads its pixels
  EXPECT_FALSE(camera->IsLayerVisible(LayerMask::NameToLayer("Hint")));
  EXPECT_FLOAT_EQ(camera->fieldOfView, 35);
  EXPECT_FLOAT_EQ(camera->nearClipPlane, 0.05f);
  EXPECT_EQ(camera->clearFlags, CameraClearFlags::SolidColor);
  // The red part of "#20304A" is hex 20, so 32 / 255, about 0.125.
  EXPECT_NEAR(camera->backgroundColor.r, 0x20 / 255.0, 1e-4);
  EXPECT_FLOAT_EQ(t->Owner()->transform.LocalPosition().z, -2);
  // Without "color" the camera keeps its default clearing.
  TranscribeUtils* plain = TranscribeUtils::Launch(exp, root, Value("d", 0, 1));
  EXPECT_EQ(plain->camera->clearFlags, CameraClearFlags::Skybox);
}

TEST_F(TranscribeTest, AValueWithoutNameCameraTransformOrPlayTimeCreatesNothing) {
  // Each bad value starts as a copy of this one and breaks a single thing, so a refusal can be put
  // down to that thing. The plain string at the end is the exception, as it is no object at all.
  const lab::Json good = Value("x", 0, 1);
  std::vector<lab::Json> bad;
  for (const char* key : {"name", "camera", "playTime"}) {
    lab::Json v = good;
    v.erase(key);
    bad.push_back(v);
  }
  for (const lab::Json& playTime : {lab::Json(0), lab::Json(-1), lab::Json("abc")}) {
    lab::Json v = good;
    v["playTime"] = playTime;
    bad.push_back(v);
  }
  lab::Json noTransform = good;
  noTransform["camera"].erase("transform");
  bad.push_back(noTransform);
  lab::Json shortTransform = good;
  shortTransform["camera"]["transform"] = {{0, 1}};
  bad.push_back(shortTransform);
  bad.push_back("text");
  // A refusal has three parts: a null result, no "transcribe" object left under the root, and an
  // error line. The log is cleared each time so that an earlier error can't satisfy the check.
  for (const lab::Json& v : bad) {
    log.clear();
    EXPECT_EQ(TranscribeUtils::Launch(exp, root, v), nullptr) << v.dump();
    EXPECT_FALSE(Recording()) << v.dump();
    EXPECT_TRUE(LoggedError()) << v.dump();
  }
  // The step key goes the same way.
  StepLaunchers::Clear();
  // The launcher table is shared by the whole process, so it is emptied before registering here
  // and again at the end, which keeps these entries out of other tests.
  RegisterSceneActionLaunchers();
  lab::Json value = good;
  value.erase("playTime");
  StepContext c{exp, root, value};
  const StepLauncher* launcher = StepLaunchers::Find("transcribe");
  ASSERT_NE(launcher, nullptr);
  (*launcher)(c);
  EXPECT_FALSE(Recording());
  // The same context is launched again and must now succeed, so it refers to `value` instead of
  // holding a copy; `value` has to outlive it.
  value["playTime"] = 1;
  (*launcher)(c);
  EXPECT_TRUE(Recording());
  StepLaunchers::Clear();
}

TEST_F(TranscribeTest, ARepeatedNameReplacesTheEarlierFramesWithAWarning) {
  TranscribeUtils::Launch(exp, root, Value("same", 0, 1));
  // Lets the first 1 s recording finish, so the second one meets a completed list of about 30
  // frames.
  RunFor(1.2);
  ASSERT_NEAR(static_cast<double>(Frames("same")), 30, 2);
  TranscribeUtils::Launch(exp, root, Value("same", 0, 0.5));
  RunFor(0.7);
  // Half a second gives 15 frames. Had the new frames been appended, there would be about 45.
  EXPECT_NEAR(static_cast<double>(Frames("same")), 15, 2);
  EXPECT_TRUE(std::any_of(log.begin(), log.end(), [](const LogMessage& m) {
    return m.level == LogLevel::Warning && m.text.find("same") != std::string::npos;
  }));
}

TEST_F(TranscribeTest, ARecordingStopsKeepingFramesAtItsCapWithOneWarning) {
  TranscribeUtils* t = TranscribeUtils::Launch(exp, root, Value("long", 0, 10));
  // The limit is lowered after Launch but before the clock moves, so it holds from the first
  // frame. The 10 s play time keeps the recording, and with it `t`, alive through both runs.
  t->maxFrames = 20;
  // Without the limit, 2 s would give about 60 frames.
  RunFor(2);
  EXPECT_EQ(Frames("long"), 20u);
  // Raises the frame limit out of the way so that the byte budget is the one that stops the
  // recording. Capturing resumes, which shows that reaching a limit doesn't end the recording.
  t->maxFrames = 1000;
  // One frame takes 512 x 512 pixels of 3 bytes, 786432 bytes, so the budget holds exactly 25
  // frames: the 20 already kept and 5 more.
  t->maxBytes = 25 * 512 * 512 * 3;  // the byte budget binds the same way
  RunFor(2);
  EXPECT_EQ(Frames("long"), 25u);
  int warnings = 0;
  for (const auto& m : log) warnings += m.level == LogLevel::Warning && m.text.find("cap") != std::string::npos;
  // Two limits were reached, one after the other, yet the recording warns once in its life.
  EXPECT_EQ(warnings, 1);
  EXPECT_EQ(TranscribeUtils::kMaxFrames, 300u);
}

TEST_F(TranscribeTest, TheAnimationActionsStartARecording) {
  lab::Json ani = {
      {"aniName", "Pour"}, {"endTranscribe", Value("after", 0, 0.5)}, {"transcribe", Value("during", 0, 0.5)}};
  AnimationUtils::Instance()->PlayAnimation(ani, nullptr);
  EXPECT_TRUE(Recording());
  // "during" records from the start, "after" from the end of the clip at 2 s until about 2.5 s, so
  // both are finished at 2.6 s. Each should have about 15 frames, well over the 10 asked for.
  RunFor(2.6);  // "Pour" lasts 2 s
  EXPECT_GT(Frames("during"), 10u);
  EXPECT_GT(Frames("after"), 10u);
  EXPECT_FALSE(Recording());
}

}  // namespace
}  // namespace lab::test
