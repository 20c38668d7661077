/*
 * Draws a scene's cameras off screen, lays the user interface over the result and shows or
 * captures the finished frame. RenderFrame sends each camera of the scene through RenderCamera,
 * which sorts draw items into an opaque and a blended list, packs the lines into one buffer and
 * draws both lists, then the outlines. The mesh drawing shares cached program variants, picked by
 * a bit key made from the material, and sends each one the camera's uniforms once per camera.
 * Present and the capture methods only read the last finished frame, so RenderFrame has to succeed
 * first. Everything here needs the GL context to be current.
 */
#include "platform/render/FrameRenderer.h"

#include "platform/render/FrameSignature.h"

#include <glm/gtc/matrix_inverse.hpp>
#include <glm/gtc/type_ptr.hpp>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <string>

#include "platform/core/Log.h"
#include "platform/core/Scene.h"
#include "platform/core/SceneObject.h"
#include "platform/render/QualitySettings.h"
#include "platform/render/Shaders.h"
#include "platform/render/UiDrawer.h"
#include "platform/scene3d/Camera.h"
#include "platform/scene3d/Light.h"
#include "platform/scene3d/LineRenderer.h"
#include "platform/scene3d/Material.h"
#include "platform/scene3d/Mesh.h"
#include "platform/scene3d/Outline.h"
#include "platform/scene3d/Renderer.h"

