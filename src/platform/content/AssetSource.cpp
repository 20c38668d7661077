/*
 * Searches the weakly held sources before the static ones, whatever order they were added in. A
 * source that has expired is passed over, in lookups and in the description alike.
 */
#include "platform/content/AssetSource.h"

namespace lab {

std::shared_ptr<const void> AssetResolver::FindAsset(AssetKind kind, std::string_view name) {
  for (auto& weak : sources_)
    if (auto s = weak.lock())
      if (auto a = s->FindAsset(kind, name)) return a;
  for (AssetSource* s : statics_)
    if (auto a = s->FindAsset(kind, name)) return a;
  return nullptr;
}

std::string AssetResolver::Describe() const {
  std::string out;
  for (auto& weak : sources_)
    if (auto s = weak.lock()) out += (out.empty() ? "" : ", ") + s->Describe();
  for (AssetSource* s : statics_) out += (out.empty() ? "" : ", ") + s->Describe();
  return out;
}

}  // namespace lab
