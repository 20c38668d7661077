#pragma once
// Placement, colour and pointer helpers used by every plugin.
//
// Script formats:
//   transform array  [[px, py, pz], [rx, ry, rz], [sx, sy, sz]]: local
//                    position, local Euler angles (degrees), local scale
//   rect object      any of "anchorMin" [x, y], "anchorMax" [x, y],
//                    "pivot" [x, y], "anchoredPosition3D" [x, y, z],
//                    "sizeDelta" [w, h], "localScale" [x, y, z],
//                    "localEulerAngles" [x, y, z]
//   hex colour       "RRGGBB" or "RRGGBBAA", "#" optional
// Every number is read from the text of its JSON value, so 2 and "2" both
// work. Malformed input (too few elements, a value that is not a number, a
// colour shorter than six hex digits) throws UiFormatError before anything
// is changed; the step that called it stops and the failure is logged.

#include <glm/glm.hpp>
#include "platform/core/Json.h"

#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/core/SceneObject.h"
#include "platform/math/Color.h"

namespace lab {

class UiFormatError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class UiUtils {
 public:
  // Local position, local Euler angles and local scale, in that order.
  static void setTransform(SceneObject* obj, const lab::Json& transform);
  static glm::vec3 ArrayStringToVector3(const lab::Json& array);
  static Color HexToColorConverter(std::string_view hex);
  // Adds screen-layout properties if the object has none, then applies the
  // keys present in the order listed above.
  static void setRectTransform(SceneObject* obj, const lab::Json& rect);
  // Whether a current touch (began, moved or stationary) or else the mouse
  // pointer is over a control; false without an event system.
  static bool IsTouchOverUI();
  // The same test, with diagnostic log lines.
  static bool IsTouchOverUI2();

  // The number in the text of a JSON value (a number or a numeric string).
  static float NumberFromText(const lab::Json& value, std::string_view what);
};

}  // namespace lab
