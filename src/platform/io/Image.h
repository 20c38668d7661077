#pragma once
// Decoded pictures: straight RGBA8, rows top first. Decoding sniffs the
// format from the bytes (PNG, JPEG, WebP), never from a file name.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lab {

enum class ImageFormat { Unknown, Png, Jpeg, Webp, Gif };

struct ImageData {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgba;  // width * height * 4

  bool Empty() const { return width <= 0 || height <= 0; }
};

// The format by its leading bytes.
ImageFormat SniffImageFormat(std::string_view bytes);
std::string_view ImageFormatName(ImageFormat format);

// Decodes PNG, JPEG or WebP. Bad or unsupported data gives nullopt and an
// error line naming `source`; so does a header stating more than
// `maxPixels` (and more than 16384 x 16384 in any case), before any pixel
// is allocated.
std::optional<ImageData> DecodeImage(std::string_view bytes, std::string_view source,
                                     long long maxPixels = 16384LL * 16384LL);

// Encoders; an empty string on failure.
std::string EncodePng(const ImageData& image);
std::string EncodeJpeg(const ImageData& image, int quality = 90);

}  // namespace lab
