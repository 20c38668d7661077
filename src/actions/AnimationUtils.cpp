/*
 * Starts the animation clips that script JSON names and runs the actions the script ties to a
 * clip's start and end, such as camera moves, labels, sounds and hidden components. A single
 * animation runs as a routine: start the clip, run the start actions, wait, run the end actions,
 * start any follow-up clips, then either chain to a nested animation or report completion. Playing
 * a list of clips is a plain loop with no waiting, actions or callback. Each path reaches the clip
 * player through one cached reference and starts clips through the same helper.
 */
#include "actions/AnimationUtils.h"

#include <string_view>

#include "actions/AudioUtils.h"
#include "actions/CameraUtils.h"
#include "actions/ComponentUtils.h"
#include "actions/LabelUtils.h"
#include "actions/TranscribeUtils.h"
#include "engine/StepLaunchers.h"
#include "platform/anim/Animation.h"
#include "platform/core/Log.h"
#include "platform/core/Scene.h"
#include "platform/core/SceneObject.h"

namespace lab {

void AnimationUtils::SingletonAwake() { rootAnimation = Owner()->GetComponent<Animation>(); }

Animation* AnimationUtils::Player() {
  // The player may be added after this component (templates list components
  // in any order): look again while none is known.
  if (!rootAnimation) rootAnimation = Owner()->GetComponent<Animation>();
  return rootAnimation.Get();
}

// Builds the log text for an unknown clip and lists the names that would have worked. With clips
// open and close, the text ends in: has the clips "open", "close").
std::string AnimationUtils::MissingClipLine(const std::string& name) {
  std::string line = "动画 " + name + " 不存在或未添加！";
  // The author's fix is usually one of these names (a clip is played by its bare name).
  Animation* player = Player();
  if (!player || player->States().empty()) return line + " (the experiment's template has no clips)";
  line += " (the experiment's template has the clips ";
  for (size_t i = 0; i < player->States().size(); ++i) line += (i ? ", \"" : "\"") + player->States()[i]->Name() + "\"";
  return line + ")";
}

// A script layer wins over defaultLayer, and a negative defaultLayer leaves the state's own layer
// alone. BadLayer is returned after Play has already been called, so it tells the caller not to
// continue its sequence, not that nothing was started.
AnimationUtils::ClipStart AnimationUtils::StartClip(const std::string& name, const lab::Json* layer, int defaultLayer) {
  Animation* player = Player();
  if (!player || !player->GetState(name)) return ClipStart::Missing;
  player->Play(name);
  AnimationState* state = player->GetState(name);
  state->weight = 1;
  if (layer) {
    const std::optional<int> value = ScriptValue::Int(*layer);
    if (!value) {
      Log::Errorf("动画 {}: \"layer\" is not a whole number: {}", name, layer->dump());
      return ClipStart::BadLayer;
    }
    state->layer = *value;
  } else if (defaultLayer >= 0) {
    state->layer = defaultLayer;
  }
  state->enabled = true;
  state->blendMode = AnimationBlendMode::Blend;
  return ClipStart::Started;
}

namespace {

// Null means the key is absent or the value is not an object; a key holding JSON null still gives
// a pointer. The pointer refers into the object passed in, so it is valid only while that object
// lives unchanged.
const lab::Json* Member(const lab::Json& object, const char* key) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

}  // namespace

void AnimationUtils::RunActions(const lab::Json& ani, bool atEnd) {
  // Keys in the documented order of each phase; the start sound comes first,
  // the end sound after the table's end actions and before the removal.
  struct Action {
    const char* start;
    const char* end;
  };
  static constexpr Action kOrder[] = {
      {"mainCamera", "endMainCamera"},           {"modelLabel", "endModelLabel"}, {"closeFeatures", "endCloseFeatures"},
      {"closeModelLabel", "endCloseModelLabel"}, {"transcribe", "endTranscribe"},
  };
  if (!atEnd) {
    if (const auto* sound = Member(ani, "aniStartAudio"))
      if (AudioUtils* audio = AudioUtils::Instance()) audio->PlayAudio(*sound);
  }
  for (const Action& action : kOrder) {
    const char* key = atEnd ? action.end : action.start;
    const lab::Json* value = Member(ani, key);
    if (!value) continue;
    // The start key identifies the action in both phases, so endMainCamera is handled by the
    // mainCamera branch while key keeps the name the script used for the log.
    const std::string_view kind(action.start);
    if (kind == "closeFeatures") {
      closeFeaturesPlugin(*value);
    } else if (kind == "mainCamera") {
      if (CameraUtils* camera = CameraUtils::Instance())
        camera->UpdateCameraTransform(*value);
      else
        Log::Errorf("\"{}\": the experiment root has no CameraUtils", key);
    } else if (kind == "modelLabel" || kind == "closeModelLabel") {
      LabelUtils* labels = LabelUtils::Instance();
      SceneObject* exp = Owner()->Parent();
      if (!labels)
        Log::Errorf("\"{}\": \"Labels\" has no LabelUtils", key);
      else if (kind == "modelLabel")
        labels->AddLabels(exp, Owner(), *value);
      else
        labels->CloseLabels(exp, Owner(), *value);
    } else {  // "transcribe": the last kind of the table
      TranscribeUtils::Launch(Owner()->Parent(), Owner(), *value);
    }
  }
  // The end sound before the end's removal of components, the last action.
  if (atEnd) {
    if (const auto* sound = Member(ani, "aniEndAudio"))
      if (AudioUtils* audio = AudioUtils::Instance()) audio->PlayAudio(*sound);
  }
  if (const lab::Json* hide = Member(ani, atEnd ? "endHideComponents" : "hideComponents")) {
    if (ComponentUtils* components = ComponentUtils::Instance())
      components->HideComponents(Owner()->Parent(), Owner(), *hide);
    else
      Log::Errorf("\"{}\": the experiment root has no ComponentUtils", atEnd ? "endHideComponents" : "hideComponents");
  }
}

// The JSON is taken by value because the routine outlives its caller's call, and the pointers from
// Member must still be valid after the wait. An early co_return skips myAction, so a missing clip
// or a bad number leaves the step uncompleted.
Routine AnimationUtils::PlayAnimationAndWait(lab::Json ani, std::function<void()> myAction) {
  const std::string name = ScriptValue::MemberText(ani, "aniName");
  Log::Info("开始播放动画 " + name);
  const lab::Json* layer = Member(ani, "layer");
  switch (StartClip(name, layer)) {
    case ClipStart::Started:
      break;
    case ClipStart::Missing:
      Log::Error(MissingClipLine(name));
      co_return;
    case ClipStart::BadLayer:
      co_return;  // logged; the step waits
  }
  // The clip's length is the default wait and aniTime replaces it: a 2-second clip with aniTime
  // 0.5 gets its end actions after half a second. Player and state are non-null here because
  // StartClip returned Started.
  double waitSeconds = Player()->GetState(name)->Length();
  if (const auto* aniTime = Member(ani, "aniTime")) {
    const std::optional<double> seconds = ScriptValue::Float(*aniTime);
    if (!seconds) {
      Log::Errorf("动画 {}: \"aniTime\" is not a number: {}", name, aniTime->dump());
      co_return;
    }
    waitSeconds = *seconds;
  }

  RunActions(ani, false);
  co_await WaitSeconds{waitSeconds};
  RunActions(ani, true);

  // These clips start after the end actions and are not waited for. They go to layer 2 unless they
  // name their own; a missing one is logged and the loop goes on.
  if (const auto* anis = Member(ani, "anis")) {
    if (anis->is_array()) {
      for (const lab::Json& element : *anis) {
        const std::string clipName = ScriptValue::MemberText(element, "aniName");
        const ClipStart started = StartClip(clipName, Member(element, "layer"), 2);
        if (started == ClipStart::Missing) Log::Error(MissingClipLine(clipName));
        if (started == ClipStart::BadLayer) co_return;  // logged; no completion
      }
    } else {
      Log::Errorf("动画 {}: \"anis\" is not an array", name);
    }
  }

  // The callback moves into the nested routine, so it fires once, at the end of the chain. The
  // noEvent key of this level is not looked at in that case; the last animation's decides.
  if (const auto* next = Member(ani, "animation")) {
    StartRoutine(PlayAnimationAndWait(*next, std::move(myAction)));
    co_return;
  }
  Log::Info("动画 " + name + " 播放完成！");
  // Only the presence of noEvent counts, so even a value of false suppresses the callback.
  if (!Member(ani, "noEvent") && myAction) myAction();
}

void AnimationUtils::PlayAnimation(const lab::Json& ani, std::function<void()> myAction) {
  StartRoutine(PlayAnimationAndWait(ani, std::move(myAction)));
}

void AnimationUtils::PlayAnimations(const lab::Json& anis) {
  if (!anis.is_array()) {
    Log::Errorf("playAnimations: the value is not an array: {}", anis.dump());
    return;
  }
  for (const lab::Json& element : anis) {
    const std::string name = ScriptValue::MemberText(element, "aniName");
    Log::Info("开始播放动画 " + name);
    const ClipStart started = StartClip(name, Member(element, "layer"));
    if (started == ClipStart::Missing) Log::Error(MissingClipLine(name));
    if (started == ClipStart::BadLayer) return;  // logged; the later clips do not start
  }
}

void AnimationUtils::CloseAnimation(const lab::Json& anis) {
  if (!anis.is_array()) {
    Log::Errorf("closeAnimation: the value is not an array: {}", anis.dump());
    return;
  }
  Animation* player = Player();
  if (!player) return;
  // An empty array means stop everything, whereas elements without aniName are skipped and stop
  // nothing.
  if (anis.empty()) {
    player->Stop();
    return;
  }
  for (const lab::Json& element : anis) {
    if (!ScriptValue::Has(element, "aniName")) continue;
    player->Stop(ScriptValue::MemberText(element, "aniName"));
  }
}

void AnimationUtils::closeFeaturesPlugin(const lab::Json& names) { CloseFeatureCards(names); }

}  // namespace lab
