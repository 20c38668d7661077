#pragma once
// The pages that frame every run: the start page ("startExperiment"), the
// end page ("overExperiment") and the title bar's top menu, and where they
// meet parts built elsewhere.
//
// RunLinks are the connection points to the API client, the session
// manager's result and exit operations and the views opened from built-in
// templates. An empty link logs once that it is not connected; the pages
// then do what they can alone (the run goes on, the end page stays up with
// its own time and score, leaving quits the player).

#include "platform/core/Json.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace lab {

class SceneObject;

struct RunLinks {
  // The reply of a server call as a JSON object (null for an empty body);
  // never called when the call failed.
  using Reply = std::function<void(const lab::Json& reply)>;

  // Asks the API server to create the record of this single run.
  static inline std::function<void(Reply)> createUnitySingle;
  // Reports a single run (score, lodstate: 1 finished, 0 not).
  static inline std::function<void(std::int32_t score, std::int32_t lodstate, Reply)> singleUnityClearing;
  // Reports a match (is100: own run completed).
  static inline std::function<void(bool is100, Reply)> unityDoubleClearing;
  // The session manager's exit request: confirmation, then exit or surrender.
  static inline std::function<void()> expExit;
  // The built-in template of a view ("Prefabs/GameOverView",
  // "Prefabs/ReportView", ...) once that view is built; nullptr if none.
  static inline std::function<std::shared_ptr<const SceneObject>(const std::string& path)> loadView;

  static void Clear();
};

// Logs `what` as a warning the first time only (until RunLinks::Clear).
void WarnNotConnected(const std::string& what);

// The reply handling of the create-record request: an object whose integer
// "status" is 200 sets the session's expId to its integer "data"."id";
// anything else leaves expId as it was.
void StoreCreatedRecord(const lab::Json& reply);

// A rich-text label on `target` (the one it has, or a new one): centred,
// black, of that size and text.
void SetRichLabel(SceneObject& target, int fontSize, const std::string& text);

// Registers "startExperiment" and "overExperiment" and connects the
// sequencer's title bar to ExpPlugin_TopMenu and the title label.
void RegisterStartOverLaunchers();

}  // namespace lab
