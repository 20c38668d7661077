#pragma once
// Where a toast may stand: what it must not hide on the screen as it is
// now, and the free place for a box nearest to where the toast would
// rather be.

#include <glm/glm.hpp>

#include <optional>
#include <vector>

#include "platform/ui/UiTypes.h"

namespace lab {

class Scene;
class SceneObject;

struct ScreenObstacle {
  UiRect rect;  // screen pixels, origin at the bottom left
  bool control = false;
  // The transient overlay (a toast) it belongs to, if any.
  const SceneObject* transient = nullptr;
};

// The texts, controls and pictures of the screen-overlay canvases, as far
// as they are seen: not the parts hidden under something opaque drawn
// later (a view's panel, a dialog's backdrop), nor what is going away at
// the end of the frame. Surfaces of a quarter of the window or more (a
// dialog's panel, a screen) are none: a toast about what the user did in
// a dialog may lie on it, beside the dialog's texts and buttons. The
// graphics of `transient` overlays (the toasts up) are obstacles but hide
// nothing.
std::vector<ScreenObstacle> SeenObstacles(const Scene& scene, const std::vector<const SceneObject*>& transient);

// The place for a box of `size` inside `area` that keeps `clearance` from
// every obstacle, nearest to `preferred` (the box's centre); none when
// there is no such place.
std::optional<UiRect> FreePlace(glm::vec2 size, const UiRect& area, glm::vec2 preferred,
                                const std::vector<UiRect>& obstacles, float clearance);

}  // namespace lab
