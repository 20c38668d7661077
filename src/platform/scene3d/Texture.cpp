/*
 * Stores and copies CPU pixels and tracks the process-wide read source. The offset arithmetic
 * relies on pixels_ holding exactly width * height * BytesPerPixel() bytes, so edits through
 * MutablePixels() must keep its length. Methods that change pixels finish with Touch(), which
 * moves Version() on.
 */
#include "platform/scene3d/Texture.h"

#include <algorithm>
#include <cmath>

#include "platform/core/Log.h"

namespace lab {

Texture2D::Texture2D(int width, int height, TextureFormat format) { Reinitialize(width, height, format); }

void Texture2D::Reinitialize(int width, int height, TextureFormat format) {
  width_ = std::max(0, width);
  height_ = std::max(0, height);
  format_ = format;
  // format_ must be set by now, as BytesPerPixel() depends on it. The cast comes first so the
  // product is computed in size_t, not int.
  pixels_.assign(static_cast<size_t>(width_) * height_ * BytesPerPixel(), 0);
  Touch();
}

bool Texture2D::SetPixelData(std::vector<std::uint8_t> data) {
  size_t expected = static_cast<size_t>(width_) * height_ * BytesPerPixel();
  // On a mismatch the old pixels and the version stay as they were.
  if (data.size() != expected) {
    Log::Errorf("Texture '{}': {} bytes of pixel data for a {}x{} image (expected {})", name, data.size(), width_,
                height_, expected);
    return false;
  }
  pixels_ = std::move(data);
  Touch();
  return true;
}

Color32 Texture2D::GetPixel32(int x, int y) const {
  // An empty image has no pixel to clamp to, and std::clamp must not get an upper bound of -1.
  if (width_ == 0 || height_ == 0) return {0, 0, 0, 0};
  x = std::clamp(x, 0, width_ - 1);
  y = std::clamp(y, 0, height_ - 1);
  // For an RGBA image 4 wide, pixel (1, 2) starts at byte (2 * 4 + 1) * 4 = 36.
  const std::uint8_t* p = &pixels_[(static_cast<size_t>(y) * width_ + x) * BytesPerPixel()];
  return {p[0], p[1], p[2], format_ == TextureFormat::RGBA32 ? p[3] : std::uint8_t{255}};
}

void Texture2D::SetPixel32(int x, int y, Color32 c) {
  // Returns before Touch(), so an ignored write causes no new version.
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return;
  std::uint8_t* p = &pixels_[(static_cast<size_t>(y) * width_ + x) * BytesPerPixel()];
  p[0] = c.r;
  p[1] = c.g;
  p[2] = c.b;
  if (format_ == TextureFormat::RGBA32) p[3] = c.a;
  Touch();
}

void Texture2D::Fill(const Color& c) {
  Color32 v = c.ToColor32();
  int bpp = BytesPerPixel();
  for (size_t i = 0; i + bpp <= pixels_.size(); i += bpp) {
    pixels_[i] = v.r;
    pixels_[i + 1] = v.g;
    pixels_[i + 2] = v.b;
    if (bpp == 4) pixels_[i + 3] = v.a;
  }
  Touch();
}

void Texture2D::ReadPixels(const RenderTexture& from, const Rect& source, int destX, int destY) {
  const Texture2D& src = from.Image();
  // The corner is rounded down and the size to the nearest integer: XMin() 2.7 with width 3.5
  // reads four columns, 2 to 5.
  int sx0 = static_cast<int>(std::floor(source.XMin()));
  int sy0 = static_cast<int>(std::floor(source.YMin()));
  int w = static_cast<int>(std::lround(std::fabs(source.width)));
  int h = static_cast<int>(std::lround(std::fabs(source.height)));
  for (int y = 0; y < h; ++y) {
    int sy = sy0 + y, ty = destY + y;
    // Skipped rows still count, so clipping does not shift the picture: with destY -2, source rows
    // 0 and 1 are dropped and row 2 lands on row 0.
    if (sy < 0 || sy >= src.Height() || ty < 0 || ty >= height_) continue;
    for (int x = 0; x < w; ++x) {
      int sx = sx0 + x, tx = destX + x;
      if (sx < 0 || sx >= src.Width() || tx < 0 || tx >= width_) continue;
      const std::uint8_t* p = &src.pixels_[(static_cast<size_t>(sy) * src.width_ + sx) * src.BytesPerPixel()];
      std::uint8_t* q = &pixels_[(static_cast<size_t>(ty) * width_ + tx) * BytesPerPixel()];
      q[0] = p[0];
      q[1] = p[1];
      q[2] = p[2];
      if (format_ == TextureFormat::RGBA32) q[3] = src.format_ == TextureFormat::RGBA32 ? p[3] : 255;
    }
  }
  Touch();
}

namespace {
std::weak_ptr<RenderTexture>& ActiveSlot() {
  // Weak: a released render texture stops being the read source by itself.
  static std::weak_ptr<RenderTexture> active;
  return active;
}
}  // namespace

void Texture2D::ReadPixels(const Rect& source, int destX, int destY) {
  // The locked pointer keeps the target alive until the copy is done.
  auto active = RenderTexture::Active();
  if (!active) {
    Log::Error("ReadPixels: no render texture is the read source");
    return;
  }
  ReadPixels(*active, source, destX, destY);
}

RenderTexture::RenderTexture(int width, int height, int depthBits, std::string textureName)
    : image_(std::max(1, width), std::max(1, height), TextureFormat::RGBA32), depthBits_(depthBits) {
  name = std::move(textureName);
  image_.name = name;
  if (depthBits != 0 && depthBits != 16 && depthBits != 24 && depthBits != 32) {
    Log::Warningf("RenderTexture '{}': depth of {} bits is not supported, using 24", name, depthBits);
    depthBits_ = 24;
  }
}

std::shared_ptr<RenderTexture> RenderTexture::Active() { return ActiveSlot().lock(); }
// Only a weak reference is kept, so the caller must hold the target; nullptr clears the read
// source.
void RenderTexture::SetActive(std::shared_ptr<RenderTexture> target) { ActiveSlot() = target; }

}  // namespace lab
