#pragma once
// The scene: root objects, the registry of live components, life-cycle
// dispatch, lookups, instantiation and destruction.
//
// Destruction. Destroy() marks an object or component and removes it in the
// frame's last phase; DestroyImmediate() runs the hooks and detaches it at
// once (every Ref to it empties), but its memory is kept until the next safe
// point between phases, so a component may destroy its own object from
// inside one of its hooks. Both are harmless on something already destroyed.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/Ref.h"
#include "platform/core/SceneObject.h"

namespace lab {

class Scheduler;

class Scene {
 public:
  explicit Scene(Scheduler& scheduler);
  Scene(const Scene&) = delete;
  Scene& operator=(const Scene&) = delete;
  ~Scene();

  // The scene of the running engine.
  static Scene& Current();
  static Scene* CurrentOrNull();
  void MakeCurrent();

  Scheduler& GetScheduler() { return scheduler_; }

  SceneObject* CreateObject(std::string name, SceneObject* parent = nullptr);
  // A deep copy of `original` (in the scene or detached), named with
  // "(Clone)" appended, parented under `parent` keeping its local placement
  // unless keepWorld.
  SceneObject* Instantiate(const SceneObject& original, SceneObject* parent = nullptr, bool keepWorld = false);
  // A detached deep copy that keeps the original name (templates of templates).
  static std::unique_ptr<SceneObject> CloneDetached(const SceneObject& original);

  void Destroy(SceneObject* object);
  void Destroy(Component* component);
  void DestroyImmediate(SceneObject* object);
  void DestroyImmediate(Component* component);

  size_t RootCount() const { return roots_.size(); }
  SceneObject* Root(size_t i) const { return i < roots_.size() ? roots_[i].get() : nullptr; }

  // An active object by name; a name with "/" is a path from a root
  // ("/Exp/Loading(Clone)" or "Exp/Loading(Clone)").
  SceneObject* Find(std::string_view nameOrPath) const;
  SceneObject* FindWithTag(std::string_view tag) const;
  std::vector<SceneObject*> FindAllWithTag(std::string_view tag) const;
  template <typename T>
  T* FindObjectOfType(bool includeInactive = false) const;
  template <typename T>
  std::vector<T*> FindObjectsOfType(bool includeInactive = false) const;

  // Destroys every root object that does not survive scene changes.
  void Reset();
  // Destroys every object, survivors too (engine shutdown).
  void Clear();

  // Frame phases driven by the engine (see Engine.h).
  void RunStarts();
  void RunUpdates();
  void RunLateUpdates();
  void FlushDestroyQueue();
  // Frees the memory of objects destroyed at once; called between phases.
  void CollectGraveyard();

 private:
  friend class SceneObject;
  friend class Component;

  void Attach(SceneObject* tree);
  void OnComponentAttached(Component* c);
  void ActivateComponent(Component* c);
  void DeactivateComponent(Component* c);
  void QueueStart(Component* c);
  void Register(Component* c);
  void Unregister(Component* c);
  void DestroyTree(SceneObject* object);
  void DestroyComponentNow(Component* c, bool detach);

  enum class Hook { Awake, OnEnable, Start, Update, LateUpdate, OnDisable, OnDestroy };
  // Runs one hook; an exception is logged with the component and hook name.
  void CallHook(Component* c, Hook hook);

  Scheduler& scheduler_;
  std::vector<std::unique_ptr<SceneObject>> roots_;
  std::vector<Component*> registry_;  // live components in creation order; holes are nullptr
  bool registryHoles_ = false;
  // The registered components whose Update / LateUpdate may do something,
  // in creation order; holes have no component. Each entry keeps whether
  // its component ticks now (started, enabled, active in the hierarchy), so
  // the tick loop walks one contiguous array and touches only the
  // components that tick, never their objects.
  struct TickEntry {
    Component* component;
    bool ticks;
  };
  std::vector<TickEntry> updaters_;
  std::vector<TickEntry> lateUpdaters_;
  bool tickHoles_ = false;
  void CompactTickLists();
  // Sets the entries' `ticks` from the component's state; called wherever
  // that state may have changed.
  void RefreshTicking(Component* c);
  // One tick phase over `list`; a component whose default hook ran (`none`)
  // leaves it.
  template <Hook hook>
  void RunTicks(std::vector<TickEntry>& list, bool Component::*none, int Component::*index);
  // Inside a catch block: logs the exception with the component and hook.
  static void LogHookFailure(const Component* c, Hook hook);
  int iterating_ = 0;
  std::vector<Ref<Component>> pendingStart_;
  std::vector<Ref<SceneObject>> destroyObjects_;
  std::vector<Ref<Component>> destroyComponents_;
  std::vector<std::unique_ptr<SceneObject>> graveyard_;
  std::vector<std::unique_ptr<Component>> componentGraveyard_;
};

template <typename T>
T* Scene::FindObjectOfType(bool includeInactive) const {
  for (Component* c : registry_) {
    if (!c) continue;
    if (!includeInactive && !c->IsActiveAndEnabled()) continue;
    if (auto* t = dynamic_cast<T*>(c)) return t;
  }
  return nullptr;
}

template <typename T>
std::vector<T*> Scene::FindObjectsOfType(bool includeInactive) const {
  std::vector<T*> out;
  for (Component* c : registry_) {
    if (!c) continue;
    if (!includeInactive && !c->IsActiveAndEnabled()) continue;
    if (auto* t = dynamic_cast<T*>(c)) out.push_back(t);
  }
  return out;
}

// Shorthands for the current scene.
inline void Destroy(SceneObject* o) { Scene::Current().Destroy(o); }
inline void Destroy(Component* c) { Scene::Current().Destroy(c); }
inline void DestroyImmediate(SceneObject* o) { Scene::Current().DestroyImmediate(o); }
inline void DestroyImmediate(Component* c) { Scene::Current().DestroyImmediate(c); }

}  // namespace lab
