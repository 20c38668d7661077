#pragma once
// Readers and writers of the engine's and the UI toolkit's component types
// for templates (docs/templates.md lists their properties).

namespace lab {

// Registers every engine and UI component type with ComponentTypes. Safe to
// call any number of times; the template reader and writer call it on first
// use, so no caller has to remember.
void RegisterEngineComponentTypes();

}  // namespace lab
