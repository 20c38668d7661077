#pragma once
// The step keys of the boards and of the animation and audio actions, as
// launchers of the sequencer's registry. The executable calls these once.
//
// Boards: "blackBoard", "blackBoardHold", "closeBlackBoardHold",
// "yellowBoard". Actions: "animation" (completes the step when the
// animation ends), "playAnimations", "closeAnimation", "audio",
// "closeAudios" (these four never complete a step).

namespace lab {

void RegisterBoardLaunchers();
void RegisterActionLaunchers();

}  // namespace lab
