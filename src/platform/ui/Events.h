#pragma once
// User-interface events: listener lists (UiEvent), pointer event data and
// the handler interfaces that components implement to receive pointer
// events from the EventSystem, plus EventTrigger for wiring handlers from
// outside.
//
// Listeners are run-time wiring: cloning a component does not clone them
// (a template's clone starts without listeners, whoever instantiates it
// adds its own). A listener list is copied before it is invoked, so a
// listener may add or remove listeners or destroy the sender.

#include <glm/glm.hpp>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "platform/core/Component.h"
#include "platform/core/Ref.h"
#include "platform/core/SceneObject.h"
#include "platform/ui/UiTypes.h"

namespace lab {

template <typename... Args>
class UiEvent {
 public:
  using Listener = std::function<void(Args...)>;
  using ListenerId = std::uint64_t;

  UiEvent() = default;
  UiEvent(const UiEvent&) {}
  UiEvent& operator=(const UiEvent&) { return *this; }
  // Moving (a container growing) keeps the listeners.
  UiEvent(UiEvent&&) noexcept = default;
  UiEvent& operator=(UiEvent&&) noexcept = default;

  ListenerId AddListener(Listener listener) {
    ListenerId id = nextId_++;
    listeners_.push_back({id, std::move(listener)});
    return id;
  }
  void RemoveListener(ListenerId id) {
    std::erase_if(listeners_, [id](const Entry& e) { return e.id == id; });
  }
  void RemoveAllListeners() { listeners_.clear(); }
  size_t ListenerCount() const { return listeners_.size(); }
  void Invoke(Args... args) const {
    auto snapshot = listeners_;
    for (auto& e : snapshot)
      if (e.fn) e.fn(args...);
  }

 private:
  struct Entry {
    ListenerId id;
    Listener fn;
  };
  std::vector<Entry> listeners_;
  ListenerId nextId_ = 1;
};

enum class PointerButton { Left = 0, Right = 1, Middle = 2 };

// Mouse pointers use ids -1 (left), -2 (right), -3 (middle); touches use
// their finger id.
constexpr int kMouseLeftId = -1;
constexpr int kMouseRightId = -2;
constexpr int kMouseMiddleId = -3;

struct PointerEventData {
  int pointerId = kMouseLeftId;
  PointerButton button = PointerButton::Left;
  glm::vec2 position{0.0f};
  glm::vec2 delta{0.0f};
  glm::vec2 pressPosition{0.0f};
  glm::vec2 scrollDelta{0.0f};
  int clickCount = 0;
  bool dragging = false;
  bool eligibleForClick = false;
  // The camera of the canvas hit at the press; empty for screen overlays.
  std::optional<UiCameraView> pressEventCamera;
  std::optional<UiCameraView> enterEventCamera;
  Ref<SceneObject> pointerEnter;     // the object under the pointer (the raycast hit)
  Ref<SceneObject> pointerPress;     // the object that received the press
  Ref<SceneObject> rawPointerPress;  // the raycast hit at the press
  Ref<SceneObject> pointerDrag;      // the object receiving drag events
  // Set by a handler to stop further processing (unused by routing itself).
  bool used = false;
};

class IPointerEnterHandler {
 public:
  virtual ~IPointerEnterHandler() = default;
  virtual void OnPointerEnter(PointerEventData& e) = 0;
};
class IPointerExitHandler {
 public:
  virtual ~IPointerExitHandler() = default;
  virtual void OnPointerExit(PointerEventData& e) = 0;
};
class IPointerDownHandler {
 public:
  virtual ~IPointerDownHandler() = default;
  virtual void OnPointerDown(PointerEventData& e) = 0;
};
class IPointerUpHandler {
 public:
  virtual ~IPointerUpHandler() = default;
  virtual void OnPointerUp(PointerEventData& e) = 0;
};
class IPointerClickHandler {
 public:
  virtual ~IPointerClickHandler() = default;
  virtual void OnPointerClick(PointerEventData& e) = 0;
};
class IBeginDragHandler {
 public:
  virtual ~IBeginDragHandler() = default;
  virtual void OnBeginDrag(PointerEventData& e) = 0;
};
class IDragHandler {
 public:
  virtual ~IDragHandler() = default;
  virtual void OnDrag(PointerEventData& e) = 0;
};
class IEndDragHandler {
 public:
  virtual ~IEndDragHandler() = default;
  virtual void OnEndDrag(PointerEventData& e) = 0;
};
class IScrollHandler {
 public:
  virtual ~IScrollHandler() = default;
  virtual void OnScroll(PointerEventData& e) = 0;
};
class ISelectHandler {
 public:
  virtual ~ISelectHandler() = default;
  virtual void OnSelect() = 0;
};
class IDeselectHandler {
 public:
  virtual ~IDeselectHandler() = default;
  virtual void OnDeselect() = 0;
};

// The first enabled component of type Handler on the object, nullptr if none.
template <typename Handler>
Handler* FindHandler(const SceneObject& o) {
  for (auto& c : o.Components()) {
    if (!c->IsAlive() || !c->Enabled()) continue;
    if (auto* h = dynamic_cast<Handler*>(c.get())) return h;
  }
  return nullptr;
}

// The nearest object, from `start` up through its parents, with a Handler.
template <typename Handler>
SceneObject* FindHandlerObject(SceneObject* start) {
  for (SceneObject* o = start; o; o = o->Parent())
    if (FindHandler<Handler>(*o)) return o;
  return nullptr;
}

enum class EventTriggerType {
  PointerEnter,
  PointerExit,
  PointerDown,
  PointerUp,
  PointerClick,
  BeginDrag,
  Drag,
  EndDrag,
  Scroll
};

// Forwards pointer events to listeners registered per event type.
class EventTrigger : public Component,
                     public IPointerEnterHandler,
                     public IPointerExitHandler,
                     public IPointerDownHandler,
                     public IPointerUpHandler,
                     public IPointerClickHandler,
                     public IBeginDragHandler,
                     public IDragHandler,
                     public IEndDragHandler,
                     public IScrollHandler {
  LAB_COMPONENT(EventTrigger)
 public:
  struct Entry {
    EventTriggerType eventID;
    UiEvent<PointerEventData&> callback;
  };
  std::vector<Entry> triggers;

  // Adds a listener for one event type (creating its entry).
  void Add(EventTriggerType type, std::function<void(PointerEventData&)> listener);

  void OnPointerEnter(PointerEventData& e) override { Fire(EventTriggerType::PointerEnter, e); }
  void OnPointerExit(PointerEventData& e) override { Fire(EventTriggerType::PointerExit, e); }
  void OnPointerDown(PointerEventData& e) override { Fire(EventTriggerType::PointerDown, e); }
  void OnPointerUp(PointerEventData& e) override { Fire(EventTriggerType::PointerUp, e); }
  void OnPointerClick(PointerEventData& e) override { Fire(EventTriggerType::PointerClick, e); }
  void OnBeginDrag(PointerEventData& e) override { Fire(EventTriggerType::BeginDrag, e); }
  void OnDrag(PointerEventData& e) override { Fire(EventTriggerType::Drag, e); }
  void OnEndDrag(PointerEventData& e) override { Fire(EventTriggerType::EndDrag, e); }
  void OnScroll(PointerEventData& e) override { Fire(EventTriggerType::Scroll, e); }

 private:
  void Fire(EventTriggerType type, PointerEventData& e);
};

}  // namespace lab
