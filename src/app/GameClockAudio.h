#pragma once
// The audio of a recorded window run (--record-input): the device plays
// the sounds, but each voice's time and end are kept on the game clock by
// the null backend's rules, so that a headless replay (which has only the
// null backend) sees every sound end in the same frame.
//
// A device reports the end of a sound from its own thread at a moment no
// replay can know, and that report is one more result of background work
// in whatever frame it lands. Here the device plays each voice as a loop
// until its game-clock end stops it: every report then comes from a stop
// on the main thread, and ReportsSinceLastAsked says how many, so that the
// recording leaves them out of the frames' counts of background results.

#include <cstddef>
#include <memory>
#include <string_view>
#include <unordered_map>

#include "platform/audio/AudioBackend.h"

namespace lab {

class GameClockAudio : public AudioBackend {
 public:
  explicit GameClockAudio(std::unique_ptr<AudioBackend> device);
  ~GameClockAudio() override;

  std::string_view Name() const override { return device_->Name(); }
  VoiceId Play(const std::shared_ptr<const AudioClip>& clip, const VoiceParams& params, double startTime) override;
  void Stop(VoiceId voice) override;
  void SetPaused(VoiceId voice, bool paused) override;
  void SetParams(VoiceId voice, const VoiceParams& params) override;
  bool IsPlaying(VoiceId voice) const override { return clock_.IsPlaying(voice); }
  double Position(VoiceId voice) const override { return clock_.Position(voice); }
  void SetGlobalPause(bool paused) override;
  void SetMasterVolume(float volume) override;
  void Update(double deltaTime) override;

  // End reports the device has posted to the main thread since the last
  // call: all of them are waiting in the main-thread queue.
  std::size_t ReportsSinceLastAsked();

 private:
  void StopOnDevice(VoiceId deviceVoice);

  std::unique_ptr<AudioBackend> device_;
  NullAudioBackend clock_;
  std::unordered_map<VoiceId, VoiceId> deviceVoice_;  // by the clock's voice
  std::size_t reports_ = 0;
};

}  // namespace lab
