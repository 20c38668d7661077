// abpack: builds the content tree into a content-server folder.
//   abpack --source content --source build/default/content-gen --out build/default/content-root
#include <CLI/CLI.hpp>

#include "ToolCommandLine.h"

#include <cstdio>

#include "app/AuthorExperiment.h"
#include "app/Connections.h"
#include "app/ExperimentPlay.h"
#include "check/Checker.h"
#include "packer/Packer.h"
#include "platform/core/Log.h"

int main(int argc, char** argv) {
  CLI::App app{"Packs plugin and experiment bundles (.ab) with their version manifests and the plugin index."};
  lab::PackOptions options;
  std::vector<std::string> sources;
  std::string out;
  bool quiet = false;
  app.add_option("-s,--source", sources, "content root (plugins/, experiments/); later roots override earlier ones")
      ->check(CLI::ExistingDirectory);
  std::vector<std::string> experimentDirs;
  app.add_option("-d,--experiment-dir", experimentDirs,
                 "an experiment folder from anywhere, packed as experiments/<its folder name> with the plugins of the "
                 "sources (their other experiments are left out)")
      ->check(CLI::ExistingDirectory);
  app.add_flag("--no-plugins", options.noPlugins, "leave the plugins of the sources out");
  app.add_option("-o,--out", out, "output folder (the content server's root)")->required();
  app.add_option("-p,--platform", options.platform, "platform folder: win, android or ios")
      ->check(CLI::IsMember({"win", "android", "ios"}));
  app.add_option("--build-time", options.buildTime, "the manifests' build time (default: SOURCE_DATE_EPOCH or fixed)");
  app.add_flag("-q,--quiet", quiet, "no progress lines");
  app.add_option("-e,--experiment", options.onlyExperiment,
                 "pack only this experiment folder (experiments/NAME), no plugins and no plugin index");
  bool play = false;
  app.add_flag("--play", play,
               "after packing, play each --experiment-dir headless with autoplay (as labcheck --play) and report "
               "whether it plays to its end; exit status 1 when one does not");
  bool noCheck = false;
  app.add_flag("--no-check", noCheck, "pack without running the checker first");
  if (auto exit = lab::tools::ParseCommandLine(app, argc, argv)) return *exit;

  lab::Log::SetStderrEnabled(false);
  if (!noCheck) {
    // The checker reads templates as the player does: with its component
    // types and step plugins. Warnings are printed; errors stop the bundle.
    lab::ConnectSubsystems();
    options.check = [quiet, &options](const std::filesystem::path& file, bool isScript) {
      std::vector<std::string> errors;
      // A script against every file its bundle gets from the sources.
      std::vector<std::filesystem::path> folders = {file.parent_path()};
      for (const auto& root : options.sources) folders.push_back(root / "experiments" / file.parent_path().filename());
      const lab::check::BundleFiles files = lab::check::BundleFiles::FromFolders(folders);
      for (const auto& f : lab::check::CheckFile(file, isScript, isScript ? &files : nullptr).items) {
        if (f.severity == lab::check::Severity::Error)
          errors.push_back(lab::check::Format(f));
        else if (!quiet)
          std::fprintf(stderr, "abpack: %s\n", lab::check::Format(f).c_str());
      }
      return errors;
    };
  }
  if (sources.empty() && experimentDirs.empty()) {
    std::fprintf(stderr, "abpack: give --source ROOT or --experiment-dir DIR\n");
    return lab::tools::kUsageError;
  }
  for (auto& s : sources) options.sources.emplace_back(s);
  for (auto& d : experimentDirs) options.experimentFolders.emplace_back(d);
  options.out = out;
  if (!quiet) options.progress = [](const std::string& line) { std::printf("abpack: %s\n", line.c_str()); };
  lab::PackResult result = lab::PackContent(options);
  // The checker's lines say "error:" themselves.
  for (auto& e : result.errors)
    std::fprintf(stderr, "abpack: %s%s\n", e.find(": error: ") == std::string::npos ? "error: " : "", e.c_str());
  if (!quiet) std::printf("abpack: %d bundles written to %s\n", result.bundles, out.c_str());
  bool stalled = false;
  if (play && result.ok) {
    const std::filesystem::path content = lab::DefaultPlayerContent(LAB_DEFAULT_CONTENT_DIR);
    for (const auto& dir : options.experimentFolders) {
      const lab::PlayReport report = lab::PlayExperiment(dir, options.sources, content);
      std::printf("abpack: %s: %s\n", dir.string().c_str(), report.Summary().c_str());
      stalled |= !report.ended;
    }
  }
  return result.ok && !stalled ? 0 : 1;
}
