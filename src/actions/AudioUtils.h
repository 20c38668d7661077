#pragma once
// The experiment's sounds. AudioUtils sits on the scene object "Audios" and
// plays each sound as a scene object of its own, named after the sound,
// which removes itself when the sound ends or its play time is over.
//
// Also here: how step values are read. Script values are read through their
// text, so 2 and "2" are the same number and a switch is on when its text is
// "True" (JSON true reads "True").

#include "platform/core/Json.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/audio/AudioClip.h"
#include "platform/core/Ref.h"
#include "platform/core/Routine.h"
#include "platform/core/Singleton.h"

namespace lab {

class AudioSource;
class SceneObject;

struct ScriptValue {
  // The value's text: a string as it is, true/false as "True"/"False", null
  // as "", anything else as its JSON text.
  static std::string Text(const lab::Json& value);
  // The text read as a number / an integer; nullopt when it is not one.
  static std::optional<double> Float(const lab::Json& value);
  static std::optional<int> Int(const lab::Json& value);
  // The text equals "True".
  static bool IsTrue(const lab::Json& value);
  // The member's text, or "" when the object has no such member.
  static std::string MemberText(const lab::Json& object, std::string_view key);
  static bool Has(const lab::Json& object, std::string_view key);
};

class AudioUtils : public SingleInstance<AudioUtils> {
  LAB_COMPONENT(AudioUtils)
 public:
  AudioUtils() = default;
  // A copy starts with no sounds of its own.
  AudioUtils(const AudioUtils& other) : SingleInstance<AudioUtils>(other) {}

  // The sound objects that were started; entries may have died since.
  std::vector<Ref<SceneObject>> audioList;

  // Plays one sound object ({"audio", "loop", "volume", "playTime"}).
  // Returns the sound's scene object (empty when nothing was started).
  Ref<SceneObject> PlayAudio(const lab::Json& sound);
  // Stops every playing sound of each name; an empty array stops all.
  void CloseAudios(const lab::Json& names);

  // A sound of the experiment's own content by folder ("Sound",
  // "BlackBoard_Audio", ...) and name; nullptr (the lookup logs it) when
  // missing.
  static std::shared_ptr<const AudioClip> LoadClip(std::string_view folder, std::string_view name);
  using ClipLookup = std::function<std::shared_ptr<const AudioClip>(std::string_view folder, std::string_view name)>;
  static void SetClipLookup(ClipLookup lookup);

 private:
  Routine RemoveAfter(Ref<SceneObject> sound, double seconds);
  Routine RemoveWhenDone(Ref<SceneObject> sound, Ref<AudioSource> source);
  void Forget(const Ref<SceneObject>& sound);
};

}  // namespace lab
