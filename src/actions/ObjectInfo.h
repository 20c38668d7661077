#pragma once
// A scene object (a model or a marker box) with the script entry that made
// it and its position in its list. Plain data.

#include <nlohmann/json.hpp>

#include <cstdint>

#include "platform/core/Ref.h"
#include "platform/core/SceneObject.h"

namespace lab {

struct ObjectInfo {
  Ref<SceneObject> obj;
  nlohmann::ordered_json jsonInfo;
  std::int32_t index = 0;

  SceneObject* Obj() const { return obj.Get(); }
  void SetObj(SceneObject* o) { obj = o; }
  const nlohmann::ordered_json& JsonInfo() const { return jsonInfo; }
  void SetJsonInfo(nlohmann::ordered_json j) { jsonInfo = std::move(j); }
  std::int32_t Index() const { return index; }
  void SetIndex(std::int32_t i) { index = i; }
};

}  // namespace lab
