#pragma once
// The model action component of the experiment root. It has no behaviour
// besides being the single instance (a second one removes its object).

#include "platform/core/Singleton.h"

namespace lab {

class ModelUtils : public SingleInstance<ModelUtils> {
  LAB_COMPONENT(ModelUtils)
 public:
  ModelUtils() = default;
  ModelUtils(const ModelUtils& other) : SingleInstance<ModelUtils>(other) {}
};

}  // namespace lab
