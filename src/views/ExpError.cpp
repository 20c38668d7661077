#include "views/ExpError.h"

#include "platform/core/Log.h"
#include "platform/core/Scene.h"

namespace lab {

void ExpError::Start() {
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

}  // namespace lab
