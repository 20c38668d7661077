/*
 * Carries a component's enabled state and routines over to the scene and its scheduler. Switching
 * the enabled flag updates the scene's tick lists first and then runs the matching hook, but only
 * on a live component whose object is active. Routine ids are kept here so that they can be
 * stopped together, while the scheduler runs the routines themselves.
 */
#include "platform/core/Component.h"

#include <algorithm>

#include "platform/core/Log.h"
#include "platform/core/Scene.h"
#include "platform/core/SceneObject.h"

namespace lab {

// Gives nullptr for an original that is not in the map, so callers must check before repointing.
SceneObject* CloneMap::Map(const SceneObject* original) const {
  auto it = objects.find(original);
  return it == objects.end() ? nullptr : it->second;
}

Component* CloneMap::Map(const Component* original) const {
  auto it = components.find(original);
  return it == components.end() ? nullptr : it->second;
}

// Only the enabled flag is copied: owner, life-cycle flags, list indexes and routines keep their
// defaults, so a copy starts unawoken and unlisted.
Component::Component(const Component& other) : Lifetime(other), enabled_(other.enabled_) {}

Component::~Component() = default;

Transform& Component::GetTransform() const { return owner_->transform; }

Scene* Component::GetScene() const { return owner_ ? owner_->GetScene() : nullptr; }

bool Component::IsActiveAndEnabled() const { return enabled_ && IsAlive() && owner_ && owner_->ActiveInHierarchy(); }

void Component::SetEnabled(bool enabled) {
  if (enabled_ == enabled) return;
  enabled_ = enabled;
  // What is drawn or hit may change with it.
  if (owner_) owner_->MarkTreeChanged();
  Scene* scene = GetScene();
  if (scene) scene->RefreshTicking(this);
  if (!scene || !IsAlive() || !owner_->ActiveInHierarchy()) return;
  if (enabled) {
    scene->ActivateComponent(this);
  } else if (enableCalled_) {
    // Cleared before the hook runs, so a SetEnabled call made inside OnDisable does not see the
    // old enable as still open.
    enableCalled_ = false;
    scene->CallHook(this, Scene::Hook::OnDisable);
  }
}

RoutineId Component::StartRoutine(Routine routine) {
  Scene* scene = GetScene();
  if (!scene || !IsAlive()) {
    Log::Error(std::string("StartRoutine: ") + std::string(TypeName()) + " is not in a scene");
    return 0;
  }
  if (!owner_->ActiveInHierarchy()) {
    Log::Warning("Routine couldn't be started because the object '" + owner_->Name() + "' is inactive");
    return 0;
  }
  // Forget finished routines now and then; doubling the threshold keeps a
  // component that runs thousands of routines from paying on every start.
  if (!routines_) routines_ = std::make_unique<RoutineList>();
  std::vector<RoutineId>& ids = routines_->ids;
  if (ids.size() >= routines_->pruneAt) {
    Scheduler& s = scene->GetScheduler();
    std::erase_if(ids, [&s](RoutineId id) { return !s.IsRunning(id); });
    // With 12 ids left the next prune comes at 24; with 5 left it stays at 16.
    routines_->pruneAt = std::max<size_t>(16, ids.size() * 2);
  }
  RoutineId id = scene->GetScheduler().Start(std::move(routine), Token(), true);
  if (id != 0) routines_->ids.push_back(id);
  return id;
}

void Component::StopRoutine(RoutineId id) {
  Scene* scene = GetScene();
  if (!scene || id == 0) return;
  scene->GetScheduler().Stop(id);
  if (routines_) std::erase(routines_->ids, id);
}

void Component::StopAllRoutines() {
  Scene* scene = GetScene();
  if (!scene || !routines_) return;
  // The loop walks its own list, so code run by Stop can change the member list without upsetting
  // it.
  auto ids = std::move(routines_->ids);
  routines_->ids.clear();
  for (RoutineId id : ids) scene->GetScheduler().Stop(id);
}

}  // namespace lab
