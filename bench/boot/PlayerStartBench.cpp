// Start-up of the real player process to the sample's start page with its
// bundles already on disk (the bundle update only checks them against the
// packed content), beside `cat` of every file that run opens, and
// `labplayer --version` beside `cat` of the program itself: what a user
// waits for, loader and linking included.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "platform/core/Json.h"
#include "platform/core/Paths.h"
#include "platform/io/Codec.h"

namespace fs = std::filesystem;

namespace {

const fs::path kBinary = LAB_BINARY_DIR;

struct Run {
  fs::path dir = fs::temp_directory_path() / ("lab_bench_player_start_" + std::to_string(::getpid()));
  std::string command;  // the player up to its start page
  std::string cat;      // cat of the files that run opens
  std::string error;

  Run() {
    fs::remove_all(dir);
    fs::create_directories(dir / "data");
    fs::copy(kBinary / "content-root/win", dir / "data/win", fs::copy_options::recursive);
    const lab::Json launch = {{"exePath", (kBinary / "content-root/scripts/simple_circuit.json").string()},
                              {"userInfo", {{"id", 1}, {"permission", 1}, {"headportrait", "h"}}},
                              {"expInfo", {{"markname", "m"}}}};
    const std::string base = "SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy " + std::string(LAB_PLAYER) +
                             " --headless --data-dir " + (dir / "data").string() + " --resources " +
                             (kBinary / "resources").string() + " \"unity" + lab::Base64Encode(launch.dump()) + "\"";
    // The first frame whose log shows the start step: the fewest frames
    // that reach the start page (the headless clock is deterministic).
    int frames = 0;
    for (int f = 1; f <= 300 && !frames; f += f < 20 ? 1 : 10)
      if (Log(base + " --frames " + std::to_string(f)).find("[I] StartExperiment") != std::string::npos) frames = f;
    if (!frames) {
      error = "the start page was not reached in 300 frames";
      return;
    }
    command = base + " --frames " + std::to_string(frames) + " > /dev/null 2>&1";
    // What that run opens, as strace lists it: the reference reads the same.
    const fs::path trace = dir / "trace.txt";
    if (std::system(("strace -f -qq -e trace=open,openat -o " + trace.string() + " sh -c '" + command + "'").c_str()) !=
        0) {
      error = "strace is needed to list the files a start opens";
      return;
    }
    std::set<std::string> files;
    std::ifstream in(trace);
    for (std::string line; std::getline(in, line);) {
      const auto q = line.find('"'), e = line.find('"', q + 1);
      if (q == std::string::npos || e == std::string::npos || line.find("= -1") != std::string::npos) continue;
      const std::string path = line.substr(q + 1, e - q - 1);
      std::error_code ec;
      if (path.rfind("/proc", 0) == 0 || path.rfind("/sys", 0) == 0 || path.rfind("/dev", 0) == 0) continue;
      if (fs::is_regular_file(path, ec)) files.insert(path);
    }
    cat = "cat";
    for (const std::string& f : files) cat += " '" + f + "'";
    cat += " > /dev/null";
  }
  ~Run() { fs::remove_all(dir); }

  std::string Log(const std::string& cmd) const {
    const fs::path out = dir / "log.txt";
    (void)std::system((cmd + " > /dev/null 2> " + out.string()).c_str());
    return lab::ReadWholeFile(out).value_or("");
  }
};

Run& Shared() {
  static Run run;
  return run;
}

void System(benchmark::State& state, const std::string& command) {
  for (auto _ : state)
    if (std::system(command.c_str()) != 0) state.SkipWithError(("failed: " + command).c_str());
}

// The player from exec to its start page, bundles current on disk.
void BM_PlayerToStartPage(benchmark::State& state) {
  Run& r = Shared();
  if (!r.error.empty()) return state.SkipWithError(r.error.c_str());
  System(state, r.command);
}
BENCHMARK(BM_PlayerToStartPage)->Unit(benchmark::kMillisecond)->UseRealTime();

// The reference: cat of every file that run opens.
void BM_CatOfTheFilesItOpens(benchmark::State& state) {
  Run& r = Shared();
  if (!r.error.empty()) return state.SkipWithError(r.error.c_str());
  System(state, r.cat);
}
BENCHMARK(BM_CatOfTheFilesItOpens)->Unit(benchmark::kMillisecond)->UseRealTime();

// Loading and linking alone: `labplayer --version` beside cat of the program.
void BM_PlayerVersion(benchmark::State& state) { System(state, std::string(LAB_PLAYER) + " --version > /dev/null"); }
BENCHMARK(BM_PlayerVersion)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CatOfThePlayer(benchmark::State& state) { System(state, "cat " + std::string(LAB_PLAYER) + " > /dev/null"); }
BENCHMARK(BM_CatOfThePlayer)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
