#include "views/Toast.h"

#include "platform/core/Log.h"
#include "platform/core/Routine.h"
#include "platform/core/Scene.h"
#include "platform/ui/BuiltinTemplates.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/Controls.h"
#include "platform/ui/Text.h"
#include "views/OverlayTemplates.h"

namespace lab {

namespace {

Routine DestroyAfter(Ref<SceneObject> target, double seconds) {
  co_await WaitSeconds{seconds};
  // Gone already (its caller destroyed it): nothing to do.
  if (SceneObject* o = target.Get()) DestroyImmediate(o);
}

}  // namespace

void Toast::SingletonAwake() {
  RegisterOverlayTemplates();
  Owner()->SetSurvivesSceneChange(true);
  if (!GetComponent<Canvas>()) {
    auto* canvas = Owner()->AddComponent<Canvas>();
    canvas->sortingOrder = kSortingOrder;
    Owner()->AddComponent<CanvasScaler>()->matchWidthOrHeight = 0.5f;
  }
}

SceneObject* Toast::Show(const char* templatePath, const char* textPath, const std::string& text) {
  SceneObject* instance = BuiltinTemplates::Instantiate(templatePath, Owner());
  if (!instance) return nullptr;
  SceneObject* textObject = instance->Find(textPath);
  Text* label = textObject ? textObject->GetComponent<Text>() : nullptr;
  if (label)
    label->SetText(text);
  else
    Log::Errorf("Overlay template {} has no label at {}", templatePath, textPath);
  return instance;
}

void Toast::DestroyLater(SceneObject* instance, float seconds) {
  StartRoutine(DestroyAfter(Ref<SceneObject>(instance), seconds));
}

void Toast::showToast(const std::string& text, float time) {
  if (SceneObject* o = Show("toast/toast", "text", text)) DestroyLater(o, time);
}

SceneObject* Toast::showMask(const std::string& text, float time) {
  SceneObject* o = Show("toast/mask", "text", text);
  if (o && time != 0) DestroyLater(o, time);
  return o;
}

SceneObject* Toast::showLoading(const std::string& text, float time) {
  SceneObject* o = Show("toast/loading", "loading/text", text);
  if (o) DestroyLater(o, time);
  return o;
}

SceneObject* Toast::showDialog(const std::string& text, std::function<void()> callback,
                               std::function<void()> callback2) {
  SceneObject* dialog = Show("toast/dialog", "dialog/text", text);
  if (!dialog) return nullptr;
  Ref<SceneObject> ref(dialog);
  auto bind = [&](const char* path, std::function<void()> cb) {
    SceneObject* o = dialog->Find(path);
    Button* button = o ? o->GetComponent<Button>() : nullptr;
    if (!button) {
      Log::Errorf("Dialog template has no button at {}", path);
      return;
    }
    button->onClick.AddListener([ref, cb = std::move(cb)] {
      if (SceneObject* d = ref.Get()) DestroyImmediate(d);
      if (cb) cb();
    });
  };
  bind("dialog/bnts/affirm", std::move(callback));
  bind("dialog/bnts/cancel", std::move(callback2));
  // The first Tab goes to the safe answer: Tab then Enter never confirms.
  if (SceneObject* o = dialog->Find("dialog/bnts/cancel"))
    if (Button* cancel = o->GetComponent<Button>()) cancel->firstFocus = true;
  return dialog;
}

}  // namespace lab
