#pragma once
// The experiment's timed animation actions. AnimationUtils sits on the
// experiment root and plays the root's named clips: one clip with the
// actions attached to its start and end, chained clips, clips started
// together, and stopping clips.
//
// An animation object ({"aniName", "layer", "aniTime", start and end
// actions, "anis", a nested "animation", "noEvent"}) plays its clip, runs
// the start actions, waits the clip's length (or "aniTime") in game time,
// runs the end actions, starts the "anis" clips, and then either plays the
// nested "animation" with the same completion or calls the completion once
// (not with "noEvent").

#include "platform/core/Json.h"

#include <functional>
#include <string>

// The clip player's header stays out of here: its WrapMode clashes with the
// texture one that user-interface code sees.

#include "platform/core/Ref.h"
#include "platform/core/Routine.h"
#include "platform/core/Singleton.h"

namespace lab {

class Animation;
class SceneObject;

class AnimationUtils : public SingleInstance<AnimationUtils> {
  LAB_COMPONENT(AnimationUtils)
 public:
  AnimationUtils() = default;
  AnimationUtils(const AnimationUtils& other) : SingleInstance<AnimationUtils>(other) {}

  // The experiment root's clip player, taken when the component wakes.
  Ref<Animation> rootAnimation;

  // The routine that plays one animation object and then calls `myAction`
  // (see above). Its caller starts it on this component.
  Routine PlayAnimationAndWait(lab::Json ani, std::function<void()> myAction);
  // Starts PlayAnimationAndWait on this component.
  void PlayAnimation(const lab::Json& ani, std::function<void()> myAction);
  // Starts every clip of the array ({"aniName", optional "layer"}) at once.
  void PlayAnimations(const lab::Json& anis);
  // Stops the named clips; an empty array stops every clip of the root.
  void CloseAnimation(const lab::Json& anis);
  // Closes feature cards by name; an empty array closes every card.
  void closeFeaturesPlugin(const lab::Json& names);

 protected:
  void SingletonAwake() override;

 private:
  enum class ClipStart { Started, Missing, BadLayer };
  // "动画 <name> 不存在或未添加！" followed by the clips the root does have.
  std::string MissingClipLine(const std::string& name);
  // Starts the clip in the documented order: play it with weight 1, then
  // set its layer (the given one, else defaultLayer when >= 0), enable it,
  // blend. Missing: the root has no clip of that name (nothing logged).
  // BadLayer: the clip started but "layer" is not a whole number (logged);
  // the caller's operation stops there.
  ClipStart StartClip(const std::string& name, const lab::Json* layer, int defaultLayer = -1);
  void RunActions(const lab::Json& ani, bool atEnd);
  Animation* Player();
};

}  // namespace lab
