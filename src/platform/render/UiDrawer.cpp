#include "platform/render/UiDrawer.h"

#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/type_ptr.hpp>

#include <array>
#include <cmath>

#include "platform/render/FrameRenderer.h"
#include "platform/render/Shaders.h"
#include "platform/text/Text.h"
#include "platform/ui/Canvas.h"

namespace lab {
namespace {

// A glyph quad's six vertices (see AddGlyph) get uvs in the glyph's own
// pixels and its rect in the atlas: the shader filters from those alone, so
// where the atlas put the glyph never shows. Atlas rows run top first, so
// the top edge has the smaller v.
template <typename Vertex>
void SetGlyphUv(Vertex* six, const AtlasGlyph& g) {
  const float w = static_cast<float>(g.width), h = static_cast<float>(g.height);
  const glm::vec2 uv[4] = {{0, h}, {w, h}, {w, 0}, {0, 0}};
  const int order[6] = {0, 1, 2, 0, 2, 3};
  for (int i = 0; i < 6; ++i) {
    six[i].u = uv[order[i]].x;
    six[i].v = uv[order[i]].y;
    six[i].glyphX = static_cast<float>(g.x);
    six[i].glyphY = static_cast<float>(g.y);
    six[i].glyphWidth = w;
    six[i].glyphHeight = h;
  }
}

// The unpack state an upload sets, put back afterwards.
class UnpackState {
 public:
  UnpackState() {
    for (std::size_t i = 0; i < kNames.size(); ++i) glGetIntegerv(kNames[i], &saved_[i]);
  }
  ~UnpackState() {
    // Runs on every way out of the scope, so later uploads elsewhere find the settings they had.
    for (std::size_t i = 0; i < kNames.size(); ++i) glPixelStorei(kNames[i], saved_[i]);
  }
  UnpackState(const UnpackState&) = delete;
  UnpackState& operator=(const UnpackState&) = delete;

