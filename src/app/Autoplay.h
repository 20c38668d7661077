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
// It stops acting when the end page appears and quits the player a moment
// later, gives up on a control that does not respond to three clicks, and
// quits the player when nothing has been there to press for a long time (a
// stuck run ends instead of spinning).
//
// The marker boxes of the interaction steps are clicked and dragged by
// AutoplayPointer (AutoplayPointer.h) when no control waits.
//
// It is the end-to-end test driver and a tool for content authors.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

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
  // Game seconds after the end page appears before the player is quit (0:
  // never): long enough for the page's five-second fallback to the results
  // screen when no report reply comes.
  double endQuitSeconds = 6;
  // Deliberate misses (presses on empty space) before the first click on a
  // click box (AutoplayPointer.h).
  int mistakes = 0;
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
  // The panel at which autoplay stops acting.
  static constexpr std::string_view kEndPanel = "OverExperiment(Clone)";

  int Clicks() const { return clicks_; }
  bool ReachedEnd() const { return reachedEnd_; }

 private:
  void Tick();
  Button* FindTarget(SceneObject* exp) const;
  void Observe(SceneObject* exp);

  Engine& engine_;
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
  bool quit_ = false;
  std::vector<Ref<SceneObject>> seenPanels_;
  struct HeardSource {
    Ref<AudioSource> source;
    bool playing = false;
  };
  std::vector<HeardSource> sources_;
  // The marker boxes of the interaction steps: clicks and drags.
  std::unique_ptr<AutoplayPointer> pointer_;
  AutoplayWires wires_;
};

}  // namespace lab
