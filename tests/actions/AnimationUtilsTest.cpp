/*
 * Feeds animation JSON to animUtils and checks what follows in the log, the sounds, the clip
 * states and the completion callback. Play counts completions and notes their times, while RunFor
 * moves the engine's clock, so each expectation depends on the waits before it. Tests that loop
 * over cases share one fixture, so each pass first resets the clips, log or counter it is about to
 * read.
 */
#include <gtest/gtest.h>

#include "ActionsFixture.h"

namespace lab::test {
namespace {

class AnimationUtilsTest : public ActionsFixture {
 protected:
  // The time is stored with the count so that a test can check when completion came, not only that
  // it did.
  void Play(const char* json) {
    animUtils->PlayAnimation(J(json), [this] {
      ++completions;
      completionTimes.push_back(engine.Time());
    });
  }
  // Clip names in the order of their start lines, one entry per line, so a restarted clip would
  // appear twice. The line is also written for a clip that does not exist, as "Fly" shows further
  // down, so an entry alone does not prove that something plays.
  std::vector<std::string> StartedClips() const {
    std::vector<std::string> out;
    for (const LogMessage& m : log)
      if (m.text.rfind("开始播放动画 ", 0) == 0) out.push_back(m.text.substr(std::string("开始播放动画 ").size()));
    return out;
  }
  int completions = 0;
  std::vector<double> completionTimes;
};

TEST_F(AnimationUtilsTest, NestedAnimationsPlayInTurnAndCompleteOnceAfterTheLast) {
  Play(R"({"aniName": "Close", "animation": {"aniName": "Pour", "animation": {"aniName": "Shake"}}})");
  EXPECT_TRUE(anim->IsPlaying("Close"));
  EXPECT_FALSE(anim->IsPlaying("Pour"));

  RunFor(1.1);  // Close (1 s) is over: Pour started
  EXPECT_EQ(StartedClips(), (std::vector<std::string>{"Close", "Pour"}));
  EXPECT_TRUE(anim->IsPlaying("Pour"));
  EXPECT_EQ(completions, 0);

  RunFor(2.0);  // Pour (2 s) is over: Shake started
  EXPECT_EQ(StartedClips(), (std::vector<std::string>{"Close", "Pour", "Shake"}));
  EXPECT_EQ(completions, 0);

  // This makes 1.1 + 2.0 + 1.0 = 4.1 s in all, past the expected end at 1 + 2 + 0.5 = 3.5 s.
  RunFor(1.0);
  EXPECT_EQ(completions, 1);
  ASSERT_EQ(completionTimes.size(), 1u);
  EXPECT_NEAR(completionTimes[0], 1 + 2 + 0.5, 0.1);  // after the last clip's length
  // Only the innermost reports completion.
  EXPECT_EQ(CountLogged("动画 Shake 播放完成！"), 1);
  EXPECT_FALSE(Logged("动画 Close 播放完成！"));
  // Long enough for a late second completion to show, for example one from an outer level of the
  // nesting.
  RunFor(5);
  EXPECT_EQ(completions, 1);
}

TEST_F(AnimationUtilsTest, AniTimeShorterThanTheClipEndsTheWaitWhileTheClipPlaysOn) {
  // "aniTime" is given as text and replaces the clip's length as the wait: nothing has happened at
  // 0.4 s, and by 0.6 s both the end sound and the completion have come.
  Play(R"({"aniName": "Open", "aniTime": "0.5", "aniEndAudio": {"audio": "ding"}})");
  RunFor(0.4);
  EXPECT_EQ(SoundCount("ding"), 0);
  EXPECT_EQ(completions, 0);
  RunFor(0.2);
  EXPECT_EQ(SoundCount("ding"), 1);  // the end action ran
  EXPECT_EQ(completions, 1);
  EXPECT_TRUE(anim->IsPlaying("Open"));
  EXPECT_LT(anim->GetState("Open")->time, 3.0);
}

TEST_F(AnimationUtilsTest, NoEventRunsTheEndActionsButNeverCompletes) {
  // The presence of "noEvent" is enough; its value here is null and completion is still held back.
  Play(
      R"({"aniName": "Close", "noEvent": null, "aniStartAudio": {"audio": "bell"}, "aniEndAudio": {"audio": "ding"}})");
  EXPECT_EQ(SoundCount("bell"), 1);  // the start sound plays at once
  RunFor(1.2);
  EXPECT_EQ(SoundCount("ding"), 1);
  EXPECT_TRUE(Logged("动画 Close 播放完成！"));
  RunFor(3);
  EXPECT_EQ(completions, 0);
}

TEST_F(AnimationUtilsTest, ChainedClipsAndTheirLayers) {
  struct Case {
    const char* name;
    const char* ani;
    int openLayer;
    int pourLayer;
    int shakeLayer;
  };
  const Case cases[] = {
      {"anis without a layer go to layer 2; the clip keeps its own",
       R"({"aniName": "Open", "aniTime": 0.1, "anis": [{"aniName": "Pour"}, {"aniName": "Shake"}]})", 0, 2, 2},
      {"layers as text and number",
       R"({"aniName": "Open", "layer": "1", "aniTime": 0.1, "anis": [{"aniName": "Pour", "layer": 3},
          {"aniName": "Shake", "layer": "4"}]})",
       1, 3, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Layers stay on the clip states between cases, so they go back to 0 first; otherwise a case
    // without a "layer" would see the one set before it.
    anim->Stop();
    for (const char* n : {"Open", "Pour", "Shake"}) anim->GetState(n)->layer = 0;
    completions = 0;
    Play(c.ani);
    EXPECT_FALSE(anim->IsPlaying("Pour"));  // "anis" wait for the end
    // 0.2 s is past the 0.1 s wait but shorter than the chained clips. Completion is therefore
    // expected once they have started, not once they have ended.
    RunFor(0.2);
    EXPECT_EQ(completions, 1);
    EXPECT_EQ(anim->GetState("Open")->layer, c.openLayer);
    for (auto [clip, layer] : {std::pair{"Pour", c.pourLayer}, {"Shake", c.shakeLayer}}) {
      AnimationState* s = anim->GetState(clip);
      EXPECT_TRUE(s->enabled) << clip;
      EXPECT_EQ(s->layer, layer) << clip;
      EXPECT_FLOAT_EQ(s->weight, 1) << clip;
      EXPECT_EQ(s->blendMode, AnimationBlendMode::Blend) << clip;
    }
  }
}

