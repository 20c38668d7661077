/*
 * Works out which parts of the overlay UI are still visible and finds room for a box among them.
 * SeenObstacles filters the draw items, collects the surfaces that hide others, and cuts each
 * remaining item down to its uncovered pieces. FreePlace takes plain rectangles, marks them on a
 * grid and tests each box position with summed counts. The two share no state; the caller picks
 * which obstacles to pass from one to the other.
 */
#include "views/ToastPlacement.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

#include "platform/core/Scene.h"
#include "platform/core/SceneObject.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/Controls.h"
#include "platform/ui/DrawList.h"
#include "platform/ui/Text.h"

namespace lab {

namespace {

// An empty string counts as blank too, since the search then finds nothing.
bool Blank(const std::string& s) { return s.find_first_not_of(" \t\r\n") == std::string::npos; }

// Adds the parts of `r` that `cover` leaves seen.
void Subtract(const UiRect& r, const UiRect& cover, std::vector<UiRect>& out) {
  const UiRect i = r.Intersect(cover);
  if (i.width <= 0 || i.height <= 0) {
    out.push_back(r);
    return;
  }
  // Pieces thinner than one pixel are dropped, so a cover that misses an edge by a fraction still
  // hides the whole rectangle.
  auto add = [&](UiRect part) {
    if (part.width >= 1 && part.height >= 1) out.push_back(part);
  };
  // Full-width strips below and above the cover, then the left and right pieces at its height, so
  // no two overlap. A 100 x 100 rectangle with a 20 x 20 cover at (40, 40) leaves two of 100 x 40
  // and two of 40 x 20.
  add({r.x, r.y, r.width, i.y - r.y});
  add({r.x, i.y + i.height, r.width, r.y + r.height - i.y - i.height});
  add({r.x, i.y, i.x - r.x, i.height});
  add({i.x + i.width, i.y, r.x + r.width - i.x - i.width, i.height});
}

// Going away at the end of the frame (a picker that closed as it showed
// the toast).
bool Leaving(const SceneObject* o) {
  // The parents are checked as well, because an object goes away together with its ancestor.
  for (; o; o = o->Parent())
    if (o->IsDestroyPending()) return true;
  return false;
}

}  // namespace

std::vector<ScreenObstacle> SeenObstacles(const Scene& scene, const std::vector<const SceneObject*>& transient) {
  const std::vector<UiDrawItem> items = CollectFullDrawLists(scene);
  const glm::vec2 screen = Canvas::ScreenSize();
  const float quarter = 0.25f * screen.x * screen.y;
  auto seenRect = [](const UiDrawItem& it) {
    return it.clipRect ? it.screenRect.Intersect(*it.clipRect) : it.screenRect;
  };
  struct Counted {
    // The position in the draw list, kept because it decides which item lies over which.
    size_t index;
    const SceneObject* owner;
    const SceneObject* transient;
  };
  std::vector<Counted> counted;
  for (size_t i = 0; i < items.size(); ++i) {
    const UiDrawItem& it = items[i];
    const Graphic* g = it.graphic.Get();
    const Canvas* c = it.canvas.Get();
    if (!g || !c || it.isShadow || it.kind == UiDrawKind::Caret || c->renderMode != RenderMode::ScreenSpaceOverlay)
      continue;
    const SceneObject* o = g->Owner();
    if (Leaving(o)) continue;
    const SceneObject* of = nullptr;
    for (const SceneObject* t : transient)
      if (t && o->IsChildOf(t)) of = t;
    counted.push_back({i, o, of});
  }
  // Opaque surfaces drawn later hide what is under them (and backdrops over
  // the whole window do, even when they only dim it).
  std::vector<std::pair<size_t, UiRect>> covers;
  for (const Counted& c : counted) {
    const UiDrawItem& it = items[c.index];
    // Text never hides what is behind it, and a toast must not hide the obstacles it may be
    // covering.
    if (c.transient || it.kind == UiDrawKind::Text) continue;
    const UiRect r = seenRect(it);
    // An alpha of 0.5 is enough only when the item spans the window, give or take a pixel; a
    // smaller panel needs 0.9 to count as a cover.
    const bool backdrop = it.color.a >= 0.5f && r.width >= screen.x - 1 && r.height >= screen.y - 1;
    if (it.color.a >= 0.9f || backdrop) covers.emplace_back(c.index, r);
  }
  std::vector<ScreenObstacle> out;
  std::vector<UiRect> parts, next;
  for (const Counted& c : counted) {
    const UiDrawItem& it = items[c.index];
    const UiRect r = seenRect(it);
    if (r.width <= 0 || r.height <= 0 || it.color.a <= 0.02f) continue;
    const auto* control = c.owner->GetComponent<Selectable>();
    const bool isControl = control && control->Enabled();
    // An enabled control is kept at any size. Other pictures must be under a quarter of the
    // window: at 1920 x 1080 that is 518400 pixels, so an 800 x 600 picture is an obstacle and a
    // 900 x 600 one is not.
    bool keep = isControl;
    if (it.kind == UiDrawKind::Text) {
      const auto* label = dynamic_cast<const Text*>(it.graphic.Get());
      keep = keep || (label && !Blank(label->text()));
    } else {
      keep = keep || (it.color.a > 0.1f && r.width * r.height < quarter);
    }
    if (!keep) continue;
    parts.assign(1, r);
    for (const auto& [j, cover] : covers) {
      // Only items drawn later can hide this one; this also keeps an opaque item from hiding
      // itself.
      if (j <= c.index) continue;
      next.clear();
      // Each cover cuts what the previous ones left; once nothing is left, the item is fully
      // hidden and adds no obstacle.
      for (const UiRect& part : parts) Subtract(part, cover, next);
      parts.swap(next);
      if (parts.empty()) break;
    }
    for (const UiRect& part : parts) out.push_back({part, isControl, c.transient});
  }
  return out;
}

std::optional<UiRect> FreePlace(glm::vec2 size, const UiRect& area, glm::vec2 preferred,
                                const std::vector<UiRect>& obstacles, float clearance) {
  if (!(size.x > 0 && size.y > 0) || size.x > area.width || size.y > area.height) return std::nullopt;
  // A grid of cells over the area; a cell is taken where an obstacle, grown
  // by the clearance, meets it. Counts of taken cells summed from the
  // corner answer for any box of cells at once.
  const float cell = std::max(2.0f, std::min(area.width, area.height) / 200.0f);
  // Whole cells only, so a strip narrower than a cell at the right or top goes unused. An 1800 x
  // 800 area has 4-pixel cells, 450 columns and 200 rows.
  const int cols = static_cast<int>(area.width / cell), rows = static_cast<int>(area.height / cell);
  // Rounded up to whole cells: with 4-pixel cells a width of 242 takes 61. The small allowance
  // stops a rounding error from adding a cell to an exact multiple.
  const int boxCols = static_cast<int>(std::ceil(size.x / cell - 1e-3f));
  const int boxRows = static_cast<int>(std::ceil(size.y / cell - 1e-3f));
  if (boxCols > cols || boxRows > rows) return std::nullopt;
  const size_t stride = static_cast<size_t>(cols) + 1;
  // The extra row and column hold the end marks of obstacles that reach the far edges.
  std::vector<int> grid(stride * (static_cast<size_t>(rows) + 1), 0);
  auto at = [&](int c, int r) -> int& { return grid[static_cast<size_t>(r) * stride + static_cast<size_t>(c)]; };
  for (const UiRect& o : obstacles) {
    // Rounding outwards makes a partly covered cell count as taken. Obstacles outside the area end
    // up with an empty range and are skipped.
    const int c0 = std::max(0, static_cast<int>(std::floor((o.x - clearance - area.x) / cell)));
    const int c1 = std::min(cols, static_cast<int>(std::ceil((o.x + o.width + clearance - area.x) / cell)));
    const int r0 = std::max(0, static_cast<int>(std::floor((o.y - clearance - area.y) / cell)));
    const int r1 = std::min(rows, static_cast<int>(std::ceil((o.y + o.height + clearance - area.y) / cell)));
    if (c0 >= c1 || r0 >= r1) continue;
    // Four corner marks stand for the whole block, whatever its size. Along a row, +1 at column 2
    // and -1 at column 5 add up to 1 in columns 2 to 4 and 0 after them.
    ++at(c0, r0);
    --at(c1, r0);
    --at(c0, r1);
    ++at(c1, r1);
  }
  // Coverage per cell from the corner marks, then 1 per taken cell, then
  // the sums over the rectangle from (0, 0) in place, shifted by one.
  for (int r = 0; r <= rows; ++r)
    for (int c = 0; c <= cols; ++c) {
      if (c > 0) at(c, r) += at(c - 1, r);
    }
  for (int c = 0; c <= cols; ++c)
    for (int r = 1; r <= rows; ++r) at(c, r) += at(c, r - 1);
  // Row 0 and column 0 stay zero, so boxes at the area's edge need no special case.
  std::vector<int> sum(stride * (static_cast<size_t>(rows) + 1), 0);
  auto summed = [&](int c, int r) -> int& { return sum[static_cast<size_t>(r) * stride + static_cast<size_t>(c)]; };
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < cols; ++c)
      summed(c + 1, r + 1) = (at(c, r) > 0 ? 1 : 0) + summed(c, r + 1) + summed(c + 1, r) - summed(c, r);

