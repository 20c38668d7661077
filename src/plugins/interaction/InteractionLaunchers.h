#pragma once
// The step keys of the interaction plugins, as launchers of the
// sequencer's registry: "models" (click or drag a model onto a target) and
// "arbitrarily" (an arbitrary-order stage whose models are clicked in any
// order). The executable calls this once.

namespace lab {

void RegisterInteractionLaunchers();

}  // namespace lab
