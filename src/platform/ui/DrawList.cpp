#include "platform/ui/DrawList.h"

#include <algorithm>
#include <cmath>

#include "platform/core/Scene.h"
#include "platform/ui/Controls.h"

namespace lab {

namespace {

struct Walker {
  Canvas& canvas;
  std::vector<UiDrawItem>& out;
  float scale;
  UiRect screen;  // what can be seen, a pixel of slack on each side
  // False: every graphic, seen or not, and the kept reaches and change
  // marks are neither used nor touched.
  bool leaveOutUnseen = true;

  // Whether `local` (in the control's space) can reach a visible pixel:
  // inside the screen and the enclosing masks' clip.
  bool Visible(const UiRect& local, const RectTransform& rt, const std::optional<UiRect>& clip) const {
    if (!leaveOutUnseen) return true;
    // The layout's screen rect when `local` is the control's rect.
    if (local == rt.rect()) return OnScreen(rt.ScreenRect(), clip);
    if (canvas.renderMode != RenderMode::WorldSpace) {
      // An overlay's matrix is affine in the plane: the bounds of the
      // mapped rect are its mapped centre plus the absolute extents.
      const glm::mat4& m = rt.LocalToCanvas();
      const glm::vec2 c{local.x + local.width * 0.5f, local.y + local.height * 0.5f};
      const glm::vec2 e{local.width * 0.5f, local.height * 0.5f};
      const glm::vec2 mc{m[0][0] * c.x + m[1][0] * c.y + m[3][0], m[0][1] * c.x + m[1][1] * c.y + m[3][1]};
      const glm::vec2 me{std::abs(m[0][0]) * e.x + std::abs(m[1][0]) * e.y,
                         std::abs(m[0][1]) * e.x + std::abs(m[1][1]) * e.y};
      return OnScreen(UiRect::FromMinMax(mc - me, mc + me), clip);
    }
    const glm::vec2 corners[4] = {{local.x, local.y},
                                  {local.x, local.y + local.height},
                                  {local.x + local.width, local.y + local.height},
                                  {local.x + local.width, local.y}};
    bool world = canvas.renderMode == RenderMode::WorldSpace && canvas.worldCamera;
    glm::vec2 lo{1e30f}, hi{-1e30f};
    for (const glm::vec2& c : corners) {
      glm::vec3 p = glm::vec3(rt.LocalToCanvas() * glm::vec4(c, 0, 1));
      glm::vec2 s{p.x, p.y};
      if (world) {
        auto q = canvas.worldCamera->WorldToScreenPoint(p);
        if (!q) return true;  // behind the camera: left to the renderer
        s = {q->x, q->y};
      }
      lo = glm::min(lo, s);
      hi = glm::max(hi, s);
    }
    return OnScreen(UiRect::FromMinMax(lo, hi), clip);
  }

  bool OnScreen(const UiRect& r, const std::optional<UiRect>& clip) const {
    auto meets = [&r](const UiRect& o) {
      return r.x + r.width >= o.x && r.x <= o.x + o.width && r.y + r.height >= o.y && r.y <= o.y + o.height;
    };
    return meets(screen) && (!clip || meets(*clip));
  }

  // The local rect a graphic's pixels can reach: its rect, a text's
  // glyphs that overflow it, and its drop shadows.
  static UiRect Reach(UiRect r, const UiParts& parts, const TextLayout* text) {
    glm::vec2 lo{r.x, r.y}, hi{r.x + r.width, r.y + r.height};
    if (text && !text->lines.empty()) {
      // Glyphs sit from the rect's top-left corner, y down, each line at
      // most the layout's width wide wherever it is aligned; a glyph is at
      // most as tall as the whole layout. No walk over the glyphs: a long
      // text costs what a short one does.
      const float pad = text->height;
      const float top = r.y + r.height - text->lines.front().top;
      lo.x = std::min(lo.x, r.x + std::min(0.0f, r.width - text->width) - pad);
      hi.x = std::max(hi.x, r.x + std::max(r.width, text->width) + pad);
      lo.y = std::min(lo.y, top - text->height - pad);
      hi.y = std::max(hi.y, top + pad);
    }
    glm::vec2 shadowLo{0.0f}, shadowHi{0.0f};
    for (auto* shadow : parts.shadows) {
      if (!shadow->Enabled()) continue;
      shadowLo = glm::min(shadowLo, shadow->effectDistance);
      shadowHi = glm::max(shadowHi, shadow->effectDistance);
    }
    lo += shadowLo;
    hi += shadowHi;
    return UiRect::FromMinMax(lo, hi);
  }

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