  std::optional<UiRect> best;
  float bestDistance = 0;
  for (int r = 0; r + boxRows <= rows; ++r)
    for (int c = 0; c + boxCols <= cols; ++c) {
      // Taken cells in the box: the sum to its far corner, less the parts left of it and below it,
      // plus the corner subtracted twice.
      const int taken =
          summed(c + boxCols, r + boxRows) - summed(c, r + boxRows) - summed(c + boxCols, r) + summed(c, r);
      if (taken != 0) continue;
      // The box slides within its free cells towards the preferred place.
      const float left = area.x + static_cast<float>(c) * cell, bottom = area.y + static_cast<float>(r) * cell;
      // A 242-pixel box in 61 cells of 4 pixels has 2 pixels of play, used to get closer to the
      // preferred centre.
      const float x = std::clamp(preferred.x - size.x * 0.5f, left, left + static_cast<float>(boxCols) * cell - size.x);
      const float y =
          std::clamp(preferred.y - size.y * 0.5f, bottom, bottom + static_cast<float>(boxRows) * cell - size.y);
      const float distance = glm::length(glm::vec2(x + size.x * 0.5f, y + size.y * 0.5f) - preferred);
      // On equal distance the earlier position stays: the lower row, then the column further left.
      if (!best || distance < bestDistance) {
        best = UiRect{x, y, size.x, size.y};
        bestDistance = distance;
      }
    }
  return best;
}

}  // namespace lab
