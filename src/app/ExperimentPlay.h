#pragma once
// labcheck --play: an experiment's source folder checked, packed and played
// headless in this process by the player's own start-up, sequencer,
// plugins and autoplay (as the end-to-end tests play it), with no server:
// the run's reports fail and the results screen comes after its fallback.
// The report says whether it played to its results screen, or which step
// did not complete: its JSON pointer, the plugin that waits and what for.

#include <filesystem>
#include <string>
#include <vector>

#include "check/Checker.h"

namespace lab {

struct PlayReport {
  bool checked = false;  // the checker found no error and the folder was packed
  check::Findings findings;
  std::vector<std::string> packErrors;
  bool ended = false;  // reached the results screen with the progress at 100%
  int steps = 0;       // elements of "steps" played
  double gameSeconds = 0;
  // When it did not end: the step that waits.
  std::string pointer;             // "/steps/3", "/start", "/over"
  std::vector<std::string> waits;  // per completing key: "/steps/3/marquee: ExpPlugin_Marquee waits for ..."
  std::string firstError;          // the log's first error line of that step
  std::string Summary() const;     // "plays to the end in N steps, M s of game time" or the stall
};

// `sources`: content roots whose experiments/<folder name>/ add files
// (generated assets); `pluginContent`: a packed content folder with the
// plugin bundles (the player's); `maxGameSeconds` bounds the run.
PlayReport PlayExperiment(const std::filesystem::path& folder, const std::vector<std::filesystem::path>& sources,
                          const std::filesystem::path& pluginContent, double maxGameSeconds = 1800);

}  // namespace lab
