#pragma once
// The tools' command lines end as the player's does: --help (and
// --version) print and exit with 0, and every parse error is a usage error
// with exit status 2, whatever number the parser gives it.

#include <CLI/CLI.hpp>

#include <optional>

namespace lab::tools {

inline constexpr int kUsageError = 2;

// Parses the command line; nothing when the tool goes on, else the exit
// status (after the parser printed the help or the error).
inline std::optional<int> ParseCommandLine(CLI::App& app, int argc, char** argv) {
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    return app.exit(e) == 0 ? 0 : kUsageError;
  }
  return std::nullopt;
}

}  // namespace lab::tools
