/*
 * Drives AudioSource components frame by frame and checks when a sound counts as playing, paused
 * or ended. The fixture tests pair the null backend with a deterministic engine, so an end falls
 * on an exact frame and can be compared as a number. The last test plays through the SDL mixer in
 * real time, where it can only sleep and poll up to a deadline. The backend and the listener's
 * pause and volume are static state shared by the tests, so the fixture sets them before it builds
 * its own scene.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <thread>

#include "platform/audio/AudioSource.h"
#include "platform/audio/sdl/SdlAudioBackend.h"
#include "platform/core/Engine.h"
#include "platform/core/Routine.h"
#include "platform/core/Scene.h"
#include "platform/core/SceneObject.h"

namespace lab {
namespace {

// The sample count is seconds times frequency, cut to a whole number: Silence(0.5) holds 4000 zero
// samples at 8000 per second.
std::shared_ptr<AudioClip> Silence(double seconds, int frequency = 8000) {
  return std::make_shared<AudioClip>("silence", std::vector<std::int16_t>(static_cast<size_t>(seconds * frequency)), 1,
                                     frequency);
}

// Headless sources on the null backend, on the deterministic clock.
class NullAudioTest : public ::testing::Test {
 protected:
  NullAudioTest() {
    // Passing null puts a NullAudioBackend in place, which the cast in Null() depends on.
    SetAudioBackend(nullptr);
    AudioListener::SetPause(false);
    AudioListener::SetVolume(1);
    engine.Step();  // the first frame has no delta: start the clock
    object = engine.GetScene().CreateObject("beep");
    source = object->AddComponent<AudioSource>();
    source->clip = Silence(1.0);
  }
  ~NullAudioTest() override {
    AudioListener::SetPause(false);
    AudioListener::SetVolume(1);
  }
  // The cast is unchecked, so call this only while a NullAudioBackend is installed.
  NullAudioBackend& Null() { return static_cast<NullAudioBackend&>(GetAudioBackend()); }
  // Frames until the source stops, at most `limit`.
  int FramesUntilStopped(int limit = 1000) {
    // Steps before it checks, so a sound that ends in the first frame gives 1, and so does one
    // that had already stopped.
    for (int i = 1; i <= limit; ++i) {
      engine.Step();
      if (!source->IsPlaying()) return i;
    }
    // No expected count is negative, so a sound that never ends fails the comparison instead of
    // hanging the test.
    return -1;
  }

  Engine engine{EngineSettings{.deterministic = true}};
  // The scene holds the object and its source. After DestroyImmediate(object) neither pointer may
  // be used.
  SceneObject* object;
  AudioSource* source;
};

TEST_F(NullAudioTest, PlaysForItsLengthOverPitchInGameTime) {
  struct Case {
    float pitch;
    double timeScale;
    int frames;  // at 30 frames per second
  };
  // The frames are 30 / (pitch * timeScale) for the one-second clip: pitch 2 gives 15, time scale
  // 0.5 gives 60.
  const Case cases[] = {{1, 1, 30}, {2, 1, 15}, {0.5f, 1, 60}, {1, 0.5, 60}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pitch);
    engine.SetTimeScale(c.timeScale);
    source->pitch = c.pitch;
    const double start = engine.Time();
    source->Play();
    EXPECT_TRUE(source->IsPlaying());
    EXPECT_EQ(FramesUntilStopped(), c.frames);
    // Engine time is scaled as well, so the product is the clip length in each case: 15 frames are
    // 0.5 s, times pitch 2 is 1 s.
    EXPECT_NEAR((engine.Time() - start) * c.pitch, 1.0, 1e-9);
  }
  EXPECT_EQ(Null().VoiceCount(), 0u);
}

TEST_F(NullAudioTest, GlobalPauseFreezesAndLoopsRunUntilStopped) {
  source->pitch = 2;
  source->Play();
  // Ten frames at pitch 2 reach 20/30 s into the clip. The hundred paused frames must add nothing,
  // and the 10/30 s left then take 5 frames.
  for (int i = 0; i < 10; ++i) engine.Step();
  AudioListener::SetPause(true);
  EXPECT_TRUE(AudioListener::Pause());
  for (int i = 0; i < 100; ++i) engine.Step();
  EXPECT_TRUE(source->IsPlaying()) << "a globally paused sound still counts as playing";
  EXPECT_NEAR(source->Time(), 20.0 / 30.0, 1e-9);
  AudioListener::SetPause(false);
  EXPECT_EQ(FramesUntilStopped(), 5);

  source->loop = true;
  source->Play();
  // 300 frames at pitch 2 run through the clip 20 times.
  for (int i = 0; i < 300; ++i) engine.Step();
  EXPECT_TRUE(source->IsPlaying());
  source->Stop();
  EXPECT_FALSE(source->IsPlaying());
  EXPECT_EQ(Null().VoiceCount(), 0u);
}

TEST_F(NullAudioTest, PauseHoldsOneSourceAndChangesReachTheBackend) {
  source->Play();
  for (int i = 0; i < 6; ++i) engine.Step();
  source->Pause();
  EXPECT_FALSE(source->IsPlaying());
  EXPECT_TRUE(source->IsPaused());
  // Two seconds of frames would outlast the clip, so a position still at 6/30 = 0.2 s shows that
  // the pause held.
  for (int i = 0; i < 60; ++i) engine.Step();
  EXPECT_NEAR(source->Time(), 0.2, 1e-9);
  source->UnPause();
  EXPECT_TRUE(source->IsPlaying());

  source->volume = 0.5f;
  engine.Step();
  AudioListener::SetVolume(0.5f);
  // The voice is reached through the backend's only voice.
  ASSERT_EQ(Null().VoiceCount(), 1u);
  source->mute = true;
  engine.Step();
  // The master volume comes from the listener, so muting one source must leave it as it was.
  EXPECT_FLOAT_EQ(Null().MasterVolume(), 0.5f);
  source->loop = true;  // a change of loop mid-play is handed over too
  // More than three seconds pass, so the one-second clip can still be playing only if the new loop
  // flag reached the running voice.
  for (int i = 0; i < 100; ++i) engine.Step();
  EXPECT_TRUE(source->IsPlaying());
}

TEST_F(NullAudioTest, InactiveDestroyedAndClipless) {
  source->Play();
  object->SetActive(false);
  EXPECT_FALSE(source->IsPlaying()) << "deactivating stops the sound";
  source->Play();
  EXPECT_FALSE(source->IsPlaying()) << "an inactive source does not play";
  object->SetActive(true);
  EXPECT_TRUE(source->IsPlaying()) << "play on awake when enabled again";
  DestroyImmediate(object);
  EXPECT_EQ(Null().VoiceCount(), 0u);

  SceneObject* other = engine.GetScene().CreateObject("missing");
  auto* s = other->AddComponent<AudioSource>();
  s->Play();
  EXPECT_FALSE(s->IsPlaying()) << "a sound without a clip is not playing";
  engine.Step();
}

TEST_F(NullAudioTest, ABackendSwitchEndsOldVoices) {
  source->Play();
  SetAudioBackend(std::make_unique<NullAudioBackend>());
  // No Step comes between the switch and this check: the source must see at once that its voice is
  // gone.
  EXPECT_FALSE(source->IsPlaying());
  source->Play();
  EXPECT_TRUE(source->IsPlaying());
  SetAudioBackend(nullptr);
}

// A sound object that removes itself once its sound ends, the way sound
// actions use sources: a routine polls IsPlaying once a frame.
class SelfRemovingSound : public Component {
  LAB_COMPONENT(SelfRemovingSound)
 public:
  // Must be set before the routine finishes, as Watch writes through it without a check. The
  // target has to outlive the component.
  int* removedAtFrame = nullptr;
  void Start() override {
    auto* src = GetComponent<AudioSource>();
    src->Play();
    StartRoutine(Watch(src));
  }
  Routine Watch(AudioSource* src) {
    // The Ref is tested again after each suspension, so the loop ends if the source is destroyed
    // while the routine waits.
    Ref<AudioSource> source = src;
    while (source && source->IsPlaying()) co_await NextFrame{};
    *removedAtFrame = static_cast<int>(Engine::Current().FrameCount());
    Destroy(Owner());
  }
};

TEST_F(NullAudioTest, ARoutineWaitingForTheEndRemovesTheSoundObject) {
  SceneObject* o = engine.GetScene().CreateObject("ding");
  auto* src = o->AddComponent<AudioSource>();
  // With this off, only the Play call in Start begins the sound.
  src->playOnAwake = false;
  src->clip = Silence(0.5);
  int removedAt = -1;
  o->AddComponent<SelfRemovingSound>()->removedAtFrame = &removedAt;
  // Start runs in the next Step, hence the + 1. The 0.5 s clip then lasts 15 frames.
  const auto startFrame = static_cast<int>(engine.FrameCount()) + 1;
  for (int i = 0; i < 40; ++i) engine.Step();
  EXPECT_EQ(removedAt, startFrame + 15) << "half a second at 30 frames per second";
  EXPECT_EQ(engine.GetScene().Find("ding"), nullptr);
}

// The real mixer on SDL's dummy driver, which plays in real time.
TEST(SdlAudio, PlaysPausesAndReportsTheEnd) {
  setenv("SDL_AUDIODRIVER", "dummy", 0);  // no device here; a real one if the caller chose it
  auto backend = SdlAudioBackend::Open(22050, 1);
  ASSERT_TRUE(backend) << "SDL_AUDIODRIVER=dummy should always open";
  SetAudioBackend(std::move(backend));
  {
    // The inner scope destroys the engine and its sources before the backend they play on is
    // replaced.
    Engine engine;  // real time
    SceneObject* o = engine.GetScene().CreateObject("beep");
    auto* s = o->AddComponent<AudioSource>();
    s->clip = Silence(0.15);
    s->Play();
    ASSERT_TRUE(s->IsPlaying());

    AudioListener::SetPause(true);
    // Twice the clip's 0.15 s, so without the pause the sound would be over.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    engine.Step();
    EXPECT_TRUE(s->IsPlaying()) << "held by the global pause";
    AudioListener::SetPause(false);

    // The end is reported by the mixer and handed to the main thread.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Step has to run inside the loop for the reported end to reach the source. The deadline keeps
    // a lost report from looping forever.
    while (s->IsPlaying() && std::chrono::steady_clock::now() < deadline) {
      engine.Step();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_FALSE(s->IsPlaying());

    s->loop = true;
    s->Play();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    engine.Step();
    EXPECT_TRUE(s->IsPlaying()) << "a looping sound plays on";
    s->Stop();
    engine.Step();
    EXPECT_FALSE(s->IsPlaying());

    // Many short sounds at once: each reports its own end.
    std::vector<AudioSource*> many;
    // The clips last from 0.02 to 0.16 s, so the ends arrive at different times.
    for (int i = 0; i < 8; ++i) {
      auto* m = engine.GetScene().CreateObject("m")->AddComponent<AudioSource>();
      m->clip = Silence(0.02 * (i + 1));
      m->Play();
      many.push_back(m);
    }
    deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    auto anyPlaying = [&] {
      return std::any_of(many.begin(), many.end(), [](AudioSource* m) { return m->IsPlaying(); });
    };
    while (anyPlaying() && std::chrono::steady_clock::now() < deadline) {
      engine.Step();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_FALSE(anyPlaying());
  }
  SetAudioBackend(nullptr);
}

}  // namespace
}  // namespace lab
