#pragma once
// A component that plays one clip through the current audio backend, and
// the listener's global pause and volume.
//
// The fields may be changed at any time; a playing source hands changes of
// volume, pitch, loop and mute to the backend once a frame (Input phase),
// when the backend also advances. Sound is two-dimensional: spatialBlend is
// kept for content but not rendered.

#include <memory>

#include "platform/audio/AudioBackend.h"
#include "platform/audio/AudioClip.h"
#include "platform/core/Component.h"

namespace lab {

class AudioSource : public Component {
  LAB_COMPONENT(AudioSource)
 public:
  AudioSource() = default;
  AudioSource(const AudioSource& other);

  std::shared_ptr<const AudioClip> clip;
  float volume = 1;
  float pitch = 1;
  bool loop = false;
  float spatialBlend = 0;  // 0: two-dimensional
  bool mute = false;
  bool playOnAwake = true;

  // Plays the clip from `time` (restarting a playing one). Does nothing
  // without a clip or while the object is inactive or the source disabled.
  void Play();
  void Stop();
  void Pause();
  void UnPause();
  bool IsPlaying() const;
  bool IsPaused() const { return paused_; }
  // Seconds into the clip; setting it seeks a playing voice from the next Play.
  double Time() const;
  void SetTime(double seconds);

  void OnEnable() override;
  void OnDisable() override;
  void OnDestroy() override;

  // Hands changed fields to the backend (the audio frame hook calls it).
  void SyncToBackend();

 private:
  VoiceParams Params() const;
  bool VoiceValid() const;

  VoiceId voice_ = 0;
  std::uint64_t generation_ = 0;
  VoiceParams sent_;
  bool paused_ = false;
  double time_ = 0;
};

class AudioListener {
 public:
  // Pauses every sound (a paused sound keeps its position and plays on when
  // the pause ends) or resumes them.
  static void SetPause(bool paused);
  static bool Pause();
  // Master volume 0..1.
  static void SetVolume(float volume);
  static float Volume();
};

}  // namespace lab