 private:
  // Any further unpack setting that AtlasTexture changes has to be added here, or it will not be
  // restored.
  static constexpr std::array<GLenum, 4> kNames = {GL_UNPACK_ALIGNMENT, GL_UNPACK_ROW_LENGTH, GL_UNPACK_SKIP_PIXELS,
                                                   GL_UNPACK_SKIP_ROWS};
  std::array<GLint, 4> saved_{};
};

}  // namespace

UiDrawer::UiDrawer(FrameRenderer& renderer) : renderer_(renderer) {
  for (std::size_t kind = 0; kind < programs_.size(); ++kind)
    programs_[kind] = gl::Program(
        "ui", shaders::kUiVertex,
        shaders::WithDefines(shaders::kUiFragment, {shaders::Define{"TEXTURE_KIND", static_cast<int>(kind)}}));
  vao_ = gl::MakeVertexArray();
  vbo_ = gl::MakeBuffer();
  glBindVertexArray(vao_.Id());
  glBindBuffer(GL_ARRAY_BUFFER, vbo_.Id());
  glEnableVertexAttribArray(shaders::kAttrPosition);
  glVertexAttribPointer(shaders::kAttrPosition, 3, GL_FLOAT, GL_FALSE, sizeof(Vertex),
                        reinterpret_cast<const void*>(offsetof(Vertex, x)));
  glEnableVertexAttribArray(shaders::kAttrUv);
  glVertexAttribPointer(shaders::kAttrUv, 2, GL_FLOAT, GL_FALSE, sizeof(Vertex),
                        reinterpret_cast<const void*>(offsetof(Vertex, u)));
  glEnableVertexAttribArray(shaders::kAttrColor);
  glVertexAttribPointer(shaders::kAttrColor, 4, GL_FLOAT, GL_FALSE, sizeof(Vertex),
                        reinterpret_cast<const void*>(offsetof(Vertex, r)));
  glEnableVertexAttribArray(shaders::kAttrGlyph);
  glVertexAttribPointer(shaders::kAttrGlyph, 4, GL_FLOAT, GL_FALSE, sizeof(Vertex),
                        reinterpret_cast<const void*>(offsetof(Vertex, glyphX)));
  glBindVertexArray(0);
  atlas_ = std::make_unique<GlyphAtlas>(1024, 1024, AtlasFormat::A8, 4096);
}

UiDrawer::~UiDrawer() = default;

// Discards whatever an unfinished batch left behind. Sizes are kept above zero because Flush
// divides by the interface size to scale the clips.
void UiDrawer::Begin(int width, int height, float uiWidth, float uiHeight) {
  width_ = std::max(1, width);
  height_ = std::max(1, height);
  uiWidth_ = uiWidth > 0 ? uiWidth : static_cast<float>(width_);
  uiHeight_ = uiHeight > 0 ? uiHeight : static_cast<float>(height_);
  vertices_.clear();
  commands_.clear();
  glyphs_.clear();
  clip_.reset();
  drawCalls_ = 0;
}

// Commands hold their own copy of the clip, so a change here affects only what is added later.
void UiDrawer::SetClip(std::optional<Rect> clip) { clip_ = clip; }

void UiDrawer::AddQuad(const glm::vec2 (&c)[4], glm::vec2 uvMin, glm::vec2 uvMax, const Color& color, GLuint texture,
                       UiTextureKind kind) {
  const glm::vec2 uv[4] = {{uvMin.x, uvMin.y}, {uvMax.x, uvMin.y}, {uvMax.x, uvMax.y}, {uvMin.x, uvMax.y}};
  AddQuadUv(c, uv, color, texture, kind, {uvMin.x, uvMin.y, uvMax.x, uvMax.y});
}

void UiDrawer::AddQuadUv(const glm::vec2 (&c)[4], const glm::vec2 (&uv)[4], const Color& color, GLuint texture,
                         UiTextureKind kind, glm::vec4 uvBounds) {
  if (color.a <= 0.0f) return;
  // Untextured quads all get texture 0, so they can share a command whatever the caller passed.
  if (kind == UiTextureKind::None) texture = 0;
  // Only the circular kind keeps its bounds. Resetting the others lets different sprites of one
  // texture share a command.
  if (kind != UiTextureKind::RgbaCircle) uvBounds = {0, 0, 1, 1};
  // A quad never joins a glyph command, even with equal state: Flush sets that command's texture
  // and divides all its uvs by the atlas size.
  if (commands_.empty() || commands_.back().atlas || commands_.back().texture != texture ||
      commands_.back().kind != kind || commands_.back().clip != clip_ || commands_.back().uvBounds != uvBounds)
    commands_.push_back({texture, kind, clip_, uvBounds, vertices_.size(), 0});
  const int order[6] = {0, 1, 2, 0, 2, 3};
  for (int i : order) vertices_.push_back({c[i].x, c[i].y, 0, uv[i].x, uv[i].y, color.r, color.g, color.b, color.a});
  commands_.back().count += 6;
}

GlyphAtlas& UiDrawer::ColorAtlas() {
  // Emoji are few: a small page first, at most 2048 x 2048 (16 MB).
  if (!colorAtlas_) colorAtlas_ = std::make_unique<GlyphAtlas>(256, 256, AtlasFormat::RGBA8, 2048);
  return *colorAtlas_;
}

void UiDrawer::AddGlyph(const glm::vec2 (&c)[4], const GlyphKey& key, const AtlasGlyph& placed, const Color& color) {
  if (color.a <= 0.0f || placed.width <= 0 || placed.height <= 0) return;
  GlyphAtlas* atlas = &AtlasFor(key);
  if (commands_.empty() || commands_.back().atlas != atlas || commands_.back().clip != clip_) {
    const UiTextureKind kind = key.color ? UiTextureKind::ColorGlyph : UiTextureKind::Coverage;
    commands_.push_back({0, kind, clip_, {0, 0, 1, 1}, vertices_.size(), 0, atlas});
  }
  glyphs_.push_back({atlas, key, atlas->Generation(), vertices_.size()});
  const Color tint = key.color ? Color(1, 1, 1, color.a) : color;
  const int order[6] = {0, 1, 2, 0, 2, 3};
  for (int i : order) vertices_.push_back({c[i].x, c[i].y, 0, 0, 0, tint.r, tint.g, tint.b, tint.a});
  SetGlyphUv(&vertices_[glyphs_.back().firstVertex], placed);
  commands_.back().count += 6;
}

void UiDrawer::RetakeStaleGlyphs() {
  for (GlyphAtlas* atlas : {atlas_.get(), colorAtlas_.get()}) {
    if (!atlas) continue;
    const std::uint64_t generation = atlas->Generation();
    bool stale = false;
    for (const GlyphQuad& g : glyphs_) stale = stale || (g.atlas == atlas && g.generation != generation);
    if (!stale) continue;
    // The atlas started over while this batch was built: glyphs taken before
    // that point at cleared or reused pixels. Every glyph of the batch in it
    // is taken again, all from one generation; when the batch's own text
    // does not fit the fresh atlas, what finds no room is not drawn.
    std::vector<const GlyphQuad*> quads;
    TextLayout all;
    for (const GlyphQuad& g : glyphs_) {
      if (g.atlas != atlas) continue;
      quads.push_back(&g);
      all.glyphs.emplace_back().key = g.key;
    }
    const std::vector<AtlasGlyph> placed = atlas->AcquireLayout(all);
    for (std::size_t i = 0; i < quads.size(); ++i) {
      Vertex* six = &vertices_[quads[i]->firstVertex];
      if (placed[i].width > 0 && placed[i].height > 0) {
        SetGlyphUv(six, placed[i]);
      } else {
        for (int k = 1; k < 6; ++k) six[k].x = six[0].x, six[k].y = six[0].y;  // nothing to draw
      }
    }
  }
}

void UiDrawer::AddRect(const Rect& r, const Color& color, GLuint texture, UiTextureKind kind, glm::vec2 uvMin,
                       glm::vec2 uvMax) {
  const glm::vec2 c[4] = {{r.XMin(), r.YMin()}, {r.XMax(), r.YMin()}, {r.XMax(), r.YMax()}, {r.XMin(), r.YMax()}};
  AddQuad(c, uvMin, uvMax, color, texture, kind);
}

void UiDrawer::End() { Flush(); }

void UiDrawer::Flush() {
  if (vertices_.empty()) return;
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_CULL_FACE);
  glDisable(GL_STENCIL_TEST);
  glDepthMask(GL_FALSE);
  glEnable(GL_BLEND);
  glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
  RetakeStaleGlyphs();
  for (Command& cmd : commands_)
    if (cmd.atlas) cmd.texture = AtlasTexture(*cmd.atlas);
  const glm::mat4 projection = glm::ortho(0.0f, uiWidth_, 0.0f, uiHeight_, -1.0f, 1.0f);
  // Each kind's program takes the projection when it is first used in this batch.
  std::array<bool, std::tuple_size_v<decltype(programs_)>> projected{};
  gl::Program* current = nullptr;
  glBindVertexArray(vao_.Id());
  glBindBuffer(GL_ARRAY_BUFFER, vbo_.Id());
  glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(vertices_.size() * sizeof(Vertex)), vertices_.data(),
               GL_STREAM_DRAW);
  glActiveTexture(GL_TEXTURE0);
  for (const Command& cmd : commands_) {
    if (cmd.clip) {
      const Rect& r = *cmd.clip;
      const float sx = static_cast<float>(width_) / uiWidth_, sy = static_cast<float>(height_) / uiHeight_;
      int x0 = static_cast<int>(std::floor(r.XMin() * sx)), y0 = static_cast<int>(std::floor(r.YMin() * sy));
      int x1 = static_cast<int>(std::ceil(r.XMax() * sx)), y1 = static_cast<int>(std::ceil(r.YMax() * sy));
      if (x1 <= x0 || y1 <= y0) continue;  // clipped away entirely
      glEnable(GL_SCISSOR_TEST);
      glScissor(x0, y0, x1 - x0, y1 - y0);
    } else {
      glDisable(GL_SCISSOR_TEST);
    }
    glBindTexture(GL_TEXTURE_2D, cmd.texture ? cmd.texture : renderer_.Textures().White());
    const std::size_t kind = cmd.texture ? static_cast<std::size_t>(cmd.kind) : 0;
    gl::Program& program = programs_[kind];
    if (&program != current) {
      program.Use();
      current = &program;
    }
    if (!projected[kind]) {
      projected[kind] = true;
      glUniformMatrix4fv(program.Uniform("uProjection"), 1, GL_FALSE, glm::value_ptr(projection));
      glUniform1i(program.Uniform("uTexture"), 0);
    }
    if (cmd.kind == UiTextureKind::RgbaCircle)
      glUniform4f(program.Uniform("uUvBounds"), cmd.uvBounds.x, cmd.uvBounds.y, cmd.uvBounds.z, cmd.uvBounds.w);
    glDrawArrays(GL_TRIANGLES, static_cast<GLint>(cmd.first), static_cast<GLsizei>(cmd.count));
    ++drawCalls_;
  }
  glDisable(GL_SCISSOR_TEST);
  glBindVertexArray(0);
  glDisable(GL_BLEND);
  glDepthMask(GL_TRUE);
  vertices_.clear();
  commands_.clear();
  glyphs_.clear();
}

