#pragma once
// Connects start-up and the sequencer to the subsystems built beside them:
// the built-in resources, the bundle loader, the action components and the
// step plugins' launchers.

namespace lab {

// Logs one line naming each part that is not built into this player.
void ConnectSubsystems();

}  // namespace lab
