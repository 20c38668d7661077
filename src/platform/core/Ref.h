#pragma once
// Weak handles to scene objects and components.
//
// Every scene object and component owns a life token. A Ref<T> keeps a weak
// reference to that token next to the pointer; once the target is destroyed
// (at once or at the end of the frame) the token is gone and the Ref reads
// as empty. Queues, routines and callbacks hold Refs, never raw pointers, and
// drop their work silently when the Ref is empty.

#include <memory>
#include <type_traits>

namespace lab {

struct LifeToken {};

// Base of everything a Ref can point at.
class Lifetime {
 public:
  Lifetime() : token_(std::make_shared<LifeToken>()) {}
  // A copy is a new object with a life of its own.
  Lifetime(const Lifetime&) : token_(std::make_shared<LifeToken>()) {}
  Lifetime& operator=(const Lifetime&) { return *this; }
  virtual ~Lifetime() = default;

  // False once the object has been destroyed, even while its memory is still
  // held until the next safe point.
  bool IsAlive() const { return token_ != nullptr; }
  std::weak_ptr<LifeToken> Token() const { return token_; }

 protected:
  // Called by the scene when the object is destroyed: every Ref empties.
  void EndLife() { token_.reset(); }

 private:
  std::shared_ptr<LifeToken> token_;
};

template <typename T>
class Ref {
 public:
  Ref() = default;
  Ref(std::nullptr_t) {}
  Ref(T* target) {  // NOLINT: implicit on purpose, like a pointer
    if (target && target->IsAlive()) {
      ptr_ = target;
      token_ = target->Token();
    }
  }
  template <typename U, typename = std::enable_if_t<std::is_convertible_v<U*, T*>>>
  Ref(const Ref<U>& other) : Ref(static_cast<T*>(other.Get())) {}

  T* Get() const { return token_.expired() ? nullptr : ptr_; }
  T* operator->() const { return Get(); }
  T& operator*() const { return *Get(); }
  explicit operator bool() const { return Get() != nullptr; }
  bool operator==(const Ref& other) const { return Get() == other.Get(); }
  bool operator==(const T* other) const { return Get() == other; }
  void Reset() {
    ptr_ = nullptr;
    token_.reset();
  }

 private:
  T* ptr_ = nullptr;
  std::weak_ptr<LifeToken> token_;
};

}  // namespace lab
