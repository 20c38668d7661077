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

FrameRenderer* gCurrent = nullptr;

enum class ShadeMode { Lit = 0, Unlit = 1, Glow = 2 };

bool StartsWith(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

ShadeMode ModeOf(const Material& m) {
  if ((m.HasColor("_color") && m.HasColor("_color2")) || StartsWith(m.name, "发光")) return ShadeMode::Glow;
  std::string shader = Lower(m.shaderName);
  if (shader.find("unlit") != std::string::npos || StartsWith(shader, "ui/") || StartsWith(shader, "sprites/"))
    return ShadeMode::Unlit;
  return ShadeMode::Lit;
}

// The alpha the material can reach at most: at 0 it draws nothing.
float MaxAlpha(const Material& m) {
  if (ModeOf(m) == ShadeMode::Glow) return std::max(m.GetColor("_color").a, m.GetColor("_color2").a);
  // Opaque materials ignore their alpha; cut ones depend on their texture.
  const AlphaMode mode = m.GetAlphaMode();
  if (mode == AlphaMode::Opaque || (mode == AlphaMode::Mask && m.MainTexture())) return 1.0f;
  return m.MainColor().a;
}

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

// A texture slot of the mesh program: "u<name>Tex", "uHas<name>Tex", its
// uv map and set.
struct TextureSlot {
  std::string_view property;
  const char* sampler;
  const char* has;
  const char* uv;
  const char* set;
  const char* srgb;  // nullptr: data, never decoded
  GLenum unit;
};
constexpr TextureSlot kModelSlots[] = {
    {"_EmissionMap", "uEmissionTex", "uHasEmissionTex", "uEmissionUv", "uEmissionSet", "uEmissionSrgb", 1},
    {"_BumpMap", "uNormalTex", "uHasNormalTex", "uNormalUv", "uNormalSet", nullptr, 2},
    {"_OcclusionMap", "uOcclusionTex", "uHasOcclusionTex", "uOcclusionUv", "uOcclusionSet", nullptr, 3},
};

void SetMat4(gl::Program& p, const char* name, const glm::mat4& m) {
  glUniformMatrix4fv(p.Uniform(name), 1, GL_FALSE, glm::value_ptr(m));
}
void SetMat3(gl::Program& p, const char* name, const glm::mat3& m) {
  glUniformMatrix3fv(p.Uniform(name), 1, GL_FALSE, glm::value_ptr(m));
}
void SetVec4(gl::Program& p, const char* name, const Color& c) { glUniform4f(p.Uniform(name), c.r, c.g, c.b, c.a); }
void SetVec3(gl::Program& p, const char* name, const glm::vec3& v) { glUniform3f(p.Uniform(name), v.x, v.y, v.z); }

void SetDefaultAttributes(const GpuMesh& gpu) {
  if (!gpu.hasColors) glVertexAttrib4f(shaders::kAttrColor, 1, 1, 1, 1);
  if (!gpu.hasUvs) glVertexAttrib2f(shaders::kAttrUv, 0, 0);
  if (!gpu.hasUvs2) glVertexAttrib2f(shaders::kAttrUv2, 0, 0);
}

}  // namespace

struct FrameRenderer::DrawItem {
  const GpuMesh* gpu = nullptr;
  std::size_t subMesh = 0;
  const Material* material = nullptr;
  glm::mat4 model{1.0f};
  float distance = 0;  // from the camera, for sorting
  int queue = 0;
  int sortingOrder = 0;
  bool line = false;
  // A line: its baked triangles in the camera's shared line buffer, then
  // its place in the draw-ordered index list.
  std::size_t lineIndexBegin = 0, lineIndexEnd = 0;
  std::size_t firstIndex = 0, indexCount = 0;
};

