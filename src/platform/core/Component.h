#pragma once
// Components: behaviour attached to a scene object.
//
// Life-cycle hooks, in the order the scene calls them:
//   Awake      once, when the component first sits on an active object in the scene
//   OnEnable   each time it becomes enabled and active
//   Start      once, in the start phase before its first Update
//   Update     every frame (per-frame phase), once started, while enabled and active
//   LateUpdate every frame, after clip sampling
//   OnDisable  each time it stops being enabled and active
//   OnDestroy  once, when it or its object is destroyed
// An exception escaping a hook is logged and the frame goes on.
//
// Every concrete component declares LAB_COMPONENT(Type) in its class body:
// it gives the type name (templates, scene dumps, singletons) and a clone
// through the copy constructor. A component that cannot be copied overrides
// Clone itself.

#include <memory>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/core/BlockPool.h"
#include "platform/core/Ref.h"
#include "platform/core/Routine.h"

namespace lab {

class SceneObject;
class Transform;
class Scene;

// Old-to-new mapping while a tree is instantiated, so that components can
// point their references at the copies.
struct CloneMap {
  std::unordered_map<const SceneObject*, SceneObject*> objects;
  std::unordered_map<const class Component*, Component*> components;
  SceneObject* Map(const SceneObject* original) const;
  Component* Map(const Component* original) const;
  template <typename T>
  T* MapAs(const T* original) const {
    return static_cast<T*>(Map(static_cast<const Component*>(original)));
  }
};

class Component : public Lifetime {
 public:
  // Side by side in creation order: the tick loop walks them as a stream.
  LAB_POOLED_ALLOCATION
  Component() = default;
  Component(const Component& other);
  Component& operator=(const Component&) = delete;
  ~Component() override;

  virtual std::string_view TypeName() const = 0;
  virtual std::unique_ptr<Component> Clone() const = 0;
  // After a whole tree was cloned: repoint references inside it.
  virtual void OnCloned(const CloneMap&) {}

  SceneObject* Owner() const { return owner_; }
  Transform& GetTransform() const;
  Scene* GetScene() const;

  bool Enabled() const { return enabled_; }
  void SetEnabled(bool enabled);
  bool IsActiveAndEnabled() const;
  bool IsStarted() const { return started_; }

  // Starts a routine owned by this component. It runs at once up to its
  // first wait. Refused (with a warning) while the object is inactive.
  RoutineId StartRoutine(Routine routine);
  void StopRoutine(RoutineId id);
  void StopAllRoutines();

  template <typename T>
  T* GetComponent() const;

  virtual void Awake() {}
  virtual void OnEnable() {}
  virtual void Start() {}
  // The empty defaults tell the scene that the component has no such hook:
  // it stops calling them (a frame costs what the components that tick do).
  virtual void Update() { noUpdate_ = true; }
  virtual void LateUpdate() { noLateUpdate_ = true; }
  virtual void OnDisable() {}
  virtual void OnDestroy() {}

 private:
  friend class SceneObject;
  friend class Scene;
  SceneObject* owner_ = nullptr;
  bool enabled_ = true;
  bool awoken_ = false;
  bool started_ = false;
  bool enableCalled_ = false;  // OnEnable ran and OnDisable has not
  bool destroying_ = false;
  bool startQueued_ = false;
  bool noUpdate_ = false;
  bool noLateUpdate_ = false;
  int registryIndex_ = -1;
  int updateIndex_ = -1;  // in the scene's lists of components that tick
  int lateUpdateIndex_ = -1;
  // Made by the first StartRoutine: most components run none, and a
  // smaller component makes a denser tick loop.
  struct RoutineList {
    std::vector<RoutineId> ids;
    size_t pruneAt = 16;
  };
  std::unique_ptr<RoutineList> routines_;
};

#define LAB_COMPONENT(Type)                                        \
 public:                                                           \
  static constexpr std::string_view kTypeName = #Type;             \
  std::string_view TypeName() const override { return kTypeName; } \
  std::unique_ptr<::lab::Component> Clone() const override { return std::make_unique<Type>(*this); }

}  // namespace lab
