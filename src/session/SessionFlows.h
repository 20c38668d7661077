#pragma once
// The session's server half as the layers below the flows see it: the
// reports and exits of a run, the time limit, the match's calls. They open
// screens and end the player, so they live at the top (flows/SessionServer);
// start-up hands the real one to the session context
// (GameDataManager::flows), a unit test its own.

#include "platform/core/Json.h"

#include <cstdint>
#include <functional>

namespace lab {

class SessionFlows {
 public:
  using Reply = std::function<void(const lab::Json& reply)>;
  virtual ~SessionFlows() = default;

  // A match after the launch text was read: the egg balance and the
  // connection to the match server.
  virtual void BeginMatch() = 0;
  // A match reports the own progress after each step, until its end.
  virtual void ReportProgress() = 0;
  // The run reached its time limit: the toast, its report, its results screen.
  virtual void TimeLimitReached() = 0;
  // Reports a single run with the record id and the time of the session.
  virtual void singleUnityClearing(std::int32_t score, std::int32_t lodstate, Reply callback) = 0;
  // Reports a match; is100: own run completed (own score 100).
  virtual void unityDoubleClearing(bool is100, Reply callback) = 0;
  // The top menu's exit: a confirmation, then the single exit or the surrender.
  virtual void expExit() = 0;
  // Abandons the match when the opponent's bet never arrived.
  virtual void checkPkEexit() = 0;
  // Each frame, from the session context's Update: the match connection's
  // queue and the offer to quit behind the mask.
  virtual void Tick() = 0;
};

}  // namespace lab
