/*
 * Restricts the quality choices to what the device's API level and memory allow, and applies a
 * preset when a toggle is switched on. Start does its work in order: it resolves the toggles and
 * cover buttons, blocks the levels that are too high, shows the current one and then adds the
 * listeners. The device readings fall back to 0, which SelectableLevels treats as no limit.
 */
#include "views/SettingView.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "platform/content/ComponentTypes.h"
#include "platform/core/Log.h"
#include "platform/core/Scene.h"
#include "platform/core/SceneObject.h"
#include "platform/host/AndroidSystem.h"
#include "platform/render/QualitySettings.h"
#include "platform/ui/Controls.h"
#include "views/ColorView.h"
#include "views/Toast.h"

namespace lab {

int SettingView::SelectableLevels(std::int64_t sdk, float memoryGiB) {
  // One unknown reading lifts both limits: API level 28 with memory 0 gives 3. The negated tests
  // also catch a NaN memory size. With both known, the stricter one decides: API level 34 with 7.4
  // GiB gives 2.
  if (!(sdk > 0) || !(memoryGiB > 0)) return 3;
  if (sdk < 29 || memoryGiB < 5) return 1;
  if (sdk <= 32 || memoryGiB < 8) return 2;
  return 3;
}

std::int64_t SettingView::GetAndroidSDKVersion() {
  auto system = AndroidSystem::Get();
  if (!system) return 0;
  try {
    return system->GetStaticInt("android.os.Build$VERSION", "SDK_INT");
  } catch (const std::exception&) {
    return 0;
  }
}

float SettingView::GetTotalMemorySize() {
  auto system = AndroidSystem::Get();
  if (!system) return 0;
  try {
    const std::int64_t bytes = system->TotalMemoryBytes();
    if (bytes < 1) return 0;
    // Bytes to GiB (2^30), divided as double and narrowed to float only at the end.
    return static_cast<float>(static_cast<double>(bytes) / 1073741824.0);
  } catch (const std::exception& e) {
    Log::Error(std::string("Failed to get total memory: ") + e.what());
    return 0;
  }
}

void SettingView::Start() {
  SceneObject& self = *Owner();
  static constexpr const char* kToggles[] = {"view/div/item/ToggleGroup/Toggle1", "view/div/item/ToggleGroup/Toggle2",
                                             "view/div/item/ToggleGroup/Toggle3"};
  for (int i = 0; i < 3; ++i) {
    SceneObject* o = self.Find(kToggles[i]);
    toggles[i] = o ? o->GetComponent<Toggle>() : nullptr;
    // A missing toggle is logged and stays null; the later steps skip it, so the others still
    // work.
    if (!toggles[i]) Log::Errorf("Settings view: no toggle at \"{}\"", kToggles[i]);
  }
  if (!toggleButton1) toggleButton1 = self.Find("view/div/item/ToggleGroup/toggleButton1");
  if (!toggleButton2) toggleButton2 = self.Find("view/div/item/ToggleGroup/toggleButton2");
  // The presets that exist bound the level (and the toggles it can show).
  const int level = std::clamp(QualitySettings::GetQualityLevel(), 0, QualitySettings::kLevelCount - 1);

  const int open = SelectableLevels(GetAndroidSDKVersion(), GetTotalMemorySize());
  auto block = [](Toggle* t, SceneObject* over) {
    if (t) t->SetInteractable(false);
    if (over) over->SetActive(true);
  };
  // Both covers are hidden first, so that only a blocked level shows one.
  if (SceneObject* b = toggleButton1.Get()) b->SetActive(false);
  if (SceneObject* b = toggleButton2.Get()) b->SetActive(false);
  // The tests overlap on purpose: 1 blocks the second and third toggles, 2 only the third, 3
  // neither.
  if (open <= 1) block(toggles[1].Get(), toggleButton1.Get());
  if (open <= 2) block(toggles[2].Get(), toggleButton2.Get());

  // The current level is shown before the handlers exist: showing it
  // applies nothing.
  if (Toggle* t = toggles[std::min(level, 2)].Get()) t->SetIsOn(true);

  for (int i = 0; i < 3; ++i) {
    Toggle* t = toggles[i].Get();
    if (!t) continue;
    t->onValueChanged.AddListener([i](bool on) {
      // A toggle going off is ignored; only the one switched on stores its index as the level.
      if (on) QualitySettings::StoreQualityLevel(i);
    });
  }
  // The click listeners hold this Ref instead of a raw pointer and do nothing once the view is
  // gone.
  Ref<SettingView> me(this);
  if (SceneObject* o = self.Find("view/close"))
    if (Button* b = o->GetComponent<Button>())
      b->onClick.AddListener([me] {
        if (SettingView* v = me.Get())
          if (Scene* scene = v->GetScene()) scene->Destroy(v->Owner());
      });
  for (SceneObject* over : {toggleButton1.Get(), toggleButton2.Get()})
    if (Button* b = over ? over->GetComponent<Button>() : nullptr)
      b->onClick.AddListener([me] {
        if (SettingView* v = me.Get()) v->bntAddListener();
      });
}

void SettingView::bntAddListener() { Toast::Instance()->showToast("您的设备不支持该画质", 1.5f); }

SceneObject* SettingView::Open(SceneObject& menu) {
  RegisterSettingViewType();
  return OpenBuiltinView(menu, "Prefabs/SettingView", "SettingView(Clone)");
}

void RegisterSettingViewType() {
  static bool done = false;
  if (done) return;
  done = true;
  // The reader takes no properties and the writer saves none, which leaves the references for
  // Start to find by path.
  ComponentTypes::Register(
      std::string(SettingView::kTypeName),
      [](SceneObject& owner, TemplateProps& props) -> Component* { return props.Context().Claim<SettingView>(owner); },
      [](const Component&, lab::Json&) {});
}

}  // namespace lab
