#pragma once
// The pages that frame every run: the start page ("startExperiment"), the
// end page ("overExperiment") and the title bar's top menu. They call the
// API client and the session's result and exit operations directly.

#include "platform/core/Json.h"

#include <string>

namespace lab {

class SceneObject;

// The reply handling of the create-record request: an object whose integer
// "status" is 200 sets the session's expId to its integer "data"."id";
// anything else leaves expId as it was.
void StoreCreatedRecord(const lab::Json& reply);

// A rich-text label on `target` (the one it has, or a new one): centred,
// black, of that size and text.
void SetRichLabel(SceneObject& target, int fontSize, const std::string& text);

// Registers "startExperiment" and "overExperiment".
void RegisterStartOverLaunchers();

// The sequencer's title bar (ExperimentFrame::initTitleBar): ExpPlugin_TopMenu
// on it, and the experiment's name in the label of "bg/title".
void InitTitleBar(SceneObject* title, SceneObject* exp, SceneObject* root, const std::string& experimentName);

}  // namespace lab
