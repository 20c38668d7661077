/*
 * Handles what a two-player session adds to autoplay: one bet in the lobby, an optional surrender
 * during the match, and slower frames when the engine is deterministic. Tick returns true while it
 * wants the frame to itself, and false hands the frame back to the ordinary step logic. With the
 * lobby up it deals with the bet; otherwise it passes on to Surrender, which clicks the exit and
 * then the confirm button. Both wait for a control to settle and for earlier input to be delivered
 * before they inject a click.
 */
#include "app/AutoplayPk.h"

#include <fmt/format.h>

#include <chrono>
#include <cmath>
#include <string>
#include <thread>

#include "platform/core/Log.h"
#include "platform/core/Scene.h"
#include "platform/core/SceneObject.h"
#include "platform/input/InputEvents.h"
#include "platform/ui/Controls.h"
#include "platform/ui/RectTransform.h"
#include "session/GameDataManager.h"

namespace lab {

namespace {

SceneObject* ShownChild(SceneObject* parent, std::string_view name) {
  for (size_t i = 0; i < parent->ChildCount(); ++i) {
    SceneObject* c = parent->Child(i);
    if (c->IsAlive() && c->Name() == name && c->ActiveInHierarchy()) return c;
  }
  return nullptr;
}

}  // namespace

// The first shown object below `root` whose path ends with `suffix`.
SceneObject* FindShownSuffix(SceneObject* root, const std::string& suffix) {
  // Depth first, with an object tested before its children. A hidden object is skipped together
  // with everything below it.
  for (size_t i = 0; i < root->ChildCount(); ++i) {
    SceneObject* c = root->Child(i);
    if (!c->IsAlive() || !c->ActiveInHierarchy()) continue;
    const std::string path = c->Path();
    // The size test comes first because the unsigned subtraction would wrap for a path shorter
    // than the suffix.
    if (path.size() >= suffix.size() && path.compare(path.size() - suffix.size(), suffix.size(), suffix) == 0) return c;
    if (SceneObject* found = FindShownSuffix(c, suffix)) return found;
  }
  return nullptr;
}

AutoplayPk::AutoplayPk(Engine& engine, int betOption, int settleFrames, double surrenderAt, int frameMs)
    : engine_(engine),
      betOption_(betOption),
      settleFrames_(settleFrames),
      surrenderAt_(surrenderAt),
      frameMs_(frameMs) {}

// surrenderSince_ at 0 means that no wait is running; Autoplay counts frames from 1, so 0 is free
// for this. With 15 settle frames, a first call at frame 400 clicks at 415 or later.
bool AutoplayPk::ClickWhenSettled(SceneObject* target, std::uint64_t frame) {
  if (surrenderSince_ == 0) surrenderSince_ = frame;
  if (frame - surrenderSince_ < static_cast<std::uint64_t>(settleFrames_) || InputEvents::HasPending()) return false;
  const RectTransform* rt = target->GetComponent<RectTransform>();
  if (!rt) return false;
  const glm::vec2 at = rt->ScreenRect().Center();
  Log::Infof("autoplay: click {} at ({}, {})", target->Path(), static_cast<int>(std::lround(at.x)),
             static_cast<int>(std::lround(at.y)));
  InputEvents::InjectClick(at);
  // Clears the wait, so the confirm button gets a full settle time of its own after the exit.
  surrenderSince_ = 0;
  return true;
}

// With surrenderAt_ at 50, a progress of 49 returns false and 50 starts the surrender. From then
// on it returns true even while a button is not found, which keeps autoplay from playing on, until
// the confirm click has been sent.
bool AutoplayPk::Surrender(SceneObject* exp, std::uint64_t frame) {
  GameDataManager* session = GameDataManager::InstanceOrNull();
  if (surrenderAt_ < 0 || surrenderStage_ >= 2 || !session || session->uidSchedule < surrenderAt_) return false;
  if (surrenderStage_ == 0) {
    if (SceneObject* exit = FindShownSuffix(exp, "right/quit")) {
      if (ClickWhenSettled(exit, frame)) surrenderStage_ = 1;
    }
    return true;
  }
  SceneObject* scene = nullptr;
  // The dialog is looked up below the scene's "Toast" object, not below "Exp" like the exit
  // button.
  if (Scene* s = exp->GetScene()) scene = s->Find("Toast");
  if (SceneObject* affirm = scene ? FindShownSuffix(scene, "dialog/bnts/affirm") : nullptr)
    if (ClickWhenSettled(affirm, frame)) surrenderStage_ = 2;
  return true;
}

// Tests only that the screen is shown; "early" comes from the caller, which asks while the end has
// not been reached.
bool AutoplayPk::MatchEndedEarly(SceneObject* exp) { return ShownChild(exp, "GamePkOverView(Clone)") != nullptr; }

bool AutoplayPk::Tick(SceneObject* exp, std::uint64_t frame) {
  GameDataManager* session = GameDataManager::InstanceOrNull();
  if (!session || session->expType != "double") return false;
  // Placed before the lobby lookup so that lobby and match are both slowed: at 2 ms, 10,000 frames
  // take at least 20 s.
  if (engine_.Deterministic() && frameMs_ > 0) std::this_thread::sleep_for(std::chrono::milliseconds(frameMs_));
  SceneObject* lobby = ShownChild(exp, "LoadingPK(Clone)");
  if (!lobby) return Surrender(exp, frame);
  if (!loggedLobby_) {
    loggedLobby_ = true;
    Log::Info("autoplay: panel " + lobby->Path());
  }
  // The lobby still claims the frame after the bet, or when none is wanted, so nothing else is
  // pressed during the countdown.
  if (betClicked_ || betOption_ < 0) return true;
  // The option counts from 0 and the toggles from 1, so option 2 is "Toggle3".
  SceneObject* option = lobby->Find(fmt::format("panel2/bet/Toggle{}", betOption_ + 1));
  if (!option || !option->ActiveInHierarchy()) {
    // If the option hides again, the settle wait starts over when it returns.
    betShownSince_ = 0;
    return true;
  }
  if (betShownSince_ == 0) betShownSince_ = frame;
  if (frame - betShownSince_ < static_cast<std::uint64_t>(settleFrames_) || InputEvents::HasPending()) return true;
  const RectTransform* rt = option->GetComponent<RectTransform>();
  if (!rt) return true;
  const glm::vec2 at = rt->ScreenRect().Center();
  Log::Infof("autoplay: click {} at ({}, {})", option->Path(), static_cast<int>(std::lround(at.x)),
             static_cast<int>(std::lround(at.y)));
  InputEvents::InjectClick(at);
  // Set when the click is injected, without reading the toggle back, so one bet click is sent per
  // run.
  betClicked_ = true;
  return true;
}

}  // namespace lab
