#pragma once
// The user-interface pass: quads in pixels of the frame (origin bottom
// left), batched by texture and clip rectangle.

#include <glm/vec2.hpp>

#include <cstdint>
#include <optional>
#include <vector>

#include "platform/math/Color.h"
#include "platform/math/Rect.h"
#include "platform/render/Gl.h"

namespace lab {

class FrameRenderer;
class Scene;
class GlyphAtlas;

enum class UiTextureKind { None = 0, Rgba = 1, Coverage = 2, RgbaCircle = 3 };

class UiDrawer {
 public:
  explicit UiDrawer(FrameRenderer& renderer);
  bool Valid() const { return program_.Valid(); }

  // Draws every canvas of the scene onto the bound target.
  void Draw(Scene& scene, int width, int height);

  // --- the batch, for the canvas walk and for tests ---
  void Begin(int width, int height);
  // Later quads are clipped to this rectangle (pixels); nullopt: no clip.
  void SetClip(std::optional<Rect> clip);
  // corners: bottom left, bottom right, top right, top left.
  void AddQuad(const glm::vec2 (&corners)[4], glm::vec2 uvMin, glm::vec2 uvMax, const Color& color, GLuint texture,
               UiTextureKind kind);
  void AddRect(const Rect& rect, const Color& color, GLuint texture = 0, UiTextureKind kind = UiTextureKind::None,
               glm::vec2 uvMin = {0, 0}, glm::vec2 uvMax = {1, 1});
  void End();

  // The GL texture of a glyph atlas, uploaded again when its version changed.
  GLuint AtlasTexture(const GlyphAtlas& atlas);
  int DrawCalls() const { return drawCalls_; }

 private:
  struct Vertex {
    float x, y, z;
    float u, v;
    float r, g, b, a;
  };
  struct Command {
    GLuint texture;
    UiTextureKind kind;
    std::optional<Rect> clip;
    std::size_t first;
    std::size_t count;
  };
  void Flush();
  void DrawCanvases(Scene& scene);

  FrameRenderer& renderer_;
  gl::Program program_;
  gl::VertexArray vao_;
  gl::Buffer vbo_;
  std::vector<Vertex> vertices_;
  std::vector<Command> commands_;
  std::optional<Rect> clip_;
  int width_ = 1, height_ = 1;
  int drawCalls_ = 0;
  struct AtlasEntry {
    const GlyphAtlas* atlas = nullptr;
    std::uint64_t version = 0;
    gl::Texture texture;
  };
  std::vector<AtlasEntry> atlases_;
};

}  // namespace lab