namespace lab {

namespace {

// The renderer constructed last. It does not own the object; the destructor clears it.
FrameRenderer* gCurrent = nullptr;

// The values fill the low two bits of the variant key and become the shader's MODE define, so they
// have to stay below 4 and agree with the shader.
enum class ShadeMode { Lit = 0, Unlit = 1, Glow = 2 };

// A text shorter than the prefix is simply unequal: substr cuts at the end, and position 0 is
// valid even for an empty view.
bool StartsWith(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

// The cast to unsigned char matters: tolower is undefined for negative values, which the bytes of
// UTF-8 names are where char is signed.
std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// The glow test comes first, so two glow colours or the name prefix win over whatever the shader
// name says. The shader name is compared in lower case: "UI/Default" becomes "ui/default" and is
// unlit.
ShadeMode ModeOf(const Material& m) {
  if ((m.HasColor("_color") && m.HasColor("_color2")) || StartsWith(m.name, "发光")) return ShadeMode::Glow;
  std::string shader = Lower(m.shaderName);
  if (shader.find("unlit") != std::string::npos || StartsWith(shader, "ui/") || StartsWith(shader, "sprites/"))
    return ShadeMode::Unlit;
  return ShadeMode::Lit;
}

// The alpha the material can reach at most: at 0 it draws nothing.
float MaxAlpha(const Material& m) {
  // Either of the two colours may show, so the material is invisible only when both alphas are 0.
  if (ModeOf(m) == ShadeMode::Glow) return std::max(m.GetColor("_color").a, m.GetColor("_color2").a);
  // Opaque materials ignore their alpha; cut ones depend on their texture.
  const AlphaMode mode = m.GetAlphaMode();
  if (mode == AlphaMode::Opaque || (mode == AlphaMode::Mask && m.MainTexture())) return 1.0f;
  return m.MainColor().a;
}

// An explicit alpha mode decides alone. Only Auto goes on to the material's own flag and its
// alpha: 0.9 is blended, while 0.9995 still counts as opaque, which keeps depth writes for colours
// that are off by rounding.
bool Blended(const Material& m) {
  switch (m.GetAlphaMode()) {
    case AlphaMode::Opaque:
    case AlphaMode::Mask:
      return false;
    case AlphaMode::Blend:
      return true;
    case AlphaMode::Auto:
      break;
  }
  return m.IsTransparent() || MaxAlpha(m) < 0.999f;
}

// A texture slot of the mesh program: "u<name>Tex", its uv map and set, and
// the bits of its program variant.
struct TextureSlot {
  std::string_view property;
  const char* sampler;
  const char* uv;
  const char* set;
  // Unit 0 belongs to the main texture, so slots start at 1 and must differ from each other.
  GLenum unit;
  unsigned hasBit;
  unsigned srgbBit;  // 0: data, never decoded
};

// The switches of a mesh program variant, as bits.
enum MeshVariantBits : unsigned {
  // Key layout: bits 0-1 the shade mode, bits 2-3 the alpha mode, single switches from bit 4 up. A
  // lit, opaque material with an sRGB main texture has 0 + (1 << 2) + 16 + 32 = 52.
  kModeMask = 3u,    // ShadeMode
  kAlphaShift = 2u,  // 2 bits: 0 as is, 1 opaque, 2 cut
  kMainTexBit = 1u << 4,
  kMainSrgbBit = 1u << 5,
  kEmissionTexBit = 1u << 6,
  kEmissionSrgbBit = 1u << 7,
  kNormalTexBit = 1u << 8,
  kOcclusionTexBit = 1u << 9,
};

// MeshProgram and BindMaterial both loop over this table. A new slot also needs its own bits above
// and its defines in MeshProgram, or the shader is built without it.
constexpr TextureSlot kModelSlots[] = {
    {"_EmissionMap", "uEmissionTex", "uEmissionUv", "uEmissionSet", 1, kEmissionTexBit, kEmissionSrgbBit},
    {"_BumpMap", "uNormalTex", "uNormalUv", "uNormalSet", 2, kNormalTexBit, 0},
    {"_OcclusionMap", "uOcclusionTex", "uOcclusionUv", "uOcclusionSet", 3, kOcclusionTexBit, 0},
};

// This and the setters below write to the program in use, so Use() must have been called on the
// same program before.
void SetMat4(gl::Program& p, const char* name, const glm::mat4& m) {
  glUniformMatrix4fv(p.Uniform(name), 1, GL_FALSE, glm::value_ptr(m));
}
void SetMat3(gl::Program& p, const char* name, const glm::mat3& m) {
  glUniformMatrix3fv(p.Uniform(name), 1, GL_FALSE, glm::value_ptr(m));
}
void SetVec4(gl::Program& p, const char* name, const Color& c) { glUniform4f(p.Uniform(name), c.r, c.g, c.b, c.a); }
void SetVec3(gl::Program& p, const char* name, const glm::vec3& v) { glUniform3f(p.Uniform(name), v.x, v.y, v.z); }

// A mesh without one of these arrays reads the attribute's current value instead. That value
// belongs to the context and not to the vertex array, so it is set again for each draw: white, and
// uv 0.
void SetDefaultAttributes(const GpuMesh& gpu) {
  if (!gpu.hasColors) glVertexAttrib4f(shaders::kAttrColor, 1, 1, 1, 1);
  if (!gpu.hasUvs) glVertexAttrib2f(shaders::kAttrUv, 0, 0);
  if (!gpu.hasUvs2) glVertexAttrib2f(shaders::kAttrUv2, 0, 0);
}

}  // namespace

// One submesh or one line to draw for one camera. Its pointers are borrowed from the renderers,
// materials and mesh cache, so an item must not outlive the RenderCamera call that made it.
struct FrameRenderer::DrawItem {
  const GpuMesh* gpu = nullptr;
  std::size_t subMesh = 0;
  const Material* material = nullptr;
  glm::mat4 model{1.0f};
  // Measured along the camera's forward axis to the centre of the bounds, so it is negative for a
  // centre behind the camera.
  float distance = 0;  // from the camera, for sorting
  int queue = 0;
  int sortingOrder = 0;
  bool line = false;
  // A line: its baked ribbon, and its triangles' place in the camera's line
  // buffer.
  const Mesh* lineMesh = nullptr;
  // Stands for the baked ribbon's content: BatchLines uploads again when the serials or their
  // order differ.
  std::uint64_t lineSerial = 0;
  // Counted in indices, neither triangles nor bytes; DrawItems makes the byte offset.
  std::size_t firstIndex = 0, indexCount = 0;
};

// Builds the programs up front. If any of them or the user interface drawer fails, valid_ stays
// false and RenderFrame draws nothing.
FrameRenderer::FrameRenderer() {
  if (gCurrent) Log::Warning("FrameRenderer: a second renderer replaces the current one");
  gCurrent = this;
  // The plain lit variant tells whether the mesh programs build at all.
  const MeshVariant* lit = MeshProgram(static_cast<unsigned>(ShadeMode::Lit));
  outline_ = gl::Program("outline", shaders::kOutlineVertex, shaders::kFlatFragment);
  sky_ = gl::Program("sky", shaders::kSkyVertex, shaders::kSkyFragment);
  blit_ = gl::Program("blit", shaders::kUiVertex, shaders::kBlitFragment);
  // The sky is drawn without vertex data, but a core profile still wants a vertex array bound for
  // a draw call.
  emptyVao_ = gl::MakeVertexArray();
  ui_ = std::make_unique<UiDrawer>(*this);
  resolvesToOtherRows_ = RenderTarget::ResolvesToOtherRows();
  valid_ = lit && outline_.Valid() && sky_.Valid() && blit_.Valid() && ui_->Valid();
  gl::CheckErrors("renderer set-up");
}

// A renderer that was already replaced must not clear the pointer to its successor.
FrameRenderer::~FrameRenderer() {
  if (gCurrent == this) gCurrent = nullptr;
}

FrameRenderer* FrameRenderer::Current() { return gCurrent; }

// Makes the texture's GL target on first use and hands its ownership to the texture. The texture
// may outlive the context, so the deleter holds a weak reference to contextLife_: once that has
// expired, the GL objects are abandoned and only the C++ object is deleted.
RenderTarget& FrameRenderer::TargetFor(RenderTexture& texture) {
  if (!texture.backendHandle) {
    std::weak_ptr<int> life = contextLife_;
    texture.backendHandle = std::shared_ptr<void>(new RenderTarget(), [life](void* p) {
      auto* target = static_cast<RenderTarget*>(p);
      if (life.expired()) target->Abandon();  // no context to delete in
      delete target;
    });
  }
  return *static_cast<RenderTarget*>(texture.backendHandle.get());
}

// Draws the scene, at the preset's scale and in one or more bands, resolves it into frame_, then
// adds the user interface at the full output size. On failure hasFrame_ is false, and Present and
// the captures do nothing.
void FrameRenderer::RenderFrame(Scene& scene, int outputWidth, int outputHeight) {
  if (!valid_) {
    stats_ = {};
    return;
  }
  // A minimised window may report 0, and a target needs at least one pixel each way.
  outputWidth = std::max(1, outputWidth);
  outputHeight = std::max(1, outputHeight);
  if (reuseUnchangedFrames_) {
    // Nothing on screen changed: the finished frame is still right.
    const std::uint64_t signature = FrameSignature(scene, outputWidth, outputHeight);
    // The signature is stored before the drawing is known to succeed, so hasFrame_ is tested too:
    // after a failed allocation the same signature still leads to a new attempt. A reused frame
    // keeps the counts of the frame it shows.
    if (hasFrame_ && hasSignature_ && signature == lastSignature_) {
      stats_.reusedLastFrame = true;
      ++framesReused_;
      return;
    }
    lastSignature_ = signature;
    hasSignature_ = true;
  }
  stats_ = {};
  ++framesDrawn_;
  const QualityPreset& preset = QualitySettings::Current();
  // For example, 1920 x 1080 at a scale of 0.75 gives a scene of 1440 x 810.
  int sceneW = std::max(1, static_cast<int>(std::lround(outputWidth * preset.resolutionScale)));
  int sceneH = std::max(1, static_cast<int>(std::lround(outputHeight * preset.resolutionScale)));
  // A multisampled scene of the frame's size is resolved straight into the
  // frame (no picture of its own, no copy). The frame needs no depth: the
  // user interface is drawn without. A large multisampled scene is drawn in
  // bands (SetMultisampleBandBytes).
  const bool sameSize = sceneW == outputWidth && sceneH == outputHeight;
  const int samples = std::max(preset.msaaSamples, 1);
  // The cast comes first so that the whole product is worked out in size_t and not in int.
  const std::size_t sceneBytes = static_cast<std::size_t>(sceneW) * sceneH * samples * kBytesPerSample;
  // Rounded up, at most 8: 100 MB of samples with a limit of 40 MB gives 1 + 2 = 3 bands, and
  // exactly 40 MB stays in one. Past eight bands' worth of samples a band may exceed the limit. A
  // scaled scene is never split, because a band's rows go into the frame one to one.
  const int bands = preset.msaaSamples > 1 && sameSize && sceneBytes > bandBytes_
                        ? static_cast<int>(std::min<std::size_t>(1 + (sceneBytes - 1) / bandBytes_, 8))
                        : 1;
  lastBands_ = bands;
  // Rounded up so that the bands cover every row; the last one may be shorter. 1080 rows in 7
  // bands give 155 each, and the last starts at 930 with 150 rows.
  const int bandHeight = (sceneH + bands - 1) / bands;
  // Bands resolve straight into their rows of the frame where the GL can;
  // elsewhere through a band-sized picture of their own.
  const bool bandPicture = bands > 1 && !resolvesToOtherRows_;
  if (!scene_.Ensure(sceneW, bandHeight, preset.msaaSamples, true, !sameSize || bandPicture) ||
      !frame_.Ensure(outputWidth, outputHeight, 0, false)) {
    // The targets no longer hold a whole picture, so the older frame is not offered either.
    hasFrame_ = false;
    return;
  }
  stats_.sceneWidth = sceneW;
  stats_.sceneHeight = sceneH;

  glFrontFace(GL_CW);  // left-handed meshes: front faces wind clockwise
  // Each band goes through all the screen cameras again, clipped to its rows, reusing one
  // band-sized target.
  for (int band = 0; band < bands; ++band) {
    const Band rows{band * bandHeight, std::min(bandHeight, sceneH - band * bandHeight), sceneW, sceneH};
    scene_.BindForDrawing();
    // glClear obeys the scissor box and the write masks, and earlier passes may have left them
    // narrowed. Without this reset parts of the previous band would stay.
    glDisable(GL_SCISSOR_TEST);
    glClearColor(0, 0, 0, 1);
    glClearDepth(1);
    glClearStencil(0);
    glDepthMask(GL_TRUE);
    glStencilMask(0xFF);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);

    for (Camera* camera : Camera::AllCameras()) {
      if (!camera || !camera->Owner() || camera->Owner()->GetScene() != &scene) continue;
      if (auto texture = camera->targetTexture) {
        // Drawn once a frame, in the first band, at its place in the order.
        if (band > 0) continue;
        ++stats_.cameras;
        RenderTarget& target = TargetFor(*texture);
        // Render textures are not multisampled (like a render texture's
        // default), which also keeps live views and recordings cheap.
        if (!target.Ensure(texture->Width(), texture->Height(), 0, texture->DepthBits() > 0)) continue;
        target.BindForDrawing();
        // A render texture is drawn whole, as a single band. The preset's scale does not apply to
        // its size, hence the pixel scale of 1.
        RenderCamera(*camera, scene, 1.0f, Band{0, target.Height(), target.Width(), target.Height()});
        target.Resolve();
        // Has to follow Resolve, since the pixels are read from the resolved framebuffer.
        if (texture->readBack) ReadBack(*texture, target);
        // Without this the next screen camera would draw into the render texture.
        scene_.BindForDrawing();
      } else {
        if (band == 0) ++stats_.cameras;
        RenderCamera(*camera, scene, preset.resolutionScale, rows);
      }
    }
    // Three ways into the frame: a band's rows resolved directly, a band resolved and then copied,
    // or the whole scene in one go. Only the last may scale.
    if (bands > 1 && !bandPicture) {
      scene_.ResolveRowsInto(frame_, rows.y, rows.height);
    } else if (bands > 1) {
      // The band's samples resolved, then its rows copied into the frame.
      scene_.Resolve();
      glBindFramebuffer(GL_READ_FRAMEBUFFER, scene_.ResolvedFramebuffer());
      glBindFramebuffer(GL_DRAW_FRAMEBUFFER, frame_.ResolvedFramebuffer());
      // The band's picture starts at row 0 and lands at rows.y, so the second band of 270 rows
      // fills the frame's rows 270 to 539.
      glBlitFramebuffer(0, 0, sceneW, rows.height, 0, rows.y, sceneW, rows.y + rows.height, GL_COLOR_BUFFER_BIT,
                        GL_NEAREST);
      glBindFramebuffer(GL_FRAMEBUFFER, 0);
    } else if (!scene_.ResolveInto(frame_)) {
      // The scene could not be resolved straight into the frame, so it is resolved into its own
      // picture and copied from there.
      scene_.Resolve();
      CopyToFrame();
    }
  }
  // Comes after the last band, because the interface covers the whole frame and must not be
  // overwritten by a later band.
  frame_.BindForDrawing();
  ui_->Draw(scene, outputWidth, outputHeight);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  hasFrame_ = true;
  // The line buffers of cameras that drew no lines this frame go.
  std::erase_if(lineBatches_, [](const auto& entry) { return !entry.second.drawn; });
  // Cleared for the next frame, in which BatchLines marks the buffers it uses. The map is keyed by
  // camera address, so this is also what drops the buffer of a destroyed camera.
  for (auto& [camera, batch] : lineBatches_) batch.drawn = false;
  meshes_.Collect();
  textures_.Collect();
}

// Copies the resolved scene into the frame. Filtering is used only when the sizes differ; at equal
// sizes the pixels are copied exactly.
void FrameRenderer::CopyToFrame() {
  glBindFramebuffer(GL_READ_FRAMEBUFFER, scene_.ResolvedFramebuffer());
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, frame_.ResolvedFramebuffer());
  bool scaled = scene_.Width() != frame_.Width() || scene_.Height() != frame_.Height();
  glBlitFramebuffer(0, 0, scene_.Width(), scene_.Height(), 0, 0, frame_.Width(), frame_.Height(), GL_COLOR_BUFFER_BIT,
                    scaled ? GL_LINEAR : GL_NEAREST);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

// Stretches the finished frame over the whole window, whatever its aspect ratio. It changes
// nothing in the frame, so it may be called again without a new RenderFrame.
void FrameRenderer::Present(int drawableWidth, int drawableHeight) {
  if (!hasFrame_) return;
  glBindFramebuffer(GL_READ_FRAMEBUFFER, frame_.ResolvedFramebuffer());
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
  glBlitFramebuffer(0, 0, frame_.Width(), frame_.Height(), 0, 0, drawableWidth, drawableHeight, GL_COLOR_BUFFER_BIT,
                    GL_LINEAR);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

// Relies on the scissor box set by RenderCamera: glClear ignores the viewport, so the scissor
// alone keeps a camera from wiping the area of the others.
void FrameRenderer::Clear(const Camera& camera) {
  GLbitfield bits = 0;
  switch (camera.clearFlags) {
    case CameraClearFlags::SolidColor: {
      const Color& c = camera.backgroundColor;
      // The screen is always opaque; a render texture keeps the alpha asked for.
      glClearColor(c.r, c.g, c.b, camera.targetTexture ? c.a : 1.0f);
      bits = GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT;
      break;
    }
    case CameraClearFlags::Skybox: {
      // Turning the depth test off also stops depth writes. The states changed here are set again
      // by RenderCamera, DrawItems and BindMaterial before meshes are drawn.
      glDisable(GL_DEPTH_TEST);
      glDisable(GL_BLEND);
      glDisable(GL_CULL_FACE);
      sky_.Use();
      glUniform3f(sky_.Uniform("uTop"), 0.33f, 0.50f, 0.72f);
      glUniform3f(sky_.Uniform("uHorizon"), kSkyHorizon[0], kSkyHorizon[1], kSkyHorizon[2]);
      glUniform3f(sky_.Uniform("uBottom"), 0.38f, 0.37f, 0.36f);
      glBindVertexArray(emptyVao_.Id());
      glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
      // The colour is left out, since clearing it now would erase the sky just drawn.
      bits = GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT;
      break;
    }
    case CameraClearFlags::Depth:
      bits = GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT;
      break;
    case CameraClearFlags::Nothing:
      break;
  }
  if (bits) {
    // A mask left closed would make the clear skip that buffer.
    glDepthMask(GL_TRUE);
    glStencilMask(0xFF);
    glClear(bits);
  }
}

// Draws one camera into the target that is bound, limited to the band's rows. The order is fixed:
// clear, collect, sort, batch the lines, then opaque items, blended items and outlines.
void FrameRenderer::RenderCamera(Camera& camera, Scene& scene, float pixelScale, const Band& band) {
  // The viewport in the whole picture's pixels, moved down by the band's
  // first row: pixels and samples fall where they would without bands.
  const Rect r = camera.rect;
  // The edges are rounded, not the sizes, so neighbouring cameras meet without a gap or overlap.
  // At a width of 101, two halves become 0 to 51 and 51 to 101.
  int vx = static_cast<int>(std::lround(std::clamp(r.x, 0.0f, 1.0f) * band.fullWidth));
  int vy = static_cast<int>(std::lround(std::clamp(r.y, 0.0f, 1.0f) * band.fullHeight));
  int vw = static_cast<int>(std::lround(std::clamp(r.x + r.width, 0.0f, 1.0f) * band.fullWidth)) - vx;
  int vh = static_cast<int>(std::lround(std::clamp(r.y + r.height, 0.0f, 1.0f) * band.fullHeight)) - vy;
  if (vw <= 0 || vh <= 0) return;
  // The rows shared by the viewport and the band. A full viewport of 1080 rows and a band at 270
  // with 270 rows give 270 to 540: the viewport then starts at -270, and the scissor box at 0 with
  // a height of 270.
  const int top = std::min(vy + vh, band.y + band.height), bottom = std::max(vy, band.y);
  if (top <= bottom) return;  // the camera's viewport misses this band
  glViewport(vx, vy - band.y, vw, vh);
  glScissor(vx, bottom - band.y, vw, top - bottom);
  glEnable(GL_SCISSOR_TEST);
  Clear(camera);

  const glm::mat4 view = camera.ViewMatrix();
  const glm::mat4 proj = camera.ProjectionMatrix();
  const glm::mat4 viewProj = proj * view;
  const FrustumPlanes planes = camera.CalculateFrustumPlanes();
  const glm::vec3 eye = camera.GetTransform().Position();
  const glm::vec3 forward = camera.GetTransform().Forward();

  std::vector<DrawItem> opaque;
  std::vector<DrawItem> blended;
  for (lab::Renderer* renderer : lab::Renderer::Registered()) {
    if (!renderer || !renderer->Owner() || renderer->Owner()->GetScene() != &scene) continue;
    if (!camera.IsLayerVisible(renderer->Owner()->Layer())) continue;
    const auto& materials = renderer->SharedMaterials();
    if (auto* line = dynamic_cast<LineRenderer*>(renderer)) {
      if (line->PositionCount() < 2 || OverlayCanvasOf(*line->Owner())) continue;
      // Kept by the line while its points and the camera stay the same.
      const Mesh& lineMesh = line->BakedMesh(camera);
      if (lineMesh.VertexCount() == 0 || lineMesh.Triangles().empty()) continue;
      // A line without a material falls back to the default one; a submesh without a material is
      // skipped further down.
      const Material* m = materials.empty() || !materials[0] ? Material::Default().get() : materials[0].get();
      if (MaxAlpha(*m) <= 0.002f) continue;
      // The identity matrix is used because the ribbon is drawn as it was baked, with no object
      // transform on top.
      DrawItem item{nullptr, 0, m, glm::mat4(1.0f), 0, m->renderQueue, renderer->sortingOrder, true};
      item.lineMesh = &lineMesh;
      item.lineSerial = line->BakedSerial();
      Bounds b = line->WorldBounds();
      item.distance = glm::dot(b.center - eye, forward);
      // Lines carry their own colours and blend at their edges.
      blended.push_back(item);
      continue;
    }
    auto* filter = renderer->GetComponent<MeshFilter>();
    if (!filter || !filter->sharedMesh) continue;
    // Tested before the mesh cache is asked, so a mesh out of view costs no lookup.
    if (!TestPlanesAABB(planes, renderer->WorldBounds())) continue;
    const GpuMesh* gpu = meshes_.Get(filter->sharedMesh);
    if (!gpu) continue;
    const glm::mat4& model = renderer->GetTransform().LocalToWorld();
    const float distance = glm::dot(renderer->WorldBounds().center - eye, forward);
    // Submeshes and materials pair up by index, and what is left over on either side is not drawn:
    // three submeshes with two materials show the first two.
    for (std::size_t s = 0; s < gpu->subMeshes.size() && s < materials.size(); ++s) {
      const Material* m = materials[s].get();
      if (!m || gpu->subMeshes[s].indexCount == 0) continue;
      if (MaxAlpha(*m) <= 0.002f) continue;  // fully transparent: nothing to see, nothing to hide behind it
      DrawItem item{gpu, s, m, model, distance, m->renderQueue, renderer->sortingOrder, false};
      (Blended(*m) ? blended : opaque).push_back(item);
    }
  }
  // A stable sort keeps items that compare equal in the order of the renderer list, so they do not
  // swap places from frame to frame.
  std::stable_sort(opaque.begin(), opaque.end(), [](const DrawItem& a, const DrawItem& b) {
    if (a.queue != b.queue) return a.queue < b.queue;
    return a.distance < b.distance;  // front to back saves shading
  });
  // Here the sorting order outranks the queue, and distance only decides between items equal in
  // both. Lines and blended meshes are mixed in this one order.
  std::stable_sort(blended.begin(), blended.end(), [](const DrawItem& a, const DrawItem& b) {
    if (a.sortingOrder != b.sortingOrder) return a.sortingOrder < b.sortingOrder;
    if (a.queue != b.queue) return a.queue < b.queue;
    return a.distance > b.distance;  // back to front
  });

  // Must stand between the sort and the drawing: the buffer follows the final draw order, and line
  // items have no gpu mesh until this call.
  BatchLines(camera, blended);

  // The light used when the scene has no directional light. Otherwise the first one found replaces
  // both values and the rest are ignored.
  glm::vec3 lightDir = glm::normalize(glm::vec3(-0.35f, -0.8f, 0.45f));
  Color lightColor{1.0f, 0.97f, 0.92f};
  for (Light* light : scene.FindObjectsOfType<Light>()) {
    if (light->type != LightType::Directional) continue;
    lightDir = light->GetTransform().Forward();
    lightColor = light->color * light->intensity;
    break;
  }
  // Each variant takes these when it is first used for this camera.
  ++cameraStamp_;
  cameraUniforms_ = {viewProj, eye, lightDir, lightColor.Rgb() * 0.85f};

  glEnable(GL_DEPTH_TEST);
  glDepthFunc(GL_LEQUAL);
  // Opaque items go first so that their depth hides the blended ones behind them. The outlines
  // come last, as they test against that depth.
  DrawItems(opaque, camera, false);
  DrawItems(blended, camera, true);
  DrawOutlines(scene, camera, vw, vh, pixelScale);
  glDisable(GL_SCISSOR_TEST);
  glDepthMask(GL_TRUE);
}

void FrameRenderer::BatchLines(const Camera& camera, std::vector<DrawItem>& blended) {
  // Every line goes into one buffer, in draw order, so that a run of lines
  // next to each other in draw order with the same material is one draw
  // call. The buffer is kept while the same ribbons come in the same order
  // (a still scene uploads nothing).
  std::vector<std::uint64_t> serials;
  for (const DrawItem& item : blended)
    if (item.line) serials.push_back(item.lineSerial);
  if (serials.empty()) return;
  // One buffer per camera, since the ribbons are baked for the camera that looks at them.
  LineBatch& batch = lineBatches_[&camera];
  batch.drawn = true;
  if (!batch.gpu || batch.serials != serials) {
    std::vector<glm::vec3> vertices, normals;
    std::vector<glm::vec2> uvs;
    std::vector<glm::vec4> colors;
    std::vector<std::uint32_t> triangles;
    for (const DrawItem& item : blended) {
      if (!item.line) continue;
      const Mesh& mesh = *item.lineMesh;
      const std::size_t n = mesh.VertexCount();
      // Each ribbon counts its vertices from 0, so its indices are shifted by the vertices already
      // in the buffer: after a ribbon of 8 vertices, index 2 becomes 10.
      const auto base = static_cast<std::uint32_t>(vertices.size());
      vertices.insert(vertices.end(), mesh.Vertices().begin(), mesh.Vertices().end());
      // The attributes an upload of this line alone would have had (a baked
      // ribbon has its normals).
      if (mesh.Normals().size() == n) {
        normals.insert(normals.end(), mesh.Normals().begin(), mesh.Normals().end());
      } else {
        // Every array is filled up to the vertex count; a shorter one would give the ribbons after
        // it the wrong values.
        normals.insert(normals.end(), n, glm::vec3(0, 1, 0));
      }
      if (mesh.Uvs().size() == n) {
        uvs.insert(uvs.end(), mesh.Uvs().begin(), mesh.Uvs().end());
      } else {
        uvs.insert(uvs.end(), n, glm::vec2(0, 0));
      }
      if (mesh.Colors().size() == n) {
        colors.insert(colors.end(), mesh.Colors().begin(), mesh.Colors().end());
      } else {
        colors.insert(colors.end(), n, glm::vec4(1, 1, 1, 1));
      }
      for (std::uint32_t t : mesh.Triangles()) triangles.push_back(base + t);
    }
    Mesh all;
    all.SetVertices(std::move(vertices));
    all.SetNormals(std::move(normals));
    all.SetUvs(std::move(uvs));
    all.SetColors(std::move(colors));
    all.SetTriangles(std::move(triangles));
    if (!batch.gpu) batch.gpu = std::make_unique<GpuMesh>();
    UploadMesh(all, *batch.gpu, false);
    batch.serials = std::move(serials);
  }
  // An empty upload leaves gpu null, and the erase at the end removes those lines, because
  // DrawItems uses gpu without a test.
  const GpuMesh* gpu = batch.gpu->empty ? nullptr : batch.gpu.get();
  std::size_t first = 0;
  // Same order as the upload above, so the offsets match the index list even when the buffer was
  // kept. Ribbons of 12 and 18 indices start at 0 and 12, and the next one at 30.
  for (DrawItem& item : blended) {
    if (!item.line) continue;
    item.gpu = gpu;
    item.firstIndex = first;
    item.indexCount = item.lineMesh->Triangles().size();
    first += item.indexCount;
  }
  std::erase_if(blended, [](const DrawItem& item) { return item.line && !item.gpu; });
}

// Returns the program for a key, building it on first use, or null when it does not build.
FrameRenderer::MeshVariant* FrameRenderer::MeshProgram(unsigned key) {
  auto it = meshVariants_.find(key);
  // A variant that failed stays in the map as invalid, so it is not compiled again for each item
  // and frame.
  if (it != meshVariants_.end()) return it->second.program.Valid() ? &it->second : nullptr;
  using shaders::Define;
  const std::string fragment =
      shaders::WithDefines(shaders::kMeshFragment, {Define{"MODE", static_cast<int>(key & kModeMask)},
                                                    Define{"ALPHA_MODE", static_cast<int>((key >> kAlphaShift) & 3u)},
                                                    Define{"HAS_MAIN_TEX", 1, (key & kMainTexBit) != 0},
                                                    Define{"MAIN_SRGB", 1, (key & kMainSrgbBit) != 0},
                                                    Define{"HAS_EMISSION_TEX", 1, (key & kEmissionTexBit) != 0},
                                                    Define{"EMISSION_SRGB", 1, (key & kEmissionSrgbBit) != 0},
                                                    Define{"HAS_NORMAL_TEX", 1, (key & kNormalTexBit) != 0},
                                                    Define{"HAS_OCCLUSION_TEX", 1, (key & kOcclusionTexBit) != 0}});
  MeshVariant& variant = meshVariants_[key];
  variant.program = gl::Program("mesh", shaders::kMeshVertex, fragment);
  if (!variant.program.Valid()) return nullptr;  // its error line is written; its materials are not drawn
  gl::Program& p = variant.program;
  // Uniforms go to the program in use. The values set here are the same for all materials and stay
  // with the program, so once is enough.
  p.Use();
  glUniform1i(p.Uniform("uMainTex"), 0);
  for (const TextureSlot& slot : kModelSlots) glUniform1i(p.Uniform(slot.sampler), static_cast<GLint>(slot.unit));
  SetVec3(p, "uSkyAmbient", {0.42f, 0.45f, 0.50f});
  SetVec3(p, "uGroundAmbient", {0.26f, 0.25f, 0.24f});
  return &variant;
}

// Picks the variant for a material and sets its uniforms, textures and culling. The textures are
// looked up first because their presence is part of the key. False means the variant is unusable
// and nothing may be drawn with it.
bool FrameRenderer::BindMaterial(const Material& m, bool lineMode) {
  // A line is never lit: a lit material is drawn unlit, while a glowing one keeps its mode.
  ShadeMode mode = lineMode && ModeOf(m) == ShadeMode::Lit ? ShadeMode::Unlit : ModeOf(m);
  const std::shared_ptr<Texture> mainTexture = m.MainTexture();
  const GLuint tex = textures_.Get(mainTexture);
  std::shared_ptr<Texture> slotTextures[std::size(kModelSlots)];
  GLuint slotIds[std::size(kModelSlots)] = {};
  const AlphaMode alpha = lineMode ? AlphaMode::Auto : m.GetAlphaMode();
  // The shift binds tighter than the bitwise or, so only the alpha value moves up. An unlit, cut
  // material with an sRGB main texture gives 1 + (2 << 2) + 16 + 32 = 57.
  unsigned key = static_cast<unsigned>(mode) | (alpha == AlphaMode::Opaque ? 1u
                                                : alpha == AlphaMode::Mask ? 2u
                                                                           : 0u)
                                                   << kAlphaShift;
  if (tex) key |= kMainTexBit | (mainTexture->srgb ? kMainSrgbBit : 0u);
  for (std::size_t i = 0; i < std::size(kModelSlots); ++i) {
    slotTextures[i] = m.GetTexture(kModelSlots[i].property);
    slotIds[i] = slotTextures[i] ? textures_.Get(slotTextures[i]) : 0;
    // A slot without a usable texture leaves its bits out, so the variant is built without that
    // feature.
    if (!slotIds[i]) continue;
    key |= kModelSlots[i].hasBit;
    if (kModelSlots[i].srgbBit && slotTextures[i]->srgb) key |= kModelSlots[i].srgbBit;
  }
  MeshVariant* variant = MeshProgram(key);
  if (!variant) return false;
  gl::Program& p = variant->program;
  // Saves the program switch when two materials in a row share a variant.
  if (variant != boundVariant_) {
    p.Use();
    boundVariant_ = variant;
  }
  if (variant->cameraStamp != cameraStamp_) {
    variant->cameraStamp = cameraStamp_;
    SetMat4(p, "uViewProj", cameraUniforms_.viewProj);
    SetVec3(p, "uCameraPos", cameraUniforms_.eye);
    SetVec3(p, "uLightDir", cameraUniforms_.lightDir);
    SetVec3(p, "uLightColor", cameraUniforms_.lightColor);
  }
  if (mode == ShadeMode::Glow) {
    SetVec4(p, "uColor", m.GetColor("_color"));
    SetVec4(p, "uColor2", m.GetColor("_color2"));
  } else {
    SetVec4(p, "uColor", m.MainColor());
  }
  glUniform1f(p.Uniform("uGlossiness"), std::clamp(m.GetFloat("_Glossiness", 0.3f), 0.0f, 1.0f));
  // A full texture transform wins. Without one, the two scale values make a plain scaling matrix,
  // where a missing value counts as 1.
  TextureTransform main;
  if (const TextureTransform* t = m.GetTextureTransform(Material::kMainTexture)) {
    main = *t;
  } else {
    glm::vec2 st(1, 1);
    if (m.HasFloat("_MainTex_ScaleX")) st.x = m.GetFloat("_MainTex_ScaleX");
    if (m.HasFloat("_MainTex_ScaleY")) st.y = m.GetFloat("_MainTex_ScaleY");
    main.uv = glm::mat3(st.x, 0, 0, 0, st.y, 0, 0, 0, 1);
  }
  SetMat3(p, "uMainUv", main.uv);
  glUniform1i(p.Uniform("uMainSet"), main.uvSet);
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, tex ? tex : textures_.White());
  for (std::size_t i = 0; i < std::size(kModelSlots); ++i) {
    const TextureSlot& slot = kModelSlots[i];
    glActiveTexture(GL_TEXTURE0 + slot.unit);
    // Unused units get the white texture, so none keeps the texture of the material bound before.
    glBindTexture(GL_TEXTURE_2D, slotIds[i] ? slotIds[i] : textures_.White());
    if (!slotIds[i]) continue;
    const TextureTransform* t = m.GetTextureTransform(slot.property);
    SetMat3(p, slot.uv, t ? t->uv : glm::mat3(1.0f));
    glUniform1i(p.Uniform(slot.set), t ? t->uvSet : 0);
  }
  // glBindTexture works on the active unit, so later code that binds a texture finds unit 0
  // selected again.
  glActiveTexture(GL_TEXTURE0);
  const Color emission = m.HasColor("_EmissionColor") ? m.GetColor("_EmissionColor") : Color(0, 0, 0, 1);
  SetVec3(p, "uEmission", {emission.r, emission.g, emission.b});
  glUniform1f(p.Uniform("uNormalScale"), m.GetFloat("_BumpScale", 1.0f));
  glUniform1f(p.Uniform("uOcclusionStrength"), m.GetFloat("_OcclusionStrength", 1.0f));
  glUniform1f(p.Uniform("uCutoff"), m.GetFloat("_Cutoff", 0.5f));
  // Ribbons have no back to hide, and a "_Cull" of 0 asks for both sides. Culling is set either
  // way, since the previous material may have changed it.
  bool twoSided = lineMode || (m.HasFloat("_Cull") && m.GetFloat("_Cull") == 0.0f);
  if (twoSided)
    glDisable(GL_CULL_FACE);
  else
    glEnable(GL_CULL_FACE);
  return true;
}

// Draws a sorted list in its order, binding a material only when it or the line mode changes.
// RenderCamera has already set the depth test, the viewport and the scissor box.
void FrameRenderer::DrawItems(std::vector<DrawItem>& items, const Camera&, bool transparentPass) {
  if (transparentPass) {
    glEnable(GL_BLEND);
    // Alpha has its own factors so that covering an opaque pixel keeps it opaque: 0.5 over 1 gives
    // 0.5 + 1 x 0.5 = 1, where the colour factors would give 0.75.
    glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    // Blended surfaces are still tested against depth but write none, so they do not cut holes
    // into each other.
    glDepthMask(GL_FALSE);
  } else {
    glDisable(GL_BLEND);
    glDepthMask(GL_TRUE);
  }
  const Material* bound = nullptr;
  bool boundLine = false;
  bool usable = false;
  // The sky, outline and interface passes use other programs in between, so the remembered variant
  // can't be taken as the one in use.
  boundVariant_ = nullptr;
  for (std::size_t i = 0; i < items.size(); ++i) {
    const DrawItem& item = items[i];
    if (item.material != bound || item.line != boundLine) {
      usable = BindMaterial(*item.material, item.line);
      bound = item.material;
      boundLine = item.line;
    }
    // The result holds for the whole run of items with this material, so a variant that failed is
    // not asked for again at each of them.
    if (!usable) continue;
    gl::Program& program = boundVariant_->program;
    SetMat4(program, "uModel", item.model);
    // The inverse transpose keeps normals perpendicular under uneven scale: where x is stretched
    // by 2, the normal's x is multiplied by 0.5.
    SetMat3(program, "uNormalMatrix", glm::inverseTranspose(glm::mat3(item.model)));
    // A mirroring transform turns the winding around.
    glFrontFace(glm::determinant(glm::mat3(item.model)) < 0 ? GL_CCW : GL_CW);
    glBindVertexArray(item.gpu->vao.Id());
    SetDefaultAttributes(*item.gpu);
    std::size_t first = 0, count = 0;
    if (item.line) {
      // The following lines of the same material and buffer join this draw;
      // their triangles come next in the index list, in draw order.
      first = item.firstIndex;
      count = item.indexCount;
      // The index test makes sure the ranges touch. A line at 0 with 12 indices takes in the next
      // at 12 with 18, and one call draws 30. The outer loop then goes on after the last line
      // joined.
      while (i + 1 < items.size() && items[i + 1].line && items[i + 1].material == item.material &&
             items[i + 1].gpu == item.gpu && items[i + 1].firstIndex == first + count) {
        ++i;
        count += items[i].indexCount;
      }
    } else {
      const auto& sub = item.gpu->subMeshes[item.subMesh];
      first = sub.firstIndex;
      count = sub.indexCount;
    }
    // The offset is in bytes: first index 12 means byte 48.
    glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(count), GL_UNSIGNED_INT,
                   reinterpret_cast<const void*>(first * sizeof(std::uint32_t)));
    ++stats_.drawCalls;
    stats_.triangles += count / 3;
  }
  // Leaves the state the later passes count on; the depth mask matters most, as a closed one would
  // also block depth clears.
  glBindVertexArray(0);
  glFrontFace(GL_CW);
  glDisable(GL_BLEND);
  glDepthMask(GL_TRUE);
}

