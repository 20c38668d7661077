#pragma once
// What the renderer draws for the user interface: for each root canvas (in
// sorting order, then hierarchy order) its visible graphics in draw order,
// each with its rect in its own space, the matrix to the canvas space, the
// four screen corners, the clip rect of enclosing masks and the final
// colour (tint, fade and group alpha applied). Shadows come right before
// the graphic they belong to; an input field's caret right after its text.

#include <array>
#include <memory>
#include <optional>
#include <vector>

#include "platform/ui/Canvas.h"
#include "platform/ui/Graphic.h"
#include "platform/ui/Text.h"

namespace lab {

enum class UiDrawKind { Image, RawImage, Text, Caret };

struct UiDrawItem {
  UiDrawKind kind = UiDrawKind::Image;
  Ref<Graphic> graphic;
  Ref<Canvas> canvas;
  bool isShadow = false;
  // A text none of which can be seen: it is not drawn, but its glyphs take
  // their places in the glyph atlas as a drawn text's would.
  bool offScreen = false;
  UiRect localRect;                    // in the control's space
  glm::mat4 localToCanvas{1.0f};       // screen pixels for overlays, world for world-space canvases
  std::array<glm::vec2, 4> corners{};  // screen: bottom-left, top-left, top-right, bottom-right
  UiRect screenRect;                   // bounding rect of the corners
  std::optional<UiRect> clipRect;      // screen; empty: no clipping
  Color color;
  int sortingOrder = 0;
  // Image
  std::shared_ptr<Sprite> sprite;
  Image::Type imageType = Image::Type::Simple;
  Image::FillMethod fillMethod = Image::FillMethod::Horizontal;
  float fillAmount = 1;
  // RawImage (and the texture of an image's sprite)
  const Texture* texture = nullptr;
  UiRect uvRect{0, 0, 1, 1};
  std::shared_ptr<Material> material;
  // Text: the layout in localRect (y down from its top-left corner), and
  // the canvas scale from layout units to screen pixels.
  const TextLayout* textLayout = nullptr;
  float scale = 1;
};

// Graphics that cannot reach a visible pixel (off screen, or outside the
// enclosing masks) are left out, but for texts (marked `offScreen`); so are
// unchanged subtrees that cannot be seen, texts and all.
std::vector<UiDrawItem> CollectDrawList(Canvas& canvas);
// Appends to `out`.
void CollectDrawList(Canvas& canvas, std::vector<UiDrawItem>& out);
// Every root canvas of the scene, one list in draw order.
std::vector<UiDrawItem> CollectDrawLists(const Scene& scene);
// The same into `out` (emptied first): a caller that keeps `out` from frame
// to frame keeps its storage.
void CollectDrawLists(const Scene& scene, std::vector<UiDrawItem>& out);
// Every graphic the canvases would draw, seen or not (none marked
// `offScreen`): what a scene dump tells, independent of earlier frames.
std::vector<UiDrawItem> CollectFullDrawLists(const Scene& scene);

}  // namespace lab
