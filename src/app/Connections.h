#pragma once
// Connects start-up and the sequencer to the subsystems built beside them:
// the built-in resources, the bundle loader, the action components and the
// step plugins' launchers.

namespace lab {

// Links every subsystem and registers every step key's launcher.
void ConnectSubsystems();

}  // namespace lab
