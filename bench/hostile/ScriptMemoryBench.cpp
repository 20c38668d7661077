// The player's peak memory for a large experiment script of many small
// steps: labplayer runs headless as a child process on the packed sample
// content with a generated script of the given size, through start-up to
// the running experiment (the script read, parsed, handed to the bundle
// loader, the session and the sequencer); the child's peak resident set
// comes from wait4. Reported beside the same run with a small script, so
// the script's own share shows.
//
// Counters: script_MB (the file), peak_MB (the player), ratio (peak_MB /
// script_MB; the target is under 20 for 16 MB). LAB_BENCH_KEEP=1 keeps the
// run's folder (its log) in the temporary folder.

#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/core/Json.h"
#include "platform/core/Paths.h"
#include "platform/io/Codec.h"

namespace fs = std::filesystem;

namespace {

const fs::path kContentRoot = fs::path(LAB_BINARY_DIR) / "content-root";

// The sample's script with its steps replaced by `bytes` worth of small
// ones: each a board with a short text, as long scripts are made of, or
// (`tiny`) a hint with an empty value, the most values per byte.
std::string Script(std::size_t bytes, bool tiny) {
  lab::Json script = lab::ParseJsonOrThrow(lab::ReadWholeFile(kContentRoot / "scripts/simple_circuit.json").value());
  script["steps"] = lab::Json::array();
  std::string text = script.dump();
  const std::string marker = "\"steps\":[]";
  const std::size_t at = text.find(marker) + marker.size() - 1;
  std::string steps;
  // Just under `bytes`: the reader's limit is 16 MB exactly.
  for (int i = 0; text.size() + steps.size() + 64 < bytes; ++i) {
    if (i) steps += ",";
    steps += tiny ? std::string(R"({"hint":{}})") : R"({"yellowBoard":{"text":"第)" + std::to_string(i) + R"(步"}})";
  }
  text.insert(at, steps);
  return text;
}

struct Run {
  double peakMb = 0;
  int status = -1;
};

Run PlayHeadless(const fs::path& dir, const std::string& scriptText) {
  fs::remove_all(dir);
  fs::create_directories(dir / "data");
  fs::copy(kContentRoot / "win", dir / "data/win", fs::copy_options::recursive);
  const fs::path script = dir / "script.json";
  lab::WriteFileAtomically(script, scriptText);
  const lab::Json launch = {{"exePath", script.string()},
                            {"userInfo", {{"id", 7}, {"username", "bench"}, {"permission", 1}, {"headportrait", "h"}}},
                            {"expInfo", {{"markname", "bench"}}}};
  const std::string arg = "unity" + lab::Base64Encode(launch.dump());
  const std::string data = (dir / "data").string(), log = (dir / "log.txt").string();
  const std::string resources = std::string(LAB_SOURCE_DIR) + "/content/resources";
  std::vector<const char*> argv = {LAB_PLAYER,    "--headless",      "--frames",   "120",
                                   "--data-dir",  data.c_str(),      "--log-file", log.c_str(),
                                   "--resources", resources.c_str(), arg.c_str(),  nullptr};
  Run run;
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::setenv("SDL_VIDEODRIVER", "offscreen", 1);
    ::setenv("SDL_AUDIODRIVER", "dummy", 1);
    ::freopen("/dev/null", "w", stdout);
    ::freopen("/dev/null", "w", stderr);
    ::execv(argv[0], const_cast<char* const*>(argv.data()));
    ::_exit(127);
  }
  int status = 0;
  rusage usage{};
  ::wait4(pid, &status, 0, &usage);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.peakMb = static_cast<double>(usage.ru_maxrss) / 1024.0;  // KB on Linux
  return run;
}

void BM_PlayerPeakMemory(benchmark::State& state) {
  const std::size_t bytes = static_cast<std::size_t>(state.range(0)) << 20;
  const bool tiny = state.range(1) != 0;
  const std::string text =
      bytes ? Script(bytes, tiny) : lab::ReadWholeFile(kContentRoot / "scripts/simple_circuit.json").value();
  const fs::path dir = fs::temp_directory_path() / ("lab_bench_memory_" + std::to_string(::getpid()));
  Run run;
  for (auto _ : state) run = PlayHeadless(dir, text);
  if (!std::getenv("LAB_BENCH_KEEP")) fs::remove_all(dir);
  if (run.status != 0) state.SkipWithError("the player failed");
  const double scriptMb = static_cast<double>(text.size()) / (1024.0 * 1024.0);
  state.counters["script_MB"] = scriptMb;
  state.counters["peak_MB"] = run.peakMb;
  state.counters["ratio"] = run.peakMb / scriptMb;
}
// Arguments: megabytes (0: the sample's own script, the player's fixed
// cost) and the step kind (0 boards with text, 1 empty hints).
BENCHMARK(BM_PlayerPeakMemory)
    ->Args({0, 0})
    ->Args({4, 0})
    ->Args({16, 0})
    ->Args({16, 1})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace
