#pragma once
// The pointer half of autoplay: clicks and drags the marker boxes of the
// interaction steps as a user would, through the input system only. It
// sees what a user sees: the boxes (scene objects tagged "ExpTrigger" and
// named "clickModelBox", "dragModelBox", "triggerModelBox",
// "targetModelBox") projected through the main camera while their layer is
// shown, and the controls that cover the screen. It presses only at points
// where the box is the nearest thing under the pointer and no control
// covers it. A drag presses on the handle, moves over several frames,
// measures the target on screen again and releases over it. One log line
// per action:
//   "autoplay: click <path> at (x, y)"
//   "autoplay: press <drag box path> at (x, y)"
//   "autoplay: drag <drag box path> onto <target box path> at (x, y)"
//   "autoplay: miss at (x, y)"
//   "autoplay: progress <percent>"
// With `mistakes` N it first misses N times (releases where no collider
// and no control is) on steps that have click boxes.

#include <cstdint>
#include <string>
#include <vector>

#include <glm/glm.hpp>

#include "platform/core/Ref.h"

namespace lab {

class Engine;
class SceneObject;

class AutoplayPointer {
 public:
  AutoplayPointer(Engine& engine, int settleFrames, int maxAttempts, int mistakes);

  // One frame, when no input is on its way. True when it acted or is in
  // the middle of a gesture (autoplay is not idle).
  bool Tick(std::uint64_t frame);
  // Every frame: logs the progress a user reads off the title bar when it
  // changes ("autoplay: progress 12.5%").
  void Observe();
  // A drag is pressed and not yet released.
  bool MidGesture() const { return stage_ != Stage::Idle; }

  int Actions() const { return actions_; }

 private:
  enum class Stage { Idle, Moving };
  bool StartAction(std::uint64_t frame);
  void FinishDrag();

  Engine& engine_;
  int settleFrames_;
  int maxAttempts_;
  int mistakesLeft_;
  Stage stage_ = Stage::Idle;
  Ref<SceneObject> candidate_;  // the box the next action is for
  std::uint64_t candidateSince_ = 0;
  int attempts_ = 0;
  std::vector<Ref<SceneObject>> ignored_;
  Ref<SceneObject> dragBox_, triggerBox_, targetBox_;
  glm::vec2 pointer_{0};
  int actions_ = 0;
  std::string progress_;
};

}  // namespace lab
