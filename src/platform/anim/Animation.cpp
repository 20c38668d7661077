/*
 * Plays named animation clips on a scene object and blends those that run together. OnEnable
 * registers the player with a per-engine Sampler, whose Animation-phase hook calls Sample on the
 * active players. Sample advances the enabled states, evaluates their curves into channels (one
 * scalar each), mixes these layer by layer, and has WriteGroup put each touched group (one
 * property of one target) on its object. Play and Stop merely set the state that the next Sample
 * reads. States, groups and channels refer to one another by index, so groups and channels must
 * not be removed or reordered.
 */
#include "platform/anim/Animation.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "platform/core/Engine.h"
#include "platform/core/Log.h"
#include "platform/core/SceneObject.h"
#include "platform/scene3d/Renderer.h"
#include "platform/scene3d/SkinnedMesh.h"

namespace lab {

namespace {

// A clip that reaches its length within this is at its end: 30 steps of
// 1/30 s add up to a hair under 1 s.
constexpr double kEndEpsilon = 1e-6;

// Colour curves reach the renderer's materials: every slot whose material
// has the property, else slot 0. Written to the renderer's own copies, as a
// per-object animation must not recolour every model sharing the material.
MaterialColorAccess RendererColorAccess() {
  MaterialColorAccess access;
  access.get = [](SceneObject& o, std::string_view prop) -> std::optional<glm::vec4> {
    Renderer* r = o.GetComponent<Renderer>();
    if (!r || r->SharedMaterials().empty()) return std::nullopt;
    for (const auto& m : r->SharedMaterials()) {
      // The first slot that has the property speaks for all of them, although set writes every
      // such slot.
      if (m && m->HasColor(prop)) return m->GetColor(prop).ToVec4();
    }
    return r->SharedMaterial() ? std::optional(r->SharedMaterial()->GetColor(prop).ToVec4()) : std::nullopt;
  };
  access.set = [](SceneObject& o, std::string_view prop, const glm::vec4& c) {
    Renderer* r = o.GetComponent<Renderer>();
    if (!r) return;
    bool any = false;
    for (const auto& m : r->Materials()) {
      if (m && m->HasColor(prop)) {
        m->SetColor(prop, Color(c));
        any = true;
      }
    }
    if (!any) {
      if (auto m = r->GetMaterial()) m->SetColor(prop, Color(c));
    }
  };
  return access;
}

MaterialColorAccess& ColorAccess() {
  static MaterialColorAccess access = RendererColorAccess();
  return access;
}

// One sampler per engine, owned by the engine's Animation-phase hook: when
// the engine goes, so does the sampler, and players holding a weak
// reference to it find it gone.
struct Sampler {
  std::vector<Ref<Animation>> players;
  bool sampling = false;