FrameRenderer::FrameRenderer() {
  if (gCurrent) Log::Warning("FrameRenderer: a second renderer replaces the current one");
  gCurrent = this;
  mesh_ = gl::Program("mesh", shaders::kMeshVertex, shaders::kMeshFragment);
  outline_ = gl::Program("outline", shaders::kOutlineVertex, shaders::kFlatFragment);
  sky_ = gl::Program("sky", shaders::kSkyVertex, shaders::kSkyFragment);
  blit_ = gl::Program("blit", shaders::kUiVertex, shaders::kBlitFragment);
  emptyVao_ = gl::MakeVertexArray();
  ui_ = std::make_unique<UiDrawer>(*this);
  valid_ = mesh_.Valid() && outline_.Valid() && sky_.Valid() && blit_.Valid() && ui_->Valid();
  gl::CheckErrors("renderer set-up");
}

FrameRenderer::~FrameRenderer() {
  if (gCurrent == this) gCurrent = nullptr;
}

FrameRenderer* FrameRenderer::Current() { return gCurrent; }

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

void FrameRenderer::RenderFrame(Scene& scene, int outputWidth, int outputHeight) {
  if (!valid_) {
    stats_ = {};
    return;
  }
  outputWidth = std::max(1, outputWidth);
  outputHeight = std::max(1, outputHeight);
  if (reuseUnchangedFrames_) {
    // Nothing on screen changed: the finished frame is still right.
    const std::uint64_t signature = FrameSignature(scene, outputWidth, outputHeight);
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
  int sceneW = std::max(1, static_cast<int>(std::lround(outputWidth * preset.resolutionScale)));
  int sceneH = std::max(1, static_cast<int>(std::lround(outputHeight * preset.resolutionScale)));
  if (!scene_.Ensure(sceneW, sceneH, preset.msaaSamples, true) || !frame_.Ensure(outputWidth, outputHeight, 0, true)) {
    hasFrame_ = false;
    return;
  }
  stats_.sceneWidth = sceneW;
  stats_.sceneHeight = sceneH;

  glFrontFace(GL_CW);  // left-handed meshes: front faces wind clockwise
  scene_.BindForDrawing();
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
    ++stats_.cameras;
    if (auto texture = camera->targetTexture) {
      RenderTarget& target = TargetFor(*texture);
      // Render textures are not multisampled (like a render texture's default),
      // which also keeps live views and recordings cheap.
      if (!target.Ensure(texture->Width(), texture->Height(), 0, texture->DepthBits() > 0)) continue;
      target.BindForDrawing();
      RenderCamera(*camera, scene, target, 1.0f);
      target.Resolve();
      if (texture->readBack) ReadBack(*texture, target);
      scene_.BindForDrawing();
    } else {
      RenderCamera(*camera, scene, scene_, preset.resolutionScale);
    }
  }
  scene_.Resolve();
  CopyToFrame();
  frame_.BindForDrawing();
  ui_->Draw(scene, outputWidth, outputHeight);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  hasFrame_ = true;
  meshes_.Collect();
  textures_.Collect();
}

void FrameRenderer::CopyToFrame() {
  glBindFramebuffer(GL_READ_FRAMEBUFFER, scene_.ResolvedFramebuffer());
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, frame_.ResolvedFramebuffer());
  bool scaled = scene_.Width() != frame_.Width() || scene_.Height() != frame_.Height();
  glBlitFramebuffer(0, 0, scene_.Width(), scene_.Height(), 0, 0, frame_.Width(), frame_.Height(), GL_COLOR_BUFFER_BIT,
                    scaled ? GL_LINEAR : GL_NEAREST);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

void FrameRenderer::Present(int drawableWidth, int drawableHeight) {
  if (!hasFrame_) return;
  glBindFramebuffer(GL_READ_FRAMEBUFFER, frame_.ResolvedFramebuffer());
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
  glBlitFramebuffer(0, 0, frame_.Width(), frame_.Height(), 0, 0, drawableWidth, drawableHeight, GL_COLOR_BUFFER_BIT,
                    GL_LINEAR);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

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
      glDisable(GL_DEPTH_TEST);
      glDisable(GL_BLEND);
      glDisable(GL_CULL_FACE);
      sky_.Use();
      glUniform3f(sky_.Uniform("uTop"), 0.33f, 0.50f, 0.72f);
      glUniform3f(sky_.Uniform("uHorizon"), kSkyHorizon[0], kSkyHorizon[1], kSkyHorizon[2]);
      glUniform3f(sky_.Uniform("uBottom"), 0.38f, 0.37f, 0.36f);
      glBindVertexArray(emptyVao_.Id());
      glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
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
    glDepthMask(GL_TRUE);
    glStencilMask(0xFF);
    glClear(bits);
  }
}

