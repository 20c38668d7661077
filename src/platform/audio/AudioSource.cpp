/*
 * Connects scene components to the current audio backend. Play starts a backend voice and
 * registers the source with a per-engine driver, whose Input-phase hook pushes changed parameters,
 * advances the backend and then drops sources that have finished. A voice number counts only
 * together with the backend generation it was made under, so a stale one is not passed to a newer
 * backend. The listener's pause and volume are a single shared state, forwarded to the backend
 * that is current when they are set.
 */
#include "platform/audio/AudioSource.h"

#include <algorithm>
#include <map>

#include "platform/core/Engine.h"
#include "platform/core/Log.h"
#include "platform/core/SceneObject.h"

namespace lab {

namespace {

struct ListenerState {
  bool paused = false;
  float volume = 1;
};
ListenerState& Listener() {
  static ListenerState state;
  return state;
}

// One per engine, owned by the engine's Input-phase hook: hands the fields
// of playing sources to the backend and advances the backend.
struct AudioDriver {
  std::vector<Ref<AudioSource>> sources;

  void Run(double deltaTime) {
    // A restarted source can be listed twice; the second sync then finds sent_ already equal to
    // the fields and sends nothing.
    for (auto& r : sources) {
      if (AudioSource* s = r.Get()) s->SyncToBackend();
    }
    GetAudioBackend().Update(deltaTime);
    // Runs after Update, so a voice that ended in this frame drops out now. Paused sources stay
    // listed, or their field changes would no longer be sent after UnPause.
    std::erase_if(sources, [](const Ref<AudioSource>& r) { return !r || !(r->IsPlaying() || r->IsPaused()); });
  }
};

// After input (order -100), before user-interface delivery.
constexpr int kAudioHookOrder = -50;

// The registry holds drivers weakly; the hook's lambda is the lasting owner. Once that hook is
// gone the entry expires, so a new engine at the same address gets a fresh driver and hook.
std::shared_ptr<AudioDriver> DriverFor(Engine& engine) {
  static std::map<Engine*, std::weak_ptr<AudioDriver>> registry;
  if (auto it = registry.find(&engine); it != registry.end()) {
    if (auto d = it->second.lock()) return d;
  }
  std::erase_if(registry, [](const auto& e) { return e.second.expired(); });
  auto driver = std::make_shared<AudioDriver>();
  registry[&engine] = driver;
  Engine* e = &engine;
  engine.AddPhaseHook(
      Phase::Input, [driver, e] { driver->Run(e->DeltaTime()); }, kAudioHookOrder);
  return driver;
}

}  // namespace

// Copies the settings only. Voice, pause state and start time keep their defaults, so a copy
// starts silent and cannot stop the original's voice.
AudioSource::AudioSource(const AudioSource& other)
    : Component(other),
      clip(other.clip),
      volume(other.volume),
      pitch(other.pitch),
      loop(other.loop),
      spatialBlend(other.spatialBlend),
      mute(other.mute),
      playOnAwake(other.playOnAwake) {}

VoiceParams AudioSource::Params() const {
  return VoiceParams{mute ? 0.0f : std::clamp(volume, 0.0f, 1.0f), pitch, loop};
}

bool AudioSource::VoiceValid() const { return voice_ != 0 && generation_ == AudioBackendGeneration(); }

void AudioSource::Play() {
  if (!clip) return;  // a missing asset was logged where it was looked up
  if (!IsActiveAndEnabled()) {
    Log::Warningf("AudioSource on {}: cannot play while inactive or disabled", Owner() ? Owner()->Name() : "?");
    return;
  }
  if (VoiceValid()) GetAudioBackend().Stop(voice_);
  sent_ = Params();
  voice_ = GetAudioBackend().Play(clip, sent_, time_);
  generation_ = AudioBackendGeneration();
  paused_ = false;
  // The start time is used once: after SetTime(2.5) on an idle source, the first Play starts at
  // 2.5 and the next at 0.
  time_ = 0;
  if (voice_ == 0) return;
  if (Engine* engine = Engine::CurrentOrNull()) DriverFor(*engine)->sources.emplace_back(this);
}

void AudioSource::Stop() {
  if (VoiceValid()) GetAudioBackend().Stop(voice_);
  voice_ = 0;
  paused_ = false;
  time_ = 0;
}

void AudioSource::Pause() {
  if (!VoiceValid() || !GetAudioBackend().IsPlaying(voice_)) return;
  GetAudioBackend().SetPaused(voice_, true);
  paused_ = true;
}

void AudioSource::UnPause() {
  if (!paused_) return;
  paused_ = false;
  if (VoiceValid()) GetAudioBackend().SetPaused(voice_, false);
}

bool AudioSource::IsPlaying() const { return !paused_ && VoiceValid() && GetAudioBackend().IsPlaying(voice_); }

double AudioSource::Time() const {
  if (VoiceValid() && GetAudioBackend().IsPlaying(voice_)) return GetAudioBackend().Position(voice_);
  return time_;
}

void AudioSource::SetTime(double seconds) {
  time_ = std::max(0.0, seconds);
  if (VoiceValid() && GetAudioBackend().IsPlaying(voice_)) {
    // Backends cannot seek a running voice: restart it at the new place.
    const bool wasPaused = paused_;
    // Play clears paused_, hence the saved flag and the second Pause.
    Play();
    if (wasPaused) Pause();
  }
}

void AudioSource::SyncToBackend() {
  if (!VoiceValid()) return;
  VoiceParams p = Params();
  if (p.volume != sent_.volume || p.pitch != sent_.pitch || p.loop != sent_.loop) {
    GetAudioBackend().SetParams(voice_, p);
    sent_ = p;
  }
}

void AudioSource::OnEnable() {
  if (playOnAwake && clip && !IsPlaying()) Play();
}

void AudioSource::OnDisable() { Stop(); }

void AudioSource::OnDestroy() { Stop(); }

void AudioListener::SetPause(bool paused) {
  Listener().paused = paused;
  GetAudioBackend().SetGlobalPause(paused);
}
bool AudioListener::Pause() { return Listener().paused; }

void AudioListener::SetVolume(float volume) {
  Listener().volume = std::clamp(volume, 0.0f, 1.0f);
  GetAudioBackend().SetMasterVolume(Listener().volume);
}
float AudioListener::Volume() { return Listener().volume; }

}  // namespace lab
