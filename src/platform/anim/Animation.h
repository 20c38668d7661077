#pragma once
// The clip player: a component holding named clips of the object it sits
// on, each with a playing state, sampled once a frame in the engine's
// Animation phase.
//
// Blending, per animated scalar: layers are taken from the highest down.
// Within a layer the enabled blend-mode states mix by weight (normalised
// when the weights add up to more than 1); a layer takes that share of the
// weight the higher layers left over. Weight left over at the end goes to
// the value the scalar had before this player first animated it. Additive
// states then add weight x (value now - value at their first key). A scalar
// that no playing clip animates is not written, so a clip that stopped
// leaves its last values in place.
//
// Time is game time (scaled). A clip played during a frame is sampled at its
// start in that frame's Animation phase and advances from the next frame.

#include <functional>
#include <glm/glm.hpp>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/anim/AnimationClip.h"
#include "platform/core/Component.h"
#include "platform/core/Ref.h"

namespace lab {

class SceneObject;

enum class AnimationBlendMode { Blend, Additive };

class AnimationState {
 public:
  AnimationState(std::string name, std::shared_ptr<const AnimationClip> clip);

  const std::string& Name() const { return name_; }
  const std::shared_ptr<const AnimationClip>& Clip() const { return clip_; }
  // Seconds (the clip's length).
  double Length() const { return clip_ ? clip_->Length() : 0.0; }
  // time / length; 0 for an empty clip.
  double NormalizedTime() const { return Length() > 0 ? time / Length() : 0.0; }
  void SetNormalizedTime(double t) { time = t * Length(); }

  float weight = 1;
  int layer = 0;
  bool enabled = false;  // playing
  AnimationBlendMode blendMode = AnimationBlendMode::Blend;
  double time = 0;  // seconds from the clip's start; may run past the length
  float speed = 1;
  AnimationWrapMode wrapMode = AnimationWrapMode::Default;  // Default: the clip's own

 private:
  friend class Animation;
  std::string name_;
  std::shared_ptr<const AnimationClip> clip_;
  bool freshStart_ = false;    // sampled at its time without advancing first
  std::vector<int> channels_;  // channel index per curve binding, -1 unresolved
  bool bound_ = false;
};

// How colour curves reach a material. By default they go to the object's
// Renderer (its own copies of the materials); another adapter may be put in
// its place, and an empty one restores the default. An object without a
// material is skipped (and said so once).
struct MaterialColorAccess {
  std::function<std::optional<glm::vec4>(SceneObject&, std::string_view property)> get;
  std::function<void(SceneObject&, std::string_view property, const glm::vec4&)> set;
};
void SetMaterialColorAccess(MaterialColorAccess access);

class Animation : public Component {
  LAB_COMPONENT(Animation)
 public:
  Animation() = default;
  Animation(const Animation& other);

  // The clip played when the component starts, if playAutomatically.
  std::shared_ptr<const AnimationClip> clip;
  bool playAutomatically = true;

  // Adds a clip under its own name or under `name`; replaces a state of the
  // same name.
  void AddClip(std::shared_ptr<const AnimationClip> clip, std::string name = "");
  void RemoveClip(std::string_view name);
  int GetClipCount() const { return static_cast<int>(states_.size()); }

  // Rewinds and plays the clip at weight 1; stops the other clips of its
  // layer. False (and nothing changes) when there is no clip of that name.
  bool Play(std::string_view name);
  // Plays the default clip.
  bool Play();
  // Stops and rewinds; the values stay where they are.
  void Stop();
  void Stop(std::string_view name);
  bool IsPlaying() const;
  bool IsPlaying(std::string_view name) const;
  // The state of a clip; nullptr when there is no clip of that name. Valid
  // until the clip is removed or replaced.
  AnimationState* GetState(std::string_view name);
  const std::vector<std::unique_ptr<AnimationState>>& States() const { return states_; }

  // Advances every playing state by `deltaTime` and writes the result.
  // The Animation phase calls it with the frame's game delta.
  void Sample(double deltaTime);

  void Start() override;
  void OnEnable() override;
  void OnDisable() override;

 private:
  // One animated property of one target (all of its scalar components).
  struct Group {
    std::string path;
    AnimatedProperty property;
    std::string materialProperty;
    Ref<SceneObject> target;
    bool warned = false;
    int channels[4] = {-1, -1, -1, -1};
    bool touched = false;
  };
  // One animated scalar and its per-frame blending scratch.
  struct Channel {
    int group;
    int component;
    bool hasRest = false;
    float rest = 0;
    float acc = 0;
    float remaining = 1;
    float layerSum = 0;
    float layerWeight = 0;
    float additive = 0;
    bool touched = false;
    bool inLayer = false;
  };
  void Bind(AnimationState& state);
  int ChannelFor(const CurveBinding& binding);
  SceneObject* Resolve(Group& g);
  static std::optional<glm::vec4> ReadGroup(Group& g, SceneObject& target);
  void WriteGroup(Group& g);

  std::vector<std::unique_ptr<AnimationState>> states_;
  std::vector<Group> groups_;
  std::vector<Channel> channels_;
  std::weak_ptr<void> sampler_;          // the engine's sampler this player is registered with
  std::vector<AnimationState*> active_;  // scratch, sorted by layer
  std::vector<int> touched_;             // scratch: channels written this frame
  std::vector<int> inLayer_;             // scratch: channels of the layer being mixed
  std::vector<AnimationState*> ended_;   // scratch
};

}  // namespace lab