void FrameRenderer::RenderCamera(Camera& camera, Scene& scene, RenderTarget& target, float pixelScale) {
  const Rect r = camera.rect;
  int vx = static_cast<int>(std::lround(std::clamp(r.x, 0.0f, 1.0f) * target.Width()));
  int vy = static_cast<int>(std::lround(std::clamp(r.y, 0.0f, 1.0f) * target.Height()));
  int vw = static_cast<int>(std::lround(std::clamp(r.x + r.width, 0.0f, 1.0f) * target.Width())) - vx;
  int vh = static_cast<int>(std::lround(std::clamp(r.y + r.height, 0.0f, 1.0f) * target.Height())) - vy;
  if (vw <= 0 || vh <= 0) return;
  glViewport(vx, vy, vw, vh);
  glScissor(vx, vy, vw, vh);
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
  // Every line is baked into one shared buffer, uploaded once, and drawn
  // in runs: a run of lines next to each other in draw order with the same
  // material is one draw call.
  std::vector<glm::vec3> lineVertices, lineNormals;
  std::vector<glm::vec2> lineUvs;
  std::vector<glm::vec4> lineColors;
  std::vector<std::uint32_t> lineTriangles;
  for (lab::Renderer* renderer : lab::Renderer::Registered()) {
    if (!renderer || !renderer->Owner() || renderer->Owner()->GetScene() != &scene) continue;
    if (!camera.IsLayerVisible(renderer->Owner()->Layer())) continue;
    const auto& materials = renderer->SharedMaterials();
    if (auto* line = dynamic_cast<LineRenderer*>(renderer)) {
      if (line->PositionCount() < 2 || OverlayCanvasOf(*line->Owner())) continue;
      // Kept by the line while its points and the camera stay the same.
      const Mesh& lineMesh = line->BakedMesh(camera);
      const std::size_t n = lineMesh.VertexCount();
      const std::vector<std::uint32_t>& tris = lineMesh.Triangles();
      if (n == 0 || tris.empty()) continue;
      const Material* m = materials.empty() || !materials[0] ? Material::Default().get() : materials[0].get();
      if (MaxAlpha(*m) <= 0.002f) continue;
      // The attributes an upload of this line alone would have had (a baked
      // ribbon has its normals).
      const auto base = static_cast<std::uint32_t>(lineVertices.size());
      lineVertices.insert(lineVertices.end(), lineMesh.Vertices().begin(), lineMesh.Vertices().end());
      if (lineMesh.Normals().size() == n) {
        lineNormals.insert(lineNormals.end(), lineMesh.Normals().begin(), lineMesh.Normals().end());
      } else {
        lineNormals.insert(lineNormals.end(), n, glm::vec3(0, 1, 0));
      }
      if (lineMesh.Uvs().size() == n) {
        lineUvs.insert(lineUvs.end(), lineMesh.Uvs().begin(), lineMesh.Uvs().end());
      } else {
        lineUvs.insert(lineUvs.end(), n, glm::vec2(0, 0));
      }
      if (lineMesh.Colors().size() == n) {
        lineColors.insert(lineColors.end(), lineMesh.Colors().begin(), lineMesh.Colors().end());
      } else {
        lineColors.insert(lineColors.end(), n, glm::vec4(1, 1, 1, 1));
      }
      DrawItem item{nullptr, 0, m, glm::mat4(1.0f), 0, m->renderQueue, renderer->sortingOrder, true};
      item.lineIndexBegin = lineTriangles.size();
      for (std::uint32_t t : tris) lineTriangles.push_back(base + t);
      item.lineIndexEnd = lineTriangles.size();
      Bounds b = line->WorldBounds();
      item.distance = glm::dot(b.center - eye, forward);
      // Lines carry their own colours and blend at their edges.
      blended.push_back(item);
      continue;
    }
    auto* filter = renderer->GetComponent<MeshFilter>();
    if (!filter || !filter->sharedMesh) continue;
    if (!TestPlanesAABB(planes, renderer->WorldBounds())) continue;
    const GpuMesh* gpu = meshes_.Get(filter->sharedMesh);
    if (!gpu) continue;
    const glm::mat4& model = renderer->GetTransform().LocalToWorld();
    const float distance = glm::dot(renderer->WorldBounds().center - eye, forward);
    for (std::size_t s = 0; s < gpu->subMeshes.size() && s < materials.size(); ++s) {
      const Material* m = materials[s].get();
      if (!m || gpu->subMeshes[s].indexCount == 0) continue;
      if (MaxAlpha(*m) <= 0.002f) continue;  // fully transparent: nothing to see, nothing to hide behind it
      DrawItem item{gpu, s, m, model, distance, m->renderQueue, renderer->sortingOrder, false};
      (Blended(*m) ? blended : opaque).push_back(item);
    }
  }
  std::stable_sort(opaque.begin(), opaque.end(), [](const DrawItem& a, const DrawItem& b) {
    if (a.queue != b.queue) return a.queue < b.queue;
    return a.distance < b.distance;  // front to back saves shading
  });
  std::stable_sort(blended.begin(), blended.end(), [](const DrawItem& a, const DrawItem& b) {
    if (a.sortingOrder != b.sortingOrder) return a.sortingOrder < b.sortingOrder;
    if (a.queue != b.queue) return a.queue < b.queue;
    return a.distance > b.distance;  // back to front
  });

  if (!lineTriangles.empty()) {
    // The index list in draw order, so that neighbouring lines are one range.
    std::vector<std::uint32_t> ordered;
    ordered.reserve(lineTriangles.size());
    for (DrawItem& item : blended) {
      if (!item.line) continue;
      item.firstIndex = ordered.size();
      ordered.insert(ordered.end(), lineTriangles.begin() + static_cast<std::ptrdiff_t>(item.lineIndexBegin),
                     lineTriangles.begin() + static_cast<std::ptrdiff_t>(item.lineIndexEnd));
      item.indexCount = item.lineIndexEnd - item.lineIndexBegin;
    }
    Mesh batch;
    batch.SetVertices(std::move(lineVertices));
    batch.SetNormals(std::move(lineNormals));
    batch.SetUvs(std::move(lineUvs));
    batch.SetColors(std::move(lineColors));
    batch.SetTriangles(std::move(ordered));
    const GpuMesh* gpu = meshes_.Transient(batch, 0, false);
    for (DrawItem& item : blended)
      if (item.line) item.gpu = gpu;
    std::erase_if(blended, [](const DrawItem& item) { return item.line && !item.gpu; });
  }

  mesh_.Use();
  SetMat4(mesh_, "uViewProj", viewProj);
  SetVec3(mesh_, "uCameraPos", eye);
  glm::vec3 lightDir = glm::normalize(glm::vec3(-0.35f, -0.8f, 0.45f));
  Color lightColor{1.0f, 0.97f, 0.92f};
  for (Light* light : scene.FindObjectsOfType<Light>()) {
    if (light->type != LightType::Directional) continue;
    lightDir = light->GetTransform().Forward();
    lightColor = light->color * light->intensity;
    break;
  }
  SetVec3(mesh_, "uLightDir", lightDir);
  SetVec3(mesh_, "uLightColor", lightColor.Rgb() * 0.85f);
  SetVec3(mesh_, "uSkyAmbient", {0.42f, 0.45f, 0.50f});
  SetVec3(mesh_, "uGroundAmbient", {0.26f, 0.25f, 0.24f});
  glUniform1i(mesh_.Uniform("uMainTex"), 0);
  for (const TextureSlot& slot : kModelSlots) glUniform1i(mesh_.Uniform(slot.sampler), static_cast<GLint>(slot.unit));

  glEnable(GL_DEPTH_TEST);
  glDepthFunc(GL_LEQUAL);
  DrawItems(opaque, camera, false);
  DrawItems(blended, camera, true);
  DrawOutlines(scene, camera, vw, vh, pixelScale);
  glDisable(GL_SCISSOR_TEST);
  glDepthMask(GL_TRUE);
}

