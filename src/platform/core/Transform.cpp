/*
 * Converts the local position, rotation and scale of scene objects into world placement and back.
 * Each local setter stores its value and calls MarkDirty, which flags the whole subtree;
 * LocalToWorld rebuilds a matrix only when it is next read, parents first. The world setters
 * convert their argument into the parent's space and end in the local setters, so they share the
 * same marking. Rotation and LossyScale walk the parent chain on each call instead of reading the
 * cached matrix.
 */
#include "platform/core/Transform.h"

#include <cmath>

#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtx/quaternion.hpp>

#include "platform/core/SceneObject.h"

namespace lab {

float WrapDegrees(float degrees) {
  float r = std::fmod(degrees, 360.0f);
  // std::fmod keeps the sign of its dividend, so -90 is still -90 here and becomes 270.
  if (r < 0.0f) r += 360.0f;
  // Values a hair under 360 after rounding read as 0.
  if (r >= 359.9999f) r = 0.0f;
  if (std::fabs(r) < 1e-4f) r = 0.0f;
  return r;
}

glm::quat QuatFromEuler(const glm::vec3& degrees) {
  glm::vec3 r = glm::radians(degrees);
  glm::quat qx = glm::angleAxis(r.x, glm::vec3(1, 0, 0));
  glm::quat qy = glm::angleAxis(r.y, glm::vec3(0, 1, 0));
  glm::quat qz = glm::angleAxis(r.z, glm::vec3(0, 0, 1));
  return glm::normalize(qy * qx * qz);
}

glm::vec3 EulerFromQuat(const glm::quat& q) {
  glm::mat3 m = glm::mat3_cast(glm::normalize(q));
  // glm is column-major: m[col][row]. R = Ry * Rx * Rz gives R(1,2) = -sin(x).
  auto at = [&](int row, int col) { return m[col][row]; };
  float sx = -at(1, 2);
  // Rounding can push the sine just past 1, where asin would give NaN.
  sx = glm::clamp(sx, -1.0f, 1.0f);
  float x = std::asin(sx);
  float y, z;
  // Past this limit, within about 0.26 degrees of straight up or down, only yaw and roll combined
  // can be read: pitch 90, yaw 50, roll 20 comes back as (90, 30, 0).
  if (std::fabs(sx) < 0.99999f) {
    y = std::atan2(at(0, 2), at(2, 2));
    z = std::atan2(at(1, 0), at(1, 1));
  } else {
    // Gimbal lock: fold the roll into the yaw.
    z = 0.0f;
    y = std::atan2(-at(2, 0), at(0, 0));
  }
  return {WrapDegrees(glm::degrees(x)), WrapDegrees(glm::degrees(y)), WrapDegrees(glm::degrees(z))};
}

void Transform::SetLocalPosition(const glm::vec3& p) {
  localPosition_ = p;
  owner_->MarkTreeChanged();
  MarkDirty();
}
void Transform::SetLocalRotation(const glm::quat& q) {
  localRotation_ = glm::normalize(q);
  owner_->MarkTreeChanged();
  MarkDirty();
}
void Transform::SetLocalScale(const glm::vec3& s) {
  localScale_ = s;
  owner_->MarkTreeChanged();
  MarkDirty();
}
// Marks once for all three values, so the subtree is walked once and the version rises by one, not
// three.
void Transform::SetLocal(const glm::vec3& p, const glm::quat& q, const glm::vec3& s) {
  localPosition_ = p;
  localRotation_ = glm::normalize(q);
  localScale_ = s;
  owner_->MarkTreeChanged();
  MarkDirty();
}

// Descends even into children that are already dirty, because their version must rise with each
// change.
void Transform::MarkDirty() {
  ++version_;
  dirty_ = true;
  for (size_t i = 0; i < owner_->ChildCount(); ++i) owner_->Child(i)->transform.MarkDirty();
}

unsigned Transform::Version() const { return version_; }

glm::mat4 Transform::LocalMatrix() const {
  // Points are scaled first, then rotated, then moved: unrotated, with scale 2 and position (5, 0,
  // 0), the point (1, 0, 0) lands on (7, 0, 0).
  glm::mat4 m = glm::translate(glm::mat4(1.0f), localPosition_);
  m *= glm::mat4_cast(localRotation_);
  m = glm::scale(m, localScale_);
  return m;
}

const glm::mat4& Transform::LocalToWorld() const {
  if (dirty_) {
    SceneObject* parent = owner_->Parent();
    world_ = parent ? parent->transform.LocalToWorld() * LocalMatrix() : LocalMatrix();
    dirty_ = false;
  }
  return world_;
}

glm::vec3 Transform::Position() const { return glm::vec3(LocalToWorld()[3]); }

glm::quat Transform::Rotation() const {
  SceneObject* parent = owner_->Parent();
  return parent ? glm::normalize(parent->transform.Rotation() * localRotation_) : localRotation_;
}

glm::vec3 Transform::LossyScale() const {
  SceneObject* parent = owner_->Parent();
  return parent ? parent->transform.LossyScale() * localScale_ : localScale_;
}

void Transform::SetPosition(const glm::vec3& world) {
  SceneObject* parent = owner_->Parent();
  SetLocalPosition(parent ? parent->transform.InverseTransformPoint(world) : world);
}

void Transform::SetRotation(const glm::quat& world) {
  SceneObject* parent = owner_->Parent();
  // World rotation is parent times local, so the parent's inverse goes on the left.
  SetLocalRotation(parent ? glm::inverse(parent->transform.Rotation()) * world : world);
}

glm::vec3 Transform::TransformPoint(const glm::vec3& p) const { return glm::vec3(LocalToWorld() * glm::vec4(p, 1.0f)); }

glm::vec3 Transform::InverseTransformPoint(const glm::vec3& p) const {
  return glm::vec3(glm::inverse(LocalToWorld()) * glm::vec4(p, 1.0f));
}

glm::vec3 Transform::InverseTransformDirection(const glm::vec3& d) const { return glm::inverse(Rotation()) * d; }

glm::vec3 Transform::TransformVector(const glm::vec3& v) const {
  return glm::vec3(LocalToWorld() * glm::vec4(v, 0.0f));
}

void Transform::LookAt(const glm::vec3& target, const glm::vec3& worldUp) {
  glm::vec3 dir = target - Position();
  // A target at the object's own position gives no direction to normalize, so the rotation is left
  // alone.
  if (glm::length(dir) < 1e-6f) return;
  // quatLookAtLH turns +Z towards dir in a left-handed frame.
  SetRotation(glm::quatLookAtLH(glm::normalize(dir), worldUp));
}

void Transform::Translate(const glm::vec3& delta, bool worldSpace) {
  if (worldSpace) {
    SetPosition(Position() + delta);
  } else {
    // The delta is rotated but not scaled, so its length counts in world units even under a scaled
    // parent.
    SetPosition(Position() + TransformDirection(delta));
  }
}

void Transform::Rotate(const glm::vec3& eulerDegrees, bool worldSpace) {
  glm::quat r = QuatFromEuler(eulerDegrees);
  if (worldSpace) {
    // On the left, r turns about the world axes; on the right, as below, about the object's own.
    SetRotation(r * Rotation());
  } else {
    SetLocalRotation(localRotation_ * r);
  }
}

}  // namespace lab