  void Run(double deltaTime) {
    sampling = true;
    const size_t n = players.size();  // players enabled meanwhile start next frame
    // Indexed, not iterated: a Sample may enable another player, whose emplace_back can reallocate
    // the vector.
    for (size_t i = 0; i < n; ++i) {
      Animation* a = players[i].Get();
      if (a && a->IsActiveAndEnabled()) a->Sample(deltaTime);
    }
    sampling = false;
    std::erase_if(players, [](const Ref<Animation>& r) { return !r; });
  }
};

// The registry's references are weak, so it keeps no sampler alive. A new engine at the address of
// a dead one finds an expired entry and gets its own sampler and hook.
std::shared_ptr<Sampler> SamplerFor(Engine& engine) {
  static std::map<Engine*, std::weak_ptr<Sampler>> registry;
  if (auto it = registry.find(&engine); it != registry.end()) {
    if (auto s = it->second.lock()) return s;
  }
  std::erase_if(registry, [](const auto& e) { return e.second.expired(); });
  auto sampler = std::make_shared<Sampler>();
  registry[&engine] = sampler;
  Engine* e = &engine;
  engine.AddPhaseHook(Phase::Animation, [sampler, e] { sampler->Run(e->DeltaTime()); });
  return sampler;
}

// Maps a state's running time to the time at which its curves are read. Default arrives here when
// neither the state nor the clip chose a mode, and counts as Once. The other modes leave ended
// false, so their clips stay enabled until something stops them.
float WrapTime(double time, double length, AnimationWrapMode mode, bool& ended) {
  ended = false;
  switch (mode) {
    case AnimationWrapMode::Loop:
      if (length <= 0) return 0;
      {
        // fmod keeps the sign of time, so a negative remainder moves up by one length: with length
        // 2, time 5 gives 1 and time -0.5 gives 1.5.
        double t = std::fmod(time, length);
        if (t < 0) t += length;
        return static_cast<float>(t);
      }
    case AnimationWrapMode::PingPong:
      if (length <= 0) return 0;
      {
        // A round trip takes two lengths, the second running backwards: with length 2, time 3
        // gives p = 3 and returns 1.
        double p = std::fmod(std::abs(time), 2 * length);
        return static_cast<float>(p <= length ? p : 2 * length - p);
      }
    case AnimationWrapMode::ClampForever:
      return static_cast<float>(std::clamp(time, 0.0, length));
    case AnimationWrapMode::Default:
    case AnimationWrapMode::Once:
      // A clip of length 0 is at its end at once: its first sample writes its values and stops it.
      if (time >= length - kEndEpsilon) {
        ended = true;
        return static_cast<float>(length);
      }
      if (time < 0) {
        ended = true;
        return 0;
      }
      return static_cast<float>(time);
  }
  return 0;
}

}  // namespace

void SetMaterialColorAccess(MaterialColorAccess access) {
  ColorAccess() = access.get && access.set ? std::move(access) : RendererColorAccess();
}

AnimationState::AnimationState(std::string name, std::shared_ptr<const AnimationClip> clip)
    : name_(std::move(name)), clip_(std::move(clip)) {}

Animation::Animation(const Animation& other)
    : Component(other), clip(other.clip), playAutomatically(other.playAutomatically) {
  // The copy animates the copy's tree: bindings are made afresh.
  for (const auto& s : other.states_) {
    auto copy = std::make_unique<AnimationState>(s->name_, s->clip_);
    copy->weight = s->weight;
    copy->layer = s->layer;
    copy->enabled = s->enabled;
    copy->blendMode = s->blendMode;
    copy->time = s->time;
    copy->speed = s->speed;
    copy->wrapMode = s->wrapMode;
    copy->freshStart_ = s->enabled;
    states_.push_back(std::move(copy));
  }
}

// A replacement is a new state with default settings in the old one's place, so it is not playing
// even if the old one was.
void Animation::AddClip(std::shared_ptr<const AnimationClip> newClip, std::string name) {
  if (!newClip) {
    Log::Error("Animation.AddClip: no clip");
    return;
  }
  if (name.empty()) name = newClip->Name();
  auto state = std::make_unique<AnimationState>(name, std::move(newClip));
  for (auto& s : states_) {
    if (s->name_ == name) {
      s = std::move(state);
      return;
    }
  }
  states_.push_back(std::move(state));
}

// Groups and channels made for the clip stay, since other states hold indices into those vectors.
void Animation::RemoveClip(std::string_view name) {
  std::erase_if(states_, [&](const auto& s) { return s->name_ == name; });
}

AnimationState* Animation::GetState(std::string_view name) {
  for (auto& s : states_) {
    if (s->name_ == name) return s.get();
  }
  return nullptr;
}

bool Animation::Play(std::string_view name) {
  AnimationState* state = GetState(name);
  if (!state) return false;
  for (auto& s : states_) {
    if (s.get() != state && s->layer == state->layer) {
      s->enabled = false;
      s->time = 0;
    }
  }
  state->enabled = true;
  state->weight = 1;
  state->time = state->speed < 0 ? state->Length() : 0;
  state->freshStart_ = true;
  return true;
}

bool Animation::Play() {
  if (!clip) return false;
  // A state already held under this name is played with its own layer, speed and wrap mode; adding
  // the clip again would reset them.
  if (!GetState(clip->Name())) AddClip(clip);
  return Play(clip->Name());
}

void Animation::Stop() {
  for (auto& s : states_) {
    s->enabled = false;
    s->time = 0;
  }
}

void Animation::Stop(std::string_view name) {
  if (AnimationState* s = GetState(name)) {
    s->enabled = false;
    s->time = 0;
  }
}

// Sample clears enabled when a Once clip ends, so this turns false in the frame that writes the
// last values. Under ClampForever it stays true.
bool Animation::IsPlaying() const {
  return std::any_of(states_.begin(), states_.end(), [](const auto& s) { return s->enabled; });
}

bool Animation::IsPlaying(std::string_view name) const {
  for (const auto& s : states_) {
    if (s->name_ == name) return s->enabled;
  }
  return false;
}

void Animation::Start() {
  if (playAutomatically && clip) Play();
}

void Animation::OnEnable() {
  Engine* engine = Engine::CurrentOrNull();
  if (!engine) return;
  auto sampler = SamplerFor(*engine);
  // A second entry in the same sampler would advance the player twice a frame.
  if (std::static_pointer_cast<Sampler>(sampler_.lock()) == sampler) return;
  sampler->players.emplace_back(this);
  sampler_ = sampler;
}

void Animation::OnDisable() {
  // During an engine's teardown the sampler is already gone: nothing to do.
  if (auto sampler = std::static_pointer_cast<Sampler>(sampler_.lock())) {
    for (auto& r : sampler->players) {
      // Emptied, not erased: this can run in the middle of Sampler::Run, whose indices must hold.
      // Run drops the empty entries after its loop.
      if (r.Get() == this) r.Reset();
    }
  }
  sampler_.reset();
}

// --- sampling ------------------------------------------------------------------

int Animation::ChannelFor(const CurveBinding& b) {
  // Finds or creates the group and channel of a binding. Curves of different clips that drive the
  // same scalar get the same channel, which is where they are mixed.
  int group = -1;
  // Morph weights go in groups of four: the group's key is its first target.
  const bool weights = b.property == AnimatedProperty::Weights;
  // Morph target 6 gets key "4" and component 2, the third weight of targets 4 to 7. ReadGroup and
  // WriteGroup turn the key back into a number.
  const std::string key = weights ? std::to_string(b.component / 4 * 4) : b.materialProperty;
  const int component = weights ? b.component % 4 : b.component;
  for (size_t i = 0; i < groups_.size(); ++i) {
    const Group& g = groups_[i];
    if (g.property == b.property && g.path == b.path && g.materialProperty == key) {
      group = static_cast<int>(i);
      break;
    }
  }
  if (group < 0) {
    group = static_cast<int>(groups_.size());
    groups_.push_back(Group{b.path, b.property, key});
  }
  int& channel = groups_[group].channels[component];
  if (channel < 0) {
    channel = static_cast<int>(channels_.size());
    channels_.push_back(Channel{group, component});
  }
  return channel;
}

// Channel k of a state belongs to curve k of its clip, and Sample relies on that pairing. The
// lookup is done once per state, so the clip must not gain curves afterwards.
void Animation::Bind(AnimationState& state) {
  if (state.bound_) return;
  state.channels_.clear();
  if (state.clip_) {
    for (const auto& b : state.clip_->Curves()) state.channels_.push_back(ChannelFor(b));
  }
  state.bound_ = true;
}

SceneObject* Animation::Resolve(Group& g) {
  // The path is searched when there is no live target, so a child that is missing now is picked up
  // by a later sample once it exists.
  if (SceneObject* t = g.target.Get()) return t;
  SceneObject* owner = Owner();
  if (!owner) return nullptr;
  SceneObject* t = g.path.empty() ? owner : owner->Find(g.path);
  if (!t) {
    if (!g.warned) {
      Log::Warningf("Animation on {}: no child \"{}\" to animate", owner->Name(), g.path);
      g.warned = true;
    }
    return nullptr;
  }
  g.target = t;
  return t;
}

std::optional<glm::vec4> Animation::ReadGroup(Group& g, SceneObject& t) {
  switch (g.property) {
    case AnimatedProperty::Position:
      return glm::vec4(t.transform.LocalPosition(), 0);
    case AnimatedProperty::Rotation: {
      const glm::quat& q = t.transform.LocalRotation();
      // The order x, y, z, w makes component 3 drive w, although glm's constructor takes w first.
      return glm::vec4(q.x, q.y, q.z, q.w);
    }
    case AnimatedProperty::Euler:
      return glm::vec4(t.transform.LocalEulerAngles(), 0);
    case AnimatedProperty::Scale:
      return glm::vec4(t.transform.LocalScale(), 0);
    case AnimatedProperty::Active:
      return glm::vec4(t.ActiveSelf() ? 1.0f : 0.0f, 0, 0, 0);
    case AnimatedProperty::Color: {
      auto& access = ColorAccess();
      auto c = access.get ? access.get(t, g.materialProperty) : std::nullopt;
      if (!c && !g.warned) {
        Log::Warningf("Animation: {} has no material colour \"{}\" to animate", t.Name(), g.materialProperty);
        g.warned = true;
      }
      return c;
    }
    case AnimatedProperty::Weights: {
      auto* skin = t.GetComponent<SkinnedMesh>();
      if (!skin) {
        if (!g.warned) Log::Warningf("Animation: {} has no morph targets to animate", t.Name());
        g.warned = true;
        return std::nullopt;
      }
      const std::size_t first = std::stoul(g.materialProperty);
      glm::vec4 v(0);
      for (std::size_t i = 0; i < 4; ++i)
        if (first + i < skin->weights.size()) v[static_cast<int>(i)] = skin->weights[first + i];
      return v;
    }
  }
  return std::nullopt;
}

// Reads the whole property, changes the touched components and writes all of it back, so a clip
// with a curve for y alone leaves x and z as they are.
void Animation::WriteGroup(Group& g) {
  SceneObject* t = Resolve(g);
  if (!t) return;
  auto current = ReadGroup(g, *t);
  if (!current) return;
  glm::vec4 v = *current;
  const int n = ComponentCount(g.property);
  for (int i = 0; i < n; ++i) {
    int ci = g.channels[i];
    if (ci < 0 || !channels_[ci].touched) continue;
    Channel& c = channels_[ci];
    // Taken once, before this player's first write to the scalar. Read again each frame, it would
    // be the player's own output, and a clip at partial weight would creep toward its full value.
    if (!c.hasRest) {
      // The value before this player first animated it takes the weight
      // that no clip claims.
      c.rest = v[i];
      c.hasRest = true;
    }
    // One clip at weight 0.25 and value 8 over a rest of 4 has acc 2 and remaining 0.75, which
    // gives 2 + 3 = 5.
    v[i] = c.acc + c.remaining * c.rest + c.additive;
  }
  switch (g.property) {
    case AnimatedProperty::Position:
      t->transform.SetLocalPosition(glm::vec3(v));
      break;
    case AnimatedProperty::Rotation: {
      glm::quat q(v.w, v.x, v.y, v.z);
      // Mixing component by component does not keep unit length, so the result is scaled back.
      // Opposite quaternions can cancel to almost zero; the object then keeps its rotation, as
      // there is nothing to divide by.
      float len = glm::length(glm::vec4(q.x, q.y, q.z, q.w));
      if (len > 1e-8f) t->transform.SetLocalRotation(q / len);
      break;
    }
    case AnimatedProperty::Euler:
      t->transform.SetLocalEulerAngles(glm::vec3(v));
      break;
    case AnimatedProperty::Scale:
      t->transform.SetLocalScale(glm::vec3(v));
      break;
    case AnimatedProperty::Active: {
      bool on = v.x > 0.5f;
      if (t->ActiveSelf() != on) t->SetActive(on);
      break;
    }
    case AnimatedProperty::Color:
      if (ColorAccess().set) ColorAccess().set(*t, g.materialProperty, v);
      break;
    case AnimatedProperty::Weights:
      if (auto* skin = t->GetComponent<SkinnedMesh>()) {
        const std::size_t first = std::stoul(g.materialProperty);
        for (std::size_t i = 0; i < 4 && first + i < skin->weights.size(); ++i)
          skin->weights[first + i] = v[static_cast<int>(i)];
      }
      break;
  }
}

void Animation::Sample(double deltaTime) {
  active_.clear();
  for (auto& s : states_) {
    if (s->enabled && s->clip_) active_.push_back(s.get());
  }
  if (active_.empty()) return;
  // The loop below needs the states of one layer to stand next to each other.
  std::stable_sort(active_.begin(), active_.end(),
                   [](const AnimationState* a, const AnimationState* b) { return a->layer > b->layer; });

  ended_.clear();
  touched_.clear();
  size_t i = 0;
  while (i < active_.size()) {
    const int layer = active_[i]->layer;
    inLayer_.clear();
    for (; i < active_.size() && active_[i]->layer == layer; ++i) {
      AnimationState& s = *active_[i];
      if (s.freshStart_) {
        s.freshStart_ = false;
      } else {
        s.time += deltaTime * s.speed;
      }
      AnimationWrapMode mode = s.wrapMode != AnimationWrapMode::Default ? s.wrapMode : s.clip_->GetWrapMode();
      bool ended = false;
      const float t = WrapTime(s.time, s.Length(), mode, ended);
      // The state is still mixed at its final time in this frame, so it is stopped after the
      // layers are done.
      if (ended) ended_.push_back(&s);
      // Bind may add channels and move the vector, so references into it are taken afterwards.
      Bind(s);
      const auto& curves = s.clip_->Curves();
      for (size_t k = 0; k < curves.size(); ++k) {
        Channel& c = channels_[s.channels_[k]];
        // The first curve to reach a channel clears the scratch of an earlier frame and lists the
        // channel for writing.
        if (!c.touched) {
          c.touched = true;
          c.acc = 0;
          c.remaining = 1;
          c.additive = 0;
          touched_.push_back(s.channels_[k]);
        }
        const AnimationCurve& curve = curves[k].curve;
        const float value = curve.Evaluate(t);
        if (s.blendMode == AnimationBlendMode::Additive) {
          // With a first key of 2, a value of 5 and weight 0.5 this adds 1.5. It bypasses the
          // layer mix and uses up none of remaining.
          const float base = curve.Empty() ? 0.0f : curve.Keys().front().value;
          c.additive += s.weight * (value - base);
          continue;
        }
        if (!c.inLayer) {
          c.inLayer = true;
          c.layerSum = 0;
          c.layerWeight = 0;
          inLayer_.push_back(s.channels_[k]);
        }
        c.layerSum += s.weight * value;
        c.layerWeight += s.weight;
      }
    }
    for (int ci : inLayer_) {
      Channel& c = channels_[ci];
      c.inLayer = false;
      if (c.layerWeight <= 0) continue;
      // Weights 1.5 and 0.5 with values 4 and 8 sum to 10 over 2, giving 5. A total below 1 is not
      // divided, so the unclaimed share passes to lower layers.
      const float norm = c.layerWeight > 1 ? c.layerWeight : 1;
      c.acc += c.remaining * c.layerSum / norm;
      // A top layer of weight 0.5 and value 10 leaves acc 5 and remaining 0.5; a lower one of
      // weight 1 and value 2 then adds 1, making 6, and leaves nothing.
      c.remaining -= c.remaining * std::min(c.layerWeight, 1.0f);
    }
  }

  // A clip at its end stops and rewinds; its last values are written below
  // and stay. (Before the writes: they may run hooks that edit the states.)
  for (AnimationState* s : ended_) {
    s->enabled = false;
    s->time = 0;
  }
  ended_.clear();

  // Channels can share a group, such as x, y and z of a position; the flag lets the loop below
  // write that group once.
  for (int ci : touched_) groups_[channels_[ci].group].touched = true;
  for (int ci : touched_) {
    Group& g = groups_[channels_[ci].group];
    if (!g.touched) continue;
    g.touched = false;
    WriteGroup(g);
  }
  // Left until now because WriteGroup uses these flags to tell which components to change.
  for (int ci : touched_) channels_[ci].touched = false;
}

}  // namespace lab
