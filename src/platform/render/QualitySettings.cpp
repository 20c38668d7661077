/*
 * Keeps one process-wide quality level and maps it to a fixed table of presets. The level is read
 * from the preference store when first needed. Storing goes through setting, so the clamped value
 * is what gets saved: a request for 7 is stored as "2".
 */
#include "platform/render/QualitySettings.h"

#include <algorithm>
#include <array>
#include <string>

#include "platform/core/Log.h"
#include "platform/core/Preferences.h"

namespace lab {

namespace {

constexpr std::array<QualityPreset, QualitySettings::kLevelCount> kPresets{{
    {"Low", 0, 0.75f},
    {"Medium", 2, 1.0f},
    {"High", 4, 1.0f},
}};

int gLevel = -1;  // -1: not read yet

int DefaultLevel() {
  std::string stored = Preferences::GetString(std::string(QualitySettings::kPreferenceKey));
  // Only these exact one-character strings count. "02" or " 1" gives the warning and the default;
  // an empty string gives the default silently.
  if (stored == "0" || stored == "1" || stored == "2") return stored[0] - '0';
  if (!stored.empty())
    Log::Warningf("Quality: the stored level \"{}\" is not 0, 1 or 2; using {}", stored,
                  QualitySettings::kDefaultLevel);
  return QualitySettings::kDefaultLevel;
}

}  // namespace

int QualitySettings::GetQualityLevel() {
  // A level set before the first query is kept, because gLevel is then no longer negative.
  if (gLevel < 0) gLevel = DefaultLevel();
  return gLevel;
}

void QualitySettings::SetQualityLevel(int level, bool) {
  int clamped = std::clamp(level, 0, kLevelCount - 1);
  if (clamped != gLevel) Log::Infof("Quality level {} ({})", clamped, kPresets[static_cast<size_t>(clamped)].name);
  gLevel = clamped;
}

void QualitySettings::StoreQualityLevel(int level) {
  SetQualityLevel(level);
  Preferences::SetString(std::string(kPreferenceKey), std::to_string(GetQualityLevel()));
  if (!Preferences::Save()) Log::Errorf("Quality: the level could not be stored in {}", Preferences::File());
}

const QualityPreset& QualitySettings::Preset(int level) {
  return kPresets[static_cast<size_t>(std::clamp(level, 0, kLevelCount - 1))];
}

void QualitySettings::ResetToDefault() { gLevel = DefaultLevel(); }

}  // namespace lab