TEST_F(AnimationUtilsTest, BadAnimationsLogAndNeverComplete) {
  struct Case {
    const char* ani;
    const char* error;  // exact text, or nullptr for any error line
  };
  const Case cases[] = {
      {R"({"aniName": "Fly"})", "动画 Fly 不存在或未添加！ (the experiment's template has the clips \"Close\", \"Open\", \"Pour\", \"Shake\")"},
      {R"({})", "动画  不存在或未添加！ (the experiment's template has the clips \"Close\", \"Open\", \"Pour\", \"Shake\")"},
      {R"({"aniName": "Close", "aniTime": "soon"})", nullptr},
      {R"({"aniName": "Close", "layer": "top"})", nullptr},
      // Decimal numbers only: a NaN wait would never end, an infinite one neither.
      {R"({"aniName": "Close", "aniTime": "nan"})", "动画 Close: \"aniTime\" is not a number: \"nan\""},
      {R"({"aniName": "Close", "aniTime": "inf"})", "动画 Close: \"aniTime\" is not a number: \"inf\""},
      {R"({"aniName": "Close", "aniTime": "0x190"})", "动画 Close: \"aniTime\" is not a number: \"0x190\""},
      {R"({"aniName": "Close", "layer": "0x2"})", nullptr},
      {R"({"aniName": "Close", "animation": {"aniName": "Fly"}})", "动画 Fly 不存在或未添加！ (the experiment's template has the clips \"Close\", \"Open\", \"Pour\", \"Shake\")"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ani);
    // Two cases expect the same "Fly" line, so one left over from an earlier case could satisfy a
    // later one.
    log.clear();
    completions = 0;
    Play(c.ani);
    // Close lasts 1 s, so a bad value that was dropped in favour of the clip's own length would
    // complete within 1.5 s. The nested "Fly" needs the time as well, because it is reached only
    // after Close is over.
    RunFor(1.5);
    EXPECT_EQ(completions, 0);
    if (c.error)
      EXPECT_TRUE(Logged(c.error));
    else
      EXPECT_TRUE(LoggedError());
  }
}

