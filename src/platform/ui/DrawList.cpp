/*
 * Turns a canvas hierarchy into a flat list of draw items by a depth-first walk, parents before
 * children, so later items cover earlier ones. The walk hands the clip rect and the group alpha
 * down by value: a branch narrows its own copies and leaves those of its siblings alone. A visible
 * graphic becomes one item, gets its screen corners and is appended after its shadows. Items point
 * to text layouts and textures owned elsewhere, so a list must be used while those still exist.
 */
#include "platform/ui/DrawList.h"

#include "platform/core/Scene.h"
#include "platform/ui/Controls.h"

namespace lab {

namespace {

struct Walker {
  Canvas& canvas;
  std::vector<UiDrawItem>& out;
  float scale;

  void Corners(UiDrawItem& item, const RectTransform& rt) {
    const UiRect& r = item.localRect;
    const glm::vec2 local[4] = {
        {r.x, r.y}, {r.x, r.y + r.height}, {r.x + r.width, r.y + r.height}, {r.x + r.width, r.y}};
    bool world = canvas.renderMode == RenderMode::WorldSpace;
    glm::vec2 lo{1e30f}, hi{-1e30f};
    for (int i = 0; i < 4; ++i) {
      glm::vec3 p = glm::vec3(rt.LocalToCanvas() * glm::vec4(local[i], 0, 1));
      glm::vec2 s{p.x, p.y};
      if (world && canvas.worldCamera) {
        auto q = canvas.worldCamera->WorldToScreenPoint(p);
        // A corner the camera gives no screen point for goes far off to the bottom left, which
        // stretches the bounding rect that way.
        s = q ? glm::vec2(q->x, q->y) : glm::vec2(-1e9f);
      }
      item.corners[i] = s;
      lo = glm::min(lo, s);
      hi = glm::max(hi, s);
    }
    item.screenRect = UiRect::FromMinMax(lo, hi);
  }

  // With colour alpha 0.8 and group alpha 0.5 the item gets 0.4, and a shadow of alpha 0.5 that
  // follows the graphic's alpha gets 0.2. An item at 0 or less is dropped together with its
  // shadows.
  void Emit(UiDrawItem item, const RectTransform& rt, float groupAlpha) {
    item.color.a *= groupAlpha;
    if (item.color.a <= 0) return;
    Corners(item, rt);
    // A drop shadow: the same graphic, offset, in the shadow's colour.
    for (auto* shadow : PartsOf(rt).shadows) {
      if (!shadow->Enabled()) continue;
      UiDrawItem s = item;
      s.isShadow = true;
      // The offset is in the control's own space, so a scaled or rotated control scales or turns
      // it too.
      s.localRect.x += shadow->effectDistance.x;
      s.localRect.y += shadow->effectDistance.y;
      s.color = shadow->effectColor;
      if (shadow->useGraphicAlpha) s.color.a *= item.color.a;
      Corners(s, rt);
      out.push_back(std::move(s));
    }
    out.push_back(std::move(item));
  }

