#pragma once
// The two single-instance rules of managers and action components.
//
// SceneSingleton<T>: the first use of T::Instance() finds a T anywhere in the
//   scene or creates a scene object named like the type with a T on it; that
//   object survives scene changes. A second T destroys itself (the component
//   only) at once; destroying the recorded one clears the record.
// SingleInstance<T>: for components placed by the content or start-up; the
//   first one is recorded, a later one removes its own scene object at once.
//
// Both take Awake and OnDestroy; subclasses use SingletonAwake and
// SingletonDestroy instead.

#include <string>

#include "platform/core/Component.h"
#include "platform/core/Scene.h"
#include "platform/core/SceneObject.h"

namespace lab {

namespace detail {

// Records the first instance of T; a later one removes itself (the component
// alone, or its whole scene object).
template <typename T, bool kRemoveObject>
class InstanceRecord : public Component {
 public:
  void Awake() final {
    if (instance_ && instance_.Get() != this) {
      if constexpr (kRemoveObject) {
        DestroyImmediate(Owner());
      } else {
        DestroyImmediate(this);
      }
      return;
    }
    instance_ = static_cast<T*>(this);
    SingletonAwake();
  }
  void OnDestroy() final {
    SingletonDestroy();
    if (instance_.Get() == this) instance_.Reset();
  }

 protected:
  virtual void SingletonAwake() {}
  virtual void SingletonDestroy() {}
  inline static Ref<T> instance_;
};

}  // namespace detail

template <typename T>
class SceneSingleton : public detail::InstanceRecord<T, false> {
  using Base = detail::InstanceRecord<T, false>;

 public:
  static T* Instance() {
    if (T* t = Base::instance_.Get()) return t;
    Scene& scene = Scene::Current();
    if (T* found = scene.FindObjectOfType<T>()) {
      Base::instance_ = found;
      return found;
    }
    SceneObject* o = scene.CreateObject(std::string(T::kTypeName));
    o->SetSurvivesSceneChange(true);
    T* t = o->template AddComponent<T>();
    Base::instance_ = t;
    return t;
  }
  static bool HasInstance() { return static_cast<bool>(Base::instance_); }
  static T* InstanceOrNull() { return Base::instance_.Get(); }
};

template <typename T>
class SingleInstance : public detail::InstanceRecord<T, true> {
 public:
  static T* Instance() { return detail::InstanceRecord<T, true>::instance_.Get(); }
};

}  // namespace lab
