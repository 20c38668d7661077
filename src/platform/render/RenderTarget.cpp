/*
 * Allocates framebuffers for drawing, resolves multisampled pictures and reads pixels back. Ensure
 * must succeed first: it normalises the request, keeps the storage when nothing changed and
 * otherwise rebuilds it. Drawing goes to msFbo_ when there is one, else straight to resolveFbo_,
 * whose colour attachment is the texture. Reading uses resolveFbo_, so a multisampled picture must
 * be resolved before ReadPixels can see it. Several methods leave framebuffer 0 bound, so callers
 * must bind again before drawing on.
 */
#include "platform/render/RenderTarget.h"

#include <algorithm>

#include "platform/core/Log.h"

namespace lab {

namespace {

// Checks whatever is bound to GL_FRAMEBUFFER, so Ensure calls it before it unbinds.
bool Complete(const char* what) {
  GLenum status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
  if (status == GL_FRAMEBUFFER_COMPLETE) return true;
  Log::Errorf("Render target: the {} framebuffer is incomplete (0x{:x})", what, status);
  return false;
}

}  // namespace

bool RenderTarget::Ensure(int width, int height, int samples, bool depthStencil, bool ownColor) {
  width = std::max(1, width);
  height = std::max(1, height);
  GLint maxSamples = 0;
  glGetIntegerv(GL_MAX_SAMPLES, &maxSamples);
  // Asking for more samples than GL_MAX_SAMPLES would be a GL error, so the request drops to the
  // limit: 8 becomes 4 where the limit is 4.
  samples = std::clamp(samples, 0, static_cast<int>(maxSamples));
  if (samples == 1) samples = 0;
  // Must come before the comparison below. Otherwise a repeated request without samples and
  // without ownColor would never match the stored true and would reallocate on every call.
  if (samples == 0) ownColor = true;  // drawing goes into the colour texture
  // Compares the normalised values, so a request for 1 sample matches stored storage with 0.
  if (Valid() && width == width_ && height == height_ && samples == samples_ && depthStencil == depthStencil_ &&
      ownColor == ownColor_)
    return true;

  width_ = width;
  height_ = height;
  samples_ = samples;
  depthStencil_ = depthStencil;
  ownColor_ = ownColor;
  // The old storage goes before the new is made (peak memory).
  color_.Reset();
  depth_.Reset();
  resolveFbo_.Reset();
  msFbo_.Reset();
  msColor_.Reset();
  msDepth_.Reset();
  bool ok = true;
  if (ownColor) {
    color_ = gl::MakeTexture();
    glBindTexture(GL_TEXTURE_2D, color_.Id());
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    // Only level 0 exists. GL's default minifying filter expects mipmaps and would leave the
    // texture incomplete.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glBindTexture(GL_TEXTURE_2D, 0);

    resolveFbo_ = gl::MakeFramebuffer();
    glBindFramebuffer(GL_FRAMEBUFFER, resolveFbo_.Id());
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, color_.Id(), 0);
    // With multisampling the depth buffer belongs to msFbo_, and the resolve framebuffer receives
    // colour only.
    if (depthStencil && samples == 0) {
      depth_ = gl::MakeRenderbuffer();
      glBindRenderbuffer(GL_RENDERBUFFER, depth_.Id());
      glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, width, height);
      glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, depth_.Id());
    }
    ok = Complete("colour");
  }

  if (ok && samples > 0) {
    msFbo_ = gl::MakeFramebuffer();
    glBindFramebuffer(GL_FRAMEBUFFER, msFbo_.Id());
    msColor_ = gl::MakeRenderbuffer();
    glBindRenderbuffer(GL_RENDERBUFFER, msColor_.Id());
    glRenderbufferStorageMultisample(GL_RENDERBUFFER, samples, GL_RGBA8, width, height);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, msColor_.Id());
    if (depthStencil) {
      msDepth_ = gl::MakeRenderbuffer();
      glBindRenderbuffer(GL_RENDERBUFFER, msDepth_.Id());
      glRenderbufferStorageMultisample(GL_RENDERBUFFER, samples, GL_DEPTH24_STENCIL8, width, height);
      glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, msDepth_.Id());
    }
    ok = Complete("multisampled");
  }
  glBindRenderbuffer(GL_RENDERBUFFER, 0);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  // Dropping both framebuffers makes Valid() false, so the next Ensure with the same arguments
  // tries again instead of returning early.
  if (!ok) {
    resolveFbo_.Reset();
    msFbo_.Reset();
  }
  return ok;
}

