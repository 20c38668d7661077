#pragma once
// The start screen of a player started without a launch text (as its
// desktop entry starts it): the experiments installed with the player, by
// their titles; one picked (a click, or Tab and Enter) is played. Built-in
// template "Prefabs/StartScreen": "list/item" is the row that is copied
// once per experiment, "quit" ends the player.

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/core/Component.h"

namespace lab {

struct InstalledExperiment {
  std::string title;             // the script's "experimentName", else its "name", else the file name
  std::filesystem::path script;  // the script file
  std::string markname;          // the file name without ".json"
};

// The scripts of `folder` (its "*.json" files, by file name); a script that
// cannot be read as a JSON object is left out with a warning.
std::vector<InstalledExperiment> InstalledExperiments(const std::filesystem::path& folder);

// The launch JSON of a local run of `experiment`: a student (permission
// 0) of its own, no token; the caller plays it without an API server.
std::string LocalRunLaunchJson(const InstalledExperiment& experiment);

class StartScreen : public Component {
  LAB_COMPONENT(StartScreen)
 public:
  // Shows the screen over everything start-up shows; `pick` runs once,
  // after the screen is gone. nullptr when the template is missing.
  static StartScreen* Show(std::vector<InstalledExperiment> experiments,
                           std::function<void(const InstalledExperiment&)> pick);

 private:
  void Pick(std::size_t index);
  std::vector<InstalledExperiment> experiments_;
  std::function<void(const InstalledExperiment&)> pick_;
};

}  // namespace lab
