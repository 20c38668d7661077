#pragma once
// The state of the running experiment shared by many parts: the clock, the
// progress of the step sequence in percent, display flags and tables of
// objects created during the run. reload destroys it; a new run gets fresh
// state. Progress and clock go on to the session context.

#include "platform/core/Json.h"

#include <any>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/Ref.h"
#include "platform/core/Singleton.h"

namespace lab {

class SceneObject;
class Texture;

// index / count * 100 rounded to two decimals, exact halves to the even
// neighbour. A count of 0 or less gives 0 (no units: nothing to measure).
double ProgressPercent(std::int32_t count, std::int32_t index);
// The shortest decimal text of the value and "%" (50%, 12.5%, 33.33%).
std::string ProgressText(double percent);
// "mm:ss" of elapsed seconds; minutes grow past two digits (100:00).
std::string ClockText(float seconds);

class ExperimentDataManager : public SceneSingleton<ExperimentDataManager> {
  LAB_COMPONENT(ExperimentDataManager)
 public:
  bool tipShow = true;
  bool mainCameraLock = true;
  bool marqueeShow = false;
  // The script lives once for the run: jsonData is the object of
  // `sharedScript`, which the sequencer holds too (ExperimentManager::json).
  std::shared_ptr<lab::Json> sharedScript = std::make_shared<lab::Json>();
  lab::Json& jsonData = *sharedScript;
  std::map<std::string, std::vector<std::shared_ptr<Texture>>> transcribeList;
  std::map<std::string, std::map<std::string, std::any>> gifList;
  std::map<std::string, Ref<SceneObject>> features;
  float startTime = 0;
  std::string timeText;
  bool isTiming = false;
  std::int32_t stepCount = 0;
  std::int32_t stepIndex = 0;
  std::string stepText;
  bool isDragging = false;

  void Init(const lab::Json& script) { jsonData = script; }
  // The instance's script holder, or a fresh one when there is no instance.
  static std::shared_ptr<lab::Json> SharedScript() {
    ExperimentDataManager* data = InstanceOrNull();
    return data ? data->sharedScript : std::make_shared<lab::Json>();
  }
  void setStepCount(std::int32_t count, std::int32_t index);
  void timeStarts();
  void timeOver() { isTiming = false; }
  std::string expName() const;

  // The clock tick: after the frame's other per-frame work.
  void LateUpdate() override;
};

}  // namespace lab
