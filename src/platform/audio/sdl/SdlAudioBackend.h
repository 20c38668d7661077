#pragma once
// The SDL2_mixer audio backend. Each voice is one mixer channel playing a
// chunk made from the clip's PCM (converted to the device format by the
// mixer). A channel's end is reported by the mixer on its audio thread and
// posted to the main thread, where the voice is marked as ended.
//
// Implements: play, stop, pause per voice, volume, loop, global pause and
// master volume. Pitch is not supported by the mixer: voices play at pitch 1
// (said once in the log). Position is estimated from real time.
//
// Usage, at start:
//   if (auto b = SdlAudioBackend::Open()) SetAudioBackend(std::move(b));

#include <memory>

#include "platform/audio/AudioBackend.h"

namespace lab {

class SdlAudioBackend : public AudioBackend {
 public:
  // Opens the audio device (SDL_AUDIODRIVER picks the driver; "dummy" plays
  // in real time without a device). nullptr, logged, when it cannot.
  static std::unique_ptr<SdlAudioBackend> Open(int frequency = 44100, int channels = 2);
  ~SdlAudioBackend() override;

  std::string_view Name() const override { return "sdl"; }
  VoiceId Play(const std::shared_ptr<const AudioClip>& clip, const VoiceParams& params, double startTime) override;
  void Stop(VoiceId voice) override;
  void SetPaused(VoiceId voice, bool paused) override;
  void SetParams(VoiceId voice, const VoiceParams& params) override;
  bool IsPlaying(VoiceId voice) const override;
  double Position(VoiceId voice) const override;
  void SetGlobalPause(bool paused) override;
  void SetMasterVolume(float volume) override;
  void Update(double deltaTime) override;

  struct Impl;

 private:
  explicit SdlAudioBackend(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}
  std::shared_ptr<Impl> impl_;  // shared with the mixer's finish callback
};

}  // namespace lab
