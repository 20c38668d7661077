#pragma once
// An offscreen GL context, an engine and a renderer for screenshot tests,
// and pixel helpers for checking properties of the rendered frames.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/core/Engine.h"
#include "platform/math/Color.h"
#include "platform/render/FrameRenderer.h"
#include "platform/scene3d/Camera.h"
#include "platform/scene3d/Material.h"
#include "platform/window/Window.h"

namespace lab::test {

// One context for the whole test program (one window per process).
Window& SharedOffscreenWindow();

class RenderTest : public ::testing::Test {
 public:
  static constexpr int kWidth = 320;
  static constexpr int kHeight = 240;

 protected:
  void SetUp() override;
  void TearDown() override;

  // A camera at (0, 0, -5) looking along +Z, clearing to a solid colour.
  Camera* AddCamera(const std::string& name = "MainCamera", const Color& clear = {0.2f, 0.4f, 0.6f, 1.0f});
  // A cube primitive with an unlit material of the colour.
  SceneObject* AddCube(const Color& color, const glm::vec3& position = {0, 0, 0},
                       const std::string& shader = "Unlit/Color");
  std::shared_ptr<Material> UnlitMaterial(const Color& color, const std::string& shader = "Unlit/Color");
  // Steps the engine one frame (which renders) and captures the frame.
  FrameImage Frame();
  // Saves a frame under the build folder for a person to look at.
  void Save(const FrameImage& image, const std::string& name);

  std::unique_ptr<Engine> engine;
  std::unique_ptr<FrameRenderer> renderer;
};

// A child of `parent` placed by its lower-left corner and size in pixels of
// an unscaled canvas.
SceneObject* PlaceControl(SceneObject* parent, const std::string& name, float x, float y, float w, float h);

Color32 PixelAt(const FrameImage& image, int x, int yFromTop);
bool Near(Color32 a, Color32 b, int tolerance = 3);
// Pixels in a rectangle (top-left origin) that differ from `background` by more than the tolerance.
int CountDifferent(const FrameImage& image, int x0, int y0, int x1, int y1, Color32 background, int tolerance = 8);
::testing::AssertionResult PixelNear(const FrameImage& image, int x, int yFromTop, Color32 expected, int tolerance = 3);

}  // namespace lab::test
