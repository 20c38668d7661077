#pragma once
// The views tour of autoplay (--autoplay-views): once the run has started
// (the start page pressed, the clock running) and a step shows no panel to
// press (or the clock has run 15 s), it holds autoplay's own pressing and,
// through the input system only, as a user would:
//   - orbits, pans, zooms (wheel, arrow key, two-finger pinch) the view
//     camera and recovers it (when the script enables it);
//   - opens the feedback view, types a remark, sends it and waits for the
//     reply, closes it;
//   - opens the settings view, switches the quality level and back, closes it;
//   - opens the colour view, picks and confirms each colour on its picker
//     and resets each to its default, closes it;
//   - slides the log console in, exports the log, slides it out.
// Then autoplay goes on with the experiment. One log line per action:
//   "autoplay: click <path> at (x, y)", "autoplay: drag ...",
//   "autoplay: views: <what>"
// A control that does not appear within 20 s is skipped with a warning.

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "platform/core/Engine.h"

namespace lab {

class Autoplay;

class AutoplayViews {
 public:
  AutoplayViews(Engine& engine, Autoplay& autoplay);
  ~AutoplayViews();
  AutoplayViews(const AutoplayViews&) = delete;
  AutoplayViews& operator=(const AutoplayViews&) = delete;

  // Holding autoplay: the tour is under way (or about to start).
  bool Busy() const { return started_ && !done_; }
  bool Done() const { return done_; }

 private:
  struct Action {
    std::string what;
    std::function<bool()> ready;  // empty: always
    std::function<void()> act;
    int settleFrames = 10;  // after the action, before the next one is looked at
    double giveUpSeconds = 20;
  };
  void Tick();
  bool ShouldStart() const;
  void Build();
  void Click(const std::string& path);
  void Add(std::string what, std::function<bool()> ready, std::function<void()> act, int settle = 10);
  void AddClick(const std::string& path, int settle = 10);

  Engine& engine_;
  PhaseHookId hook_ = 0;
  bool started_ = false;
  bool done_ = false;
  std::uint64_t frame_ = 0;
  std::uint64_t nextAt_ = 0;
  double waitingSince_ = 0;
  size_t index_ = 0;
  int originalQuality_ = 2;
  std::vector<Action> actions_;
  std::set<std::string> opened_;
};

}  // namespace lab
