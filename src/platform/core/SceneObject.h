#pragma once
// Scene objects: a name, an active flag, a layer, a tag, a transform,
// ordered children and components. A parent owns its children and an object
// owns its components; everything else reaches them through Ref<T>.
//
// An object either lives in a scene (it gets life-cycle hooks) or is
// detached: a template that is only ever cloned.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/Component.h"
#include "platform/core/Ref.h"
#include "platform/core/Transform.h"

namespace lab {

class Scene;

class SceneObject : public Lifetime {
 public:
  explicit SceneObject(std::string name = "GameObject");
  SceneObject(const SceneObject&) = delete;
  SceneObject& operator=(const SceneObject&) = delete;
  ~SceneObject() override;

  // A detached object (a template or a tree being built).
  static std::unique_ptr<SceneObject> NewDetached(std::string name);

  Transform transform{this};

  const std::string& Name() const { return name_; }
  void SetName(std::string name) { name_ = std::move(name); }
  bool ActiveSelf() const { return activeSelf_; }
  bool ActiveInHierarchy() const;
  void SetActive(bool active);
  int Layer() const { return layer_; }
  void SetLayer(int layer) { layer_ = layer; }
  const std::string& Tag() const { return tag_; }
  void SetTag(std::string tag) { tag_ = std::move(tag); }
  bool CompareTag(std::string_view tag) const { return tag_ == tag; }
  // Kept by a scene reset (the root object it belongs to decides).
  bool SurvivesSceneChange() const { return survives_; }
  void SetSurvivesSceneChange(bool survives) { survives_ = survives; }
  bool IsDestroyPending() const { return destroyPending_; }

  Scene* GetScene() const { return scene_; }
  SceneObject* Parent() const { return parent_; }
  SceneObject* Root();
  // Re-parents (nullptr: to the scene root). keepWorld keeps the world
  // placement; otherwise the local placement stays as it is.
  void SetParent(SceneObject* parent, bool keepWorld = true);
  bool IsChildOf(const SceneObject* ancestor) const;

  size_t ChildCount() const { return children_.size(); }
  SceneObject* Child(size_t index) const { return index < children_.size() ? children_[index].get() : nullptr; }
  int SiblingIndex() const;
  void SetSiblingIndex(int index);
  void SetAsLastSibling();
  void SetAsFirstSibling();
  // Creates a child (in this object's scene, or detached with it).
  SceneObject* CreateChild(std::string name);
  // Adds a detached tree as the last child; the local placement is kept.
  SceneObject* AdoptChild(std::unique_ptr<SceneObject> child);

  // Finds a descendant by a "/"-separated path of names, inactive ones
  // included. The first match at each level wins.
  SceneObject* Find(std::string_view path) const;
  // Depth-first search of the whole subtree by name, inactive ones included.
  SceneObject* FindDeep(std::string_view name) const;
  // The path from the root, names joined by "/".
  std::string Path() const;

  template <typename T, typename... Args>
  T* AddComponent(Args&&... args) {
    return static_cast<T*>(AttachComponent(std::make_unique<T>(std::forward<Args>(args)...)));
  }
  Component* AttachComponent(std::unique_ptr<Component> component);
  template <typename T>
  T* GetComponent() const;
  template <typename T>
  T* GetOrAddComponent() {
    if (T* c = GetComponent<T>()) return c;
    return AddComponent<T>();
  }
  // This object first, then the descendants depth-first.
  template <typename T>
  T* GetComponentInChildren(bool includeInactive = false) const;
  template <typename T>
  std::vector<T*> GetComponentsInChildren(bool includeInactive = false) const;
  template <typename T>
  std::vector<T*> GetComponents() const;
  template <typename T>
  T* GetComponentInParent() const;
  const std::vector<std::unique_ptr<Component>>& Components() const { return components_; }

  // Bumped whenever a component is added to or destroyed on this object:
  // what caches a search of the components compares it.
  std::uint64_t ComponentsVersion() const { return componentsVersion_; }

