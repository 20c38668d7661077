/*
 * Decodes PNG, JPEG and WebP bytes into tightly packed RGBA8 pixels and encodes such pixels as PNG
 * or JPEG. DecodeImage picks a decoder from the leading bytes; each decoder reads the header,
 * checks the stated size with Plausible and only then allocates and decodes. Failures come back as
 * nullopt or an empty string, and the library handles are released by hand, so a new early return
 * must free them too.
 */
#include "platform/io/Image.h"

#include <png.h>
#include <turbojpeg.h>
#include <webp/decode.h>

#include <algorithm>
#include <cstring>

#include "platform/core/Log.h"

namespace lab {

namespace {
// Bigger pictures are refused rather than allocated: content never needs
// them and a hostile header must not make us reserve gigabytes.
constexpr long long kMaxPixels = 16384LL * 16384LL;

// The caller's limit can only lower kMaxPixels, never raise it. The product is taken in long long
// because two int-sized sides can overflow an int: 65536 x 65536 is already 2^32.
bool Plausible(long long w, long long h, long long maxPixels) {
  return w > 0 && h > 0 && w * h <= std::min(maxPixels, kMaxPixels);
}

std::optional<ImageData> DecodePng(std::string_view bytes, std::string_view source, long long maxPixels) {
  png_image img;
  std::memset(&img, 0, sizeof img);
  img.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&img, bytes.data(), bytes.size())) {
    Log::Errorf("Cannot decode the PNG {}: {}", source, img.message);
    return std::nullopt;
  }
  if (!Plausible(img.width, img.height, maxPixels)) {
    // After a successful begin, libpng holds read state until the read is finished or freed, so
    // leaving early has to free it.
    png_image_free(&img);
    Log::Errorf("Cannot decode the PNG {}: {} x {} is too large", source, img.width, img.height);
    return std::nullopt;
  }
  // Makes libpng convert palette, grey or 16-bit sources to four 8-bit channels. It must be set
  // before PNG_IMAGE_SIZE, which computes the buffer size from it: 2 x 2 pixels need 16 bytes.
  img.format = PNG_FORMAT_RGBA;
  ImageData out;
  out.width = static_cast<int>(img.width);
  out.height = static_cast<int>(img.height);
  out.rgba.resize(PNG_IMAGE_SIZE(img));
  if (!png_image_finish_read(&img, nullptr, out.rgba.data(), 0, nullptr)) {
    Log::Errorf("Cannot decode the PNG {}: {}", source, img.message);
    png_image_free(&img);
    return std::nullopt;
  }
  return out;
}

std::optional<ImageData> DecodeJpeg(std::string_view bytes, std::string_view source, long long maxPixels) {
  tjhandle tj = tjInitDecompress();
  if (!tj) return std::nullopt;
  int w = 0, h = 0, subsamp = 0, colorspace = 0;
  auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
  auto size = static_cast<unsigned long>(bytes.size());
  std::optional<ImageData> result;
  if (tjDecompressHeader3(tj, data, size, &w, &h, &subsamp, &colorspace) != 0 || !Plausible(w, h, maxPixels)) {
    Log::Errorf("Cannot decode the JPEG {}: {}", source, tjGetErrorStr2(tj));
  } else {
    ImageData out;
    out.width = w;
    out.height = h;
    out.rgba.resize(static_cast<size_t>(w) * h * 4);
    // Only a fatal error rejects the picture; after a mere warning, as for some damaged data, the
    // pixels decoded so far are kept. The pitch of 0 means rows of w * 4 bytes without gaps.
    if (tjDecompress2(tj, data, size, out.rgba.data(), w, 0, h, TJPF_RGBA, 0) != 0 &&
        tjGetErrorCode(tj) == TJERR_FATAL) {
      Log::Errorf("Cannot decode the JPEG {}: {}", source, tjGetErrorStr2(tj));
    } else {
      result = std::move(out);
    }
  }
  // Success and failure both arrive here, so the handle is destroyed exactly once.
  tjDestroy(tj);
  return result;
}

std::optional<ImageData> DecodeWebp(std::string_view bytes, std::string_view source, long long maxPixels) {
  auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
  int w = 0, h = 0;
  // WebPGetInfo reads only the header, which lets the size be checked before the pixel buffer
  // exists.
  if (!WebPGetInfo(data, bytes.size(), &w, &h) || !Plausible(w, h, maxPixels)) {
    Log::Errorf("Cannot decode the WebP {}: bad header", source);
    return std::nullopt;
  }
  ImageData out;
  out.width = w;
  out.height = h;
  out.rgba.resize(static_cast<size_t>(w) * h * 4);
  if (!WebPDecodeRGBAInto(data, bytes.size(), out.rgba.data(), out.rgba.size(), w * 4)) {
    Log::Errorf("Cannot decode the WebP {}: bad data", source);
    return std::nullopt;
  }
  return out;
}
}  // namespace