  void Emit(UiDrawItem item, const RectTransform& rt, float groupAlpha) {
    item.color.a *= groupAlpha;
    if (item.color.a <= 0) return;
    Corners(item, rt);
    // A drop shadow: the same graphic, offset, in the shadow's colour (an
    // unseen text's shadow has the same glyphs).
    for (auto* shadow : item.offScreen ? std::vector<Shadow*>{} : PartsOf(rt).shadows) {
      if (!shadow->Enabled()) continue;
      UiDrawItem s = item;
      s.isShadow = true;
      s.localRect.x += shadow->effectDistance.x;
      s.localRect.y += shadow->effectDistance.y;
      s.color = shadow->effectColor;
      if (shadow->useGraphicAlpha) s.color.a *= item.color.a;
      Corners(s, rt);
      out.push_back(std::move(s));
    }
    out.push_back(std::move(item));
  }

  // Where a subtree's pixels can reach, in the space of its top object.
  struct SubtreeReach {
    bool bounded = true;
    bool any = false;
    glm::vec2 lo{0.0f}, hi{0.0f};
    void Add(const UiRect& r) {
      lo = any ? glm::min(lo, r.Min()) : r.Min();
      hi = any ? glm::max(hi, r.Max()) : r.Max();
      any = true;
    }
    // A child's reach, through the child's local placement.
    void AddChild(const SubtreeReach& child, const glm::mat4& local) {
      if (!child.bounded) {
        bounded = false;
        return;
      }
      if (!child.any) return;
      const glm::vec2 c[4] = {child.lo, {child.lo.x, child.hi.y}, child.hi, {child.hi.x, child.lo.y}};
      glm::vec2 l{1e30f}, h{-1e30f};
      for (const glm::vec2& p : c) {
        glm::vec2 q{local * glm::vec4(p, 0, 1)};
        l = glm::min(l, q);
        h = glm::max(h, q);
      }
      Add(UiRect::FromMinMax(l, h));
    }
    // The same through a transform's local placement, without a matrix for
    // the usual unrotated one.
    void AddChild(const SubtreeReach& child, const Transform& t) {
      if (t.LocalRotation() != glm::quat(1, 0, 0, 0) || !child.bounded || !child.any) {
        AddChild(child, t.LocalMatrix());
        return;
      }
      const glm::vec2 s{t.LocalScale()}, p{t.LocalPosition()};
      const glm::vec2 a = child.lo * s + p, b = child.hi * s + p;
      Add(UiRect::FromMinMax(glm::min(a, b), glm::max(a, b)));
    }
  };

