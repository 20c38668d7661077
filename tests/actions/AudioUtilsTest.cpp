/*
 * Plays sounds through `audioUtils` and follows each from its start to its removal. PlayAudio
 * gives back a `Ref` to a scene object under `audios`, and that `Ref` tests false once the object
 * is gone, so the tests keep it and ask it again after moving the clock with RunFor or Frames.
 * Removal can come from the clip's end, the play time, CloseAudios or the loss of `audios`, and
 * the log lines help tell these apart.
 */
#include <gtest/gtest.h>

#include "ActionsFixture.h"
#include "platform/audio/AudioSource.h"

namespace lab::test {
namespace {

using AudioUtilsTest = ActionsFixture;

// Null stands both for a sound that is gone and for one without an AudioSource, so dereference the
// result only where the object must still be alive.
AudioSource* SourceOf(const Ref<SceneObject>& sound) { return sound ? sound->GetComponent<AudioSource>() : nullptr; }

TEST_F(AudioUtilsTest, ASoundIsAnObjectUnderAudiosUntilItEnds) {
  Ref<SceneObject> sound = audioUtils->PlayAudio(J(R"({"audio": "ding", "volume": "0.25"})"));
  ASSERT_TRUE(sound);
  EXPECT_EQ(sound->Parent(), audios);
  EXPECT_EQ(sound->Name(), "ding");
  EXPECT_EQ(lookups, (std::vector<std::string>{"Sound/ding"}));
  AudioSource* source = SourceOf(sound);
  ASSERT_NE(source, nullptr);
  EXPECT_TRUE(source->IsPlaying());
  EXPECT_FLOAT_EQ(source->volume, 0.25f);
  EXPECT_FLOAT_EQ(source->spatialBlend, 0);
  EXPECT_FALSE(source->loop);
  EXPECT_EQ(audioUtils->audioList.size(), 1u);

  // The two runs bracket the end of the clip: at 0.9 s the object must exist, at about 1.2 s it
  // must not.
  RunFor(0.9);
  EXPECT_TRUE(sound);
  RunFor(0.3);  // the 1 s clip is over
  EXPECT_FALSE(sound);
  EXPECT_TRUE(Logged("音效播放完毕"));
  EXPECT_TRUE(audioUtils->audioList.empty());
}

TEST_F(AudioUtilsTest, LoopAndPlayTime) {
  struct Case {
    const char* sound;
    double aliveAt;      // still there after this many seconds
    double goneAt;       // gone after this many (0: never within 10 s)
    const char* logged;  // the removal line
  };
  const Case cases[] = {
      {R"({"audio": "hum", "loop": true, "playTime": 2})", 1.9, 2.1, "音效播放完毕2"},
      {R"({"audio": "hum", "loop": "True", "playTime": "2"})", 1.9, 2.1, "音效播放完毕2"},
      {R"({"audio": "hum", "loop": true})", 10, 0, nullptr},
      // Only the text "True" loops.
      {R"({"audio": "hum", "loop": "true"})", 0.9, 1.2, "音效播放完毕"},
      // Not looping with a longer play time: the clip's end removes it.
      {R"({"audio": "hum", "playTime": 5})", 0.9, 1.2, "音效播放完毕"},
      // Not looping with a shorter play time: the play time removes it.
      {R"({"audio": "hum", "playTime": 0.5})", 0.4, 0.6, "音效播放完毕2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sound);
    log.clear();
    // The start time is kept because `goneAt` counts from the start of the sound, not from the end
    // of the first run.
    const double t0 = engine.Time();
    Ref<SceneObject> sound = audioUtils->PlayAudio(J(c.sound));
    ASSERT_TRUE(sound);
    RunFor(c.aliveAt);
    EXPECT_TRUE(sound);
    if (c.goneAt > 0) {
      // Runs only the rest of the way to `goneAt`. With 1.9 and 2.1 that is about 0.2 s, less
      // whatever the first run overshot.
      RunFor(c.goneAt - (engine.Time() - t0));
      EXPECT_FALSE(sound);
      EXPECT_TRUE(Logged(c.logged));
    } else {
      // An endless case has a null `logged`, so it must stay out of the branch above. Still
      // playing after 10 s shows that the clip repeats.
      EXPECT_TRUE(SourceOf(sound)->IsPlaying());
    }
    // An empty list closes all sounds. The endless case needs this to end; in the other cases the
    // sound is already gone and the call must do no harm.
    audioUtils->CloseAudios(J("[]"));
    Frames(10);
    EXPECT_FALSE(sound);
  }
}

TEST_F(AudioUtilsTest, CloseAudiosStopsEverySoundOfASharedName) {
  Ref<SceneObject> a = audioUtils->PlayAudio(J(R"({"audio": "hum", "loop": true})"));
  Ref<SceneObject> b = audioUtils->PlayAudio(J(R"({"audio": "hum", "loop": true})"));
  Ref<SceneObject> other = audioUtils->PlayAudio(J(R"({"audio": "ding", "loop": true})"));
  Frames(1);
  audioUtils->CloseAudios(J(R"(["hum"])"));
  // Silent at once, gone by the end of the frame.
  EXPECT_FALSE(SourceOf(a)->IsPlaying());
  EXPECT_FALSE(SourceOf(b)->IsPlaying());
  EXPECT_EQ(CountLogged("找到 AudioSource: hum"), 2);
  // "ding" is reported as found although the list doesn't name it, so this line in the log doesn't
  // mean that a sound was stopped.
  EXPECT_EQ(CountLogged("找到 AudioSource: ding"), 1);
  Frames(1);
  EXPECT_FALSE(a);
  EXPECT_FALSE(b);
  ASSERT_TRUE(other);
  EXPECT_TRUE(SourceOf(other)->IsPlaying());

  audioUtils->CloseAudios(J("[]"));
  Frames(1);
  EXPECT_FALSE(other);
  EXPECT_EQ(audios->ChildCount(), 0u);
}

TEST_F(AudioUtilsTest, BadSoundsLeaveNothingBehind) {
  struct Case {
    const char* sound;
    bool created;  // an object appears (and goes by itself)
  };
  const Case cases[] = {
      {R"({"volume": 1})", false},                        // no "audio": nothing
      {R"({"audio": "ding", "volume": "loud"})", false},  // bad number: logged
      {R"({"audio": "ding", "playTime": [1]})", false},
      {R"({"audio": "ding", "volume": "0x1"})", false},  // decimal numbers only
      {R"({"audio": "ding", "playTime": "nan"})", false},
      {R"({"audio": "ding", "playTime": "inf"})", false},
      {R"({"audio": "missing"})", true},  // no clip: removed next frame
      {R"({"audio": "missing", "loop": true, "playTime": 0.2})", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sound);
    log.clear();
    Ref<SceneObject> sound = audioUtils->PlayAudio(J(c.sound));
    EXPECT_EQ(static_cast<bool>(sound), c.created);
    // Only the value without an "audio" key is exempt from the error check; both the bad numbers
    // and the missing clips must log one.
    if (std::string(c.sound).find("\"audio\"") != std::string::npos) {
      EXPECT_TRUE(LoggedError());
    }
    // Half a second also outlasts the 0.2 s play time of the last case, so whichever way the
    // object goes, it is gone by now.
    RunFor(0.5);
    EXPECT_FALSE(sound);
    EXPECT_EQ(audios->ChildCount(), 0u);
  }
  audioUtils->CloseAudios(J(R"({"not": "an array"})"));
  EXPECT_TRUE(LoggedError());
}

TEST_F(AudioUtilsTest, SoundsDieQuietlyWithAudios) {
  Ref<SceneObject> sound = audioUtils->PlayAudio(J(R"({"audio": "hum", "loop": true, "playTime": 1})"));
  Frames(2);
  // The parent goes while the sound still has most of its 1 s play time left. Running 2 s passes
  // the moment when that time would have ended, and the removal line must not appear.
  DestroyImmediate(audios);
  RunFor(2);
  EXPECT_FALSE(sound);
  EXPECT_FALSE(Logged("音效播放完毕2"));
}

}  // namespace
}  // namespace lab::test
