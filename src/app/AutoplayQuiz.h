#pragma once
// Autoplay of the choice quiz, as a user would answer it: it reads the
// answer items on screen ("Marquee(Clone)/PmList/Item1".."Item5", their
// "text" labels), finds the question in the experiment script whose
// answers those texts are, and clicks the right items where they are on
// screen at that moment (they sway), at a point where nothing covers them.
// Multiple choice (the confirm button "duoxuan" is shown) selects exactly
// the right items and presses the confirm button. The error overlay of a
// wrong answer is closed with its button before going on.
//
// With `mistakes` N it first gets each quiz wrong N times: single choice
// taps wrong items in turn; multiple choice confirms, in turn, nothing, one
// right item, and the right items plus a wrong one. A quiz that is still up
// after three right answers is left alone, with a warning.
//
// Besides its clicks ("autoplay: click <path> at (x, y)") it logs what a
// user would notice:
//   "autoplay: answer <text> (right|wrong)"   the item it chose (after its click)
//   "autoplay: toast <text>"                   each toast that appears
//   "autoplay: hint mark <path>"               a right item's mark showing

#include <cstdint>
#include <string>
#include <vector>

#include "platform/core/Ref.h"

namespace lab {

class SceneObject;

class AutoplayQuiz {
 public:
  AutoplayQuiz(int mistakes, int settleFrames) : mistakes_(mistakes), settleFrames_(settleFrames) {}

  // Called each frame with "Exp" while no click is on its way. True while a
  // quiz or its error overlay is on screen and it is handling them (the
  // other autoplay targets wait); `clicks` counts its clicks.
  bool Tick(SceneObject* exp, std::uint64_t frame, int& clicks);

 private:
  void Observe(SceneObject* exp);
  // Clicks the control at a visible point of it; false when something
  // covers it everywhere tried (nothing is clicked then).
  bool Click(SceneObject* control, std::uint64_t frame, int& clicks);
  void GaveRightAnswer(SceneObject* panel);

  int mistakes_;
  int settleFrames_;
  Ref<SceneObject> panel_;
  std::uint64_t since_ = 0;  // the frame of the last thing it did or saw appear
  int made_ = 0;             // mistakes made on this panel
  // Right answers given to this panel; a quiz still up after three is left
  // alone (a broken question must not keep the run going for ever).
  static constexpr int kMaxRightTries = 3;
  int rightTries_ = 0;
  bool unknownWarned_ = false;
  std::vector<Ref<SceneObject>> seenToasts_;
  std::vector<Ref<SceneObject>> seenMarks_;
};

}  // namespace lab
