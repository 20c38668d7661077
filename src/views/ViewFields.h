#pragma once
// The labels, images, bars and panels a screen component shows things on,
// bound by its template: each field has a template property (the path of
// the control, as every reference of a template) and a default path below
// the component's object used when the template leaves it out. One table
// per component gives the reader, the writer, the clone remapping and the
// defaults.

#include <string>
#include <type_traits>
#include <variant>
#include <vector>

#include "platform/content/ComponentTypes.h"
#include "platform/core/Log.h"
#include "platform/core/Ref.h"
#include "platform/core/SceneObject.h"
#include "platform/ui/Controls.h"
#include "platform/ui/Graphic.h"
#include "platform/ui/Text.h"
#include "platform/ui/UiTypes.h"

namespace lab {

template <typename V>
struct ViewField {
  const char* key;   // template property and field name
  const char* path;  // default, below the component's object
  std::variant<Ref<Text> V::*, Ref<Image> V::*, Ref<Slider> V::*, Ref<SceneObject> V::*> member;
};

namespace detail {
template <typename R>
struct RefTarget;
template <typename T>
struct RefTarget<Ref<T>> {
  using type = T;
};
template <typename R>
using RefTargetT = typename RefTarget<std::remove_cvref_t<R>>::type;

template <typename T>
T* FindAt(SceneObject& owner, const char* path) {
  SceneObject* o = owner.Find(path);
  if constexpr (std::is_same_v<T, SceneObject>)
    return o;
  else
    return o ? o->GetComponent<T>() : nullptr;
}
}  // namespace detail

// Fills the fields the template left unset from their default paths;
// a field found nowhere is logged and stays empty (nothing is shown there).
template <typename V>
void BindDefaultFields(V& view, const std::vector<ViewField<V>>& fields) {
  for (const ViewField<V>& f : fields)
    std::visit(
        [&](auto member) {
          auto& ref = view.*member;
          if (ref) return;
          using T = detail::RefTargetT<decltype(ref)>;
          if (T* found = detail::FindAt<T>(*view.Owner(), f.path))
            ref = found;
          else
            Log::Errorf("{}: the template has no {} \"{}\" at \"{}\"", V::kTypeName, RefTypeName<T>(), f.key, f.path);
        },
        f.member);
}

template <typename V>
void RemapFields(V& view, const std::vector<ViewField<V>>& fields, const CloneMap& map) {
  for (const ViewField<V>& f : fields) std::visit([&](auto member) { RemapRef(view.*member, map); }, f.member);
}

// Registers the template reader and writer of V (once).
template <typename V>
void RegisterViewType(const std::vector<ViewField<V>>& fields) {
  if (ComponentTypes::IsRegistered(V::kTypeName)) return;
  ComponentTypes::Register(
      std::string(V::kTypeName),
      [&fields](SceneObject& owner, TemplateProps& props) -> Component* {
        V* view = props.Context().template Claim<V>(owner);
        Ref<V> self(view);
        for (const ViewField<V>& f : fields)
          std::visit(
              [&](auto member) {
                using T = detail::RefTargetT<decltype(view->*member)>;
                props.template ReadRef<T>(f.key, owner, [self, member](T* target) {
                  if (V* v = self.Get()) v->*member = target;
                });
              },
              f.member);
        return view;
      },
      [&fields](const Component& component, lab::Json& props) {
        const auto& view = static_cast<const V&>(component);
        for (const ViewField<V>& f : fields)
          std::visit(
              [&](auto member) {
                if (lab::Json path = RefPath((view.*member).Get()); !path.is_null()) props[f.key] = path;
              },
              f.member);
      });
}

}  // namespace lab
