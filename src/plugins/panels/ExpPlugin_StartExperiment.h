#pragma once
// The start page. In a single run it waits for the press of its first
// button; the press removes the page, completes the step (the sequencer
// plays the first step), starts the clock and asks the API server to
// create the record of the run, whose id goes into the session. In a match
// the players already waited in the lobby: the page goes at once and the
// run starts without a server call (the match is the record).

#include "platform/core/Json.h"

#include <functional>

#include "platform/core/Component.h"

namespace lab {

class SceneObject;

class ExpPlugin_StartExperiment : public Component {
  LAB_COMPONENT(ExpPlugin_StartExperiment)
 public:
  void Init(SceneObject* exp, SceneObject* root, const lab::Json& jsonData, std::function<void()> myAction);

 private:
  void OnPress(const std::function<void()>& myAction);
  bool pressed_ = false;
};

}  // namespace lab
