#pragma once
// Where sounds are played. A backend plays voices: one clip on one source,
// with its volume, pitch and loop. Everything is called on the main thread.
//
// The app chooses the backend once at start (SetAudioBackend); until then
// and in headless runs the null backend is used: it plays nothing but keeps
// time like a device would, so that code waiting for a sound's end behaves
// the same in tests.

#include <cstdint>
#include <memory>
#include <string_view>
#include <unordered_map>

#include "platform/audio/AudioClip.h"

namespace lab {

using VoiceId = std::uint64_t;  // 0: no voice

struct VoiceParams {
  float volume = 1;  // 0..1, mute already applied
  float pitch = 1;
  bool loop = false;
};

class AudioBackend {
 public:
  virtual ~AudioBackend() = default;
  virtual std::string_view Name() const = 0;

  // Starts a voice `startTime` seconds into the clip; 0 when it cannot play.
  virtual VoiceId Play(const std::shared_ptr<const AudioClip>& clip, const VoiceParams& params, double startTime) = 0;
  virtual void Stop(VoiceId voice) = 0;
  virtual void SetPaused(VoiceId voice, bool paused) = 0;
  virtual void SetParams(VoiceId voice, const VoiceParams& params) = 0;
  // False once the voice has ended (non-looping clips end on their own),
  // was stopped, or never existed.
  virtual bool IsPlaying(VoiceId voice) const = 0;
  // Seconds into the clip.
  virtual double Position(VoiceId voice) const = 0;

  // The listener: pauses every voice / scales every volume.
  virtual void SetGlobalPause(bool paused) = 0;
  virtual void SetMasterVolume(float volume) = 0;

  // Once a frame, in the Input phase, with the frame's game-time delta.
  virtual void Update(double deltaTime) = 0;
};

// Plays nothing. A voice lasts its clip's length divided by its pitch, in
// game time; looping voices last until stopped; paused voices and the global
// pause hold their time.
class NullAudioBackend : public AudioBackend {
 public:
  std::string_view Name() const override { return "null"; }
  VoiceId Play(const std::shared_ptr<const AudioClip>& clip, const VoiceParams& params, double startTime) override;
  void Stop(VoiceId voice) override { voices_.erase(voice); }
  void SetPaused(VoiceId voice, bool paused) override;
  void SetParams(VoiceId voice, const VoiceParams& params) override;
  bool IsPlaying(VoiceId voice) const override { return voices_.count(voice) != 0; }
  double Position(VoiceId voice) const override;
  void SetGlobalPause(bool paused) override { globalPause_ = paused; }
  void SetMasterVolume(float volume) override { masterVolume_ = volume; }
  void Update(double deltaTime) override;

  std::size_t VoiceCount() const { return voices_.size(); }
  float MasterVolume() const { return masterVolume_; }
  // The volume a voice would be heard at (master volume applied); -1 if none.
  float EffectiveVolume(VoiceId voice) const;

 private:
  struct Voice {
    double length;
    double position;
    VoiceParams params;
    bool paused = false;
  };
  std::unordered_map<VoiceId, Voice> voices_;
  VoiceId nextId_ = 1;
  bool globalPause_ = false;
  float masterVolume_ = 1;
};

// Replaces the backend; voices of the old one end with it. Passing nullptr
// goes back to the null backend. The listener's pause and volume carry over.
void SetAudioBackend(std::unique_ptr<AudioBackend> backend);
AudioBackend& GetAudioBackend();
// Bumped by every SetAudioBackend, so that sources can tell that their
// voice belonged to an earlier backend.
std::uint64_t AudioBackendGeneration();

}  // namespace lab
