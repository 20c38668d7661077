/*
 * Connects the title bar's controls to their actions and keeps the time label current. Init walks
 * a table of view buttons; an entry with its own opener calls that, and one without goes through
 * OpenView, which puts a copy of a built-in template under the menu. LateUpdate copies the clock's
 * text from the experiment data, and leaving the run is handed to the session.
 */
#include "plugins/panels/ExpPlugin_TopMenu.h"

#include "engine/ExperimentDataManager.h"
#include "platform/audio/AudioSource.h"
#include "platform/content/EngineAssets.h"
#include "platform/content/Resources.h"
#include "platform/core/Log.h"
#include "platform/core/Scene.h"
#include "platform/core/SceneObject.h"
#include "platform/ui/Controls.h"
#include "platform/ui/Text.h"
#include "plugins/panels/StartOverLaunchers.h"
#include "session/GameDataManager.h"
#include "views/ColorView.h"
#include "views/FeedbackView.h"
#include "views/SettingView.h"
#include "views/Toast.h"

namespace lab {

namespace {

// `child` and `path` matter only when `open` is null: OpenView looks for a child of that name
// first and loads the template at that path if there is none.
struct ViewButton {
  const char* button;
  const char* child;
  const char* path;
  bool optional;
  SceneObject* (*open)(SceneObject& menu) = nullptr;  // the view's own opener, once it is built
};
constexpr ViewButton kViews[] = {
    {"left/report", "ReportView(Clone)", "Prefabs/ReportView", false},
    {"left/feedback", "FeedbackView(Clone)", "Prefabs/FeedbackView", true, &FeedbackView::Open},
    {"right/setting", "SettingView(Clone)", "Prefabs/SettingView", false, &SettingView::Open},
    {"right/color", "ColorView(Clone)", "Prefabs/ColorView", true, &ColorView::Open},
};

// Gives nullptr both when the object is missing and when it lacks the control, so callers must
// test the result; `optional` only decides whether the miss is logged.
template <typename T>
T* ControlAt(SceneObject& menu, const char* path, bool optional) {
  SceneObject* o = menu.Find(path);
  T* control = o ? o->GetComponent<T>() : nullptr;
  if (!control && !optional) Log::Errorf("Top menu: the title bar has no {} at \"{}\"", T::kTypeName, path);
  return control;
}

bool HasDirectChild(const SceneObject& parent, const std::string& name) {
  for (size_t i = 0; i < parent.ChildCount(); ++i) {
    const SceneObject* c = parent.Child(i);
    // A child that is no longer alive is skipped even if it is still listed, so a view that has
    // just closed does not block its button.
    if (c->IsAlive() && c->Name() == name) return true;
  }
  return false;
}

}  // namespace

void ExpPlugin_TopMenu::Init(SceneObject* /*exp*/, SceneObject* /*root*/) {
  SceneObject& menu = *Owner();
  Ref<ExpPlugin_TopMenu> self(this);
  for (const ViewButton& view : kViews) {
    Button* button = ControlAt<Button>(menu, view.button, view.optional);
    if (!button) continue;
    // The table entry is copied into the listener; its texts are string literals, so the pointers
    // stay valid for as long as the listener lives.
    button->onClick.AddListener([self, view] {
      if (auto* m = self.Get()) view.open ? (void)view.open(*m->Owner()) : m->OpenView(view.child, view.path);
    });
  }
  if (Button* quit = ControlAt<Button>(menu, "right/quit", false))
    quit->onClick.AddListener([self] {
      if (auto* m = self.Get()) m->RequestExit();
    });
  if (Toggle* voice = ControlAt<Toggle>(menu, "right/voice", false))
    voice->onValueChanged.AddListener([](bool on) { SetSound(on); });

  if (SceneObject* time = menu.Find("left/schedule/time")) {
    // SetRichLabel comes first because it adds a Text when the object has none; the lookup after
    // it then finds one.
    SetRichLabel(*time, 20, "00:00");
    timeText = time->GetComponent<Text>();
  } else {
    Log::Error("Top menu: the title bar has no \"left/schedule/time\"; the running time is not shown");
  }
}

void ExpPlugin_TopMenu::LateUpdate() {
  Text* label = timeText.Get();
  ExperimentDataManager* data = ExperimentDataManager::InstanceOrNull();
  if (!label || !data || !data->isTiming) return;
  // The text is set only when it differs, so frames without a new time leave the label untouched.
  if (label->text() != data->timeText) label->SetText(data->timeText);
}

void ExpPlugin_TopMenu::OpenView(const std::string& childName, const std::string& path) {
  // While a view is open its button does nothing; the view closes itself.
  if (HasDirectChild(*Owner(), childName)) return;
  std::shared_ptr<const SceneObject> view = Resources::Load<SceneObject>(path);
  if (!view) {
    Log::Errorf("Top menu: the built-in template {} is not available; the view does not open", path);
    return;
  }
  // A menu that belongs to no scene falls back to the current one.
  Scene& scene = GetScene() ? *GetScene() : Scene::Current();
  scene.Instantiate(*view, Owner(), false);
}

void ExpPlugin_TopMenu::SetSound(bool on) {
  // The listener's pause holds every sound of the player, whoever plays it;
  // a held sound still counts as playing, so nothing waiting for it ends.
  AudioListener::SetPause(!on);
  Toast::Instance()->showToast(on ? "声音已开启" : "声音已关闭", 1.5f);
}

void ExpPlugin_TopMenu::RequestExit() { GameDataManager::Instance()->expExit(); }

}  // namespace lab
