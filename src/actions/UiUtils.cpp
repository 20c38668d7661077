/*
 * Turns script JSON into placements, rect layouts and colours, and tells whether a pointer is over
 * the UI. The two setters parse their whole input into locals before they write, so a
 * UiFormatError leaves no half-applied placement. Array elements go through ReadVector to
 * NumberFromText, which accepts numeric strings as well as numbers. Both touch tests run OverUi
 * and differ in logging alone.
 */
#include "actions/UiUtils.h"

#include "session/JsonValue.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <optional>

#include "platform/core/Log.h"
#include "platform/input/Input.h"
#include "platform/ui/EventSystem.h"
#include "platform/ui/RectTransform.h"

namespace lab {

namespace {

// Reads `count` numbers of an array; throws when it is shorter or holds
// something that is not a number.
template <int N>
glm::vec<N, float> ReadVector(const Json& array, std::string_view what) {
  // Only a shorter array is refused; elements after the first N are ignored, so [1, 2, 3, 4] read
  // as three numbers gives (1, 2, 3).
  if (!array.is_array() || array.size() < static_cast<size_t>(N))
    throw UiFormatError(fmt::format("{}: expected an array of {} numbers, got {}", what, N, array.dump()));
  glm::vec<N, float> v;
  for (int i = 0; i < N; ++i) v[i] = UiUtils::NumberFromText(array[static_cast<size_t>(i)], what);
  return v;
}

const char* PhaseName(TouchPhase p) {
  switch (p) {
    case TouchPhase::Began:
      return "Began";
    case TouchPhase::Moved:
      return "Moved";
    case TouchPhase::Stationary:
      return "Stationary";
    case TouchPhase::Ended:
      return "Ended";
    case TouchPhase::Canceled:
      return "Canceled";
  }
  // Reached only by a value outside the enumerators, which a cast can produce.
  return "Unknown";
}

// Ended and Canceled are left out because the finger is no longer down, so a touch lifted over a
// control does not count as being over it.
bool IsCurrent(TouchPhase p) { return p == TouchPhase::Began || p == TouchPhase::Moved || p == TouchPhase::Stationary; }

bool OverUi(bool verbose) {
  EventSystem* es = EventSystem::current();
  if (!es) {
    if (verbose) Log::Info("EventSystem.current");
    return false;
  }
  for (int i = 0; i < Input::touchCount(); ++i) {
    Touch t = Input::GetTouch(i);
    if (verbose) Log::Info(std::string("Touch") + PhaseName(t.phase));
    if (!IsCurrent(t.phase)) continue;
    if (es->IsPointerOverGameObject(t.fingerId)) {
      if (verbose) Log::Info("触摸到了ui");
      return true;
    }
    if (verbose) Log::Info("没有触摸到了ui");
  }
  // Reached when no current touch is over a control. The mouse then decides even if touches exist:
  // a finger on an empty area with the mouse over a button still gives true.
  if (Input::mousePresent()) return es->IsPointerOverGameObject();
  if (verbose) Log::Info("返回false");
  return false;
}

}  // namespace

float UiUtils::NumberFromText(const Json& value, std::string_view what) {
  // Numbers and numeric strings, through the one reader of script values
  // (decimal text only); true, null, arrays and objects are no numbers.
  if (value.is_number() || value.is_string()) {
    try {
      // The narrowing to float can turn a large double into infinity. Such a value fails isfinite
      // and, like text that JsonDouble rejects with invalid_argument, falls through to the throw
      // at the end.
      const auto out = static_cast<float>(JsonDouble(value));
      if (std::isfinite(out)) return out;
    } catch (const std::invalid_argument&) {
    }
  }
  throw UiFormatError(fmt::format("{}: {} is not a number", what, value.dump()));
}

glm::vec3 UiUtils::ArrayStringToVector3(const Json& array) { return ReadVector<3>(array, "ArrayStringToVector3"); }

void UiUtils::setTransform(SceneObject* obj, const Json& transform) {
  if (!obj) throw UiFormatError("setTransform: no scene object");
  if (!transform.is_array() || transform.size() < 3)
    throw UiFormatError("setTransform: expected [position, rotation, scale], got " + transform.dump());
  // Everything is read before anything changes: a bad array leaves the object as it was.
  glm::vec3 position = ArrayStringToVector3(transform[0]);
  // Any of these three reads may throw, so they have to stay ahead of the first setter call.
  glm::vec3 euler = ArrayStringToVector3(transform[1]);
  glm::vec3 scale = ArrayStringToVector3(transform[2]);
  obj->transform.SetLocalPosition(position);
  obj->transform.SetLocalEulerAngles(euler);
  obj->transform.SetLocalScale(scale);
}

Color UiUtils::HexToColorConverter(std::string_view hex) {
  std::string digits;
  // Drops every '#', not just a leading one, so the length tests below count the remaining
  // characters.
  for (char c : hex)
    if (c != '#') digits += c;
  if (digits.size() < 6)
    throw UiFormatError(fmt::format("HexToColorConverter: \"{}\" has fewer than six hex digits", hex));
  auto byteAt = [&](size_t i) {
    int v = 0;
    // Both characters must be consumed: for "0G" from_chars succeeds on the 0 but stops one short,
    // and the end test rejects it. "80" gives 128 / 255, about 0.502.
    auto [end, ec] = std::from_chars(digits.data() + i, digits.data() + i + 2, v, 16);
    if (ec != std::errc() || end != digits.data() + i + 2)
      throw UiFormatError(fmt::format("HexToColorConverter: \"{}\" is not a hex colour", hex));
    return static_cast<float>(v) / 255.0f;
  };
  float r = byteAt(0), g = byteAt(2), b = byteAt(4);
  // Alpha is read at exactly eight digits; at any other accepted length the colour is opaque and
  // the extra characters are ignored.
  float a = digits.size() == 8 ? byteAt(6) : 1.0f;
  return {r, g, b, a};
}

void UiUtils::setRectTransform(SceneObject* obj, const Json& rect) {
  if (!obj) throw UiFormatError("setRectTransform: no scene object");
  if (!rect.is_object()) throw UiFormatError("setRectTransform: expected an object, got " + rect.dump());
  // An absent key gives nullopt and its property is left untouched, while a key that is present
  // but malformed throws with the key's name in the message.
  auto read2 = [&](const char* key) -> std::optional<glm::vec2> {
    if (!rect.contains(key)) return std::nullopt;
    return ReadVector<2>(rect[key], std::string("setRectTransform \"") + key + "\"");
  };
  auto read3 = [&](const char* key) -> std::optional<glm::vec3> {
    if (!rect.contains(key)) return std::nullopt;
    return ReadVector<3>(rect[key], std::string("setRectTransform \"") + key + "\"");
  };
  auto anchorMin = read2("anchorMin");
  auto anchorMax = read2("anchorMax");
  auto pivot = read2("pivot");
  auto position = read3("anchoredPosition3D");
  auto size = read2("sizeDelta");
  auto scale = read3("localScale");
  auto euler = read3("localEulerAngles");
  // Added only after all seven reads have succeeded, so a malformed rect neither adds a
  // RectTransform nor alters an existing one.
  auto* rt = obj->GetOrAddComponent<RectTransform>();
  if (anchorMin) rt->SetAnchorMin(*anchorMin);
  if (anchorMax) rt->SetAnchorMax(*anchorMax);
  if (pivot) rt->SetPivot(*pivot);
  if (position) rt->SetAnchoredPosition3D(*position);
  if (size) rt->SetSizeDelta(*size);
  if (scale) rt->SetLocalScale(*scale);
  if (euler) rt->SetLocalEulerAngles(*euler);
}

bool UiUtils::IsTouchOverUI() { return OverUi(false); }
bool UiUtils::IsTouchOverUI2() { return OverUi(true); }

}  // namespace lab
