#pragma once
// A framebuffer to draw into: an RGBA8 colour texture and a depth-stencil
// buffer, optionally multisampled (then drawing goes into multisampled
// renderbuffers and Resolve() copies them into the colour texture). A
// multisampled target may go without a colour texture of its own and be
// resolved into another target of its size (ResolveInto), which saves a
// picture's worth of memory and a copy.

#include <cstdint>
#include <vector>

#include "platform/render/Gl.h"

namespace lab {

class RenderTarget {
 public:
  // (Re)allocates when the size, sample count or depth need changed;
  // false (an error line) when the framebuffer is incomplete. Without
  // ownColor a multisampled target has no colour texture (a target that
  // gets no samples always has one).
  bool Ensure(int width, int height, int samples, bool depthStencil, bool ownColor = true);
  bool Valid() const { return resolveFbo_ || msFbo_; }
  bool HasColorTexture() const { return static_cast<bool>(color_); }
  int Width() const { return width_; }
  int Height() const { return height_; }
  int Samples() const { return samples_; }

  // Binds the framebuffer to draw into and sets the viewport to all of it.
  void BindForDrawing() const;
  // After drawing: the multisampled picture into the colour texture.
  void Resolve() const;
  // The multisampled picture into `target`'s colour texture from row `y` up
  // (the GL versions that allow a resolve to another place, 4.4 on, and
  // Mesa's: see ResolvesToOtherRows); false (nothing done) when it does not
  // fit there, or when this target is not multisampled.
  bool ResolveInto(const RenderTarget& target, int y = 0) const;
  // Whether this GL resolves into other rows than the source's (probed once
  // with two tiny targets; needs a current context).
  static bool ResolvesToOtherRows();
  // The first `rows` of the multisampled picture into `target` from row y.
  bool ResolveRowsInto(const RenderTarget& target, int y, int rows) const;
  GLuint ColorTexture() const { return color_.Id(); }
  GLuint ResolvedFramebuffer() const { return resolveFbo_.Id(); }

  // Forgets every GL name without deleting (after the context died).
  void Abandon();

  // The resolved colour, RGBA8, rows bottom first (GL's order).
  void ReadPixels(std::vector<std::uint8_t>& rgba) const;
  void ReadPixels(int x, int y, int width, int height, std::vector<std::uint8_t>& rgba) const;

 private:
  int width_ = 0;
  int height_ = 0;
  int samples_ = 0;
  bool depthStencil_ = false;
  bool ownColor_ = true;
  gl::Texture color_;
  gl::Renderbuffer depth_;  // single-sample depth-stencil
  gl::Framebuffer resolveFbo_;
  gl::Renderbuffer msColor_;
  gl::Renderbuffer msDepth_;
  gl::Framebuffer msFbo_;
};

}  // namespace lab
