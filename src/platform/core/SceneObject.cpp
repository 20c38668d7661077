/*
 * Keeps the object tree consistent while objects are re-parented, reordered, switched on or off,
 * searched and given components. Ownership moves as a unique_ptr between a parent's child list and
 * the scene's root list, and parent_ is the plain back pointer that must change with it.
 * Life-cycle work is handed to the Scene, and only after the tree already shows the new state.
 * Detached trees have no scene_, so the same operations on them skip that step.
 */
#include "platform/core/SceneObject.h"

#include <iterator>

#include "platform/core/Log.h"
#include "platform/core/Scene.h"

namespace lab {

namespace {
// Objects in a scene are changed on the main thread only; detached trees
// (built anywhere) do not count.
std::uint64_t gChangeEpoch = 0;
}  // namespace

SceneObject::SceneObject(std::string name) : name_(std::move(name)) {}

std::uint64_t SceneObject::ChangeEpoch() { return gChangeEpoch; }
void SceneObject::BumpChangeEpoch() { ++gChangeEpoch; }

void SceneObject::MarkTreeChanged(std::uint8_t marks) {
  if (scene_) ++gChangeEpoch;
  // Up to the root every time: a checker may have cleared an ancestor while
  // it skipped an inactive child that stayed marked.
  for (SceneObject* o = this; o; o = o->parent_) o->changeMarks_ |= marks;
}

SceneObject::~SceneObject() {
  EndLife();
  // Children and components go with their owner; no hooks run here (the
  // scene ran them when the object was destroyed).
  children_.clear();
  // Cleared by hand to fix the order: left to member destruction, components_ is declared last and
  // would go before children_.
  components_.clear();
}

std::unique_ptr<SceneObject> SceneObject::NewDetached(std::string name) {
  return std::make_unique<SceneObject>(std::move(name));
}

bool SceneObject::ActiveInHierarchy() const {
  for (const SceneObject* o = this; o; o = o->parent_) {
    if (!o->activeSelf_) return false;
  }
  return true;
}

void SceneObject::SetActive(bool active) {
  if (activeSelf_ == active) return;
  // Read before the flag changes. Under an inactive parent both readings are false, so flipping
  // the flag there reaches no component.
  bool was = ActiveInHierarchy();
  activeSelf_ = active;
  MarkTreeChanged();
  bool now = ActiveInHierarchy();
  if (scene_ && was != now) PropagateActive(now);
}

// Collects the components first and then hands them to the scene one by one. A child whose own
// flag is off is skipped with its whole subtree, since it was inactive before and stays so
// whatever happens above it.
void SceneObject::PropagateActive(bool becameActive) {
  // Snapshot: hooks may add or remove components and children.
  std::vector<Ref<Component>> comps;
  auto collect = [&](SceneObject* o, auto& self) -> void {
    for (auto& c : o->components_) comps.emplace_back(c.get());
    for (auto& child : o->children_) {
      if (child->activeSelf_) self(child.get(), self);
    }
  };
  collect(this, collect);
  for (auto& ref : comps) {
    Component* c = ref.Get();
    if (!c || !scene_) continue;
    if (becameActive) {
      // Asked again for each component, because a hook run earlier in this loop may have switched
      // part of the tree off.
      if (c->owner_->ActiveInHierarchy()) {
        scene_->ActivateComponent(c);
      } else {
        scene_->RefreshTicking(c);
      }
    } else {
      scene_->DeactivateComponent(c);
    }
  }
}

SceneObject* SceneObject::Root() {
  SceneObject* o = this;
  while (o->parent_) o = o->parent_;
  return o;
}

bool SceneObject::IsChildOf(const SceneObject* ancestor) const {
  for (const SceneObject* o = this; o; o = o->parent_) {
    if (o == ancestor) return true;
  }
  return false;
}

// Appends for an index that is negative or past the end. The child's scene_ is left alone:
// CreateChild sets it beforehand, AdoptChild and SetParent call Scene::Attach afterwards when a
// detached tree enters a scene.
void SceneObject::AddChildInternal(std::unique_ptr<SceneObject> child, int index) {
  child->parent_ = this;
  MarkTreeChanged();
  if (index < 0 || index > static_cast<int>(children_.size())) {
    children_.push_back(std::move(child));
  } else {
    children_.insert(children_.begin() + index, std::move(child));
  }
}

// Hands ownership to the caller, or returns nullptr for the top of a detached tree, which no list
// here owns. scene_ stays set, so SetParent can still tell where the object came from.
std::unique_ptr<SceneObject> SceneObject::DetachFromParent() {
  std::vector<std::unique_ptr<SceneObject>>* list = nullptr;
  if (parent_) {
    list = &parent_->children_;
  } else if (scene_) {
    list = &scene_->roots_;
  }
  if (!list) return nullptr;
  // From the back: a scene is cleared last object first, and what goes is
  // mostly what came last.
  for (auto rit = list->rbegin(); rit != list->rend(); ++rit) {
    if (rit->get() == this) {
      // base() of a reverse iterator points one past its element. With three entries and rit on
      // the last, rit.base() is end() and next(rit).base() is index 2, the element itself.
      auto it = std::next(rit).base();
      // Moved out before the erase, which would otherwise delete this object.
      std::unique_ptr<SceneObject> self = std::move(*it);
      list->erase(it);
      if (parent_) parent_->MarkTreeChanged();
      parent_ = nullptr;
      return self;
    }
  }
  return nullptr;
}

void SceneObject::SetParent(SceneObject* parent, bool keepWorld) {
  if (parent == parent_) return;
  // IsChildOf counts the object itself, so this also refuses making an object its own parent.
  if (parent && parent->IsChildOf(this)) {
    Log::Error("SetParent: '" + name_ + "' cannot become a child of its own descendant '" + parent->name_ + "'");
    return;
  }
  if (!parent && !scene_) {
    Log::Error("SetParent: a detached object '" + name_ + "' needs a parent");
    return;
  }
  if (parent && scene_ && !parent->scene_) {
    Log::Error("SetParent: '" + name_ + "' cannot move from the scene into a detached tree");
    return;
  }
  // The world placement and activity depend on the old parent chain, so they are read before the
  // detach.
  glm::vec3 worldPos = transform.Position();
  glm::quat worldRot = transform.Rotation();
  glm::vec3 worldScale = transform.LossyScale();
  bool wasActive = ActiveInHierarchy();

  std::unique_ptr<SceneObject> self = DetachFromParent();
  if (!self) {
    Log::Error("SetParent: '" + name_ + "' is not owned by a parent or a scene");
    return;
  }
  Scene* oldScene = scene_;
  if (parent) {
    parent->AddChildInternal(std::move(self));
  } else {
    scene_->roots_.push_back(std::move(self));
  }
  if (keepWorld) {
    transform.SetPosition(worldPos);
    transform.SetRotation(worldRot);
    glm::vec3 parentScale = parent ? parent->transform.LossyScale() : glm::vec3(1.0f);
    glm::vec3 s = worldScale;
    // Per axis, world scale 6 under a parent scale of 2 gives local scale 3. A parent scale of 0
    // keeps the world value, avoiding a division by zero.
    for (int i = 0; i < 3; ++i) s[i] = parentScale[i] != 0.0f ? worldScale[i] / parentScale[i] : worldScale[i];
    transform.SetLocalScale(s);
  } else {
    transform.MarkDirty();
  }
  // A detached tree entering a scene goes through Attach, and the return keeps PropagateActive
  // from running on it as well.
  if (!oldScene && parent && parent->scene_) {
    parent->scene_->Attach(this);
    return;
  }
  bool nowActive = ActiveInHierarchy();
  if (scene_ && wasActive != nowActive) PropagateActive(nowActive);
}

int SceneObject::SiblingIndex() const {
  const std::vector<std::unique_ptr<SceneObject>>* list =
      parent_ ? &parent_->children_ : (scene_ ? &scene_->roots_ : nullptr);
  if (!list) return 0;
  for (size_t i = 0; i < list->size(); ++i) {
    if ((*list)[i].get() == this) return static_cast<int>(i);
  }
  return 0;
}

void SceneObject::SetSiblingIndex(int index) {
  std::vector<std::unique_ptr<SceneObject>>* list =
      parent_ ? &parent_->children_ : (scene_ ? &scene_->roots_ : nullptr);
  if (!list) return;
  int current = SiblingIndex();
  if (index < 0) index = 0;
  // The old size minus one is also the size after the erase, so the insert stays in range. The
  // index is the final position: moving A to 2 in A B C D gives B C A D.
  if (index >= static_cast<int>(list->size())) index = static_cast<int>(list->size()) - 1;
  if (index == current) return;
  std::unique_ptr<SceneObject> self = std::move((*list)[current]);
  list->erase(list->begin() + current);
  list->insert(list->begin() + index, std::move(self));
  if (parent_) parent_->MarkTreeChanged();
}

// Relies on the clamp in SetSiblingIndex to turn the huge index into the last position.
void SceneObject::SetAsLastSibling() { SetSiblingIndex(1 << 30); }
void SceneObject::SetAsFirstSibling() { SetSiblingIndex(0); }

SceneObject* SceneObject::CreateChild(std::string name) {
  auto child = std::make_unique<SceneObject>(std::move(name));
  SceneObject* raw = child.get();
  // Setting the scene directly is enough, as a new object has no components or children to attach.
  raw->scene_ = scene_;
  AddChildInternal(std::move(child));
  return raw;
}

SceneObject* SceneObject::AdoptChild(std::unique_ptr<SceneObject> child) {
  if (!child) return nullptr;
  SceneObject* raw = child.get();
  AddChildInternal(std::move(child));
  raw->transform.MarkDirty();
  if (scene_) scene_->Attach(raw);
  return raw;
}

// Empty parts are skipped, so "/A//B/" equals "A/B", while "" and "/" give nullptr. There is no
// backtracking: if only the second of two children named A has a B, "A/B" finds nothing.
SceneObject* SceneObject::Find(std::string_view path) const {
  const SceneObject* cur = this;
  size_t pos = 0;
  while (pos <= path.size()) {
    size_t slash = path.find('/', pos);
    std::string_view part = path.substr(pos, slash == std::string_view::npos ? std::string_view::npos : slash - pos);
    if (!part.empty()) {
      const SceneObject* next = nullptr;
      for (auto& child : cur->children_) {
        if (child->IsAlive() && child->name_ == part) {
          next = child.get();
          break;
        }
      }
      if (!next) return nullptr;
      cur = next;
    }
    if (slash == std::string_view::npos) break;
    pos = slash + 1;
  }
  return cur == this ? nullptr : const_cast<SceneObject*>(cur);
}

SceneObject* SceneObject::FindDeep(std::string_view name) const {
  for (auto& child : children_) {
    if (child->IsAlive() && child->name_ == name) return child.get();
    // A child's subtree is searched before its next sibling, so a deeper match can win over a
    // later direct child.
    if (SceneObject* found = child->FindDeep(name)) return found;
  }
  return nullptr;
}

std::string SceneObject::Path() const {
  if (!parent_) return name_;
  return parent_->Path() + "/" + name_;
}

Component* SceneObject::AttachComponent(std::unique_ptr<Component> component) {
  Component* raw = component.get();
  raw->owner_ = this;
  components_.push_back(std::move(component));
  ++componentsVersion_;
  MarkTreeChanged();
  // Told last, when the component already has its owner and is in the list, so lookups on this
  // object can find it.
  if (scene_) scene_->OnComponentAttached(raw);
  return raw;
}

}  // namespace lab