void FrameRenderer::BindMaterial(const Material& m, bool lineMode) {
  ShadeMode mode = lineMode && ModeOf(m) == ShadeMode::Lit ? ShadeMode::Unlit : ModeOf(m);
  glUniform1i(mesh_.Uniform("uMode"), static_cast<int>(mode));
  if (mode == ShadeMode::Glow) {
    SetVec4(mesh_, "uColor", m.GetColor("_color"));
    SetVec4(mesh_, "uColor2", m.GetColor("_color2"));
  } else {
    SetVec4(mesh_, "uColor", m.MainColor());
  }
  glUniform1f(mesh_.Uniform("uGlossiness"), std::clamp(m.GetFloat("_Glossiness", 0.3f), 0.0f, 1.0f));
  TextureTransform main;
  if (const TextureTransform* t = m.GetTextureTransform(Material::kMainTexture)) {
    main = *t;
  } else {
    glm::vec2 st(1, 1);
    if (m.HasFloat("_MainTex_ScaleX")) st.x = m.GetFloat("_MainTex_ScaleX");
    if (m.HasFloat("_MainTex_ScaleY")) st.y = m.GetFloat("_MainTex_ScaleY");
    main.uv = glm::mat3(st.x, 0, 0, 0, st.y, 0, 0, 0, 1);
  }
  SetMat3(mesh_, "uMainUv", main.uv);
  glUniform1i(mesh_.Uniform("uMainSet"), main.uvSet);
  const std::shared_ptr<Texture> mainTexture = m.MainTexture();
  GLuint tex = textures_.Get(mainTexture);
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, tex ? tex : textures_.White());
  glUniform1i(mesh_.Uniform("uHasTexture"), tex ? 1 : 0);
  glUniform1i(mesh_.Uniform("uMainSrgb"), tex && mainTexture->srgb ? 1 : 0);
  for (const TextureSlot& slot : kModelSlots) {
    const std::shared_ptr<Texture> texture = m.GetTexture(slot.property);
    const GLuint id = texture ? textures_.Get(texture) : 0;
    glActiveTexture(GL_TEXTURE0 + slot.unit);
    glBindTexture(GL_TEXTURE_2D, id ? id : textures_.White());
    glUniform1i(mesh_.Uniform(slot.has), id ? 1 : 0);
    if (!id) continue;
    const TextureTransform* t = m.GetTextureTransform(slot.property);
    SetMat3(mesh_, slot.uv, t ? t->uv : glm::mat3(1.0f));
    glUniform1i(mesh_.Uniform(slot.set), t ? t->uvSet : 0);
    if (slot.srgb) glUniform1i(mesh_.Uniform(slot.srgb), texture->srgb ? 1 : 0);
  }
  glActiveTexture(GL_TEXTURE0);
  const Color emission = m.HasColor("_EmissionColor") ? m.GetColor("_EmissionColor") : Color(0, 0, 0, 1);
  SetVec3(mesh_, "uEmission", {emission.r, emission.g, emission.b});
  glUniform1f(mesh_.Uniform("uNormalScale"), m.GetFloat("_BumpScale", 1.0f));
  glUniform1f(mesh_.Uniform("uOcclusionStrength"), m.GetFloat("_OcclusionStrength", 1.0f));
  const AlphaMode alpha = lineMode ? AlphaMode::Auto : m.GetAlphaMode();
  glUniform1i(mesh_.Uniform("uAlphaMode"), alpha == AlphaMode::Opaque ? 1 : alpha == AlphaMode::Mask ? 2 : 0);
  glUniform1f(mesh_.Uniform("uCutoff"), m.GetFloat("_Cutoff", 0.5f));
  bool twoSided = lineMode || (m.HasFloat("_Cull") && m.GetFloat("_Cull") == 0.0f);
  if (twoSided)
    glDisable(GL_CULL_FACE);
  else
    glEnable(GL_CULL_FACE);
}