  void Visit(SceneObject& o, std::optional<UiRect> clip, float alpha) {
    if (!o.ActiveSelf()) return;
    RectTransform* rt = o.GetComponent<RectTransform>();
    if (!rt) {
      for (auto* g : o.GetComponents<CanvasGroup>())
        if (g->Enabled()) alpha *= g->alpha;
      for (size_t i = 0; i < o.ChildCount(); ++i) Visit(*o.Child(i), clip, alpha);
      return;
    }
    const UiParts& parts = PartsOf(*rt);
    for (auto* g : parts.canvasGroups)
      if (g->Enabled()) alpha *= g->alpha;
    Mask* mask = parts.mask;
    // A mask that hides its graphic still clips the children below; only its own drawing, caret
    // included, is left out.
    bool hideOwnGraphic = mask && mask->Enabled() && !mask->showMaskGraphic;
    if (!hideOwnGraphic) {
      for (Graphic* g : parts.graphics) {
        if (!g->IsAlive() || !g->Enabled()) continue;
        UiDrawItem item;
        item.graphic = g;
        item.canvas = &canvas;
        item.clipRect = clip;
        item.color = g->DrawColor();
        item.material = g->material;
        item.localToCanvas = rt->LocalToCanvas();
        item.sortingOrder = canvas.sortingOrder;
        item.scale = scale;
        item.localRect = rt->rect();
        if (auto* img = dynamic_cast<Image*>(g)) {
          item.kind = UiDrawKind::Image;
          item.sprite = img->sprite;
          item.texture = img->sprite ? img->sprite->texture.get() : nullptr;
          item.imageType = img->type;
          item.fillMethod = img->fillMethod;
          item.fillAmount = img->fillAmount;
          item.localRect = img->DrawRect();
        } else if (auto* raw = dynamic_cast<RawImage*>(g)) {
          item.kind = UiDrawKind::RawImage;
          item.texture = raw->MainTexture();
          item.uvRect = raw->uvRect;
        } else if (auto* text = dynamic_cast<Text*>(g)) {
          item.kind = UiDrawKind::Text;
          item.textLayout = &text->Layout();
          if (item.textLayout->glyphs.empty()) continue;
        } else {
          continue;
        }
        Emit(std::move(item), *rt, alpha);
      }
      if (auto* field = parts.inputField; field && field->Enabled() && field->CaretVisible())
        EmitCaret(*field, clip, alpha);
    }
    // The object's own graphics were emitted before this, so a mask clips its children and not
    // itself. Nested masks intersect: 0 to 100 and 50 to 150 leave 50 to 100.
    if ((parts.rectMask && parts.rectMask->Enabled()) || (mask && mask->Enabled())) {
      UiRect r = rt->ScreenRect();
      clip = clip ? clip->Intersect(r) : r;
    }
    for (size_t i = 0; i < o.ChildCount(); ++i) Visit(*o.Child(i), clip, alpha);
  }

  void EmitCaret(InputField& field, std::optional<UiRect> clip, float alpha) {
    Text* text = field.textComponent.Get();
    RectTransform* rt = text ? text->Rect() : nullptr;
    if (!rt) return;
    const TextLayout& layout = text->Layout();
    UiRect r = rt->rect();
    float x = 0, top = 0, height = static_cast<float>(text->fontSize());
    if (!layout.lines.empty()) {
      x = layout.lines.front().x;
      top = layout.lines.front().top;
      height = layout.lines.front().height;
    }
    // Moves the caret to the right edge of the last glyph that starts before its byte offset. With
    // "abc" and offset 2, the glyphs at 0 and 1 pass and the one at 2 stops the loop, so the caret
    // stands after b. Offset 0 keeps the start of the first line.
    for (auto& g : layout.glyphs) {
      if (g.cluster >= field.caretPosition()) break;
      x = g.x + g.advance;
      top = layout.lines[g.line].top;
      height = layout.lines[g.line].height;
    }
    UiDrawItem item;
    item.kind = UiDrawKind::Caret;
    item.graphic = text;
    item.canvas = &canvas;
    item.clipRect = clip;
    item.color = text->DrawColor();
    item.localToCanvas = rt->LocalToCanvas();
    item.sortingOrder = canvas.sortingOrder;
    item.scale = scale;
    // Layout y runs down from the top, rect y up from the bottom: with rect height 40, top 10 and
    // line height 20 the caret starts 10 above the bottom.
    item.localRect = {r.x + x, r.y + r.height - top - height, 2, height};
    Emit(std::move(item), *rt, alpha);
  }
};

}  // namespace

std::vector<UiDrawItem> CollectDrawList(Canvas& canvas) {
  std::vector<UiDrawItem> out;
  if (!canvas.Owner() || !canvas.IsActiveAndEnabled()) return out;
  Walker w{canvas, out, canvas.ScaleFactor()};
  w.Visit(*canvas.Owner(), std::nullopt, 1.0f);
  return out;
}

std::vector<UiDrawItem> CollectDrawLists(const Scene& scene) {
  std::vector<UiDrawItem> out;
  for (Canvas* c : Canvas::RootCanvasesInDrawOrder(scene)) {
    auto list = CollectDrawList(*c);
    // The first canvas's list is taken as it is, not copied item by item.
    if (out.empty()) {
      out = std::move(list);
    } else {
      out.insert(out.end(), std::make_move_iterator(list.begin()), std::make_move_iterator(list.end()));
    }
  }
  return out;
}

}  // namespace lab
