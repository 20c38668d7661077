#pragma once
// The renderer: draws whole frames of the current scene with OpenGL 3.3.
//
// A frame, in order:
//   1. the quality preset is read (multisampling, resolution scale);
//   2. every enabled camera in draw order (Camera::AllCameras): cameras with
//      a render texture draw into its framebuffer and the picture is read
//      back into the texture's CPU image; the others draw into the scene
//      target at the scaled resolution;
//      per camera: clear as set, opaque meshes, lines, transparent meshes
//      back to front, then outlines;
//   3. the scene target is resolved and scaled onto the frame target at the
//      output size;
//   4. the user interface (UiDrawer) is drawn over it;
//   5. the finished frame stays in the frame target for screen capture and
//      for presenting to a window.
//
// Needs a current OpenGL context for its whole life; destroy it before the
// window. Main thread only.

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

#include "platform/render/Gl.h"
#include "platform/render/GpuCache.h"
#include "platform/render/RenderTarget.h"
#include "platform/scene3d/Texture.h"

namespace lab {

class Scene;
class Camera;
class Material;
class UiDrawer;

// A captured frame: opaque RGBA8, rows top first (the order of image files).
struct FrameImage {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgba;
  bool Empty() const { return width <= 0 || height <= 0; }
};

struct RenderStats {
  int cameras = 0;
  int drawCalls = 0;
  std::size_t triangles = 0;
  int renderTextureReadbacks = 0;
  int sceneWidth = 0;
  int sceneHeight = 0;
  // Nothing on screen changed: the last frame was kept, nothing was drawn.
  bool reusedLastFrame = false;
};

class FrameRenderer {
 public:
  FrameRenderer();
  FrameRenderer(const FrameRenderer&) = delete;
  FrameRenderer& operator=(const FrameRenderer&) = delete;
  ~FrameRenderer();

  // The live renderer, if any (screen capture goes through it).
  static FrameRenderer* Current();
  // False when the shaders could not be built (an error line says why).
  bool Valid() const { return valid_; }

  // Draws a whole frame at the output size in pixels.
  void RenderFrame(Scene& scene, int outputWidth, int outputHeight);
  // Copies the finished frame to the window's framebuffer (0).
  void Present(int drawableWidth, int drawableHeight);

  bool HasFrame() const { return hasFrame_; }
  int FrameWidth() const { return frame_.Width(); }
  int FrameHeight() const { return frame_.Height(); }
  // The finished frame, opaque RGBA, rows top first (for files and JPEG).
  FrameImage CaptureFrame() const;
  // The same as a texture (rows bottom first).
  std::shared_ptr<Texture2D> CaptureFrameTexture(TextureFormat format = TextureFormat::RGB24) const;

  const RenderStats& Stats() const { return stats_; }
  // When on, a frame whose picture would equal the last one (see
  // FrameSignature.h) is not drawn again: the finished frame is kept and
  // presented as it is. Off by default.
  void SetReuseUnchangedFrames(bool reuse) {
    reuseUnchangedFrames_ = reuse;
    hasSignature_ = false;
  }
  std::uint64_t FramesDrawn() const { return framesDrawn_; }
  std::uint64_t FramesReused() const { return framesReused_; }
  TextureCache& Textures() { return textures_; }

  // A multisampled scene larger than this many bytes of samples (colour and
  // depth) is drawn in horizontal bands through one band-sized target, each
  // within the limit: a 720p picture at 4 samples is one band, 1080p three.
  // The picture is the same up to rounding (a colour step of 1 in a few
  // pixels). At most 8 bands. The tests turn resolving into the frame's rows
  // off to try the way for GL versions that cannot.
  void SetResolveBandsIntoTheFrame(bool on) { resolvesToOtherRows_ = on && RenderTarget::ResolvesToOtherRows(); }
  static constexpr std::size_t kDefaultBandBytes = 30u << 20;
  static constexpr std::size_t kBytesPerSample = 8;  // RGBA8 and depth-stencil
  void SetMultisampleBandBytes(std::size_t bytes) { bandBytes_ = std::max<std::size_t>(bytes, 1); }
  int LastBandCount() const { return lastBands_; }
  MeshCache& Meshes() { return meshes_; }

  // The user-interface pass; built in, replaceable for tests.
  UiDrawer& Ui() { return *ui_; }

  // The colour cameras with the sky clear show at the horizon.
  static constexpr float kSkyHorizon[3] = {0.74f, 0.80f, 0.86f};

 private:
  struct DrawItem;
  // Rows [y, y + height) of a picture of fullWidth x fullHeight pixels: what
  // the bound target holds (all of it without bands).
  struct Band {
    int y = 0, height = 0;
    int fullWidth = 0, fullHeight = 0;
  };
  // Draws the camera into the bound target, which holds `band` of the picture.
  void RenderCamera(Camera& camera, Scene& scene, float pixelScale, const Band& band);
  void Clear(const Camera& camera);
  void BatchLines(const Camera& camera, std::vector<DrawItem>& blended);
  void DrawItems(std::vector<DrawItem>& items, const Camera& camera, bool transparentPass);
  void DrawOutlines(Scene& scene, const Camera& camera, int viewportW, int viewportH, float pixelScale);
  struct MeshVariant {
    gl::Program program;
    std::uint64_t cameraStamp = 0;  // the camera whose uniforms it holds
  };
  // The mesh program of a variant key, built on first use; nullptr when it
  // does not build.
  MeshVariant* MeshProgram(unsigned key);
  // Picks and binds the material's variant and sets its uniforms; false when
  // its program does not build.
  bool BindMaterial(const Material& material, bool lineMode);
  void ReadBack(RenderTexture& texture, RenderTarget& target);
  RenderTarget& TargetFor(RenderTexture& texture);
  void CopyToFrame();

  bool valid_ = false;
  std::unordered_map<unsigned, MeshVariant> meshVariants_;
  MeshVariant* boundVariant_ = nullptr;
  struct CameraUniforms {
    glm::mat4 viewProj{1.0f};
    glm::vec3 eye{0.0f}, lightDir{0.0f}, lightColor{0.0f};
  } cameraUniforms_;
  std::uint64_t cameraStamp_ = 0;
  gl::Program outline_;
  gl::Program sky_;
  gl::Program blit_;
  gl::VertexArray emptyVao_;
  MeshCache meshes_;
  // Per camera: the line buffer and the ribbons it holds, in draw order.
  struct LineBatch {
    std::vector<std::uint64_t> serials;
    std::unique_ptr<GpuMesh> gpu;
    bool drawn = false;  // this frame
  };
  std::unordered_map<const Camera*, LineBatch> lineBatches_;
  TextureCache textures_;
  RenderTarget scene_;
  RenderTarget frame_;
  std::unique_ptr<UiDrawer> ui_;
  bool hasFrame_ = false;
  RenderStats stats_;
  bool reuseUnchangedFrames_ = false;
  std::size_t bandBytes_ = kDefaultBandBytes;
  bool resolvesToOtherRows_ = false;
  int lastBands_ = 1;
  bool hasSignature_ = false;
  std::uint64_t lastSignature_ = 0;
  std::uint64_t framesDrawn_ = 0;
  std::uint64_t framesReused_ = 0;
  // Render-texture framebuffers outlive the renderer only as names: this
  // token tells their deleters whether the context is still there.
  std::shared_ptr<int> contextLife_ = std::make_shared<int>(0);
};

}  // namespace lab