  // Draws the subtree of `o` and returns where its pixels can reach. A
  // subtree that has not changed since it was last walked and cannot reach
  // a visible pixel is passed over as a whole.
  SubtreeReach Visit(SceneObject& o, std::optional<UiRect> clip, float alpha) {
    SubtreeReach reach;
    // A world-space canvas's children may leave its plane: no reach is kept.
    reach.bounded = canvas.renderMode != RenderMode::WorldSpace;
    if (!o.ActiveSelf()) return reach;
    RectTransform* rt = o.GetComponent<RectTransform>();
    if (!rt) {
      for (auto* g : o.GetComponents<CanvasGroup>())
        if (g->Enabled()) alpha *= g->alpha;
      for (size_t i = 0; i < o.ChildCount(); ++i) Visit(*o.Child(i), clip, alpha);
      reach.bounded = false;  // no rect to keep it by
      return reach;
    }
    if (leaveOutUnseen && !o.ChangeMarked(kDrawChangeMark) && rt->drawReach) {
      const UiRect& r = *rt->drawReach;
      if (r.width < 0) return reach;  // draws nothing
      if (!Visible(r, *rt, clip)) {
        reach.Add(r);
        return reach;
      }
    }
    if (leaveOutUnseen) o.ClearChangeMark(kDrawChangeMark);
    const UiParts& parts = PartsOf(*rt);
    for (auto* g : parts.canvasGroups)
      if (g->Enabled()) alpha *= g->alpha;
    Mask* mask = parts.mask;
    bool hideOwnGraphic = mask && mask->Enabled() && !mask->showMaskGraphic;
    // A hidden graphic or a caret (drawn in its text's space) is not kept by.
    if (hideOwnGraphic || parts.inputField) reach.bounded = false;
    if (!hideOwnGraphic) {
      for (Graphic* g : parts.graphics) {
        if (!g->IsAlive() || !g->Enabled()) continue;
        bool offScreen = false;
        // Off screen or outside its masks: nothing of it is drawn.
        {
          auto* img = dynamic_cast<Image*>(g);
          auto* text = img ? nullptr : dynamic_cast<Text*>(g);
          const TextLayout* layout = text ? &text->Layout() : nullptr;
          // An image's drawn rect lies in its rect, which changes with a layout pass.
          const UiRect r = Reach(rt->rect(), parts, layout);
          reach.Add(r);
          if (!Visible(img ? Reach(img->DrawRect(), parts, nullptr) : r, *rt, clip)) {
            // A text still takes its glyphs' places in the atlas, in draw
            // order, so that what is drawn later packs the same.
            if (!text) continue;
            offScreen = true;
          }
        }
        UiDrawItem item;
        item.offScreen = offScreen;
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
    if ((parts.rectMask && parts.rectMask->Enabled()) || (mask && mask->Enabled())) {
      UiRect r = rt->ScreenRect();
      clip = clip ? clip->Intersect(r) : r;
    }
    const ScrollContentClip scrolled = ScrollContentClipOf(o, parts);
    for (size_t i = 0; i < o.ChildCount(); ++i) {
      SceneObject& child = *o.Child(i);
      std::optional<UiRect> childClip = clip;
      if (&child == scrolled.content) childClip = childClip ? childClip->Intersect(scrolled.rect) : scrolled.rect;
      SubtreeReach c = Visit(child, childClip, alpha);
      if (child.ActiveSelf()) reach.AddChild(c, child.transform);
    }
    if (leaveOutUnseen) {
      if (!reach.bounded)
        rt->drawReach.reset();
      else
        rt->drawReach = reach.any ? UiRect::FromMinMax(reach.lo, reach.hi) : UiRect{0, 0, -1, -1};
    }
    return reach;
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

namespace {

void Collect(Canvas& canvas, std::vector<UiDrawItem>& out, bool leaveOutUnseen) {
  if (!canvas.Owner() || !canvas.IsActiveAndEnabled()) return;
  const glm::vec2 size = Canvas::ScreenSize();
  Walker w{canvas, out, canvas.ScaleFactor(), UiRect{-1, -1, size.x + 2, size.y + 2}, leaveOutUnseen};
  w.Visit(*canvas.Owner(), std::nullopt, 1.0f);
}

}  // namespace

void CollectDrawList(Canvas& canvas, std::vector<UiDrawItem>& out) { Collect(canvas, out, true); }

std::vector<UiDrawItem> CollectDrawList(Canvas& canvas) {
  std::vector<UiDrawItem> out;
  CollectDrawList(canvas, out);
  return out;
}

void CollectDrawLists(const Scene& scene, std::vector<UiDrawItem>& out) {
  out.clear();
  for (Canvas* c : Canvas::RootCanvasesInDrawOrder(scene)) CollectDrawList(*c, out);
}

std::vector<UiDrawItem> CollectDrawLists(const Scene& scene) {
  std::vector<UiDrawItem> out;
  CollectDrawLists(scene, out);
  return out;
}

std::vector<UiDrawItem> CollectFullDrawLists(const Scene& scene) {
  std::vector<UiDrawItem> out;
  for (Canvas* c : Canvas::RootCanvasesInDrawOrder(scene)) Collect(*c, out, false);
  return out;
}

}  // namespace lab
