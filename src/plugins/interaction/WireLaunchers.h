#pragma once
// The step keys of the wire plugins, as launchers of the sequencer's
// registry ("electricWire", "electricWire2": the plugin is added to the
// experiment root and Init is called at once), the template readers of the
// tube, line and face-the-camera components, and their registration as
// kinds "hideComponents" may remove. The executable calls this once.

namespace lab {

void RegisterWireLaunchers();
// The template readers and removable kinds alone (tests, tools).
void RegisterInteractionComponentTypes();

}  // namespace lab