// The clip starts, then its layer is set: a "layer" that is not a whole
// number leaves the clip playing, says what is wrong (not that the clip is
// missing) and stops the operation there, without completion.
TEST_F(AnimationUtilsTest, ABadLayerStartsTheClipAndLogsTheLayer) {
  struct Case {
    const char* what;
    const char* run;  // "wait": PlayAnimation; "all": PlayAnimations
    const char* json;
    const char* playing;     // started before the failure
    const char* notPlaying;  // after it: never started
    const char* error;
  };
  const Case cases[] = {
      {"animation", "wait", R"({"aniName": "Close", "layer": "1.5", "aniEndAudio": {"audio": "ding"}})", "Close",
       nullptr, "动画 Close: \"layer\" is not a whole number: \"1.5\""},
      {"anis", "wait", R"({"aniName": "Open", "aniTime": 0.1, "anis": [{"aniName": "Pour", "layer": "top"},
          {"aniName": "Shake"}]})",
       "Pour", "Shake", "动画 Pour: \"layer\" is not a whole number: \"top\""},
      {"playAnimations", "all", R"([{"aniName": "Pour", "layer": true}, {"aniName": "Shake"}])", "Pour", "Shake",
       "动画 Pour: \"layer\" is not a whole number: true"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    anim->Stop();
    log.clear();
    completions = 0;
    // PlayAnimations is given no callback, so its case rests on the checks of the clips and the
    // log.
    if (std::string(c.run) == "wait")
      Play(c.json);
    else
      animUtils->PlayAnimations(J(c.json));
    // Past the 0.1 s wait of the "anis" case, so Pour has had its turn, yet short enough that
    // Close (1 s) and Pour (2 s) are still playing.
    RunFor(0.2);
    EXPECT_TRUE(anim->IsPlaying(c.playing)) << "the clip started before its layer was read";
    EXPECT_FLOAT_EQ(anim->GetState(c.playing)->weight, 1);
    if (c.notPlaying) {
      EXPECT_FALSE(anim->IsPlaying(c.notPlaying));
    }
    EXPECT_TRUE(Logged(c.error)) << c.error;
    EXPECT_FALSE(std::any_of(log.begin(), log.end(), [](const LogMessage& m) {
      return m.text.find("不存在或未添加") != std::string::npos;
    })) << "the clip exists";
    // Takes the total to 1.7 s, beyond the 1 s at which Close would have run its end sound.
    RunFor(1.5);
    EXPECT_EQ(SoundCount("ding"), 0) << "no end actions";
    EXPECT_EQ(completions, 0);
  }
}

TEST_F(AnimationUtilsTest, TheRoutineEndsSilentlyWithTheExperimentRoot) {
  Play(R"({"aniName": "Open", "aniEndAudio": {"audio": "ding"}})");
  RunFor(1);
  // The wait for Open is still pending here; the 3 s that follow would bring its sound and
  // completion if it outlived the root.
  DestroyImmediate(root);
  RunFor(3);
  EXPECT_EQ(completions, 0);
  EXPECT_EQ(SoundCount("ding"), 0);
}

TEST_F(AnimationUtilsTest, PlayAnimationsStartsAllAtOnceAndCloseAnimationStops) {
  // "Fly" comes last and is missing, which does not disturb the two clips started before it. Its
  // start line is logged all the same, ahead of the error.
  animUtils->PlayAnimations(J(R"([{"aniName": "Pour", "layer": "1"}, {"aniName": "Open"}, {"aniName": "Fly"}])"));
  EXPECT_TRUE(anim->IsPlaying("Open"));
  EXPECT_TRUE(anim->IsPlaying("Pour"));
  EXPECT_EQ(anim->GetState("Pour")->layer, 1);
  EXPECT_EQ(anim->GetState("Open")->layer, 0);  // layer only when given
  EXPECT_TRUE(Logged("开始播放动画 Fly"));
  // The line names the clips there are, the author's likely fix.
  EXPECT_TRUE(Logged("动画 Fly 不存在或未添加！ (the experiment's template has the clips \"Close\", \"Open\", \"Pour\", \"Shake\")"));

  animUtils->CloseAnimation(J(R"([{"aniName": "Pour"}, {"name": "Open"}])"));  // no "aniName": skipped
  EXPECT_TRUE(anim->IsPlaying("Open"));
  EXPECT_FALSE(anim->IsPlaying("Pour"));

  animUtils->PlayAnimations(J(R"([{"aniName": "Shake"}])"));
  // An empty list stops every clip: Open, still playing from before, and the Shake just started.
  animUtils->CloseAnimation(J("[]"));
  EXPECT_FALSE(anim->IsPlaying());
}

TEST_F(AnimationUtilsTest, ASecondInstanceRemovesItsOwnObject) {
  SceneObject* other = exp->CreateChild("Other");
  other->AddComponent<AnimationUtils>();
  // The object is gone as soon as AddComponent returns, with no frame run in between, and the
  // first instance stays registered.
  EXPECT_FALSE(other->IsAlive());
  EXPECT_EQ(AnimationUtils::Instance(), animUtils);
}

}  // namespace
}  // namespace lab::test