// Draws each outline in two steps: the model's silhouette into the stencil buffer, then an
// enlarged hull wherever the silhouette is not. It needs the depth of the scene drawn before, and
// a viewport size in real pixels.
void FrameRenderer::DrawOutlines(Scene& scene, const Camera& camera, int viewportW, int viewportH, float pixelScale) {
  auto outlines = scene.FindObjectsOfType<Outline>();
  if (outlines.empty()) return;
  const glm::mat4 viewProj = camera.ViewProjectionMatrix();
  const FrustumPlanes planes = camera.CalculateFrustumPlanes();
  glEnable(GL_STENCIL_TEST);
  glEnable(GL_BLEND);
  glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
  glDisable(GL_CULL_FACE);
  for (Outline* outline : outlines) {
    struct Part {
      const GpuMesh* gpu;
      glm::mat4 model;
    };
    std::vector<Part> parts;
    // The visible parts are gathered first, so an outline out of view costs neither a stencil
    // clear nor a draw.
    for (lab::Renderer* r : GetAllRenderers(*outline->Owner())) {
      if (!r->IsActiveAndEnabled() || dynamic_cast<LineRenderer*>(r)) continue;
      if (!camera.IsLayerVisible(r->Owner()->Layer())) continue;
      auto* filter = r->GetComponent<MeshFilter>();
      if (!filter || !filter->sharedMesh || !TestPlanesAABB(planes, r->WorldBounds())) continue;
      if (const GpuMesh* gpu = meshes_.Get(filter->sharedMesh))
        parts.push_back({gpu, r->GetTransform().LocalToWorld()});
    }
    if (parts.empty()) continue;
    // 1. The model's own silhouette marks the stencil, so the hull only shows around it.
    glStencilMask(0xFF);
    // Cleared for each outline, or the silhouette of one object would cut into the outline of the
    // next. The scissor box limits it to this camera's area.
    glClear(GL_STENCIL_BUFFER_BIT);
    glStencilFunc(GL_ALWAYS, 1, 0xFF);
    glStencilOp(GL_KEEP, GL_KEEP, GL_REPLACE);
    glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
    glDepthMask(GL_FALSE);
    // The silhouette has to include parts hidden behind other things, so depth is not asked; each
    // pixel covered gets a 1.
    glDisable(GL_DEPTH_TEST);
    outline_.Use();
    SetMat4(outline_, "uViewProj", viewProj);
    glUniform2f(outline_.Uniform("uViewportSize"), static_cast<float>(viewportW), static_cast<float>(viewportH));
    auto drawParts = [&](float width) {
      glUniform1f(outline_.Uniform("uWidth"), width);
      for (const Part& p : parts) {
        SetMat4(outline_, "uModel", p.model);
        SetMat3(outline_, "uNormalMatrix", glm::inverseTranspose(glm::mat3(p.model)));
        glBindVertexArray(p.gpu->vao.Id());
        // All submeshes go out in one call starting at index 0, which relies on them lying end to
        // end from the start of the index buffer.
        std::size_t count = 0;
        for (const auto& s : p.gpu->subMeshes) count += s.indexCount;
        glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(count), GL_UNSIGNED_INT, nullptr);
        ++stats_.drawCalls;
      }
    };
    drawParts(0.0f);
    // 2. The pushed-out hull where the stencil is clear, in the outline colour.
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glStencilFunc(GL_NOTEQUAL, 1, 0xFF);
    glStencilOp(GL_KEEP, GL_KEEP, GL_KEEP);
    switch (outline->outlineMode) {
      case OutlineMode::OutlineAll:
        glDisable(GL_DEPTH_TEST);
        break;
      case OutlineMode::OutlineVisible:
        glEnable(GL_DEPTH_TEST);
        glDepthFunc(GL_LEQUAL);
        break;
      // The reversed test passes only where something nearer has already been drawn.
      case OutlineMode::OutlineHidden:
        glEnable(GL_DEPTH_TEST);
        glDepthFunc(GL_GREATER);
        break;
    }
    SetVec4(outline_, "uColor", outline->outlineColor);
    // The width shrinks with the scene's resolution but not below 1: a width of 3 at a scale of
    // 0.75 gives 2.25, and 1 at 0.5 stays 1.
    drawParts(std::max(1.0f, outline->outlineWidth * pixelScale));
    glDepthFunc(GL_LEQUAL);
  }
  // The next camera and the blits expect open masks and no stencil test. Culling is left off, as
  // BindMaterial sets it for each material.
  glBindVertexArray(0);
  glDisable(GL_STENCIL_TEST);
  glDisable(GL_BLEND);
  glEnable(GL_DEPTH_TEST);
  glDepthMask(GL_TRUE);
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
}

