#pragma once
// Rendering quality presets 0 (lowest), 1 and 2 (highest). The level is
// read by the renderer at the start of every frame, so a change applies at
// once, costly changes (multisampling, resolution) included.
//
// The default level at start-up is the preference "qualityLevel" when it
// holds 0, 1 or 2, else kDefaultLevel. SetQualityLevel changes the level
// of this run only; StoreQualityLevel also keeps it for the next runs.

#include <string_view>

namespace lab {

struct QualityPreset {
  std::string_view name;
  int msaaSamples;        // 0: none
  float resolutionScale;  // of the output size, for the 3D scene
};

class QualitySettings {
 public:
  static constexpr int kLevelCount = 3;
  static constexpr int kDefaultLevel = 2;
  static constexpr std::string_view kPreferenceKey = "qualityLevel";

  static int GetQualityLevel();
  // Levels outside 0..2 are clamped. applyExpensiveChanges is accepted for
  // the callers' sake; the renderer always applies the whole preset.
  static void SetQualityLevel(int level, bool applyExpensiveChanges = true);
  // SetQualityLevel, then the level into the preference store, saved at
  // once (a user's choice: --quality and the settings view).
  static void StoreQualityLevel(int level);
  static const QualityPreset& Preset(int level);
  static const QualityPreset& Current() { return Preset(GetQualityLevel()); }
  // Back to the default: the preference when set, else kDefaultLevel.
  static void ResetToDefault();
};

}  // namespace lab