// Each length test comes before the bytes are looked at, so short or empty input falls through to
// Unknown instead of being read past its end.
ImageFormat SniffImageFormat(std::string_view b) {
  if (b.size() >= 8 && b.substr(0, 8) == std::string_view("\x89PNG\r\n\x1a\n", 8)) return ImageFormat::Png;
  if (b.size() >= 3 && static_cast<unsigned char>(b[0]) == 0xFF && static_cast<unsigned char>(b[1]) == 0xD8 &&
      static_cast<unsigned char>(b[2]) == 0xFF)
    return ImageFormat::Jpeg;
  // Bytes 4 to 7 are skipped: they hold the RIFF chunk size, which differs from file to file.
  if (b.size() >= 12 && b.substr(0, 4) == "RIFF" && b.substr(8, 4) == "WEBP") return ImageFormat::Webp;
  if (b.size() >= 6 && (b.substr(0, 6) == "GIF87a" || b.substr(0, 6) == "GIF89a")) return ImageFormat::Gif;
  return ImageFormat::Unknown;
}

std::string_view ImageFormatName(ImageFormat format) {
  switch (format) {
    case ImageFormat::Png:
      return "png";
    case ImageFormat::Jpeg:
      return "jpeg";
    case ImageFormat::Webp:
      return "webp";
    case ImageFormat::Gif:
      return "gif";
    case ImageFormat::Unknown:
      break;
  }
  return "unknown";
}

std::optional<ImageData> DecodeImage(std::string_view bytes, std::string_view source, long long maxPixels) {
  switch (SniffImageFormat(bytes)) {
    case ImageFormat::Png:
      return DecodePng(bytes, source, maxPixels);
    case ImageFormat::Jpeg:
      return DecodeJpeg(bytes, source, maxPixels);
    case ImageFormat::Webp:
      return DecodeWebp(bytes, source, maxPixels);
    // GIF is recognised only so that the log can say why it is refused, rather than calling the
    // data unknown.
    case ImageFormat::Gif:
      Log::Errorf("Cannot decode the picture {}: GIF is not a still picture format here", source);
      return std::nullopt;
    case ImageFormat::Unknown:
      break;
  }
  Log::Errorf("Cannot decode the picture {}: not PNG, JPEG or WebP ({} bytes)", source, bytes.size());
  return std::nullopt;
}

std::string EncodePng(const ImageData& image) {
  // The encoders get a bare pointer and trust width and height, so a pixel buffer shorter than
  // these state would be read past its end. A longer one passes, and its tail is ignored.
  if (image.Empty() || image.rgba.size() < static_cast<size_t>(image.width) * image.height * 4) return {};
  png_image img;
  std::memset(&img, 0, sizeof img);
  img.version = PNG_IMAGE_VERSION;
  img.width = static_cast<png_uint_32>(image.width);
  img.height = static_cast<png_uint_32>(image.height);
  img.format = PNG_FORMAT_RGBA;
  // One compression pass into a buffer of libpng's upper bound for the
  // stream (a sizing pass first would compress every image twice). Should
  // the bound still be short, libpng reports the size it needs.
  png_alloc_size_t size = PNG_IMAGE_PNG_SIZE_MAX(img);
  std::string out(size, '\0');
  if (!png_image_write_to_memory(&img, out.data(), &size, 0, image.rgba.data(), 0, nullptr)) {
    // A size that still fits the buffer means the failure had another cause, so a second try with
    // more room would not help.
    if (size <= out.size()) return {};
    out.assign(size, '\0');
    if (!png_image_write_to_memory(&img, out.data(), &size, 0, image.rgba.data(), 0, nullptr)) return {};
  }
  // `size` now holds the bytes really written; the unused rest of the upper bound is cut off.
  out.resize(size);
  return out;
}

std::string EncodeJpeg(const ImageData& image, int quality) {
  if (image.Empty() || image.rgba.size() < static_cast<size_t>(image.width) * image.height * 4) return {};
  tjhandle tj = tjInitCompress();
  if (!tj) return {};
  // A null buffer makes tjCompress2 allocate one itself. The bytes are copied into `out` before
  // tjFree gives it back, and tjFree accepts null if nothing was allocated.
  unsigned char* jpeg = nullptr;
  unsigned long size = 0;
  std::string out;
  // JPEG has no alpha channel, so the fourth byte of each pixel is dropped, and 4:2:0 stores
  // colour at half the width and height.
  if (tjCompress2(tj, image.rgba.data(), image.width, 0, image.height, TJPF_RGBA, &jpeg, &size, TJSAMP_420, quality,
                  0) == 0)
    out.assign(reinterpret_cast<char*>(jpeg), size);
  tjFree(jpeg);
  tjDestroy(tj);
  return out;
}

}  // namespace lab