void FrameRenderer::DrawItems(std::vector<DrawItem>& items, const Camera&, bool transparentPass) {
  if (transparentPass) {
    glEnable(GL_BLEND);
    glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    glDepthMask(GL_FALSE);
  } else {
    glDisable(GL_BLEND);
    glDepthMask(GL_TRUE);
  }
  const Material* bound = nullptr;
  bool boundLine = false;
  for (std::size_t i = 0; i < items.size(); ++i) {
    const DrawItem& item = items[i];
    if (item.material != bound || item.line != boundLine) {
      BindMaterial(*item.material, item.line);
      bound = item.material;
      boundLine = item.line;
    }
    SetMat4(mesh_, "uModel", item.model);
    SetMat3(mesh_, "uNormalMatrix", glm::inverseTranspose(glm::mat3(item.model)));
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
    glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(count), GL_UNSIGNED_INT,
                   reinterpret_cast<const void*>(first * sizeof(std::uint32_t)));
    ++stats_.drawCalls;
    stats_.triangles += count / 3;
  }
  glBindVertexArray(0);
  glFrontFace(GL_CW);
  glDisable(GL_BLEND);
  glDepthMask(GL_TRUE);
}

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
    glClear(GL_STENCIL_BUFFER_BIT);
    glStencilFunc(GL_ALWAYS, 1, 0xFF);
    glStencilOp(GL_KEEP, GL_KEEP, GL_REPLACE);
    glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
    glDepthMask(GL_FALSE);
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
      case OutlineMode::OutlineHidden:
        glEnable(GL_DEPTH_TEST);
        glDepthFunc(GL_GREATER);
        break;
    }
    SetVec4(outline_, "uColor", outline->outlineColor);
    drawParts(std::max(1.0f, outline->outlineWidth * pixelScale));
    glDepthFunc(GL_LEQUAL);
  }
  glBindVertexArray(0);
  glDisable(GL_STENCIL_TEST);
  glDisable(GL_BLEND);
  glEnable(GL_DEPTH_TEST);
  glDepthMask(GL_TRUE);
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
}

