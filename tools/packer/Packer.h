#pragma once
// The bundle packer: turns the repository's content tree into a
// content-server folder (docs/bundles.md).
//
// Source roots (later roots override files of earlier ones, so generated
// assets can sit in a build folder):
//   plugins/<name>/        one plugin bundle; its template is <Name>.json
//   experiments/<name>/    one experiment: script.json plus its assets
// Output, per platform folder P:
//   P/exp_plugins/ui/<name>/<name>.ab and version.json
//   P/exp_plugins/ui/plugins_version.json
//   P/<abPath>/<ab>.ab and version.json for each experiment
//   scripts/<experiment>.json (the scripts, for launching)
// Reproducible: the same sources give the same bytes.

#include "platform/core/Json.h"

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace lab {

struct PackOptions {
  std::vector<std::filesystem::path> sources;
  std::filesystem::path out;
  std::string platform = "win";
  // Empty: SOURCE_DATE_EPOCH from the environment, else a fixed time.
  std::string buildTime;
  std::function<void(const std::string&)> progress;  // one line per bundle
  // Runs on each script and template before it is packed: the lines of the
  // errors it returns are the pack's errors, and a bundle with one is not
  // written. abpack sets the experiment checker here.
  std::function<std::vector<std::string>(const std::filesystem::path& file, bool isScript)> check;
  // Non-empty: pack only this experiment folder (no plugins, no index).
  std::string onlyExperiment;
  // Experiment folders from anywhere (an author's working folder), each
  // packed as experiments/<folder name>, its files over those of the same
  // folder under the sources (generated assets). When given, the sources'
  // own experiments are not packed; their plugins are, unless
  // `noPlugins`.
  std::vector<std::filesystem::path> experimentFolders;
  bool noPlugins = false;
};

struct PackResult {
  bool ok = false;
  int bundles = 0;
  std::vector<std::string> errors;  // each names the file
};

PackResult PackContent(const PackOptions& options);

// The name an experiment folder packs under: its last path segment
// ("work/pendulum/" -> "pendulum"); its script is scripts/<name>.json.
std::string ExperimentFolderName(const std::filesystem::path& dir);

// One bundle from files (archive path -> source file). Writes the .ab and
// returns its index; errors name the source files.
struct BundleBuild {
  std::string name;
  std::map<std::string, std::filesystem::path> files;  // sorted: reproducible
};
bool PackBundle(const BundleBuild& build, const std::filesystem::path& outFile, std::vector<std::string>& errors);

// The asset kind a file packs as ("" for files stored without an index
// entry, such as glTF buffers) and its asset name.
std::string KindOfFile(const std::string& fileName);
std::string AssetNameOfFile(const std::string& fileName);

// "<file>:<line>:<column>: not valid JSON: <what>" from the parser's
// message (line and column when it gives them).
std::string JsonErrorLine(const std::string& file, const std::string& parserMessage);

// A version manifest with the members in their fixed order.
lab::Json MakeManifest(const std::string& name, const std::string& version, const std::string& buildTime,
                       const std::string& platform, const lab::Json& bundles);

}  // namespace lab
