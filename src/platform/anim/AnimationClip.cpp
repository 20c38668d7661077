/*
 * Holds the data side of animation: keyframe curves, clips made of curves bound to an object path,
 * property and component, and a reader that builds clips from JSON. Evaluate gives a curve's value
 * at a time and needs the keys in time order, which the constructor sees to. Clips are filled in
 * code through SetCurve and SetCurves, or by FromJsonText, which parses and hands over to
 * FromJson. Both ways keep one curve per binding, a later one replacing the earlier, and raise the
 * clip's length to its longest curve.
 */
#include "platform/anim/AnimationClip.h"

#include <algorithm>
#include <cctype>
#include <unordered_map>
#include "platform/core/Json.h"

#include "platform/core/Log.h"

namespace lab {

AnimationCurve::AnimationCurve(std::vector<Keyframe> keys, Interpolation interpolation)
    : keys_(std::move(keys)), interpolation_(interpolation) {
  // Stable, so keys at the same time keep their given order and form a jump: between the ends,
  // keys (1, 2) and (1, 5) lead up to 2 and give 5 from time 1 on.
  std::stable_sort(keys_.begin(), keys_.end(), [](const Keyframe& a, const Keyframe& b) { return a.time < b.time; });
}

float AnimationCurve::Evaluate(float time) const {
  // An empty curve is 0 everywhere, and outside its keys a curve holds the nearest end value. A
  // single key is covered by these returns, so the search below has a key on either side of time.
  if (keys_.empty()) return 0;
  if (time <= keys_.front().time) return keys_.front().value;
  if (time >= keys_.back().time) return keys_.back().value;
  // The first key after `time`; keys are few, but clips are sampled every
  // frame, so a binary search keeps long curves cheap.
  auto next = std::upper_bound(keys_.begin(), keys_.end(), time, [](float t, const Keyframe& k) { return t < k.time; });
  const Keyframe& b = *next;
  const Keyframe& a = *(next - 1);
  if (interpolation_ == Interpolation::Step) return a.value;
  float span = b.time - a.time;
  if (span <= 0) return b.value;
  float u = (time - a.time) / span;
  if (interpolation_ == Interpolation::CubicSpline) {
    // Cubic Hermite form. Tangents are slopes per second, hence the factor span: with both values
    // 0, span 2, outTangent 1 and inTangent 0, the middle (u = 0.5) gives 0.125 * 2 = 0.25.
    const float u2 = u * u, u3 = u2 * u;
    return (2 * u3 - 3 * u2 + 1) * a.value + (u3 - 2 * u2 + u) * span * a.outTangent + (-2 * u3 + 3 * u2) * b.value +
           (u3 - u2) * span * b.inTangent;
  }
  return a.value + (b.value - a.value) * u;
}

// The number of scalars handled together. For Weights that is a group of four, while a binding's
// component may go up to kMaxMorphTarget.
int ComponentCount(AnimatedProperty property) {
  switch (property) {
    case AnimatedProperty::Position:
    case AnimatedProperty::Euler:
    case AnimatedProperty::Scale:
      return 3;
    case AnimatedProperty::Rotation:
    case AnimatedProperty::Color:
    case AnimatedProperty::Weights:
      return 4;
    case AnimatedProperty::Active:
      return 1;
  }
  return 1;
}

// These are also the spellings accepted in JSON, through PropertyFromName, so changing one changes
// which clip files load.
std::string_view PropertyName(AnimatedProperty property) {
  switch (property) {
    case AnimatedProperty::Position:
      return "position";
    case AnimatedProperty::Rotation:
      return "rotation";
    case AnimatedProperty::Euler:
      return "euler";
    case AnimatedProperty::Scale:
      return "scale";
    case AnimatedProperty::Active:
      return "active";
    case AnimatedProperty::Color:
      return "color";
    case AnimatedProperty::Weights:
      return "weights";
  }
  return "?";
}

void AnimationClip::SetCurve(std::string path, AnimatedProperty property, int component, AnimationCurve curve,
                             std::string materialProperty) {
  // An out-of-range component is pulled to the nearest valid one: 5 on a position becomes 2, its
  // z.
  component =
      std::clamp(component, 0, property == AnimatedProperty::Weights ? kMaxMorphTarget : ComponentCount(property) - 1);
  // Read before the curve is moved away below. The length does not shrink when a shorter curve
  // replaces a longer one.
  length_ = std::max(length_, curve.Duration());
  for (auto& b : curves_) {
    if (b.path == path && b.property == property && b.component == component &&
        b.materialProperty == materialProperty) {
      b.curve = std::move(curve);
      return;
    }
  }
  curves_.push_back(CurveBinding{std::move(path), property, component, std::move(materialProperty), std::move(curve)});
}

void AnimationClip::SetCurves(const std::string& path, AnimatedProperty property,
                              const std::vector<AnimationCurve>& curves, const std::string& materialProperty) {
  // Curve i drives component i. Surplus curves are ignored, and for Weights this reaches the first
  // four targets; higher ones need SetCurve.
  int n = std::min<int>(static_cast<int>(curves.size()), ComponentCount(property));
  for (int i = 0; i < n; ++i) SetCurve(path, property, i, curves[i], materialProperty);
}

std::optional<AnimationWrapMode> AnimationWrapModeFromName(std::string_view name) {
  std::string n;
  // tolower is undefined for negative values, which a plain char can hold, hence the cast.
  for (char c : name) n += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (n == "default") return AnimationWrapMode::Default;
  if (n == "once") return AnimationWrapMode::Once;
  if (n == "loop") return AnimationWrapMode::Loop;
  if (n == "pingpong" || n == "ping-pong") return AnimationWrapMode::PingPong;
  if (n == "clampforever" || n == "clamp") return AnimationWrapMode::ClampForever;
  return std::nullopt;
}

namespace {

std::optional<AnimatedProperty> PropertyFromName(std::string_view name) {
  // A new property must be added to this list too, or JSON cannot name it. Unlike wrap modes,
  // names must match in case.
  for (auto p :
       {AnimatedProperty::Position, AnimatedProperty::Rotation, AnimatedProperty::Euler, AnimatedProperty::Scale,
        AnimatedProperty::Active, AnimatedProperty::Color, AnimatedProperty::Weights}) {
    if (PropertyName(p) == name) return p;
  }
  return std::nullopt;
}

// Takes an integer or one letter: "y" and "g" both give 1, whatever the property. The range is
// left for the caller to check, as it depends on the property.
std::optional<int> ComponentFromJson(const lab::Json& j) {
  if (j.is_number_integer()) return JsonToInt(j);
  if (!j.is_string()) return std::nullopt;
  static constexpr std::string_view kXyzw = "xyzw";
  static constexpr std::string_view kRgba = "rgba";
  std::string s = j.get<std::string>();
  if (s.size() != 1) return std::nullopt;
  if (auto i = kXyzw.find(s[0]); i != std::string_view::npos) return static_cast<int>(i);
  if (auto i = kRgba.find(s[0]); i != std::string_view::npos) return static_cast<int>(i);
  return std::nullopt;
}

}  // namespace

std::shared_ptr<AnimationClip> AnimationClip::FromJson(const lab::Json& json, std::string_view source) {
  // Every failure logs its reason and returns nullptr, so one bad curve rejects the whole clip and
  // no half-filled clip gets out.
  auto fail = [&](std::string_view why) -> std::shared_ptr<AnimationClip> {
    Log::Errorf("Animation clip {}: {}", source, why);
    return nullptr;
  };
  if (!json.is_object()) return fail("not a JSON object");
  auto clip = std::make_shared<AnimationClip>();
  if (auto it = json.find("name"); it != json.end() && it->is_string()) clip->name_ = it->get<std::string>();
  if (auto it = json.find("wrapMode"); it != json.end()) {
    auto mode = it->is_string() ? AnimationWrapModeFromName(it->get<std::string>()) : std::nullopt;
    if (!mode) return fail("unknown wrapMode");
    clip->wrapMode_ = *mode;
  }
  if (auto it = json.find("curves"); it != json.end()) {
    if (!it->is_array()) return fail("\"curves\" is not an array");
    std::unordered_map<std::string, size_t> bindings;
    for (const auto& c : *it) {
      if (!c.is_object()) return fail("a curve is not an object");
      auto prop = c.contains("property") && c["property"].is_string()
                      ? PropertyFromName(c["property"].get<std::string>())
                      : std::nullopt;
      if (!prop) return fail("a curve has no known \"property\"");
      int component = 0;
      if (c.contains("component")) {
        auto comp = ComponentFromJson(c["component"]);
        // ComponentCount would allow just four morph targets here. Unlike SetCurve, a component
        // out of range is an error and is not clamped.
        const int count = *prop == AnimatedProperty::Weights ? kMaxMorphTarget + 1 : ComponentCount(*prop);
        if (!comp || *comp < 0 || *comp >= count) return fail("a curve has a bad \"component\"");
        component = *comp;
      }
      Interpolation interp = Interpolation::Linear;
      if (c.contains("interpolation")) {
        const auto& i = c["interpolation"];
        if (i == "step" || i == "stepped" || i == "constant") {
          interp = Interpolation::Step;
        } else if (i == "cubic") {
          interp = Interpolation::CubicSpline;
        } else if (i != "linear") {
          return fail("a curve has an unknown \"interpolation\"");
        }
      }
      std::string material;
      // Other properties keep an empty material, so a stray "material" on them cannot make two
      // bindings out of one.
      if (*prop == AnimatedProperty::Color) {
        if (!c.contains("material") || !c["material"].is_string()) return fail("a colour curve has no \"material\"");
        material = c["material"].get<std::string>();
      }
      std::vector<Keyframe> keys;
      if (!c.contains("keys") || !c["keys"].is_array()) return fail("a curve has no \"keys\" array");
      // The tangents are required for cubic keys and refused for the other kinds, as the size must
      // match exactly. An empty "keys" array passes and gives an empty curve.
      const std::size_t numbers = interp == Interpolation::CubicSpline ? 4 : 2;
      for (const auto& k : c["keys"]) {
        bool ok = k.is_array() && k.size() == numbers;
        for (std::size_t n = 0; ok && n < numbers; ++n) ok = JsonToFloat(k[n]).has_value();
        if (!ok)
          return fail(numbers == 4 ? "a cubic key is not [time, value, inTangent, outTangent] (numbers a float holds)"
                                   : "a key is not [time, value] (numbers a float holds)");
        Keyframe key{*JsonToFloat(k[0]), *JsonToFloat(k[1])};
        if (numbers == 4) {
          key.inTangent = *JsonToFloat(k[2]);
          key.outTangent = *JsonToFloat(k[3]);
        }
        keys.push_back(key);
      }
      // An empty path means the object that the player sits on.
      std::string path = c.contains("path") && c["path"].is_string() ? c["path"].get<std::string>() : "";
      // As SetCurve, with the bindings found through an index: a file of
      // many curves would otherwise search all earlier ones for each.
      AnimationCurve curve(std::move(keys), interp);
      clip->length_ = std::max(clip->length_, curve.Duration());
      // The zero characters keep the fields apart; without them a path ending in a digit could run
      // into the numbers that follow and match another binding.
      std::string id =
          path + '\0' + std::to_string(static_cast<int>(*prop)) + '\0' + std::to_string(component) + '\0' + material;
      // The stored index is the place the push_back below will fill, so it must be taken before
      // the vector grows.
      if (auto [at, added] = bindings.emplace(std::move(id), clip->curves_.size()); !added) {
        clip->curves_[at->second].curve = std::move(curve);
      } else {
        clip->curves_.push_back(CurveBinding{std::move(path), *prop, component, std::move(material), std::move(curve)});
      }
    }
  }
  // Comes after the curves because it overrides the length they gave. With curves of 1 s, a length
  // of 2 holds the last values for another second, and 0.5 cuts the clip short.
  if (auto it = json.find("length"); it != json.end()) {
    std::optional<float> length = JsonToFloat(*it);
    if (!length || *length < 0) return fail("\"length\" is not a non-negative number");
    clip->length_ = *length;
  }
  return clip;
}

// Text that does not parse is reported with the parser's message; source serves the log lines
// alone.
std::shared_ptr<AnimationClip> AnimationClip::FromJsonText(std::string_view text, std::string_view source) {
  std::string error;
  auto json = lab::ParseJsonOrDiscarded(text, &error);
  if (json.is_discarded()) {
    Log::Errorf("Animation clip {}: malformed JSON: {}", source, error);
    return nullptr;
  }
  return FromJson(json, source);
}

}  // namespace lab
