#pragma once
// Textures kept on the CPU: images (Texture2D) and render targets
// (RenderTexture). Rows run bottom-up: pixel (0, 0) is the bottom-left
// corner, like screen points; whoever writes an image file flips the rows.
//
// Shared through std::shared_ptr. Version() changes on every change of the
// pixels, so the renderer knows when to upload again.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/math/Color.h"
#include "platform/math/Rect.h"

namespace lab {

enum class TextureFormat { RGBA32, RGB24 };
enum class FilterMode { Point, Bilinear };
enum class WrapMode { Repeat, Clamp, Mirror };

class Texture {
 public:
  virtual ~Texture() = default;
  std::string name;
  FilterMode filterMode = FilterMode::Bilinear;
  WrapMode wrapMode = WrapMode::Repeat;
  // When set, the vertical wrap (models' samplers wrap each way on its own).
  std::optional<WrapMode> wrapModeV;
  // The pixels are sRGB colours (models' base colour and emission): sampled
  // with the sRGB decode, so that filtering and mip levels mix light, not
  // coded values. Other pictures are taken as they are.
  bool srgb = false;
  // A mip chain for minified drawing; pictures rewritten every few frames
  // (GIF frames) turn it off and are updated in place.
  bool mipmaps = true;

  virtual int Width() const = 0;
  virtual int Height() const = 0;
  std::uint64_t Version() const { return version_; }

 protected:
  void Touch() { ++version_; }

 private:
  std::uint64_t version_ = 0;
};

class RenderTexture;

class Texture2D : public Texture {
 public:
  Texture2D() = default;
  // Sizes below 0 are taken as 0; pixels start transparent black (RGBA) or black (RGB).
  Texture2D(int width, int height, TextureFormat format = TextureFormat::RGBA32);

  int Width() const override { return width_; }
  int Height() const override { return height_; }
  TextureFormat Format() const { return format_; }
  int BytesPerPixel() const { return format_ == TextureFormat::RGBA32 ? 4 : 3; }
  // Tightly packed rows, bottom row first.
  const std::vector<std::uint8_t>& Pixels() const { return pixels_; }
  std::vector<std::uint8_t>& MutablePixels() {
    Touch();
    return pixels_;
  }
  // Refused (false, error line) when the byte count does not match the size.
  bool SetPixelData(std::vector<std::uint8_t> data);
  void Reinitialize(int width, int height, TextureFormat format);

  // Out-of-range coordinates: clamped for reads, ignored for writes.
  Color32 GetPixel32(int x, int y) const;
  Color GetPixel(int x, int y) const { return GetPixel32(x, y).ToColor(); }
  void SetPixel(int x, int y, const Color& c) { SetPixel32(x, y, c.ToColor32()); }
  void SetPixel32(int x, int y, Color32 c);
  void Fill(const Color& c);
  // Marks the pixels as changed after bulk edits through MutablePixels().
  void Apply() { Touch(); }

  // Copies `source` (pixels, origin bottom left) of the render texture to
  // (destX, destY) of this image. The part outside either image is skipped.
  void ReadPixels(const RenderTexture& from, const Rect& source, int destX, int destY);
  // From the active render texture (RenderTexture::Active()); an error line
  // and nothing copied when none is active.
  void ReadPixels(const Rect& source, int destX, int destY);

 private:
  int width_ = 0, height_ = 0;
  TextureFormat format_ = TextureFormat::RGBA32;
  std::vector<std::uint8_t> pixels_;
};

class RenderTexture : public Texture {
 public:
  // Sizes below 1 are raised to 1. depthBits: 0, 16, 24 or 32.
  RenderTexture(int width, int height, int depthBits = 24, std::string name = {});

  int Width() const override { return image_.Width(); }
  int Height() const override { return image_.Height(); }
  int DepthBits() const { return depthBits_; }

  // The colour the renderer wrote last (RGBA).
  const Texture2D& Image() const { return image_; }
  Texture2D& MutableImage() {
    Touch();
    return image_;
  }

  // A backend's framebuffer for this target; opaque to the platform layer.
  // Released by the backend through the deleter it stored here.
  std::shared_ptr<void> backendHandle;

  // Whether the renderer copies each drawn picture back into Image(). Only
  // readers of the pixels (recordings, colour pickers) need it; a view that
  // only shows the GPU picture turns it off and costs no read-back.
  bool readBack = true;

  // The read source of Texture2D::ReadPixels (like the GPU's bound read target).
  static std::shared_ptr<RenderTexture> Active();
  static void SetActive(std::shared_ptr<RenderTexture> target);

 private:
  Texture2D image_;
  int depthBits_ = 24;
};

}  // namespace lab
