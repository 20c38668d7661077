/*
 * Moves pictures between the renderer, textures and encoded image files. Captures ask the current
 * FrameRenderer for its finished frame; the encoders turn a frame or a texture into ImageData and
 * pass that to the PNG or JPEG encoder. Texture rows are flipped on the way out and again on the
 * way in, while captured frames keep their row order. FrameScreenshots uses the same path for
 * scheduled pictures: OnFrameRendered picks the file names due, and Write captures, encodes and
 * saves each one.
 */
#include "platform/render/ScreenCapture.h"

#include <algorithm>
#include <charconv>
#include <system_error>

#include "platform/core/Log.h"
#include "platform/core/Paths.h"
#include "platform/io/Image.h"

namespace lab {

namespace {

// Texture rows run bottom first; image files top first.
ImageData ToFileImage(const Texture2D& texture) {
  ImageData out;
  out.width = texture.Width();
  out.height = texture.Height();
  out.rgba.resize(static_cast<size_t>(out.width) * out.height * 4);
  const auto& px = texture.Pixels();
  const int bpp = texture.BytesPerPixel();
  for (int y = 0; y < out.height; ++y) {
    // Reads from the last row backwards: with a height of 3, output row 0 comes from texture row
    // 2. The source advances by its own pixel size, the output by 4 bytes.
    const std::uint8_t* src = px.data() + static_cast<size_t>(out.height - 1 - y) * out.width * bpp;
    std::uint8_t* dst = out.rgba.data() + static_cast<size_t>(y) * out.width * 4;
    for (int x = 0; x < out.width; ++x, src += bpp, dst += 4) {
      dst[0] = src[0];
      dst[1] = src[1];
      dst[2] = src[2];
      // Pixels without an alpha byte become opaque.
      dst[3] = bpp == 4 ? src[3] : 255;
    }
  }
  return out;
}

// Takes over the pixel buffer, so the frame passed in must not be used for its pixels afterwards.
ImageData ToFileImage(FrameImage&& frame) {
  ImageData out;
  out.width = frame.width;
  out.height = frame.height;
  out.rgba = std::move(frame.rgba);
  return out;
}

}  // namespace

FrameImage ScreenCapture::CaptureScreenshot() {
  FrameRenderer* r = FrameRenderer::Current();
  if (!r || !r->HasFrame()) {
    Log::Error("Screen capture: no frame has been rendered yet");
    return {};
  }
  return r->CaptureFrame();
}

std::shared_ptr<Texture2D> ScreenCapture::CaptureScreenshotAsTexture() {
  FrameRenderer* r = FrameRenderer::Current();
  if (!r || !r->HasFrame()) {
    Log::Error("Screen capture: no frame has been rendered yet");
    return nullptr;
  }
  return r->CaptureFrameTexture(TextureFormat::RGB24);
}

std::string ImageConversion::EncodeToPNG(const Texture2D& texture) {
  // A texture without pixels gives an empty string before any conversion.
  if (texture.Width() <= 0 || texture.Height() <= 0) return {};
  return lab::EncodePng(ToFileImage(texture));
}

std::string ImageConversion::EncodeToJPG(const Texture2D& texture, int quality) {
  if (texture.Width() <= 0 || texture.Height() <= 0) return {};
  return lab::EncodeJpeg(ToFileImage(texture), std::clamp(quality, 1, 100));
}

bool ImageConversion::LoadImage(Texture2D& texture, std::string_view bytes, std::string_view source) {
  std::optional<ImageData> image = DecodeImage(bytes, source);
  if (!image || image->Empty()) return false;
  // The flip goes into a second buffer because the decoded rows run top first and the texture
  // wants them bottom first.
  std::vector<std::uint8_t> rows(image->rgba.size());
  const size_t stride = static_cast<size_t>(image->width) * 4;
  for (int y = 0; y < image->height; ++y)
    std::copy_n(image->rgba.data() + static_cast<size_t>(image->height - 1 - y) * stride, stride,
                rows.data() + static_cast<size_t>(y) * stride);
  // Comes only after decoding has succeeded, which leaves the texture untouched on bad data. It
  // must precede SetPixelData, since the rows have the new size and four bytes per pixel.
  texture.Reinitialize(image->width, image->height, TextureFormat::RGBA32);
  return texture.SetPixelData(std::move(rows));
}

std::string EncodePng(FrameImage frame) {
  if (frame.Empty()) return {};
  return lab::EncodePng(ToFileImage(std::move(frame)));
}

std::string EncodeJpeg(FrameImage frame, int quality) {
  if (frame.Empty()) return {};
  return lab::EncodeJpeg(ToFileImage(std::move(frame)), std::clamp(quality, 1, 100));
}

// Members are initialised in their declared order, so frames_ copies the set before pending_ takes
// it over. Declaring pending_ first would leave frames_ with a moved-from set.
FrameScreenshots::FrameScreenshots(std::filesystem::path folder, std::set<std::uint64_t> frames)
    : folder_(std::move(folder)), frames_(frames), pending_(std::move(frames)) {}

bool FrameScreenshots::ParseFrameList(std::string_view text, std::set<std::uint64_t>& out) {
  // Collects into a local set, so `out` keeps its old content when a later entry is bad. Repeated
  // numbers collapse into one.
  std::set<std::uint64_t> result;
  size_t start = 0;
  // The comparison includes the end of the text, so "3," yields an empty last part and is
  // rejected, as is an empty text.
  while (start <= text.size()) {
    size_t comma = text.find(',', start);
    std::string_view part =
        text.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
    while (!part.empty() && part.front() == ' ') part.remove_prefix(1);
    while (!part.empty() && part.back() == ' ') part.remove_suffix(1);
    std::uint64_t value = 0;
    auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), value);
    // The end check refuses trailing characters such as "3x"; ec reports text that is no number
    // and values too large for 64 bits.
    if (part.empty() || ec != std::errc() || end != part.data() + part.size() || value == 0) {
      Log::Errorf("Screenshots: \"{}\" is not a list of frame numbers (1 or more, separated by commas)", text);
      return false;
    }
    result.insert(value);
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  out = std::move(result);
  return true;
}

void FrameScreenshots::OnFrameRendered(std::uint64_t frame, const FrameRenderer& renderer) {
  // Takes the names out first, so each request applies to this frame only.
  std::vector<std::string> named = std::move(named_);
  named_.clear();
  // erase returns 1 only while the number is pending, so a listed frame is written at most once. A
  // name asked for in the same frame gives a further file.
  if (pending_.erase(frame)) Write(FileName(frame), renderer);
  for (const std::string& name : named) Write(name + ".png", renderer);
}

void FrameScreenshots::Write(const std::string& fileName, const FrameRenderer& renderer) {
  if (!renderer.HasFrame()) {
    Log::Errorf("Screenshots: {} was not rendered; no file written", fileName);
    return;
  }
  std::string png = EncodePng(renderer.CaptureFrame());
  std::error_code ec;
  // The error code keeps this call from throwing; a folder that could not be made shows up as a
  // failed write below.
  std::filesystem::create_directories(folder_, ec);
  std::filesystem::path path = folder_ / fileName;
  if (png.empty() || !WriteFileAtomically(path, png)) {
    Log::Errorf("Screenshots: could not write {}", path.string());
    return;
  }
  written_.push_back(path);
  Log::Infof("Screenshot {}", path.string());
}

}  // namespace lab