// Copies a resolved target into the texture's image in main memory. When the two sizes differ the
// image is left as it was. The call waits for the GPU, which is why it is counted.
void FrameRenderer::ReadBack(RenderTexture& texture, RenderTarget& target) {
  Texture2D& image = texture.MutableImage();
  const int w = image.Width(), h = image.Height();
  if (w != target.Width() || h != target.Height()) return;
  auto& pixels = image.MutablePixels();
  const bool rgba = image.Format() == TextureFormat::RGBA32;
  pixels.resize(static_cast<size_t>(w) * h * (rgba ? 4 : 3));
  glBindFramebuffer(GL_READ_FRAMEBUFFER, target.ResolvedFramebuffer());
  // By default GL pads rows to 4 bytes. An RGB row of 5 pixels has 15 bytes and would take up 16,
  // running past the end of the tightly sized buffer.
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  // Rows bottom first on both sides.
  glReadPixels(0, 0, w, h, rgba ? GL_RGBA : GL_RGB, GL_UNSIGNED_BYTE, pixels.data());
  glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
  ++stats_.renderTextureReadbacks;
}

// Returns the finished frame as opaque RGBA with the top row first, or an empty image when there
// is no frame.
FrameImage FrameRenderer::CaptureFrame() const {
  FrameImage out;
  if (!hasFrame_) return out;
  frame_.ReadPixels(out.rgba);
  out.width = frame_.Width();
  out.height = frame_.Height();
  // GL's rows run bottom-up, files top-down: flipped in place (a 1080p
  // frame is 8 MB; a second copy would double the peak).
  const size_t stride = static_cast<size_t>(out.width) * 4;
  // Swaps rows from the outside in; with an odd height the middle row stays. Five rows swap 0 with
  // 4 and 1 with 3.
  for (int y = 0; y < out.height / 2; ++y) {
    std::uint8_t* top = out.rgba.data() + static_cast<size_t>(y) * stride;
    std::uint8_t* bottom = out.rgba.data() + static_cast<size_t>(out.height - 1 - y) * stride;
    std::swap_ranges(top, top + stride, bottom);
  }
  // Drawing may leave any alpha in the frame, and a saved picture should not turn out see-through.
  for (size_t i = 3; i < out.rgba.size(); i += 4) out.rgba[i] = 255;
  return out;
}

// Like CaptureFrame, but the rows stay bottom first, as textures keep them. Null when there is no
// frame.
std::shared_ptr<Texture2D> FrameRenderer::CaptureFrameTexture(TextureFormat format) const {
  if (!hasFrame_) return nullptr;
  auto texture = std::make_shared<Texture2D>(frame_.Width(), frame_.Height(), format);
  std::vector<std::uint8_t> rows;
  frame_.ReadPixels(rows);
  if (format == TextureFormat::RGBA32) {
    for (size_t i = 3; i < rows.size(); i += 4) rows[i] = 255;
    texture->SetPixelData(std::move(rows));
  } else {
    // Any format but RGBA32 is filled as three bytes per pixel, dropping the alpha: 8 bytes for
    // two pixels become 6.
    std::vector<std::uint8_t> rgb(rows.size() / 4 * 3);
    for (size_t i = 0, j = 0; i < rows.size(); i += 4, j += 3) {
      rgb[j] = rows[i];
      rgb[j + 1] = rows[i + 1];
      rgb[j + 2] = rows[i + 2];
    }
    texture->SetPixelData(std::move(rgb));
  }
  return texture;
}

}  // namespace lab
