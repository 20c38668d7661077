// The walk over the user interface's draw list: images (simple, sliced,
// filled), raw images, rich text from the glyph atlas, carets, shadows and
// mask clipping; and the lines that live on a screen-overlay canvas (card
// leader lines), whose points are screen pixels, right after their canvas.

#include <glm/gtc/constants.hpp>

#include <algorithm>
#include <cmath>
#include <map>
#include <string_view>

#include "platform/render/FrameRenderer.h"
#include "platform/render/UiDrawer.h"
#include "platform/scene3d/LineRenderer.h"
#include "platform/text/Text.h"
#include "platform/ui/DrawList.h"

namespace lab {

// Walks from the object up to the root and keeps overwriting the result, so the outermost canvas
// wins over nested ones. Its render mode alone decides: an overlay canvas nested inside a canvas
// of another mode gives null, as does an object with no canvas above it.
const Canvas* OverlayCanvasOf(const SceneObject& object) {
  const Canvas* top = nullptr;
  for (const SceneObject* o = &object; o; o = o->Parent())
    if (const Canvas* c = o->GetComponent<Canvas>()) top = c;
  return top && top->renderMode == RenderMode::ScreenSpaceOverlay ? top : nullptr;
}

namespace {

// Local control coordinates to UI screen points.
struct ToScreen {
  // Held by reference, so the item must outlive the converter.
  const UiDrawItem& item;
  glm::vec2 operator()(glm::vec2 local) const {
    // Outside world space the canvas coordinates already are UI screen points, and x and y pass
    // through. On a world-space canvas p is a world position that still has to go through the
    // canvas's camera.
    glm::vec3 p = glm::vec3(item.localToCanvas * glm::vec4(local, 0, 1));
    const Canvas* canvas = item.canvas.Get();
    if (canvas && canvas->renderMode == RenderMode::WorldSpace) {
      if (!canvas->worldCamera) return {p.x, p.y};
      auto q = canvas->worldCamera->WorldToScreenPoint(p);
      // A point the camera cannot project is sent far off the screen instead of stopping the draw.
      return q ? glm::vec2(q->x, q->y) : glm::vec2(-1e9f);
    }
    return {p.x, p.y};
  }
};

// Glyphs are rasterised at the size they cover on screen, so scaled
// canvases stay crisp: the screen pixels of one local unit at the text.
float GlyphScale(const UiDrawItem& item) {
  // Measured by converting two points one local unit apart at the middle of the rect: on a canvas
  // drawn at double size they land 2 apart, so the scale is 2.
  ToScreen toScreen{item};
  const glm::vec2 c = item.localRect.Center();
  float scale = glm::length(toScreen(c + glm::vec2(1, 0)) - toScreen(c));
  // The negated test also catches NaN. Two points that both failed to project coincide, give
  // length 0 and fall back to 1.
  if (!(scale > 1e-3f) || !std::isfinite(scale)) scale = 1.0f;
  return scale;
}

// A shadow draws every glyph in its one colour: an emoji's shadow is its
// silhouette (coverage), not its colours.
GlyphKey ScreenKey(const PositionedGlyph& g, float scale, bool shadow) {
  GlyphKey key = g.key;
  if (shadow) key.color = false;
  // Size 14 at scale 1.5 asks for 21 pixels. The clamp comes before the narrowing cast, so a huge
  // scale cannot wrap around in 16 bits. PlaceGlyphs and the text case both build their keys here
  // and so ask the atlas for the same glyphs.
  key.pixelSize =
      static_cast<std::uint16_t>(std::clamp(static_cast<int>(std::lround(g.size * scale)), 1, kMaxPixelSize));
  return key;
}

// The choice rests on the material's name alone, so renaming a material can change how its images
// are drawn.
bool IsCircular(const Material* m) { return m && m->name.find("Circular") != std::string::npos; }

// Lines on an overlay are leader lines: drawn 1.5 to 3 pixels wide.
constexpr float kLeaderMinPixelWidth = 1.5f;
constexpr float kOverlayLineMaxPixels = 3.0f;

// Groups the scene's active lines by their outermost overlay canvas. Lines under no overlay canvas
// are left out, so null is never a key.
std::map<const Canvas*, std::vector<LineRenderer*>> OverlayLines(const Scene& scene) {
  std::map<const Canvas*, std::vector<LineRenderer*>> out;
  for (lab::Renderer* r : lab::Renderer::Registered()) {
    auto* line = dynamic_cast<LineRenderer*>(r);
    if (!line || !line->Owner() || line->Owner()->GetScene() != &scene || !line->IsActiveAndEnabled()) continue;
    if (const Canvas* canvas = OverlayCanvasOf(*line->Owner())) out[canvas].push_back(line);
  }
  return out;
}

// White is the neutral factor, so a missing material or one without a main colour changes nothing.
Color MaterialTint(const Material* m) {
  return m && m->HasColor(Material::kMainColor) ? m->MainColor() : Color::White();
}

// What all quads of one draw item share. It refers to the drawer and the converter, so it must not
// outlive the loop pass that made it.
struct QuadSink {
  UiDrawer& ui;
  const ToScreen& toScreen;
  GLuint texture;
  UiTextureKind kind;
  Color color;
  glm::vec4 uvBounds;
  // A local rect with its uv rect.
  void Rect(const UiRect& r, glm::vec2 uv0, glm::vec2 uv1) const {
    // Empty cells are normal here: a sliced sprite with no left border has a left column of zero
    // width.
    if (r.width <= 0 || r.height <= 0) return;
    const glm::vec2 c[4] = {toScreen({r.x, r.y}), toScreen({r.x + r.width, r.y}),
                            toScreen({r.x + r.width, r.y + r.height}), toScreen({r.x, r.y + r.height})};
    const glm::vec2 uv[4] = {{uv0.x, uv0.y}, {uv1.x, uv0.y}, {uv1.x, uv1.y}, {uv0.x, uv1.y}};
    ui.AddQuadUv(c, uv, color, texture, kind, uvBounds);
  }
  // The last corner is given twice. AddQuadUv splits a quad into corners 0, 1, 2 and 0, 2, 3, so
  // the second triangle has no area and only the wanted one shows.
  void Triangle(glm::vec2 a, glm::vec2 b, glm::vec2 c, glm::vec2 ua, glm::vec2 ub, glm::vec2 uc) const {
    const glm::vec2 corners[4] = {toScreen(a), toScreen(b), toScreen(c), toScreen(c)};
    const glm::vec2 uv[4] = {ua, ub, uc, uc};
    ui.AddQuadUv(corners, uv, color, texture, kind, uvBounds);
  }
};

void DrawSliced(const QuadSink& sink, const UiRect& r, const Sprite& sprite, glm::vec2 uv0, glm::vec2 uv1) {
  // Border in local units (100 pixels per unit is the UI's reference).
  float unit = 100.0f / std::max(1.0f, sprite.pixelsPerUnit);
  // The border holds left, bottom, right and top in texture pixels. At 200 pixels per unit the
  // factor is 0.5, and a 20 pixel border becomes 10 local units.
  float l = sprite.border.x * unit, b = sprite.border.y * unit, rt = sprite.border.z * unit, t = sprite.border.w * unit;
  // Borders larger than the rect shrink together.
  float sx = l + rt > r.width && l + rt > 0 ? r.width / (l + rt) : 1.0f;
  float sy = b + t > r.height && b + t > 0 ? r.height / (b + t) : 1.0f;
  // Borders of 30 and 30 in a rect 40 wide are scaled by 2/3 to 20 each. The middle column is then
  // 0 wide and Rect skips it.
  l *= sx, rt *= sx, b *= sy, t *= sy;
  const float xs[4] = {r.x, r.x + l, r.x + r.width - rt, r.x + r.width};
  const float ys[4] = {r.y, r.y + b, r.y + r.height - t, r.y + r.height};
  const float tw = sprite.texture ? static_cast<float>(sprite.texture->Width()) : 1.0f;
  const float th = sprite.texture ? static_cast<float>(sprite.texture->Height()) : 1.0f;
  // The texture side keeps the unshrunk border, so a squeezed border still shows its whole image.
  const float us[4] = {uv0.x, uv0.x + sprite.border.x / tw, uv1.x - sprite.border.z / tw, uv1.x};
  const float vs[4] = {uv0.y, uv0.y + sprite.border.y / th, uv1.y - sprite.border.w / th, uv1.y};
  // Corner cells keep their border size, edge cells stretch along one axis and the centre along
  // both.
  for (int j = 0; j < 3; ++j)
    for (int i = 0; i < 3; ++i)
      sink.Rect(UiRect{xs[i], ys[j], xs[i + 1] - xs[i], ys[j + 1] - ys[j]}, {us[i], vs[j]}, {us[i + 1], vs[j + 1]});
}

void DrawRadial(const QuadSink& sink, const UiRect& r, glm::vec2 uv0, glm::vec2 uv1, float amount, bool clockwise) {
  // A fan from the centre, starting at the top; the edge points run along
  // the rect's border, so corners are hit exactly at multiples of their angle.
  const glm::vec2 c = r.Center();
  // Follows a ray from the centre, angle 0 pointing up, to the nearer of the side it meets
  // horizontally and the one it meets vertically. In a 100 x 50 rect a quarter turn gives tx = 50
  // and a ty of 1e30, so the point lies 50 to the right. The 1e30 stands for a side the ray runs
  // parallel to.
  auto edge = [&](float angle) {
    glm::vec2 d{std::sin(angle), std::cos(angle)};
    if (!clockwise) d.x = -d.x;
    float tx = std::abs(d.x) > 1e-6f ? (r.width * 0.5f) / std::abs(d.x) : 1e30f;
    float ty = std::abs(d.y) > 1e-6f ? (r.height * 0.5f) / std::abs(d.y) : 1e30f;
    return c + d * std::min(tx, ty);
  };
  auto uvOf = [&](glm::vec2 p) {
    // The lower limit avoids dividing by zero in a rect without width or height.
    glm::vec2 t = (p - glm::vec2(r.x, r.y)) / glm::max(glm::vec2(r.width, r.height), glm::vec2(1e-6f));
    return uv0 + (uv1 - uv0) * t;
  };
  // A full turn has 64 steps, and a part is rounded up: 0.3 gives 20 steps of 5.4 degrees, so the
  // last one ends exactly at the filled angle.
  const int steps = std::max(1, static_cast<int>(std::ceil(64 * amount)));
  const float total = glm::two_pi<float>() * amount;
  glm::vec2 prev = edge(0);
  for (int i = 1; i <= steps; ++i) {
    glm::vec2 next = edge(total * static_cast<float>(i) / static_cast<float>(steps));
    sink.Triangle(c, prev, next, uvOf(c), uvOf(prev), uvOf(next));
    prev = next;
  }
}

}  // namespace

void UiDrawer::DrawOverlayLines(const std::vector<LineRenderer*>& lines) {
  // The clip of the last item drawn would otherwise cut the lines. DrawCanvases sets the clip
  // again for each item it draws.
  SetClip(std::nullopt);
  for (LineRenderer* line : lines) {
    const std::vector<glm::vec3> points = line->WorldPositions();
    // This also keeps the divisions by size - 1 below from dividing by zero.
    if (points.size() < 2) continue;
    const auto& materials = line->SharedMaterials();
    const Color tint = MaterialTint(materials.empty() ? nullptr : materials[0].get());
    for (size_t i = 0; i + 1 < points.size(); ++i) {
      const glm::vec2 a{points[i].x, points[i].y}, b{points[i + 1].x, points[i + 1].y};
      const glm::vec2 d = b - a;
      const float length = glm::length(d);
      // The normal below is divided by this length, so repeated points must be skipped.
      if (!(length > 1e-3f)) continue;
      // The position along the line counts points, not distance: with 5 points the second segment
      // runs from 0.25 to 0.5.
      const float t0 = static_cast<float>(i) / static_cast<float>(points.size() - 1);
      const float t1 = static_cast<float>(i + 1) / static_cast<float>(points.size() - 1);
      auto half = [&](float t) {
        return 0.5f * std::clamp(line->WidthAt(t), kLeaderMinPixelWidth, kOverlayLineMaxPixels);
      };
      // The segment's direction turned a quarter and made unit length; each end is widened by its
      // own half width, so the line can taper.
      const glm::vec2 n = glm::vec2(-d.y, d.x) / length;
      const glm::vec2 corners[4] = {a - n * half(t0), b - n * half(t1), b + n * half(t1), a + n * half(t0)};
      const Color color = line->startColor * tint;
      AddQuad(corners, {0, 0}, {1, 1}, color, 0, UiTextureKind::None);
    }
  }
}

// Takes the glyphs of off-screen text from the atlas without adding vertices. Items without a text
// layout need nothing.
void UiDrawer::PlaceGlyphs(const UiDrawItem& item) {
  if (!item.textLayout) return;
  const float scale = GlyphScale(item);
  for (const PositionedGlyph& g : item.textLayout->glyphs) {
    const GlyphKey key = ScreenKey(g, scale, item.isShadow);
    AtlasFor(key).Acquire(key);
  }
}

// Must run between Begin and End: it only records vertices and commands, which Flush then draws in
// the order they were added.
void UiDrawer::DrawCanvases(Scene& scene) {
  TextureCache& textures = renderer_.Textures();
  std::map<const Canvas*, std::vector<LineRenderer*>> lines = OverlayLines(scene);
  const Canvas* current = nullptr;
  auto linesOf = [&](const Canvas* canvas) {
    auto it = lines.find(canvas);
    if (it == lines.end()) return;
    DrawOverlayLines(it->second);
    // Removing the entry keeps the lines from being drawn twice, and leaves in the map just those
    // still to be drawn.
    lines.erase(it);
  };
  CollectDrawLists(scene, drawItems_);
  for (const UiDrawItem& item : drawItems_) {
    Graphic* graphic = item.graphic.Get();
    if (!graphic) continue;
    // A canvas's lines come right after its graphics, under later canvases.
    const Canvas* root = item.graphic->Owner() ? OverlayCanvasOf(*item.graphic->Owner()) : nullptr;
    // Checked before the off-screen test, so a canvas whose items are all off screen still gets
    // its lines in the right place. Items outside overlay canvases have a null root, for which
    // linesOf finds nothing.
    if (root != current) {
      linesOf(current);
      current = root;
    }
    if (item.offScreen) {
      PlaceGlyphs(item);
      continue;
    }
    SetClip(item.clipRect ? std::optional<Rect>(
                                Rect(item.clipRect->x, item.clipRect->y, item.clipRect->width, item.clipRect->height))
                          : std::nullopt);
    ToScreen toScreen{item};
    const Material* material = item.material.get();
    Color color = item.color;
    // A shadow keeps its own colour, untouched by the material.
    if (!item.isShadow) color = color * MaterialTint(material);
    const UiRect& r = item.localRect;

    switch (item.kind) {
      case UiDrawKind::Image: {
        std::shared_ptr<Texture> texture = item.sprite ? item.sprite->texture : nullptr;
        GLuint id = textures.Get(texture);
        UiTextureKind kind = !id                    ? UiTextureKind::None
                             : IsCircular(material) ? UiTextureKind::RgbaCircle
                                                    : UiTextureKind::Rgba;
        glm::vec2 uv0{0, 0}, uv1{1, 1};
        if (item.sprite && texture && texture->Width() > 0 && texture->Height() > 0) {
          const UiRect& s = item.sprite->rect;
          const float tw = static_cast<float>(texture->Width()), th = static_cast<float>(texture->Height());
          // A sprite at x = 64 and 32 wide in a 256 pixel texture gets u from 0.25 to 0.375.
          uv0 = {s.x / tw, s.y / th};
          uv1 = {(s.x + s.width) / tw, (s.y + s.height) / th};
        }
        // A circle needs the circle program even without an image. Flush uses program 0 for
        // texture 0, so the white texture stands in.
        if (!id && IsCircular(material)) kind = UiTextureKind::RgbaCircle, id = textures.White();
        // The bounds stay those of the whole sprite even when a fill shows only part of it.
        // AddQuadUv keeps them for the circle kind and resets them for others, so that plain quads
        // can share a command.
        QuadSink sink{*this, toScreen, id, kind, color, {uv0.x, uv0.y, uv1.x, uv1.y}};
        const bool bordered = item.sprite && item.sprite->border != glm::vec4(0.0f);
        // A sliced image without borders and a filled one at 1 or more both end in the plain quad
        // below.
        if (item.imageType == Image::Type::Sliced && bordered) {
          DrawSliced(sink, r, *item.sprite, uv0, uv1);
        } else if (item.imageType == Image::Type::Filled && item.fillAmount < 1.0f) {
          float a = std::clamp(item.fillAmount, 0.0f, 1.0f);
          if (a <= 0) break;
          if (item.fillMethod == Image::FillMethod::Horizontal) {
            // Rect and uv are cut by the same fraction, so the image is uncovered, not squashed:
            // at 0.25 a 200 wide image shows its left 50 units with the left quarter of its uvs.
            sink.Rect({r.x, r.y, r.width * a, r.height}, uv0, {uv0.x + (uv1.x - uv0.x) * a, uv1.y});
          } else if (item.fillMethod == Image::FillMethod::Vertical) {
            sink.Rect({r.x, r.y, r.width, r.height * a}, uv0, {uv1.x, uv0.y + (uv1.y - uv0.y) * a});
          } else {
            auto* image = dynamic_cast<Image*>(graphic);
            DrawRadial(sink, r, uv0, uv1, a, image ? image->fillClockwise : true);
          }
        } else {
          sink.Rect(r, uv0, uv1);
        }
        break;
      }
      case UiDrawKind::RawImage: {
        auto* raw = dynamic_cast<RawImage*>(graphic);
        std::shared_ptr<Texture> texture;
        // A render texture takes precedence over the plain texture.
        if (raw) texture = raw->renderTexture ? std::shared_ptr<Texture>(raw->renderTexture) : raw->texture;
        GLuint id = textures.Get(texture);
        UiTextureKind kind = IsCircular(material) ? UiTextureKind::RgbaCircle : UiTextureKind::Rgba;
        if (!id) id = textures.White();
        const UiRect& uv = item.uvRect;
        glm::vec2 uv0{uv.x, uv.y}, uv1{uv.x + uv.width, uv.y + uv.height};
        QuadSink sink{*this, toScreen, id, kind, color, {uv0.x, uv0.y, uv1.x, uv1.y}};
        sink.Rect(r, uv0, uv1);
        break;
      }
      case UiDrawKind::Caret: {
        QuadSink sink{*this, toScreen, 0, UiTextureKind::None, item.color, {0, 0, 1, 1}};
        sink.Rect(r, {0, 0}, {1, 1});
        break;
      }
      case UiDrawKind::Text: {
        const TextLayout* layout = item.textLayout;
        if (!layout) break;
        const float scale = GlyphScale(item);
        // Run colours carry the label's own colour; the draw colour adds tint,
        // fade and group alpha on top.
        Color base = graphic->color;
        Color factor = graphic->Tint();
        // Both the run colour and the item's alpha already contain the label's alpha, so it is
        // divided out once. With a label at 0.5 and an item at 0.25 the factor is 0.5, and a run
        // at 0.5 ends at 0.25. A label with alpha 0 gives 0, which AddGlyph drops.
        factor.a = base.a > 0 ? item.color.a / base.a : 0.0f;
        const float top = r.y + r.height;
        for (const PositionedGlyph& g : layout->glyphs) {
          // The atlas only has whole pixel sizes, and k below makes up the difference. Size 10.3
          // at scale 2 wants 20.6 but takes the 21 pixel glyph, so k is 20.6 / 21 / 2, about 0.49
          // local units per atlas pixel.
          const float wanted = g.size * scale;
          const GlyphKey key = ScreenKey(g, scale, item.isShadow);
          // Acquiring may start the atlas over. AddGlyph records the atlas generation at the time
          // of its call, so it must get this placement before the next Acquire; RetakeStaleGlyphs
          // later renews the older ones.
          auto placed = AtlasFor(key).Acquire(key);
          if (!placed || placed->width <= 0 || placed->height <= 0) continue;
          // From atlas pixels to local units.
          const float k = (wanted / static_cast<float>(key.pixelSize)) / scale;
          // Layout y counts down from the top of the rect, while UI y runs up.
          const glm::vec2 pen{r.x + g.x, top - g.y};
          const float left = pen.x + static_cast<float>(placed->bearingX) * k;
          const float gTop = pen.y + static_cast<float>(placed->bearingY) * k;
          const float right = left + static_cast<float>(placed->width) * k;
          const float bottom = gTop - static_cast<float>(placed->height) * k;
          const glm::vec2 corners[4] = {toScreen({left, bottom}), toScreen({right, bottom}), toScreen({right, gTop}),
                                        toScreen({left, gTop})};
          Color gc = item.isShadow ? item.color
                                   : Color{g.color.r * factor.r, g.color.g * factor.g, g.color.b * factor.b,
                                           g.color.a * factor.a};
          AddGlyph(corners, key, *placed, gc);
        }
        break;
      }
    }
  }
  // No change of canvas follows the last item, so its canvas's lines are drawn here.
  linesOf(current);
  // What remains belongs to canvases that had no item in the draw list.
  for (auto& [canvas, rest] : lines) DrawOverlayLines(rest);
  SetClip(std::nullopt);
  drawItems_.clear();  // the storage stays; the handles and sprites go
}

}  // namespace lab
