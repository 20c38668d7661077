#pragma once
// The settings view ("Prefabs/SettingView", opened from the top menu): three
// mutually exclusive toggles for the rendering quality levels 0, 1 and 2
// ("view/div/item/ToggleGroup/Toggle1".."Toggle3"). Devices that are too old
// or have too little memory get the higher levels blocked: the toggle is not
// interactable and a button laid over it ("toggleButton1" over Toggle2,
// "toggleButton2" over Toggle3, beside the toggles) says "您的设备不支持该画质".
//   API level < 29 or memory < 5 GiB: only level 0
//   else API level <= 32 or memory < 8 GiB: levels 0 and 1
// A value of 0 (unknown, or not Android) blocks nothing. Switching a toggle
// on applies the whole preset at once; the level is the platform's setting,
// not stored by the view. "view/close" closes it.

#include <cstdint>

#include "platform/core/Component.h"
#include "platform/core/Ref.h"

namespace lab {

class SceneObject;
class Toggle;

class SettingView : public Component {
  LAB_COMPONENT(SettingView)
 public:
  Ref<SceneObject> toggleButton1;
  Ref<SceneObject> toggleButton2;
  Ref<Toggle> toggles[3];

  void Start() override;

  void bntAddListener();
  static std::int64_t GetAndroidSDKVersion();
  static float GetTotalMemorySize();

  // Which levels a device with this API level and memory (GiB) may use:
  // 1, 2 or 3 (levels 0 .. n-1).
  static int SelectableLevels(std::int64_t sdk, float memoryGiB);

  static SceneObject* Open(SceneObject& menu);
};

// Registers the template reader of SettingView (once).
void RegisterSettingViewType();

}  // namespace lab
