// labcheck: checks experiments without playing them.
//   labcheck content/experiments/simple_circuit
//   labcheck --json content
// Exit status: 0 no errors (warnings allowed), 1 errors found, 2 usage error.
#include <CLI/CLI.hpp>

#include "ToolCommandLine.h"

#include <cstdio>
#include <iostream>

#include "app/AuthorExperiment.h"
#include "app/Connections.h"
#include "app/ExperimentPlay.h"
#include "check/Checker.h"
#include "platform/core/Log.h"
#include "platform/core/Paths.h"

// Each path goes through CheckPath and the results gather in one Findings, which is printed as
// JSON or as one line per finding. The object listing and the headless play follow as optional
// passes over the same paths and source roots. ConnectSubsystems has to run before the first
// check, because templates are read with the component types it registers. The exit status joins
// two results: errors among the findings, and a play that did not reach its end.
int main(int argc, char** argv) {
  CLI::App app{
      "labcheck: checks experiment scripts and templates (a script file, an experiment or plugin folder, or a "
      "content root with plugins/ and experiments/) and reports each fault with its file, JSON pointer and, for "
      "JSON syntax errors, line and column."};
  std::vector<std::string> paths;
  bool json = false, quiet = false;
  app.add_option("paths", paths, "files or folders to check")->required()->check(CLI::ExistingPath);
  app.add_flag("--json", json, "print the findings as one JSON object");
  std::vector<std::string> sources;
  app.add_option("-s,--source", sources,
                 "a content root whose experiments/<name>/ adds files to an experiment's bundle (generated assets)")
      ->check(CLI::ExistingDirectory);
  app.add_flag("-q,--quiet", quiet, "errors only, no summary");
  bool objects = false;
  app.add_flag("--objects", objects,
               "list the objects of each experiment folder's template with their world positions (as the scene has "
               "them before any clip plays)");
  bool play = false;
  app.add_flag("--play", play,
               "also play each experiment folder headless with autoplay, in this process, and report whether it "
               "plays to its end or which step does not complete (exit status 1 then)");
  if (auto exit = lab::tools::ParseCommandLine(app, argc, argv)) return *exit;

  lab::Log::SetStderrEnabled(false);
  // The component types and step plugins of the player, so that the
  // templates are read as the player reads them.
  lab::ConnectSubsystems();
  lab::check::Findings all;
  // These roots serve the three passes alike: the checks, the object listing and the play.
  std::vector<std::filesystem::path> roots(sources.begin(), sources.end());
  for (const std::string& p : paths) all.Append(lab::check::CheckPath(p, roots));
  if (json) {
    std::cout << lab::check::ToJson(all).dump(1) << "\n";
  } else {
    // Quiet drops warnings from the print but not from the findings, and the exit status is the
    // same with or without it.
    for (const auto& f : all.items)
      if (!quiet || f.severity == lab::check::Severity::Error) std::cout << lab::check::Format(f) << "\n";
    if (!quiet)
      std::cout << "labcheck: " << all.Count(lab::check::Severity::Error) << " errors, "
                << all.Count(lab::check::Severity::Warning) << " warnings\n";
  }
  if (objects) {
    for (const std::string& p : paths) {
      const std::filesystem::path dir(p);
      auto text = lab::ReadWholeFile(dir / "script.json");
      auto script = text ? lab::ParseJson(*text) : std::nullopt;
      // A path without a readable script.json directly inside it, such as a content root or a lone
      // script file, is passed over here without a message. The string test comes before get,
      // which throws on another type.
      if (!script || !script->is_object() || !script->contains("name") || !(*script)["name"].is_string()) continue;
      std::vector<std::filesystem::path> folders = {dir};
      // For content/experiments/simple_circuit and a root gen this adds
      // gen/experiments/simple_circuit, so a model generated there can serve as a base of the
      // template.
      for (const auto& root : roots)
        folders.push_back(root / "experiments" / std::filesystem::absolute(dir).filename());
      const auto files = lab::check::BundleFiles::FromFolders(folders);
      const std::string name = (*script)["name"].get<std::string>();
      auto places = files.WorldPlaces(name);
      if (!places) {
        std::cout << "labcheck: " << p << ": the objects of \"" << name << "\" are not all known (a base is missing)\n";
        continue;
      }
      for (const auto& place : *places) {
        char where[96];
        // Three significant digits: 0.785 prints in full, 1.2345 as 1.23.
        std::snprintf(where, sizeof where, "(%.3g, %.3g, %.3g)", place.x, place.y, place.z);
        std::cout << "labcheck: " << p << ": " << (place.path.empty() ? name + " (the template)" : place.path) << " at "
                  << where << "\n";
      }
    }
  }
  bool stalled = false;
  if (play) {
    // After the checks: a folder with errors is not played.
    const std::filesystem::path content = lab::DefaultPlayerContent(LAB_DEFAULT_CONTENT_DIR);
    for (const std::string& p : paths) {
      // The script must lie directly in the folder, so a content root given as a path is not
      // searched for experiments to play.
      if (!std::filesystem::is_directory(p) ||
          !std::filesystem::is_regular_file(std::filesystem::path(p) / "script.json"))
        continue;
      const lab::PlayReport report = lab::PlayExperiment(p, roots, content);
      for (const std::string& e : report.packErrors) std::cout << "labcheck: " << e << "\n";
      std::cout << "labcheck: " << p << ": " << report.Summary() << "\n";
      // Once set, the flag stays set, so a later experiment that plays to its end does not hide an
      // earlier one that did not.
      stalled |= !report.ended;
    }
  }
  return all.HasErrors() || stalled ? 1 : 0;
}