// Keeps one texture for each atlas, found by the atlas's address and created on first use. When
// the version is unchanged it returns early, without binding anything.
GLuint UiDrawer::AtlasTexture(const GlyphAtlas& atlas) {
  AtlasEntry* entry = nullptr;
  for (auto& e : atlases_)
    if (e.atlas == &atlas) entry = &e;
  if (!entry) {
    atlases_.push_back({&atlas, 0, 0, 0, gl::MakeTexture()});
    entry = &atlases_.back();
  }
  if (entry->version == atlas.Version()) return entry->texture.Id();
  // Must be asked with the old version, before the entry takes over the new one below.
  const AtlasChanges changes = atlas.ChangesSince(entry->version);
  const int w = atlas.Width(), h = atlas.Height();
  std::size_t changed = 0;
  for (const AtlasRect& r : changes.rects) changed += static_cast<std::size_t>(r.width) * r.height;
  // Many scattered rects cost more than one copy of the whole image.
  const bool whole = changes.full || entry->width != w || entry->height != h ||
                     changed * 2 > static_cast<std::size_t>(w) * static_cast<std::size_t>(h);
  // From here on the entry counts as current, so the upload below has to cover every change just
  // listed.
  entry->version = atlas.Version();
  entry->width = w;
  entry->height = h;
  const bool a8 = atlas.Format() == AtlasFormat::A8;
  const GLenum format = a8 ? GL_RED : GL_RGBA;
  glBindTexture(GL_TEXTURE_2D, entry->texture.Id());
  // Saves the settings before the first change and restores them when the function returns.
  const UnpackState restore;
  // Rows of the atlas are tightly packed (one byte a pixel for A8); a rect
  // is read out of the whole image by its row length and skips.
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glPixelStorei(GL_UNPACK_ROW_LENGTH, w);
  if (whole) {
    // Set explicitly, because values left over from another upload would shift the start of the
    // image.
    glPixelStorei(GL_UNPACK_SKIP_PIXELS, 0);
    glPixelStorei(GL_UNPACK_SKIP_ROWS, 0);
    // Atlas rows run top first: v0 at the top row, so uploading as is puts
    // the top row at t = 0, which matches the atlas' own UVs.
    glTexImage2D(GL_TEXTURE_2D, 0, a8 ? GL_R8 : GL_RGBA8, w, h, 0, format, GL_UNSIGNED_BYTE, atlas.Pixels().data());
    // Only level 0 is uploaded, and the default minifying filter expects mipmaps, so the texture
    // would be incomplete without this.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    // Glyphs are fetched texel by texel inside their rects (the shader's
    // glyph kinds); filter and border only serve a plain sampler's reads.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_BORDER);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_BORDER);
  } else {
    for (const AtlasRect& r : changes.rects) {
      // The data pointer stays at the start of the image; the skips move reading to the rect's
      // first pixel.
      glPixelStorei(GL_UNPACK_SKIP_PIXELS, r.x);
      glPixelStorei(GL_UNPACK_SKIP_ROWS, r.y);
      glTexSubImage2D(GL_TEXTURE_2D, 0, r.x, r.y, r.width, r.height, format, GL_UNSIGNED_BYTE, atlas.Pixels().data());
    }
  }
  return entry->texture.Id();
}

// Canvas coordinates and clips use the screen's size, so a target of another size gets the whole
// interface scaled to fit.
void UiDrawer::Draw(Scene& scene, int width, int height) {
  glm::vec2 ui = Canvas::ScreenSize();
  Begin(width, height, ui.x, ui.y);
  DrawCanvases(scene);
  End();
}

}  // namespace lab
