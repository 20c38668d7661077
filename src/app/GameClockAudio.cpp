/*
 * Runs each sound on two backends: a null one that decides when it ends, and the device that makes
 * it heard. Callers hold the clock's voice ids, and deviceVoice_ maps them to the device's. Update
 * advances both, then stops on the device whatever the clock has ended.
 */
#include "app/GameClockAudio.h"

#include <vector>

namespace lab {

GameClockAudio::GameClockAudio(std::unique_ptr<AudioBackend> device) : device_(std::move(device)) {}

GameClockAudio::~GameClockAudio() = default;

VoiceId GameClockAudio::Play(const std::shared_ptr<const AudioClip>& clip, const VoiceParams& params,
                             double startTime) {
  const VoiceId voice = clock_.Play(clip, params, startTime);
  if (voice == 0) return 0;
  VoiceParams looped = params;
  looped.loop = true;  // the device never ends it by itself
  // If the device cannot play the clip, the voice still runs on the clock and gets no map entry,
  // so the other methods accept a missing one.
  if (const VoiceId onDevice = device_->Play(clip, looped, startTime)) deviceVoice_[voice] = onDevice;
  return voice;
}

void GameClockAudio::StopOnDevice(VoiceId deviceVoice) {
  // A playing voice's stop makes the device post one end report.
  if (device_->IsPlaying(deviceVoice)) ++reports_;
  device_->Stop(deviceVoice);
}

void GameClockAudio::Stop(VoiceId voice) {
  clock_.Stop(voice);
  if (auto it = deviceVoice_.find(voice); it != deviceVoice_.end()) {
    StopOnDevice(it->second);
    deviceVoice_.erase(it);
  }
}

void GameClockAudio::SetPaused(VoiceId voice, bool paused) {
  clock_.SetPaused(voice, paused);
  if (auto it = deviceVoice_.find(voice); it != deviceVoice_.end()) device_->SetPaused(it->second, paused);
}

void GameClockAudio::SetParams(VoiceId voice, const VoiceParams& params) {
  clock_.SetParams(voice, params);
  if (auto it = deviceVoice_.find(voice); it != deviceVoice_.end()) {
    VoiceParams looped = params;
    // Forced again here, or new parameters could let the device end the sound itself.
    looped.loop = true;
    device_->SetParams(it->second, looped);
  }
}

void GameClockAudio::SetGlobalPause(bool paused) {
  clock_.SetGlobalPause(paused);
  device_->SetGlobalPause(paused);
}

void GameClockAudio::SetMasterVolume(float volume) {
  clock_.SetMasterVolume(volume);
  device_->SetMasterVolume(volume);
}

void GameClockAudio::Update(double deltaTime) {
  clock_.Update(deltaTime);
  device_->Update(deltaTime);
  // Collected first, because erasing inside the loop over the map would invalidate its iterator.
  std::vector<VoiceId> ended;
  for (const auto& [voice, onDevice] : deviceVoice_)
    if (!clock_.IsPlaying(voice)) ended.push_back(voice);
  for (VoiceId voice : ended) {
    StopOnDevice(deviceVoice_[voice]);
    deviceVoice_.erase(voice);
  }
}

std::size_t GameClockAudio::ReportsSinceLastAsked() {
  const std::size_t n = reports_;
  reports_ = 0;
  return n;
}

}  // namespace lab