void RenderTarget::BindForDrawing() const {
  glBindFramebuffer(GL_FRAMEBUFFER, msFbo_ ? msFbo_.Id() : resolveFbo_.Id());
  glViewport(0, 0, width_, height_);
}

void RenderTarget::Resolve() const {
  if (!msFbo_ || !resolveFbo_) return;
  glBindFramebuffer(GL_READ_FRAMEBUFFER, msFbo_.Id());
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, resolveFbo_.Id());
  // A multisampled blit must not scale, hence equal source and target rectangles. Depth and
  // stencil are not copied.
  glBlitFramebuffer(0, 0, width_, height_, 0, 0, width_, height_, GL_COLOR_BUFFER_BIT, GL_NEAREST);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

bool RenderTarget::ResolveInto(const RenderTarget& target, int y) const { return ResolveRowsInto(target, y, height_); }

bool RenderTarget::ResolveRowsInto(const RenderTarget& target, int y, int rows) const {
  // The widths must match because the blit cannot scale. With 100 rows and a target 300 high, y =
  // 200 just fits and y = 201 is refused.
  if (!msFbo_ || !target.resolveFbo_ || target.width_ != width_ || y < 0 || rows <= 0 || rows > height_ ||
      y + rows > target.height_)
    return false;
  glBindFramebuffer(GL_READ_FRAMEBUFFER, msFbo_.Id());
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, target.resolveFbo_.Id());
  glBlitFramebuffer(0, 0, width_, rows, 0, y, width_, y + rows, GL_COLOR_BUFFER_BIT, GL_NEAREST);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  return true;
}

bool RenderTarget::ResolvesToOtherRows() {
  // The static runs the probe once and keeps its answer, including false when a target could not
  // be made.
  static const bool works = [] {
    // Empties errors left by earlier calls, so that the check after the blit sees only the probe's
    // own.
    while (glGetError() != GL_NO_ERROR) {
    }
    RenderTarget source, target;
    if (!source.Ensure(4, 2, 4, false, false) || source.Samples() == 0 || !target.Ensure(4, 4, 0, false)) return false;
    // A colour in the source's rows, resolved into the target's upper rows.
    source.BindForDrawing();
    // An enabled scissor test would cut both the clears and the blit.
    glDisable(GL_SCISSOR_TEST);
    glClearColor(1, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    target.BindForDrawing();
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    // Source rows 0 and 1 land in target rows 2 and 3. The target was cleared to black, so red 255
    // at (0, 3) can only come from the blit.
    source.ResolveRowsInto(target, 2, 2);
    const bool clean = glGetError() == GL_NO_ERROR;
    std::vector<std::uint8_t> px;
    target.ReadPixels(0, 3, 1, 1, px);
    return clean && px.size() == 4 && px[0] == 255;
  }();
  return works;
}

void RenderTarget::Abandon() {
  color_.Release();
  depth_.Release();
  resolveFbo_.Release();
  msColor_.Release();
  msDepth_.Release();
  msFbo_.Release();
}

void RenderTarget::ReadPixels(std::vector<std::uint8_t>& rgba) const { ReadPixels(0, 0, width_, height_, rgba); }

void RenderTarget::ReadPixels(int x, int y, int width, int height, std::vector<std::uint8_t>& rgba) const {
  // Negative sizes count as 0. The buffer gets its full size even when there is no framebuffer to
  // read, so its size alone does not show that pixels were read.
  rgba.resize(static_cast<size_t>(std::max(0, width)) * static_cast<size_t>(std::max(0, height)) * 4);
  if (!resolveFbo_ || rgba.empty()) return;
  glBindFramebuffer(GL_READ_FRAMEBUFFER, resolveFbo_.Id());
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(x, y, width, height, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
  glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
}

}  // namespace lab
