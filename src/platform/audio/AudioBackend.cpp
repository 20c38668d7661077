/*
 * Keeps the process's one current audio backend and implements the silent one it starts with. That
 * one stores a position for each voice; Update advances the positions by game time and erases
 * non-looping voices that reach their end, which is how IsPlaying turns false for them.
 */
#include "platform/audio/AudioBackend.h"

#include <cmath>

#include "platform/audio/AudioSource.h"

namespace lab {

namespace {

struct BackendSlot {
  std::unique_ptr<AudioBackend> backend = std::make_unique<NullAudioBackend>();
  std::uint64_t generation = 1;
};

BackendSlot& Slot() {
  static BackendSlot slot;
  return slot;
}

}  // namespace

VoiceId NullAudioBackend::Play(const std::shared_ptr<const AudioClip>& clip, const VoiceParams& params,
                               double startTime) {
  // Ids start at 1, so 0 can mean failure. Refusing empty clips also keeps a zero length out of
  // the fmod in Update.
  if (!clip || clip->Length() <= 0) return 0;
  VoiceId id = nextId_++;
  voices_[id] = Voice{clip->Length(), std::clamp(startTime, 0.0, clip->Length()), params};
  return id;
}

void NullAudioBackend::SetPaused(VoiceId voice, bool paused) {
  if (auto it = voices_.find(voice); it != voices_.end()) it->second.paused = paused;
}

void NullAudioBackend::SetParams(VoiceId voice, const VoiceParams& params) {
  if (auto it = voices_.find(voice); it != voices_.end()) it->second.params = params;
}

double NullAudioBackend::Position(VoiceId voice) const {
  auto it = voices_.find(voice);
  return it == voices_.end() ? 0.0 : it->second.position;
}

float NullAudioBackend::EffectiveVolume(VoiceId voice) const {
  auto it = voices_.find(voice);
  return it == voices_.end() ? -1.0f : it->second.params.volume * masterVolume_;
}

void NullAudioBackend::Update(double deltaTime) {
  if (globalPause_) return;
  // A voice whose remaining time is within this of its end has ended: game
  // time is a sum of frame deltas and would otherwise miss by a rounding.
  constexpr double kEpsilon = 1e-9;
  for (auto it = voices_.begin(); it != voices_.end();) {
    Voice& v = it->second;
    // A negative pitch counts as 0, so the voice stands still rather than running backwards.
    if (!v.paused) v.position += deltaTime * std::max(0.0f, v.params.pitch);
    if (v.position >= v.length - kEpsilon) {
      if (v.params.loop) {
        // Keeps the overshoot: in a 2 s loop, 1.9 plus 0.3 goes on at 0.2.
        v.position = std::fmod(v.position, v.length);
      } else {
        // erase returns the next voice, so the increment below must be skipped.
        it = voices_.erase(it);
        continue;
      }
    }
    ++it;
  }
}

void SetAudioBackend(std::unique_ptr<AudioBackend> backend) {
  BackendSlot& slot = Slot();
  slot.backend = backend ? std::move(backend) : std::make_unique<NullAudioBackend>();
  ++slot.generation;
  slot.backend->SetGlobalPause(AudioListener::Pause());
  slot.backend->SetMasterVolume(AudioListener::Volume());
}

AudioBackend& GetAudioBackend() { return *Slot().backend; }

std::uint64_t AudioBackendGeneration() { return Slot().generation; }

}  // namespace lab