void FrameRenderer::ReadBack(RenderTexture& texture, RenderTarget& target) {
  Texture2D& image = texture.MutableImage();
  const int w = image.Width(), h = image.Height();
  if (w != target.Width() || h != target.Height()) return;
  auto& pixels = image.MutablePixels();
  const bool rgba = image.Format() == TextureFormat::RGBA32;
  pixels.resize(static_cast<size_t>(w) * h * (rgba ? 4 : 3));
  glBindFramebuffer(GL_READ_FRAMEBUFFER, target.ResolvedFramebuffer());
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  // Rows bottom first on both sides.
  glReadPixels(0, 0, w, h, rgba ? GL_RGBA : GL_RGB, GL_UNSIGNED_BYTE, pixels.data());
  glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
  ++stats_.renderTextureReadbacks;
}

FrameImage FrameRenderer::CaptureFrame() const {
  FrameImage out;
  if (!hasFrame_) return out;
  std::vector<std::uint8_t> rows;
  frame_.ReadPixels(rows);
  out.width = frame_.Width();
  out.height = frame_.Height();
  out.rgba.resize(rows.size());
  const size_t stride = static_cast<size_t>(out.width) * 4;
  for (int y = 0; y < out.height; ++y)  // GL's rows run bottom-up, files top-down
    std::copy_n(rows.data() + static_cast<size_t>(out.height - 1 - y) * stride, stride,
                out.rgba.data() + static_cast<size_t>(y) * stride);
  for (size_t i = 3; i < out.rgba.size(); i += 4) out.rgba[i] = 255;
  return out;
}

std::shared_ptr<Texture2D> FrameRenderer::CaptureFrameTexture(TextureFormat format) const {
  if (!hasFrame_) return nullptr;
  auto texture = std::make_shared<Texture2D>(frame_.Width(), frame_.Height(), format);
  std::vector<std::uint8_t> rows;
  frame_.ReadPixels(rows);
  if (format == TextureFormat::RGBA32) {
    for (size_t i = 3; i < rows.size(); i += 4) rows[i] = 255;
    texture->SetPixelData(std::move(rows));
  } else {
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
