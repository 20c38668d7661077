#pragma once
// The step keys of the hint line and the choice quiz, as launchers of the
// sequencer's registry. The executable calls this once.
//
// "hint": removes the hint on screen ("Hint(Clone)"); with "text" shows
//   the new one. Never completes the step.
// "marquee": the choice quiz; completes the step when answered right.

namespace lab {

void RegisterQuizLaunchers();

}  // namespace lab