  // Change marks for what checks a tree every frame (the UI layout, the UI
  // draw list), one bit per checker: an object is marked, and its ancestors
  // with it, when its local placement, its children, its activity or its
  // components change. Each checker clears its bit on what it has looked
  // at; a subtree without the bit has not changed since.
  static constexpr std::uint8_t kAllChangeMarks = 0xff;
  bool ChangeMarked(std::uint8_t mark) const { return (changeMarks_ & mark) != 0; }
  void ClearChangeMark(std::uint8_t mark) { changeMarks_ &= static_cast<std::uint8_t>(~mark); }
  void MarkTreeChanged(std::uint8_t marks = kAllChangeMarks);
  // Counts every such change (and every component enable or disable) in any
  // scene: a result over the whole scene is kept while it stays the same.
  static std::uint64_t ChangeEpoch();
  static void BumpChangeEpoch();

  // Visits this object and all descendants, depth-first, parents first.
  template <typename F>
  void ForEachInTree(F&& f, bool includeInactive = true);

 private:
  friend class Scene;
  friend class Component;
  void AddChildInternal(std::unique_ptr<SceneObject> child, int index = -1);
  std::unique_ptr<SceneObject> DetachFromParent();
  void PropagateActive(bool becameActive);

  std::string name_;
  bool activeSelf_ = true;
  int layer_ = 0;
  std::string tag_ = "Untagged";
  bool survives_ = false;
  bool destroyPending_ = false;
  std::uint8_t changeMarks_ = kAllChangeMarks;
  std::uint64_t componentsVersion_ = 0;
  Scene* scene_ = nullptr;
  SceneObject* parent_ = nullptr;
  std::vector<std::unique_ptr<SceneObject>> children_;
  std::vector<std::unique_ptr<Component>> components_;
};

// --- template definitions ----------------------------------------------------

template <typename T>
T* SceneObject::GetComponent() const {
  for (auto& c : components_) {
    if (c->IsAlive())
      if (auto* t = dynamic_cast<T*>(c.get())) return t;
  }
  return nullptr;
}

template <typename T>
std::vector<T*> SceneObject::GetComponents() const {
  std::vector<T*> out;
  for (auto& c : components_) {
    if (c->IsAlive())
      if (auto* t = dynamic_cast<T*>(c.get())) out.push_back(t);
  }
  return out;
}

template <typename T>
T* SceneObject::GetComponentInChildren(bool includeInactive) const {
  if (!includeInactive && !ActiveInHierarchy()) return nullptr;
  if (T* t = GetComponent<T>()) return t;
  for (auto& child : children_) {
    if (!includeInactive && !child->activeSelf_) continue;
    if (T* t = child->GetComponentInChildren<T>(includeInactive)) return t;
  }
  return nullptr;
}

template <typename T>
std::vector<T*> SceneObject::GetComponentsInChildren(bool includeInactive) const {
  std::vector<T*> out;
  auto visit = [&](const SceneObject* o, auto& self) -> void {
    if (!includeInactive && !o->activeSelf_) return;
    for (auto& c : o->components_) {
      if (c->IsAlive())
        if (auto* t = dynamic_cast<T*>(c.get())) out.push_back(t);
    }
    for (auto& child : o->children_) self(child.get(), self);
  };
  if (!includeInactive && !ActiveInHierarchy()) return out;
  visit(this, visit);
  return out;
}

template <typename T>
T* SceneObject::GetComponentInParent() const {
  for (const SceneObject* o = this; o; o = o->parent_) {
    if (T* t = o->GetComponent<T>()) return t;
  }
  return nullptr;
}

template <typename F>
void SceneObject::ForEachInTree(F&& f, bool includeInactive) {
  if (!includeInactive && !activeSelf_) return;
  f(this);
  // Index loop: the callback may add children.
  for (size_t i = 0; i < children_.size(); ++i) children_[i]->ForEachInTree(f, includeInactive);
}

template <typename T>
T* Component::GetComponent() const {
  return owner_ ? owner_->GetComponent<T>() : nullptr;
}

}  // namespace lab
