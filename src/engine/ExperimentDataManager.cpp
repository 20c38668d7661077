#include "engine/ExperimentDataManager.h"

#include <fmt/format.h>

#include <cfenv>
#include <cmath>

#include "platform/core/Engine.h"
#include "session/GameDataManager.h"
#include "session/JsonValue.h"

namespace lab {

double ProgressPercent(std::int32_t count, std::int32_t index) {
  if (count <= 0) return 0;
  double p = static_cast<double>(index) / static_cast<double>(count) * 100.0;
  // Two decimals, exact halves to the even neighbour (nearbyint follows the
  // default rounding mode, which is to nearest, ties to even).
  double scaled = p * 100.0;
  double rounded = std::nearbyint(scaled);
  return rounded / 100.0;
}

std::string ProgressText(double percent) {
  // fmt's default form of a double is the shortest text that reads back the
  // same value, without trailing zeros or a trailing point.
  return fmt::format("{}%", percent);
}

std::string ClockText(float seconds) {
  if (!(seconds >= 0)) seconds = 0;  // a clock started in the future, or NaN
  auto minutes = static_cast<long long>(std::floor(seconds / 60.0f));
  auto secs = static_cast<long long>(std::floor(std::fmod(seconds, 60.0f)));
  return fmt::format("{:02}:{:02}", minutes, secs);
}

void ExperimentDataManager::setStepCount(std::int32_t count, std::int32_t index) {
  stepCount = count;
  stepIndex = index;
  double p = ProgressPercent(count, index);
  stepText = ProgressText(p);
  GameDataManager::Instance()->setSchedule(p, index);
}

void ExperimentDataManager::timeStarts() {
  startTime = static_cast<float>(Engine::Current().Time());
  isTiming = true;
}

std::string ExperimentDataManager::expName() const {
  if (!jsonData.is_object() || !jsonData.contains("experimentName")) return {};
  return JsonText(jsonData["experimentName"]);
}

void ExperimentDataManager::LateUpdate() {
  if (!isTiming) return;
  float t = static_cast<float>(Engine::Current().Time()) - startTime;
  timeText = ClockText(t);
  GameDataManager::Instance()->setExpTime(timeText, t);
}

}  // namespace lab
