/*
 * Keeps the tree of scene objects and carries their components through life, from Awake to
 * OnDestroy. A tree that enters through Attach, or a component through OnComponentAttached, is
 * registered, then activated, and its Start is queued for RunStarts; from then on the tick passes
 * call it while its cached tick flag is set. Destroy only queues, FlushDestroyQueue and
 * DestroyImmediate run the closing hooks, and the dead wait in graveyards. Hooks can change the
 * scene at nearly any point, so loops hold Refs, flags are set before the hook they guard, and the
 * tick lists and graveyards are not compacted or emptied while iterating_ is nonzero.
 */
#include "platform/core/Scene.h"

#include <algorithm>
#include <cassert>

#include "platform/core/Log.h"
#include "platform/core/Routine.h"

namespace lab {

namespace {
// The first scene constructed takes this slot, and MakeCurrent moves it. When the current scene
// dies the slot stays null until another scene is constructed or made current.
Scene* gCurrentScene = nullptr;
}

Scene::Scene(Scheduler& scheduler) : scheduler_(scheduler) {
  if (!gCurrentScene) gCurrentScene = this;
}

Scene::~Scene() {
  // Runs while this scene may still be the current one, so closing hooks that ask for
  // Scene::Current() get an answer.
  Clear();
  if (gCurrentScene == this) gCurrentScene = nullptr;
}

void Scene::Clear() {
  // Everything goes, survivors too; hooks run as for any destruction.
  while (!roots_.empty()) DestroyImmediate(roots_.back().get());
  // The closing hooks may have queued more destroys or starts. Their targets went with the roots,
  // so the queues are dropped instead of run.
  destroyObjects_.clear();
  destroyComponents_.clear();
  pendingStart_.clear();
  CollectGraveyard();
}

Scene& Scene::Current() {
  if (!gCurrentScene) throw std::logic_error("no scene: create an Engine first");
  return *gCurrentScene;
}
Scene* Scene::CurrentOrNull() { return gCurrentScene; }
void Scene::MakeCurrent() { gCurrentScene = this; }

// Call only from inside a catch block: the bare throw below rethrows the exception being handled
// to learn its type, and with none in flight it would end the program.
void Scene::LogHookFailure(const Component* c, Hook hook) {
  // Indexed by the value of Hook, so the names must stay in the order of that enum.
  static constexpr const char* kNames[] = {"Awake",      "OnEnable",  "Start",    "Update",
                                           "LateUpdate", "OnDisable", "OnDestroy"};
  const std::string where = std::string(c->TypeName()) + "." + kNames[static_cast<int>(hook)] + ": ";
  try {
    throw;
  } catch (const std::exception& e) {
    Log::Exception(where + e.what());
  } catch (...) {
    Log::Exception(where + "unknown exception");
  }
}

// An exception stops here and is logged, so a failing hook does not cut short the caller's loop or
// state change. Flags set before the call stay set: a component whose Awake threw still counts as
// awoken.
void Scene::CallHook(Component* c, Hook hook) {
  try {
    switch (hook) {
      case Hook::Awake:
        c->Awake();
        break;
      case Hook::OnEnable:
        c->OnEnable();
        break;
      case Hook::Start:
        c->Start();
        break;
      case Hook::Update:
        c->Update();
        break;
      case Hook::LateUpdate:
        c->LateUpdate();
        break;
      case Hook::OnDisable:
        c->OnDisable();
        break;
      case Hook::OnDestroy:
        c->OnDestroy();
        break;
    }
  } catch (...) {
    LogHookFailure(c, hook);
  }
}

SceneObject* Scene::CreateObject(std::string name, SceneObject* parent) {
  // A parent outside this scene is ignored and the object becomes a root.
  if (parent && parent->scene_ == this) return parent->CreateChild(std::move(name));
  auto obj = std::make_unique<SceneObject>(std::move(name));
  SceneObject* raw = obj.get();
  raw->scene_ = this;
  roots_.push_back(std::move(obj));
  return raw;
}

namespace {

// Copies depth-first and notes each original with its copy in the map. Dead components and
// children are skipped, so they have no entry there.
std::unique_ptr<SceneObject> CloneTree(const SceneObject& original, CloneMap& map) {
  auto copy = std::make_unique<SceneObject>(original.Name());
  copy->SetActive(original.ActiveSelf());
  copy->SetLayer(original.Layer());
  copy->SetTag(original.Tag());
  copy->transform.SetLocal(original.transform.LocalPosition(), original.transform.LocalRotation(),
                           original.transform.LocalScale());
  map.objects[&original] = copy.get();
  for (auto& c : original.Components()) {
    if (!c->IsAlive()) continue;
    std::unique_ptr<Component> cc = c->Clone();
    map.components[c.get()] = cc.get();
    copy->AttachComponent(std::move(cc));  // detached: no hooks yet
  }
  for (size_t i = 0; i < original.ChildCount(); ++i) {
    const SceneObject* child = original.Child(i);
    if (!child->IsAlive()) continue;
    copy->AdoptChild(CloneTree(*child, map));
  }
  return copy;
}

// A separate pass after the whole tree is copied, because a component may refer to an object that
// is cloned later than itself.
void RemapClones(const CloneMap& map) {
  for (auto& [original, copy] : map.components) copy->OnCloned(map);
}

}  // namespace

// The caller owns the result. It is not attached here, so no activation hooks run, and it keeps
// the original's name without the "(Clone)" suffix.
std::unique_ptr<SceneObject> Scene::CloneDetached(const SceneObject& original) {
  CloneMap map;
  auto copy = CloneTree(original, map);
  RemapClones(map);
  return copy;
}

// Attach comes last on purpose: by the time Awake runs, the copy has its name, its remapped
// references, its parent and its position.
SceneObject* Scene::Instantiate(const SceneObject& original, SceneObject* parent, bool keepWorld) {
  CloneMap map;
  auto copy = CloneTree(original, map);
  copy->SetName(original.Name() + "(Clone)");
  RemapClones(map);
  SceneObject* raw = copy.get();
  if (parent && parent->scene_ == this) {
    parent->AddChildInternal(std::move(copy));
  } else {
    roots_.push_back(std::move(copy));
  }
  // Otherwise the copied local values stand, now relative to the new parent.
  if (keepWorld && original.GetScene()) {
    raw->transform.SetPosition(original.transform.Position());
    raw->transform.SetRotation(original.transform.Rotation());
  }
  raw->transform.MarkDirty();
  Attach(raw);
  return raw;
}

// Registers the whole tree before the first hook runs, then activates parents before children. The
// Refs cover a hook that destroys components still waiting their turn.
void Scene::Attach(SceneObject* tree) {
  std::vector<Ref<Component>> comps;
  auto visit = [&](SceneObject* o, auto& self) -> void {
    o->scene_ = this;
    for (auto& c : o->components_) {
      Register(c.get());
      comps.emplace_back(c.get());
    }
    for (auto& child : o->children_) self(child.get(), self);
  };
  visit(tree, visit);
  for (auto& ref : comps) {
    Component* c = ref.Get();
    if (c && c->owner_->ActiveInHierarchy()) ActivateComponent(c);
  }
}

void Scene::Register(Component* c) {
  if (c->registryIndex_ >= 0) return;
  c->registryIndex_ = static_cast<int>(registry_.size());
  registry_.push_back(c);
  // Components already known to have no Update of their own get no tick entry. A new entry starts
  // as not ticking until RefreshTicking sets it.
  if (!c->noUpdate_) {
    c->updateIndex_ = static_cast<int>(updaters_.size());
    updaters_.push_back(TickEntry{c, false});
  }
  if (!c->noLateUpdate_) {
    c->lateUpdateIndex_ = static_cast<int>(lateUpdaters_.size());
    lateUpdaters_.push_back(TickEntry{c, false});
  }
  RefreshTicking(c);
}

// Leaves null holes instead of erasing, so the stored indices of other components and a pass in
// progress stay valid. FlushDestroyQueue closes the registry's holes, CompactTickLists those of
// the tick lists.
void Scene::Unregister(Component* c) {
  if (c->registryIndex_ < 0) return;
  registry_[c->registryIndex_] = nullptr;
  c->registryIndex_ = -1;
  registryHoles_ = true;
  if (c->updateIndex_ >= 0) updaters_[c->updateIndex_] = TickEntry{nullptr, false}, tickHoles_ = true;
  if (c->lateUpdateIndex_ >= 0) lateUpdaters_[c->lateUpdateIndex_] = TickEntry{nullptr, false}, tickHoles_ = true;
  c->updateIndex_ = c->lateUpdateIndex_ = -1;
}

namespace {
bool Ticks(const Component* c) { return c->IsStarted() && c->IsActiveAndEnabled(); }
}  // namespace

// Copies the component's state into its tick entries, so a pass can skip idle components without
// reading them. It must be called after each change of started, enabled or active state; the
// assert in RunTicks checks this.
void Scene::RefreshTicking(Component* c) {
  if (c->updateIndex_ < 0 && c->lateUpdateIndex_ < 0) return;
  const bool ticks = Ticks(c);
  if (c->updateIndex_ >= 0) updaters_[c->updateIndex_].ticks = ticks;
  if (c->lateUpdateIndex_ >= 0) lateUpdaters_[c->lateUpdateIndex_].ticks = ticks;
}

void Scene::CompactTickLists() {
  // A running pass holds positions in these lists. With nested passes, the outermost one compacts
  // after its count returns to zero.
  if (!tickHoles_ || iterating_ != 0) return;
  // In place and in order: the survivors keep their creation order.
  auto compact = [](std::vector<TickEntry>& list, int Component::*index) {
    // With entries A, hole, B, hole, C, B moves to index 1, C to index 2, and the list shrinks to
    // 3.
    size_t keep = 0;
    for (const TickEntry& e : list) {
      if (!e.component) continue;
      e.component->*index = static_cast<int>(keep);
      list[keep++] = e;
    }
    list.resize(keep);
  };
  compact(updaters_, &Component::updateIndex_);
  compact(lateUpdaters_, &Component::lateUpdateIndex_);
  tickHoles_ = false;
}

void Scene::OnComponentAttached(Component* c) {
  Register(c);
  if (c->owner_->ActiveInHierarchy()) ActivateComponent(c);
}

// Each flag is set before its hook, so a hook that triggers activation again does not run twice.
// After each hook the state is checked anew, since the hook may have destroyed the component or
// deactivated its object.
void Scene::ActivateComponent(Component* c) {
  if (!c->IsAlive()) return;
  // A component that had already started resumes ticking here; the rest of the method does nothing
  // more for its Start.
  RefreshTicking(c);
  if (!c->awoken_) {
    c->awoken_ = true;
    CallHook(c, Hook::Awake);
    if (!c->IsAlive() || !c->owner_->ActiveInHierarchy()) return;
  }
  // Awake runs even on a disabled component, OnEnable does not. enableCalled_ pairs each OnEnable
  // with one OnDisable.
  if (c->enabled_ && !c->enableCalled_) {
    c->enableCalled_ = true;
    CallHook(c, Hook::OnEnable);
    if (!c->IsAlive()) return;
  }
  QueueStart(c);
}

// Expects the new inactive or disabled state to be set already, as RefreshTicking reads it.
// Routines are stopped after OnDisable, so those started in that hook end too.
void Scene::DeactivateComponent(Component* c) {
  if (!c->IsAlive()) return;
  RefreshTicking(c);
  if (c->enableCalled_) {
    c->enableCalled_ = false;
    CallHook(c, Hook::OnDisable);
  }
  // Routines end with their object's activity.
  c->StopAllRoutines();
}

void Scene::QueueStart(Component* c) {
  // A disabled component is not queued; a later ActivateComponent after enabling does it.
  if (c->started_ || c->startQueued_ || !c->enabled_) return;
  c->startQueued_ = true;
  pendingStart_.emplace_back(c);
}

// Starts queued by a Start hook run in a further batch of the same call. Moving the batch out
// keeps the loop valid while pendingStart_ grows.
void Scene::RunStarts() {
  while (!pendingStart_.empty()) {
    auto batch = std::move(pendingStart_);
    pendingStart_.clear();
    for (auto& ref : batch) {
      Component* c = ref.Get();
      if (!c) continue;
      // Cleared before the activity check, so a component that is inactive now can be queued again
      // when it is activated.
      c->startQueued_ = false;
      if (c->started_ || !c->IsActiveAndEnabled()) continue;
      // Set before the hook, so a component whose Start throws still ticks afterwards.
      c->started_ = true;
      RefreshTicking(c);
      CallHook(c, Hook::Start);
    }
  }
}

template <Scene::Hook hook>
void Scene::RunTicks(std::vector<TickEntry>& list, bool Component::*none, int Component::*index) {
  // A count, not a flag, since passes may nest. While it is nonzero, entries keep their positions
  // and destroyed components keep their memory.
  ++iterating_;
  const size_t n = list.size();  // components added meanwhile wait for the next frame
  size_t i = 0;
  while (i < n) {
    // One try around the whole loop rather than one per call; after a throw
    // the loop goes on with the next component.
    Component* c = nullptr;
    try {
      for (; i < n; ++i) {
        // A copy: a hook may add components and move the list.
        const TickEntry e = list[i];
        // Read at the moment of the visit: a component disabled or destroyed by an earlier hook in
        // this pass is skipped. Holes have ticks false, so their null component is not touched.
        if (!e.ticks) continue;
        c = e.component;
        assert(c && Ticks(c) && "a tick entry missed a change of its component's state");
        if constexpr (hook == Hook::Update) {
          c->Update();
        } else {
          c->LateUpdate();
        }
        // The default hook ran: nothing to call again.
        if (c->*none && c->*index >= 0) {
          list[c->*index] = TickEntry{nullptr, false};
          c->*index = -1;
          tickHoles_ = true;
        }
      }
    } catch (...) {
      LogHookFailure(c, hook);
      // The throw skipped the for loop's own increment; without this the same component would be
      // called again and again. A throw at index 3 continues at 4.
      ++i;
    }
  }
  --iterating_;
  CompactTickLists();
}

void Scene::RunUpdates() { RunTicks<Hook::Update>(updaters_, &Component::noUpdate_, &Component::updateIndex_); }

void Scene::RunLateUpdates() {
  RunTicks<Hook::LateUpdate>(lateUpdaters_, &Component::noLateUpdate_, &Component::lateUpdateIndex_);
}

// The object stays alive until FlushDestroyQueue. destroyPending_ makes repeated requests
// harmless, as destroying_ does for components.
void Scene::Destroy(SceneObject* object) {
  if (!object || !object->IsAlive() || object->destroyPending_) return;
  object->destroyPending_ = true;
  destroyObjects_.emplace_back(object);
}

void Scene::Destroy(Component* component) {
  if (!component || !component->IsAlive() || component->destroying_) return;
  component->destroying_ = true;
  destroyComponents_.emplace_back(component);
}

// Hooks may queue more destroys, so each list is moved out before it is run and the loop repeats
// until both are empty. A target that died in the meantime is passed over by DestroyImmediate.
void Scene::FlushDestroyQueue() {
  while (!destroyObjects_.empty() || !destroyComponents_.empty()) {
    auto comps = std::move(destroyComponents_);
    destroyComponents_.clear();
    for (auto& ref : comps) DestroyImmediate(ref.Get());
    auto objs = std::move(destroyObjects_);
    destroyObjects_.clear();
    for (auto& ref : objs) DestroyImmediate(ref.Get());
  }
  if (registryHoles_ && iterating_ == 0) {
    std::erase(registry_, nullptr);
    // Erasing shifted the entries, and Unregister relies on each stored index matching its slot.
    for (size_t i = 0; i < registry_.size(); ++i) registry_[i]->registryIndex_ = static_cast<int>(i);
    registryHoles_ = false;
  }
  CollectGraveyard();
}

// OnDestroy runs only if Awake did, and while the component is still alive and registered.
// Routines are stopped after it, so one started in OnDestroy ends as well. Pass detach as false
// when the whole tree is going: the owner then keeps the component until it is freed itself.
void Scene::DestroyComponentNow(Component* c, bool detach) {
  if (!c || !c->IsAlive()) return;
  c->destroying_ = true;
  if (c->awoken_) CallHook(c, Hook::OnDestroy);
  c->StopAllRoutines();
  Unregister(c);
  c->EndLife();
  ++c->owner_->componentsVersion_;
  c->owner_->MarkTreeChanged();
  if (detach) {
    auto& list = c->owner_->components_;
    for (auto it = list.begin(); it != list.end(); ++it) {
      if (it->get() == c) {
        // Parked rather than freed, because the component may be destroying itself from a hook
        // that is still on the stack.
        componentGraveyard_.push_back(std::move(*it));
        list.erase(it);
        break;
      }
    }
  }
}

void Scene::DestroyImmediate(Component* component) {
  if (!component || !component->IsAlive()) return;
  if (!component->owner_ || component->owner_->scene_ != this) {
    // A component of a detached template: no hooks ran, none run now.
    component->EndLife();
    if (component->owner_) ++component->owner_->componentsVersion_;
    return;
  }
  if (component->enableCalled_) {
    component->enableCalled_ = false;
    CallHook(component, Hook::OnDisable);
  }
  DestroyComponentNow(component, true);
}

void Scene::DestroyImmediate(SceneObject* object) {
  if (!object || !object->IsAlive()) return;
  // For an object outside this scene no hooks run. One with a parent is cut off and parked; a
  // detached root is held by someone else's pointer, so it is only reported.
  if (object->scene_ != this) {
    if (object->parent_) {
      auto self = object->DetachFromParent();
      object->EndLife();
      graveyard_.push_back(std::move(self));
    } else {
      Log::Error("DestroyImmediate: the detached root '" + object->Name() + "' belongs to its owner");
    }
    return;
  }
  DestroyTree(object);
}

// Works in rounds over a snapshot: OnDisable across the whole tree, then OnDestroy across the
// whole tree, so no OnDestroy of this call precedes an OnDisable of the same round.
void Scene::DestroyTree(SceneObject* object) {
  std::vector<Ref<Component>> comps;
  std::vector<Ref<SceneObject>> objects;
  auto collect = [&](SceneObject* o, auto& self) -> void {
    // Marks the whole tree, so a hook that calls Destroy on any object in it queues nothing.
    o->destroyPending_ = true;
    objects.emplace_back(o);
    for (auto& c : o->components_) comps.emplace_back(c.get());
    for (auto& child : o->children_) self(child.get(), self);
  };
  collect(object, collect);
  for (auto& ref : comps) {
    Component* c = ref.Get();
    if (c && c->enableCalled_) {
      c->enableCalled_ = false;
      CallHook(c, Hook::OnDisable);
    }
  }
  for (auto& ref : comps) DestroyComponentNow(ref.Get(), false);
  if (!object->IsAlive()) return;  // a hook destroyed it meanwhile
  std::unique_ptr<SceneObject> self = object->DetachFromParent();
  // Anything a hook added to the tree meanwhile goes too, without hooks
  // that could add yet more.
  auto finish = [&](SceneObject* o, auto& rec) -> void {
    for (auto& c : o->components_) {
      if (c->IsAlive()) {
        c->StopAllRoutines();
        Unregister(c.get());
        c->EndLife();
        ++o->componentsVersion_;
      }
    }
    for (auto& child : o->children_) rec(child.get(), rec);
    o->EndLife();
  };
  finish(object, finish);
  if (self) graveyard_.push_back(std::move(self));
}

void Scene::CollectGraveyard() {
  // RunTicks still reads a component's flags after its hook returns, so memory is kept during a
  // pass and released by the next call outside one.
  if (iterating_ != 0) return;
  // Destructors run no hooks, so nothing can be added meanwhile.
  graveyard_.clear();
  componentGraveyard_.clear();
}

namespace {

// Depth-first over the active objects, each root's tree in turn, parents
// before children; the first object `match` accepts wins.
template <typename F>
SceneObject* FirstActive(const std::vector<std::unique_ptr<SceneObject>>& roots, F&& match) {
  std::vector<const SceneObject*> stack;
  // Pushed in reverse so that the first root is popped first. With roots A (children B, C) and D,
  // the visits go A, B, C, D.
  for (auto it = roots.rbegin(); it != roots.rend(); ++it) stack.push_back(it->get());
  while (!stack.empty()) {
    const SceneObject* o = stack.back();
    stack.pop_back();
    // Skipping an object skips its whole subtree, as its children are not pushed.
    if (!o->IsAlive() || !o->ActiveSelf()) continue;
    if (SceneObject* found = match(o)) return found;
    for (size_t i = o->ChildCount(); i-- > 0;) stack.push_back(o->Child(i));
  }
  return nullptr;
}

}  // namespace

SceneObject* Scene::Find(std::string_view nameOrPath) const {
  if (nameOrPath.empty()) return nullptr;
  // "a/b/c" gives first "a" and tail "b/c"; "/a/b" sets fromRoot and gives first "a" and tail "b".
  size_t slash = nameOrPath.find('/');
  bool fromRoot = slash == 0;
  std::string_view rest = fromRoot ? nameOrPath.substr(1) : nameOrPath;
  size_t s2 = rest.find('/');
  std::string_view first = rest.substr(0, s2);
  std::string_view tail = s2 == std::string_view::npos ? std::string_view() : rest.substr(s2 + 1);
  // The object named `first` at `start`, then the rest of the path below it.
  auto follow = [&](const SceneObject* start) -> SceneObject* {
    if (start->Name() != first) return nullptr;
    SceneObject* found = tail.empty() ? const_cast<SceneObject*>(start) : start->Find(tail);
    // A match that is not active in the hierarchy counts as no match, and the search moves on to
    // the next candidate.
    return found && found->ActiveInHierarchy() ? found : nullptr;
  };
  // Roots first, so a root beats a deeper namesake.
  for (auto& root : roots_) {
    if (root->IsAlive() && root->ActiveSelf())
      if (SceneObject* f = follow(root.get())) return f;
  }
  if (fromRoot) return nullptr;
  // Roots yield null here because the loop above already tried them; their descendants are still
  // searched.
  return FirstActive(roots_, [&](const SceneObject* o) { return o->Parent() ? follow(o) : nullptr; });
}

SceneObject* Scene::FindWithTag(std::string_view tag) const {
  // Gathers every match before taking the first, so it costs as much as FindAllWithTag.
  auto all = FindAllWithTag(tag);
  return all.empty() ? nullptr : all.front();
}

std::vector<SceneObject*> Scene::FindAllWithTag(std::string_view tag) const {
  std::vector<SceneObject*> out;
  for (auto& root : roots_) {
    root->ForEachInTree(
        [&](SceneObject* o) {
          if (o->IsAlive() && o->Tag() == tag) out.push_back(o);
        },
        false);
  }
  return out;
}

// Only the flag on the root decides, so children of a surviving root stay with it. The doomed
// roots are listed first because destroying them changes roots_; roots that hooks add meanwhile
// are not on the list and remain. Unlike Clear, the pending queues are kept for the survivors.
void Scene::Reset() {
  std::vector<Ref<SceneObject>> doomed;
  for (auto& root : roots_) {
    if (!root->SurvivesSceneChange()) doomed.emplace_back(root.get());
  }
  for (auto& ref : doomed) DestroyImmediate(ref.Get());
  CollectGraveyard();
}

}  // namespace lab
