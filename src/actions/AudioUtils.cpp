/*
 * Reads script values through their text and plays each sound as a child scene object with its own
 * AudioSource. PlayAudio checks the sound object, builds the child, lists it in audioList and
 * starts up to two routines that later remove it. Both routines hold handles, so whichever comes
 * second finds the object gone and does no harm. CloseAudios ends sounds early, by child name or
 * through the whole list. Clips come from an installed lookup when there is one, otherwise from
 * the experiment's bundle.
 */
#include "actions/AudioUtils.h"

#include <algorithm>

#include "bundles/LoadABManager.h"
#include "platform/audio/AudioSource.h"
#include "platform/content/Assets.h"
#include "platform/core/Log.h"
#include "platform/core/Scene.h"
#include "platform/core/SceneObject.h"
#include "session/JsonValue.h"

namespace lab {

// --- script values -----------------------------------------------------------

std::string ScriptValue::Text(const lab::Json& value) { return JsonText(value); }

// Numbers through the one reader of script values: decimal text only.
std::optional<double> ScriptValue::Float(const lab::Json& value) {
  // The reader reports bad text by throwing std::invalid_argument, which becomes nullopt here; any
  // other exception passes through to the caller.
  try {
    return JsonDouble(value);
  } catch (const std::invalid_argument&) {
    return std::nullopt;
  }
}

std::optional<int> ScriptValue::Int(const lab::Json& value) {
  try {
    return JsonInt(value);
  } catch (const std::invalid_argument&) {
    return std::nullopt;
  }
}

// The match is exact: JSON true reads "True" and counts as on, while the string "true" does not.
bool ScriptValue::IsTrue(const lab::Json& value) { return Text(value) == "True"; }

// The is_object test comes first, so arrays, strings and null answer false. A member whose value
// is null still counts as present.
bool ScriptValue::Has(const lab::Json& object, std::string_view key) {
  return object.is_object() && object.contains(key);
}

std::string ScriptValue::MemberText(const lab::Json& object, std::string_view key) {
  if (!Has(object, key)) return "";
  return Text(object.at(std::string(key)));
}

// --- AudioUtils ----------------------------------------------------------------

Ref<SceneObject> AudioUtils::PlayAudio(const lab::Json& sound) {
  // Passing this test also proves that sound is an object, which the contains and [] calls below
  // rely on.
  if (!ScriptValue::Has(sound, "audio")) return {};
  const std::string name = ScriptValue::MemberText(sound, "audio");

  // Every number is checked before anything is made, so a bad value leaves
  // no silent object behind.
  std::optional<double> volume;
  if (sound.contains("volume")) {
    volume = ScriptValue::Float(sound["volume"]);
    if (!volume) {
      Log::Errorf("音效 {}: \"volume\" is not a number: {}", name, sound["volume"].dump());
      return {};
    }
  }
  std::optional<double> playTime;
  if (sound.contains("playTime")) {
    playTime = ScriptValue::Float(sound["playTime"]);
    if (!playTime) {
      Log::Errorf("音效 {}: \"playTime\" is not a number: {}", name, sound["playTime"].dump());
      return {};
    }
  }
  const bool loop = sound.contains("loop") && ScriptValue::IsTrue(sound["loop"]);

  // The child carries the sound's name because CloseAudios finds it by that name. Playing one name
  // twice gives two children.
  SceneObject* object = Owner()->CreateChild(name);
  auto* source = object->AddComponent<AudioSource>();
  source->playOnAwake = false;
  source->clip = LoadClip("Sound", name);
  source->volume = 1;
  source->pitch = 1;
  source->spatialBlend = 0;
  source->loop = loop;
  if (volume) source->volume = static_cast<float>(*volume);

  Ref<SceneObject> ref(object);
  audioList.push_back(ref);
  source->Play();

  // A sound that doesn't loop can have both routines: with "playTime" 3 and a 10 second clip,
  // RemoveAfter destroys the object after 3 seconds, then RemoveWhenDone sees its source gone and
  // finishes. A looping sound without "playTime" gets neither and stays until CloseAudios.
  if (playTime) StartRoutine(RemoveAfter(ref, *playTime));
  if (!loop) StartRoutine(RemoveWhenDone(ref, Ref<AudioSource>(source)));
  return ref;
}

Routine AudioUtils::RemoveAfter(Ref<SceneObject> sound, double seconds) {
  co_await WaitSeconds{seconds};
  Log::Info("音效播放完毕2");
  Forget(sound);
  if (sound) Destroy(sound.Get());
}

Routine AudioUtils::RemoveWhenDone(Ref<SceneObject> sound, Ref<AudioSource> source) {
  // A named wait: g++ 12 destroys a temporary with a non-trivial capture
  // twice when it is built inside the co_await expression.
  WaitUntil ended{[source] { return !source || !source->IsPlaying(); }};
  co_await std::move(ended);
  Log::Info("音效播放完毕");
  Forget(sound);
  if (sound) Destroy(sound.Get());
}

void AudioUtils::Forget(const Ref<SceneObject>& sound) {
  // Entries are compared by identity while alive; dead entries go too.
  SceneObject* target = sound.Get();
  // With a null target only dead entries match, since a live handle never yields null.
  std::erase_if(audioList, [target](const Ref<SceneObject>& r) { return !r || r.Get() == target; });
}

void AudioUtils::CloseAudios(const lab::Json& names) {
  if (!names.is_array()) {
    Log::Errorf("closeAudios: the value is not an array of sound names: {}", names.dump());
    return;
  }
  if (names.empty()) {
    // The list isn't changed while it is walked; dead entries are dropped by the next Forget.
    for (const Ref<SceneObject>& sound : audioList) {
      if (SceneObject* o = sound.Get()) {
        if (auto* source = o->GetComponent<AudioSource>()) source->Stop();
        Destroy(o);
      }
    }
    return;
  }
  std::vector<Ref<AudioSource>> sources;
  // The search goes through the child objects, not audioList, and holds handles so that a source
  // that has died is skipped.
  for (AudioSource* s : Owner()->GetComponentsInChildren<AudioSource>()) sources.emplace_back(s);
  for (const lab::Json& entry : names) {
    const std::string name = ScriptValue::Text(entry);
    for (const Ref<AudioSource>& source : sources) {
      if (!source) continue;
      SceneObject* object = source->Owner();
      Log::Info("找到 AudioSource: " + object->Name());
      if (object->Name() == name) {
        // Silent at once; the object itself goes at the end of the frame.
        source->Stop();
        Destroy(object);
      }
    }
  }
}

}  // namespace lab

namespace lab {

namespace {
AudioUtils::ClipLookup& Lookup() {
  static AudioUtils::ClipLookup lookup;
  return lookup;
}
}  // namespace

void AudioUtils::SetClipLookup(ClipLookup lookup) { Lookup() = std::move(lookup); }

// An installed lookup replaces the bundle entirely, even when it returns nullptr. Setting an empty
// function brings the bundle back.
std::shared_ptr<const AudioClip> AudioUtils::LoadClip(std::string_view folder, std::string_view name) {
  if (Lookup()) return Lookup()(folder, name);
  // The experiment's own bundle; the loader logs a miss.
  std::shared_ptr<const AudioAsset> asset =
      LoadABManager::Instance()->loadAsset<AudioAsset>(std::string(folder), std::string(name));
  if (!asset) return nullptr;
  return AudioClip::Decode(std::span(reinterpret_cast<const std::uint8_t*>(asset->bytes.data()), asset->bytes.size()),
                           std::string(name));
}

}  // namespace lab
