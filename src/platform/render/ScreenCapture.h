#pragma once
// Screen capture and image files: the finished frame as pixels, textures,
// PNG and JPEG bytes, and the screenshot schedule of headless runs.
//
// Capture reads the frame the renderer finished last (in this frame's
// Render phase, so from an end-of-frame wait it is this frame's picture).

#include <cstdint>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/render/FrameRenderer.h"
#include "platform/scene3d/Texture.h"

namespace lab {

class Engine;

class ScreenCapture {
 public:
  // Empty (with an error line) when nothing was rendered yet.
  static FrameImage CaptureScreenshot();
  // 24-bit RGB, rows bottom first; nullptr when nothing was rendered yet.
  static std::shared_ptr<Texture2D> CaptureScreenshotAsTexture();
};

// Texture <-> file bytes. Encoders give an empty string on failure.
class ImageConversion {
 public:
  static std::string EncodeToPNG(const Texture2D& texture);
  // quality 1..100 (clamped)
  static std::string EncodeToJPG(const Texture2D& texture, int quality = 75);
  // Decodes PNG, JPEG or WebP (sniffed from the bytes) into the texture,
  // resizing it (RGBA32). False, texture unchanged and an error line naming
  // `source` for bad data.
  static bool LoadImage(Texture2D& texture, std::string_view bytes, std::string_view source = "image");
};

// By value: a frame given away (a temporary, std::move) is encoded without
// a copy of its pixels.
std::string EncodePng(FrameImage frame);
std::string EncodeJpeg(FrameImage frame, int quality);

// Writes "frame-<N>.png" into a folder for the listed frame numbers
// (Engine::FrameCount() of the frame drawn), right after the frame is drawn.
class FrameScreenshots {
 public:
  FrameScreenshots(std::filesystem::path folder, std::set<std::uint64_t> frames);
  // Parses "3,10,25"; false (and an error line) for anything else.
  static bool ParseFrameList(std::string_view text, std::set<std::uint64_t>& out);

  // Called after the frame is drawn; writes when the frame is listed, and
  // the pictures asked for by name during the frame.
  void OnFrameRendered(std::uint64_t frame, const FrameRenderer& renderer);
  // This frame's picture as "<name>.png" as well (a run's moments by what
  // they show rather than by frame number).
  void AddNamed(std::string name) { named_.push_back(std::move(name)); }
  // All listed frames written (a run may stop then).
  bool Done() const { return pending_.empty(); }
  std::uint64_t LastFrame() const { return frames_.empty() ? 0 : *frames_.rbegin(); }
  const std::vector<std::filesystem::path>& Written() const { return written_; }
  static std::string FileName(std::uint64_t frame) { return "frame-" + std::to_string(frame) + ".png"; }

 private:
  std::filesystem::path folder_;
  std::set<std::uint64_t> frames_;
  std::set<std::uint64_t> pending_;
  std::vector<std::string> named_;
  std::vector<std::filesystem::path> written_;
  void Write(const std::string& fileName, const FrameRenderer& renderer);
};

}  // namespace lab
