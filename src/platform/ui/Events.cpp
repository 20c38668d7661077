#include "platform/ui/Events.h"

namespace lab {

void EventTrigger::Add(EventTriggerType type, std::function<void(PointerEventData&)> listener) {
  for (auto& t : triggers) {
    if (t.eventID == type) {
      t.callback.AddListener(std::move(listener));
      return;
    }
  }
  triggers.push_back({type, {}});
  triggers.back().callback.AddListener(std::move(listener));
}

void EventTrigger::Fire(EventTriggerType type, PointerEventData& e) {
  // Index loop over the entries present now: a listener may add triggers
  // (Invoke takes its own copy of the listeners before calling them).
  const size_t n = triggers.size();
  for (size_t i = 0; i < n && i < triggers.size(); ++i)
    if (triggers[i].eventID == type) triggers[i].callback.Invoke(e);
}

}  // namespace lab
