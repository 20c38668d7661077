#pragma once
// Autoplay in the two-player lobby and match. While the lobby
// ("Prefabs/LoadingPK" under "Exp") is up, autoplay presses nothing else:
// once the bet panel opens it clicks one bet option, as a user would, and
// waits for the countdown to start the run. A match results screen that
// opens before the end page (the opponent finished or surrendered) sends
// autoplay to that screen's road.
//
// Headless, the frame clock races while the match waits on real time (the
// lobby, the opponent's progress): a PK run then sleeps a moment each frame
// so that two players on one machine run side by side instead of one
// spinning through tens of thousands of frames.

#include <cstdint>

#include "platform/core/Engine.h"
#include "platform/core/Ref.h"

namespace lab {

class SceneObject;

class AutoplayPk {
 public:
  // `betOption`: the option to click (0..5: 0, 1, 2, 5, 8, 10 eggs); -1 none.
  // `surrenderAt`: at this own progress (percent) it presses the top
  // menu's exit and confirms the surrender; -1: never. `frameMs`: the sleep
  // per frame of a headless match.
  AutoplayPk(Engine& engine, int betOption, int settleFrames, double surrenderAt = -1, int frameMs = 2);
  // True while the lobby is up: autoplay waits.
  bool Tick(SceneObject* exp, std::uint64_t frame);
  // A match results screen is up though the end page never came.
  static bool MatchEndedEarly(SceneObject* exp);

 private:
  Engine& engine_;
  int betOption_;
  int settleFrames_;
  std::uint64_t betShownSince_ = 0;
  bool betClicked_ = false;
  bool loggedLobby_ = false;
  double surrenderAt_;
  int frameMs_;
  int surrenderStage_ = 0;  // 0 not yet, 1 exit pressed, 2 confirmed
  std::uint64_t surrenderSince_ = 0;
  bool Surrender(SceneObject* exp, std::uint64_t frame);
  bool ClickWhenSettled(SceneObject* target, std::uint64_t frame);
};

}  // namespace lab
