#pragma once
// A scene object (a model or a marker box) with the script entry that made
// it and its position in its list. Plain data.

#include "platform/core/Json.h"

#include <cstdint>

#include "platform/core/Ref.h"
#include "platform/core/SceneObject.h"

namespace lab {

struct ObjectInfo {
  Ref<SceneObject> obj;
  lab::Json jsonInfo;
  std::int32_t index = 0;

  SceneObject* Obj() const { return obj.Get(); }
  void SetObj(SceneObject* o) { obj = o; }
  const lab::Json& JsonInfo() const { return jsonInfo; }
  void SetJsonInfo(lab::Json j) { jsonInfo = std::move(j); }
  std::int32_t Index() const { return index; }
  void SetIndex(std::int32_t i) { index = i; }
};

}  // namespace lab
