/*
 * Removes an overlay when its close button is clicked, and registers the reader and writer that
 * carry the button reference between template and component.
 */
#include "views/ExpError.h"

#include <string>

#include "platform/content/ComponentTypes.h"
#include "platform/core/Log.h"
#include "platform/core/Scene.h"

namespace lab {

void ExpError::Start() {
  // A button already set by the template wins; the fixed path is only a fallback.
  if (!closeButton)
    if (SceneObject* o = Owner()->Find("panel/close")) closeButton = o->GetComponent<Button>();
  Ref<ExpError> self(this);
  if (Button* b = closeButton.Get())
    b->onClick.AddListener([self] {
      if (ExpError* e = self.Get()) e->close();
    });
}

void ExpError::close() {
  Log::Info("关闭");
  if (Scene* scene = GetScene()) scene->Destroy(Owner());
}

void RegisterExpErrorComponentType() {
  static bool done = false;
  if (done) return;
  done = true;
  ComponentTypes::Register(
      std::string(ExpError::kTypeName),
      [](SceneObject& owner, TemplateProps& props) -> Component* {
        ExpError* error = props.Context().Claim<ExpError>(owner);
        Ref<ExpError> self(error);
        // The callback finds the component again through self, so it does nothing if that has
        // gone.
        props.ReadRef<Button>("closeButton", owner, [self](Button* button) {
          if (ExpError* e = self.Get()) e->closeButton = button;
        });
        return error;
      },
      [](const Component& component, lab::Json& props) {
        const auto& error = static_cast<const ExpError&>(component);
        // A null path is left out.
        if (lab::Json path = RefPath(error.closeButton.Get()); !path.is_null()) props["closeButton"] = path;
      });
}

}  // namespace lab
