// labcheck: checks experiments without playing them.
//   labcheck content/experiments/simple_circuit
//   labcheck --json content
// Exit status: 0 no errors (warnings allowed), 1 errors found, 2 usage error.
#include <CLI/CLI.hpp>

#include "ToolCommandLine.h"

#include <cstdio>
#include <iostream>

#include "app/Connections.h"
#include "check/Checker.h"
#include "platform/core/Log.h"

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
  if (auto exit = lab::tools::ParseCommandLine(app, argc, argv)) return *exit;

  lab::Log::SetStderrEnabled(false);
  // The component types and step plugins of the player, so that the
  // templates are read as the player reads them.
  lab::ConnectSubsystems();
  lab::check::Findings all;
  std::vector<std::filesystem::path> roots(sources.begin(), sources.end());
  for (const std::string& p : paths) all.Append(lab::check::CheckPath(p, roots));
  if (json) {
    std::cout << lab::check::ToJson(all).dump(1) << "\n";
  } else {
    for (const auto& f : all.items)
      if (!quiet || f.severity == lab::check::Severity::Error) std::cout << lab::check::Format(f) << "\n";
    if (!quiet)
      std::cout << "labcheck: " << all.Count(lab::check::Severity::Error) << " errors, "
                << all.Count(lab::check::Severity::Warning) << " warnings\n";
  }
  return all.HasErrors() ? 1 : 0;
}
