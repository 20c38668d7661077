#pragma once
// Animation clips: named, timed sets of float curves, each bound to a child
// of the clip player's object by a relative path ("" is the object itself,
// "Arm/Hand" a grandchild) and to one scalar of one property of it.
//
// Properties: local position, local rotation as a quaternion or as Euler
// angles (degrees), local scale, the active flag (on when the curve reads
// above 0.5) and a named colour of the object's material ("_Color",
// "_color", ...). A vector property is animated one component at a time;
// components without a curve keep the value the object has.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/Json.h"

namespace lab {

// How time beyond the clip's length is read. Default means "the clip's own",
// and Once for a clip.
enum class AnimationWrapMode { Default, Once, Loop, PingPong, ClampForever };

// CubicSpline: Hermite segments through the values with the keys' own
// tangents (per second), as glTF's cubic splines.
enum class Interpolation { Linear, Step, CubicSpline };

struct Keyframe {
  float time = 0;
  float value = 0;
  float inTangent = 0;  // CubicSpline only
  float outTangent = 0;
};

class AnimationCurve {
 public:
  AnimationCurve() = default;
  explicit AnimationCurve(std::vector<Keyframe> keys, Interpolation interpolation = Interpolation::Linear);
  static AnimationCurve Constant(float value) { return AnimationCurve({{0, value}}); }
  static AnimationCurve Linear(float t0, float v0, float t1, float v1) { return AnimationCurve({{t0, v0}, {t1, v1}}); }

  // Before the first key: the first value; after the last: the last value.
  float Evaluate(float time) const;
  const std::vector<Keyframe>& Keys() const { return keys_; }
  Interpolation GetInterpolation() const { return interpolation_; }
  bool Empty() const { return keys_.empty(); }
  // The time of the last key (0 when empty).
  float Duration() const { return keys_.empty() ? 0.0f : keys_.back().time; }

 private:
  std::vector<Keyframe> keys_;  // sorted by time
  Interpolation interpolation_ = Interpolation::Linear;
};

enum class AnimatedProperty {
  Position,  // components x y z
  Rotation,  // quaternion components x y z w
  Euler,     // degrees, x y z
  Scale,     // x y z
  Active,    // one component
  Color,     // material colour r g b a, named by CurveBinding::materialProperty
  Weights,   // morph target weights of the object's SkinnedMesh; component = target number
};

// The highest morph target number a curve may animate.
constexpr int kMaxMorphTarget = 255;

// Number of scalar components of a property (Weights: per group of four).
int ComponentCount(AnimatedProperty property);
std::string_view PropertyName(AnimatedProperty property);

struct CurveBinding {
  std::string path;
  AnimatedProperty property = AnimatedProperty::Position;
  int component = 0;
  std::string materialProperty;  // for Color
  AnimationCurve curve;
};

class AnimationClip {
 public:
  explicit AnimationClip(std::string name = "", float length = 0,
                         AnimationWrapMode wrapMode = AnimationWrapMode::Default)
      : name_(std::move(name)), length_(length), wrapMode_(wrapMode) {}

  const std::string& Name() const { return name_; }
  void SetName(std::string name) { name_ = std::move(name); }
  // Seconds. A clip made of curves only gets the time of its last key.
  float Length() const { return length_; }
  void SetLength(float seconds) { length_ = seconds < 0 ? 0 : seconds; }
  AnimationWrapMode GetWrapMode() const { return wrapMode_; }
  void SetWrapMode(AnimationWrapMode mode) { wrapMode_ = mode; }

  // Adds (or replaces) the curve of one component of one property.
  // Lengthens the clip to the curve's last key.
  void SetCurve(std::string path, AnimatedProperty property, int component, AnimationCurve curve,
                std::string materialProperty = "");
  // Shorthand for all components of a vector property at once (x y z [w]).
  void SetCurves(const std::string& path, AnimatedProperty property, const std::vector<AnimationCurve>& curves,
                 const std::string& materialProperty = "");
  const std::vector<CurveBinding>& Curves() const { return curves_; }

  // Reads a clip from JSON:
  //   {"name": "Open", "length": 2, "wrapMode": "once",
  //    "curves": [{"path": "Lid", "property": "position", "component": "y",
  //                "interpolation": "linear", "keys": [[0, 0], [2, 1.5]]},
  //               {"path": "Lid", "property": "color", "material": "_Color",
  //                "component": "a", "keys": [[0, 1], [1, 0]]}]}
  // Properties: position, rotation, euler, scale, active, color, weights;
  // components x y z w or r g b a or an index. Interpolation "linear",
  // "step" or "cubic" (keys [time, value, inTangent, outTangent]). Bad input
  // is logged; the result is empty.
  static std::shared_ptr<AnimationClip> FromJson(const lab::Json& json, std::string_view source);
  static std::shared_ptr<AnimationClip> FromJsonText(std::string_view text, std::string_view source);

 private:
  std::string name_;
  float length_ = 0;
  AnimationWrapMode wrapMode_ = AnimationWrapMode::Default;
  std::vector<CurveBinding> curves_;
};

std::optional<AnimationWrapMode> AnimationWrapModeFromName(std::string_view name);

}  // namespace lab
