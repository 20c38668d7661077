#pragma once
// The step keys of the cards and the persistent panels, as launchers of the
// sequencer's registry: "continue" (completes on the card's button),
// "feature" (a card that stays; "closeFeatures" removes it), "chartlet"
// (replaces or removes the picture) and "record" (the folding record
// panel: first set-up, update, or removal without "prefab"). The
// executable calls this once.

namespace lab {

class SceneObject;

void RegisterCardLaunchers();

// Folds the record panel ("Record(Clone)" under "Exp") if there is one;
// boards and the end page call it before they open.
void CloseOpenRecord(SceneObject* exp);

}  // namespace lab
