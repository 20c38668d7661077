#pragma once
// The user-interface pass: quads in pixels of the frame (origin bottom
// left), batched by texture and clip rectangle.

#include <glm/vec2.hpp>

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "platform/math/Color.h"
#include "platform/math/Rect.h"
#include "platform/render/Gl.h"
#include "platform/text/Text.h"
#include "platform/ui/DrawList.h"

namespace lab {

class Canvas;
class FrameRenderer;
class LineRenderer;
class Scene;
class SceneObject;

// The root canvas of `object` when it is a screen overlay, else nullptr.
// Lines under such a canvas have screen-pixel points: the user-interface
// pass draws them (right after their canvas), the cameras do not.
const Canvas* OverlayCanvasOf(const SceneObject& object);

// Coverage and ColorGlyph are the drawer's own glyphs (AddGlyph).
enum class UiTextureKind { None = 0, Rgba = 1, Coverage = 2, RgbaCircle = 3, ColorGlyph = 4 };

class UiDrawer {
 public:
  explicit UiDrawer(FrameRenderer& renderer);
  ~UiDrawer();
  bool Valid() const {
    return std::all_of(programs_.begin(), programs_.end(), [](const gl::Program& p) { return p.Valid(); });
  }

  // Draws every canvas of the scene onto the bound target. UI coordinates
  // are those of the screen (Canvas::ScreenSize), stretched onto the target.
  void Draw(Scene& scene, int width, int height);

  // --- the batch, for the canvas walk and for tests ---
  // The target is width x height pixels; quads are given in a space of
  // uiWidth x uiHeight (0: the same).
  void Begin(int width, int height, float uiWidth = 0, float uiHeight = 0);
  // Later quads are clipped to this rectangle (pixels); nullopt: no clip.
  void SetClip(std::optional<Rect> clip);
  // corners: bottom left, bottom right, top right, top left.
  void AddQuad(const glm::vec2 (&corners)[4], glm::vec2 uvMin, glm::vec2 uvMax, const Color& color, GLuint texture,
               UiTextureKind kind);
  // A quad with its own uv per corner; uvBounds is the part of the texture
  // the whole picture spans (for the circular mask).
  void AddQuadUv(const glm::vec2 (&corners)[4], const glm::vec2 (&uvs)[4], const Color& color, GLuint texture,
                 UiTextureKind kind, glm::vec4 uvBounds = {0, 0, 1, 1});
  // A glyph from the drawer's own atlases: `placed` is what
  // AtlasFor(key).Acquire(key) has just given. Its uvs are resolved when the
  // batch is drawn: the atlas may grow while a frame's text is added, and
  // when it starts over part-way the glyphs taken before are taken again. A
  // colour glyph (key.color) keeps its colours; only color.a fades it.
  void AddGlyph(const glm::vec2 (&corners)[4], const GlyphKey& key, const AtlasGlyph& placed, const Color& color);
  // Coverage glyphs (A8).
  GlyphAtlas& Atlas() { return *atlas_; }
  // Colour glyphs (emoji, RGBA8), made on first use.
  GlyphAtlas& ColorAtlas();
  GlyphAtlas& AtlasFor(const GlyphKey& key) { return key.color ? ColorAtlas() : *atlas_; }
  void AddRect(const Rect& rect, const Color& color, GLuint texture = 0, UiTextureKind kind = UiTextureKind::None,
               glm::vec2 uvMin = {0, 0}, glm::vec2 uvMax = {1, 1});
  void End();

  // The GL texture of a glyph atlas, brought up to date when its version
  // changed: only the rects written since (the whole image after a growth
  // or a start-over).
  GLuint AtlasTexture(const GlyphAtlas& atlas);
  int DrawCalls() const { return drawCalls_; }

 private:
  struct Vertex {
    float x, y, z;
    float u, v;
    float r, g, b, a;
    float glyphX = 0, glyphY = 0, glyphWidth = 0, glyphHeight = 0;  // a glyph's rect in its atlas
  };
  struct Command {
    GLuint texture;
    UiTextureKind kind;
    std::optional<Rect> clip;
    glm::vec4 uvBounds;
    std::size_t first;
    std::size_t count;
    GlyphAtlas* atlas = nullptr;  // glyph quads: their atlas, whose texture is bound when drawn
  };
  struct GlyphQuad {
    GlyphAtlas* atlas;
    GlyphKey key;
    std::uint64_t generation;  // of the atlas when the glyph was placed
    std::size_t firstVertex;
  };
  void Flush();
  void RetakeStaleGlyphs();
  void DrawCanvases(Scene& scene);
  // An unseen text's glyphs take their places in the atlas, nothing is drawn.
  void PlaceGlyphs(const UiDrawItem& item);
  void DrawOverlayLines(const std::vector<LineRenderer*>& lines);

  FrameRenderer& renderer_;
  std::array<gl::Program, 5> programs_;  // one per UiTextureKind
  gl::VertexArray vao_;
  gl::Buffer vbo_;
  std::vector<Vertex> vertices_;
  std::vector<UiDrawItem> drawItems_;  // the canvases' list, its storage kept from frame to frame
  std::vector<Command> commands_;
  std::optional<Rect> clip_;
  int width_ = 1, height_ = 1;
  float uiWidth_ = 1, uiHeight_ = 1;
  std::unique_ptr<GlyphAtlas> atlas_;
  std::unique_ptr<GlyphAtlas> colorAtlas_;
  std::vector<GlyphQuad> glyphs_;  // this batch's glyphs from atlas_
  int drawCalls_ = 0;
  struct AtlasEntry {
    const GlyphAtlas* atlas = nullptr;
    std::uint64_t version = 0;
    int width = 0, height = 0;  // of the texture's storage
    gl::Texture texture;
  };
  std::vector<AtlasEntry> atlases_;
};

}  // namespace lab
