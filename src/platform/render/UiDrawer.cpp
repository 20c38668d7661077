#include "platform/render/UiDrawer.h"

#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/type_ptr.hpp>

#include <cmath>

#include "platform/render/FrameRenderer.h"
#include "platform/render/Shaders.h"
#include "platform/text/Text.h"
#include "platform/ui/Canvas.h"

namespace lab {

UiDrawer::UiDrawer(FrameRenderer& renderer) : renderer_(renderer) {
  program_ = gl::Program("ui", shaders::kUiVertex, shaders::kUiFragment);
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
  glBindVertexArray(0);
  atlas_ = std::make_unique<GlyphAtlas>(1024, 1024, AtlasFormat::A8, 4096);
}

UiDrawer::~UiDrawer() = default;

void UiDrawer::Begin(int width, int height, float uiWidth, float uiHeight) {
  width_ = std::max(1, width);
  height_ = std::max(1, height);
  uiWidth_ = uiWidth > 0 ? uiWidth : static_cast<float>(width_);
  uiHeight_ = uiHeight > 0 ? uiHeight : static_cast<float>(height_);
  vertices_.clear();
  commands_.clear();
  clip_.reset();
  drawCalls_ = 0;
}

void UiDrawer::SetClip(std::optional<Rect> clip) { clip_ = clip; }

void UiDrawer::AddQuad(const glm::vec2 (&c)[4], glm::vec2 uvMin, glm::vec2 uvMax, const Color& color, GLuint texture,
                       UiTextureKind kind) {
  const glm::vec2 uv[4] = {{uvMin.x, uvMin.y}, {uvMax.x, uvMin.y}, {uvMax.x, uvMax.y}, {uvMin.x, uvMax.y}};
  AddQuadUv(c, uv, color, texture, kind, {uvMin.x, uvMin.y, uvMax.x, uvMax.y});
}

void UiDrawer::AddQuadUv(const glm::vec2 (&c)[4], const glm::vec2 (&uv)[4], const Color& color, GLuint texture,
                         UiTextureKind kind, glm::vec4 uvBounds) {
  if (color.a <= 0.0f) return;
  if (kind == UiTextureKind::None) texture = 0;
  if (kind != UiTextureKind::RgbaCircle) uvBounds = {0, 0, 1, 1};
  if (commands_.empty() || commands_.back().atlas || commands_.back().texture != texture ||
      commands_.back().kind != kind || commands_.back().clip != clip_ || commands_.back().uvBounds != uvBounds)
    commands_.push_back({texture, kind, clip_, uvBounds, vertices_.size(), 0});
  const int order[6] = {0, 1, 2, 0, 2, 3};
  for (int i : order) vertices_.push_back({c[i].x, c[i].y, 0, uv[i].x, uv[i].y, color.r, color.g, color.b, color.a});
  commands_.back().count += 6;
}

void UiDrawer::AddGlyph(const glm::vec2 (&c)[4], const glm::vec4& px, const Color& color) {
  if (color.a <= 0.0f) return;
  if (commands_.empty() || !commands_.back().atlas || commands_.back().clip != clip_)
    commands_.push_back({0, UiTextureKind::Coverage, clip_, {0, 0, 1, 1}, vertices_.size(), 0, true});
  // Atlas rows run top first, so the glyph's top edge has the smaller v.
  const glm::vec2 uv[4] = {{px.x, px.y + px.w}, {px.x + px.z, px.y + px.w}, {px.x + px.z, px.y}, {px.x, px.y}};
  const int order[6] = {0, 1, 2, 0, 2, 3};
  for (int i : order) vertices_.push_back({c[i].x, c[i].y, 0, uv[i].x, uv[i].y, color.r, color.g, color.b, color.a});
  commands_.back().count += 6;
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
  // Glyph uvs were kept in atlas pixels until now.
  GLuint atlasTexture = 0;
  for (Command& cmd : commands_) {
    if (!cmd.atlas) continue;
    if (!atlasTexture) atlasTexture = AtlasTexture(*atlas_);
    cmd.texture = atlasTexture;
    const float iw = 1.0f / static_cast<float>(atlas_->Width()), ih = 1.0f / static_cast<float>(atlas_->Height());
    for (std::size_t i = cmd.first; i < cmd.first + cmd.count; ++i) {
      vertices_[i].u *= iw;
      vertices_[i].v *= ih;
    }
  }
  program_.Use();
  glm::mat4 projection = glm::ortho(0.0f, uiWidth_, 0.0f, uiHeight_, -1.0f, 1.0f);
  glUniformMatrix4fv(program_.Uniform("uProjection"), 1, GL_FALSE, glm::value_ptr(projection));
  glUniform1i(program_.Uniform("uTexture"), 0);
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
    glUniform1i(program_.Uniform("uTextureKind"), cmd.texture ? static_cast<int>(cmd.kind) : 0);
    glUniform4f(program_.Uniform("uUvBounds"), cmd.uvBounds.x, cmd.uvBounds.y, cmd.uvBounds.z, cmd.uvBounds.w);
    glDrawArrays(GL_TRIANGLES, static_cast<GLint>(cmd.first), static_cast<GLsizei>(cmd.count));
    ++drawCalls_;
  }
  glDisable(GL_SCISSOR_TEST);
  glBindVertexArray(0);
  glDisable(GL_BLEND);
  glDepthMask(GL_TRUE);
  vertices_.clear();
  commands_.clear();
}

GLuint UiDrawer::AtlasTexture(const GlyphAtlas& atlas) {
  AtlasEntry* entry = nullptr;
  for (auto& e : atlases_)
    if (e.atlas == &atlas) entry = &e;
  if (!entry) {
    atlases_.push_back({&atlas, 0, gl::MakeTexture()});
    entry = &atlases_.back();
  }
  if (entry->version != atlas.Version()) {
    entry->version = atlas.Version();
    glBindTexture(GL_TEXTURE_2D, entry->texture.Id());
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    bool a8 = atlas.Format() == AtlasFormat::A8;
    // Atlas rows run top first: v0 at the top row, so uploading as is puts
    // the top row at t = 0, which matches the atlas' own UVs.
    glTexImage2D(GL_TEXTURE_2D, 0, a8 ? GL_R8 : GL_RGBA8, atlas.Width(), atlas.Height(), 0, a8 ? GL_RED : GL_RGBA,
                 GL_UNSIGNED_BYTE, atlas.Pixels().data());
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  }
  return entry->texture.Id();
}

void UiDrawer::Draw(Scene& scene, int width, int height) {
  glm::vec2 ui = Canvas::ScreenSize();
  Begin(width, height, ui.x, ui.y);
  DrawCanvases(scene);
  End();
}

}  // namespace lab
