#pragma once
// A non-owning list of live objects in registration order, where each object
// keeps its own place in the list so that removal needs no search.

#include <vector>

namespace lab {

// Appends `item` unless it is listed already; `index` names the member in
// which each item keeps its place (-1 when not listed).
template <typename T>
void AddIndexed(std::vector<T*>& list, T* item, int T::*index) {
  if (item->*index >= 0) return;
  item->*index = static_cast<int>(list.size());
  list.push_back(item);
}

// Removes `item` if listed. The others keep their order (callers walk the
// list in registration order), so those after it move up a place.
template <typename T>
void RemoveIndexed(std::vector<T*>& list, T* item, int T::*index) {
  const int at = item->*index;
  if (at < 0) return;
  list.erase(list.begin() + at);
  for (size_t k = static_cast<size_t>(at); k < list.size(); ++k) list[k]->*index = static_cast<int>(k);
  item->*index = -1;
}

}  // namespace lab
