#pragma once
// Cameras: projection between world and screen, frustum planes and what the
// render backend needs to draw (clear mode, culling mask, draw order,
// target).
//
// Spaces. Camera space is left-handed with +Z the viewing direction (the
// camera object's forward); scale of the camera object is ignored. Screen
// points are pixels of the camera's target (its render texture, else the
// screen) with the origin at the bottom left, and z the distance in front
// of the camera along the viewing direction. Viewport points are the same
// in 0..1 of the camera's viewport rectangle.
//
// Matrices are for OpenGL: the projection maps camera z in [near, far] to
// normalised depth [-1, 1] with w = z (glm's *LH_NO functions).

#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/core/Component.h"
#include "platform/math/Bounds.h"
#include "platform/math/Color.h"
#include "platform/math/Plane.h"
#include "platform/math/Ray.h"
#include "platform/math/Rect.h"
#include "platform/scene3d/Layers.h"
#include "platform/scene3d/Texture.h"

namespace lab {

enum class CameraClearFlags {
  Skybox,      // the default sky colour (the backend's), then depth
  SolidColor,  // backgroundColor, then depth
  Depth,       // depth only
  Nothing,
};

// Frustum plane order: left, right, bottom, top, near, far; normals inwards.
using FrustumPlanes = std::array<Plane, 6>;

class Camera : public Component {
  LAB_COMPONENT(Camera)
 public:
  Camera() = default;
  Camera(const Camera& other);
  ~Camera() override;

  float fieldOfView = 60.0f;  // vertical, degrees
  float nearClipPlane = 0.3f;
  float farClipPlane = 1000.0f;
  bool orthographic = false;
  float orthographicSize = 5.0f;  // half the view height in world units
  CameraClearFlags clearFlags = CameraClearFlags::Skybox;
  Color backgroundColor{0.19215687f, 0.3019608f, 0.4745098f, 0.0f};
  std::uint32_t cullingMask = LayerMask::kEverything;
  float depth = 0.0f;  // cameras draw in ascending depth
  std::shared_ptr<RenderTexture> targetTexture;
  Rect rect{0, 0, 1, 1};  // the viewport in 0..1 of the target

  // Culling mask helpers by layer name ("ClickDragBox" ...); unknown names do nothing.
  void SetLayerVisible(std::string_view layerName, bool visible);
  bool IsLayerVisible(int layer) const { return LayerMask::Contains(cullingMask, layer); }

  // The target's size in pixels, the viewport in pixels, and their aspect.
  int TargetWidth() const;
  int TargetHeight() const;
  Rect PixelRect() const;
  int PixelWidth() const;
  int PixelHeight() const;
  float Aspect() const;

  glm::mat4 ViewMatrix() const;        // world to camera space
  glm::mat4 ProjectionMatrix() const;  // camera space to clip space
  glm::mat4 ViewProjectionMatrix() const { return ProjectionMatrix() * ViewMatrix(); }

  glm::vec3 WorldToScreenPoint(const glm::vec3& world) const;
  glm::vec3 WorldToViewportPoint(const glm::vec3& world) const;
  // The point at viewing depth screen.z on the ray through (screen.x, screen.y).
  glm::vec3 ScreenToWorldPoint(const glm::vec3& screen) const;
  glm::vec3 ViewportToWorldPoint(const glm::vec3& viewport) const;
  glm::vec3 ScreenToViewportPoint(const glm::vec3& screen) const;
  glm::vec3 ViewportToScreenPoint(const glm::vec3& viewport) const;
  // Starts on the near plane; z of the point is ignored.
  Ray ScreenPointToRay(const glm::vec3& screen) const;
  Ray ViewportPointToRay(const glm::vec3& viewport) const;

  FrustumPlanes CalculateFrustumPlanes() const;

  // The camera of the active object "MainCamera", else the first enabled
  // camera on an object tagged "MainCamera"; nullptr when there is none.
  static Camera* Main();
  // Enabled cameras on active objects, in draw order (depth, then the order
  // they were enabled).
  static std::vector<Camera*> AllCameras();

  void OnEnable() final;
  void OnDisable() final;

 private:
  int registryIndex_ = -1;
};

// Planes from any view-projection matrix (OpenGL depth range).
FrustumPlanes CalculateFrustumPlanes(const glm::mat4& viewProjection);
// False only when the box lies wholly behind one of the planes
// (conservative: a box near a corner outside the frustum may still pass).
bool TestPlanesAABB(const FrustumPlanes& planes, const Bounds& bounds);

}  // namespace lab
