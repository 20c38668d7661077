#pragma once
// Autoplay: plays the experiment as a user would, through the input system
// only. Each frame it looks for the control that the current step waits
// for (the start page's button, a board's continue button, the yellow
// card, a continue card), lets it settle for a moment, moves the pointer to
// the centre of its screen rectangle and presses and releases there; a
// wire step is laid by a pull from terminal to terminal or a drag of the
// plug into its socket (AutoplayWires.h). It never calls a plugin. One log line per action:
//   "autoplay: click <path> at (x, y)"
// and, as a user would notice them, one per panel that appears under "Exp"
// and one per sound that starts:
//   "autoplay: panel <path>"
//   "autoplay: sound <clip> on <path>"
// When the end page appears it stops pressing steps and waits for the
// results screen; there it walks the screen's road (ResultsRoads): it opens
// the report, closes it again and presses quit, which ends the player. It
// gives up on a control that does not respond to three clicks, quits the
// player itself when no results screen comes, and when nothing has been
// there to press for a long time (a stuck run ends instead of spinning).
//
// The marker boxes of the interaction steps are clicked and dragged by
// AutoplayPointer (AutoplayPointer.h) when no control waits.
//
// It is the end-to-end test driver and a tool for content authors.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/AutoplayCards.h"
#include "app/AutoplayPk.h"
#include "app/AutoplayQuiz.h"
#include "app/AutoplayWires.h"
#include "platform/core/Engine.h"
#include "platform/core/Ref.h"

namespace lab {

class AudioSource;
class AutoplayPointer;
class Button;
class SceneObject;

struct AutoplayOptions {
  // Frames a control must be on screen before it is pressed (a user's
  // reaction, and time for layout to place it).
  int settleFrames = 15;
  // Clicks on one control that did not make it go away before giving up.
  int maxAttempts = 3;
  // Game seconds without anything to press before the player is quit
  // (0: never).
  double idleQuitSeconds = 120;
  // Game seconds after the end page appears to wait for a results screen
  // before the player is quit (0: never): longer than the page's
  // five-second fallback when no report reply comes.
  double endQuitSeconds = 8;
  // Mistakes made first: wrong answers given to each choice quiz before the
  // right one, and misses (presses on empty space) before the first click
  // on a click box (AutoplayPointer.h).
  int mistakes = 0;
  // The lobby's bet option to click (0..5: 0, 1, 2, 5, 8, 10 eggs); -1: none.
  int betOption = 2;
  // In a match: surrender at this own progress (percent); -1: never.
  double surrenderAt = -1;
  // Headless match: milliseconds of sleep per frame (the match runs on
  // real time).
  int matchFrameMs = 2;
  // Asked for a picture of the frame, by what it shows, the first time a
  // control of a known panel is pressed: "start-page", "board",
  // "yellow-card", "continue-card", "results-screen", "report-view",
  // "pk-results-screen" (Autoplay::CaptureNames).
  std::function<void(const std::string& name)> capture;
};

// One press on a results screen and what shows that it worked.
struct AutoplayResultsAction {
  enum class Until { Opens, Closes, Quits };
  std::string panel;   // path below "Exp" of the panel holding the button
  std::string button;  // path below that panel
  Until until = Until::Quits;
  std::string watch;  // path below "Exp" that opens or closes
};

// The presses on one results screen, in order.
struct AutoplayResultsRoad {
  std::string screen;  // instance name under "Exp"
  std::vector<AutoplayResultsAction> actions;
};

// A panel under "Exp" and the control in it that moves the run on.
struct AutoplayTarget {
  std::string panel;   // instance name, e.g. "BlackBoard(Clone)"
  std::string button;  // path below the panel; empty: its first button
};

class Autoplay {
 public:
  explicit Autoplay(Engine& engine, AutoplayOptions options = {});
  ~Autoplay();
  Autoplay(const Autoplay&) = delete;
  Autoplay& operator=(const Autoplay&) = delete;

  // In the order they are looked for.
  static const std::vector<AutoplayTarget>& Targets();
  // The panel at which autoplay stops pressing steps.
  static constexpr std::string_view kEndPanel = "OverExperiment(Clone)";
  // The results screens, each with its road.
  static const std::vector<AutoplayResultsRoad>& ResultsRoads();
  // The picture names of the panels whose first press is captured
  // (template name -> picture name).
  static const std::vector<std::pair<std::string, std::string>>& CaptureNames();

  // While `busy` says so, autoplay presses nothing (another driver, such as
  // the views tour, is using the screen).
  void HoldWhile(std::function<bool()> busy) { hold_ = std::move(busy); }

  int Clicks() const { return clicks_; }
  bool ReachedEnd() const { return reachedEnd_; }
  // The results screen it reached, empty before.
  const std::string& ResultsScreen() const { return screen_; }

 private:
  void Tick();
  void TickResults(SceneObject* exp);
  // Clicks `target` once it has settled; true when it clicked now.
  bool PressWhenSettled(Button* target);
  void QuitPlayer(const std::string& why, bool warning);
  Button* FindTarget(SceneObject* exp) const;
  void Observe(SceneObject* exp);
  // The picture of this frame, named after the panel `target` sits in, the
  // first time that panel is pressed.
  void CaptureFor(Button* target);

  Engine& engine_;
  std::vector<std::string> captured_;
  AutoplayOptions options_;
  PhaseHookId hook_ = 0;
  std::uint64_t frame_ = 0;
  Ref<Button> candidate_;
  std::uint64_t candidateSince_ = 0;
  int attempts_ = 0;
  std::vector<Ref<Button>> ignored_;
  double idleSince_ = 0;
  int clicks_ = 0;
  bool reachedEnd_ = false;
  double endSince_ = 0;
  const AutoplayResultsRoad* road_ = nullptr;
  std::string screen_;
  size_t action_ = 0;
  bool actionClicked_ = false;
  bool quit_ = false;
  std::vector<Ref<SceneObject>> seenPanels_;
  struct HeardSource {
    Ref<AudioSource> source;
    bool playing = false;
  };
  std::vector<HeardSource> sources_;
  AutoplayWires wires_;
  AutoplayQuiz quiz_;
  // The two-player lobby and an early match end (AutoplayPk.cpp).
  AutoplayPk pk_;
  // The marker boxes of the interaction steps: clicks and drags.
  std::unique_ptr<AutoplayPointer> pointer_;
  std::function<bool()> hold_;
  AutoplayCards cards_;
};

}  // namespace lab
