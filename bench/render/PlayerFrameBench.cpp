// The real player process drawing at 1920 x 1080, as a user's machine
// without a GPU runs it (llvmpipe; LP_NUM_THREADS=2 and taskset for "two
// cores"):
//   BM_StartPageFrame   the start page drawn every frame at a quality level:
//       a run of 150 frames less a run of 30, per frame, wall clock and the
//       CPU of the process (the rasteriser's threads included), from wait4;
//   BM_PlayPeakMemory   the peak resident memory of `bash scripts/play.sh
//       --window-size 1920x1080` (labserver, bundle update, autoplay to the
//       results screen, its screenshots), at quality 2 (the default) and 0,
//       beside the same autoplay run headless without drawing (no GL at all).
// The in-process reference of a frame is BM_EmptyFrame of bench_render.
// LAB_BENCH_PLAYER=PATH runs another build's player (before and after).

#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/core/Json.h"
#include "platform/io/Codec.h"

namespace fs = std::filesystem;

namespace {

const fs::path kBinary = LAB_BINARY_DIR;

// LAB_BENCH_PLAYER runs another build's player on this build's content
// (figures before and after a change).
std::string Player() {
  const char* other = std::getenv("LAB_BENCH_PLAYER");
  return other && *other ? other : LAB_PLAYER;
}

struct Usage {
  double wallMs = 0, cpuMs = 0, peakMb = 0;
  int status = -1;
};

// Runs argv (with the environment of a headless run) and waits for it.
Usage Spawn(const std::vector<std::string>& args, const std::vector<std::pair<std::string, std::string>>& env = {}) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::setenv("SDL_VIDEODRIVER", "offscreen", 1);
    ::setenv("SDL_AUDIODRIVER", "dummy", 1);
    ::unsetenv("DISPLAY");
    ::unsetenv("WAYLAND_DISPLAY");
    for (const auto& [name, value] : env) ::setenv(name.c_str(), value.c_str(), 1);
    if (!std::freopen("/dev/null", "w", stdout) || !std::freopen("/dev/null", "w", stderr)) ::_exit(126);
    ::execvp(argv[0], argv.data());
    ::_exit(127);
  }
  Usage u;
  int status = 0;
  rusage usage{};
  ::wait4(pid, &status, 0, &usage);
  u.wallMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  auto ms = [](const timeval& t) { return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_usec) / 1e3; };
  u.cpuMs = ms(usage.ru_utime) + ms(usage.ru_stime);
  u.peakMb = static_cast<double>(usage.ru_maxrss) / 1024.0;  // KB on Linux; the largest process of the run
  u.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return u;
}

struct StartPage {
  fs::path dir = fs::temp_directory_path() / ("lab_bench_player_frame_" + std::to_string(::getpid()));
  std::string launch;
  StartPage() {
    fs::remove_all(dir);
    fs::create_directories(dir / "data");
    fs::copy(kBinary / "content-root/win", dir / "data/win", fs::copy_options::recursive);
    const lab::Json text = {{"exePath", (kBinary / "content-root/scripts/simple_circuit.json").string()},
                            {"userInfo", {{"id", 1}, {"permission", 0}, {"headportrait", "h"}}},
                            {"expInfo", {{"markname", "m"}}}};
    launch = "unity" + lab::Base64Encode(text.dump());
  }
  ~StartPage() { fs::remove_all(dir); }
  // Without autoplay the run stays on the start page; the screenshot of the
  // last frame makes a headless run draw every frame.
  Usage Run(int frames, int quality) const {
    const std::string n = std::to_string(frames);
    return Spawn({Player(), "--headless", "--data-dir", (dir / "data").string(), "--resources",
                  (kBinary / "resources").string(), "--window-size", "1920x1080", "--quality", std::to_string(quality),
                  "--frames", n, "--screenshot-dir", (dir / "shots").string(), "--screenshot-at", n, launch});
  }
};

StartPage& Page() {
  static StartPage page;
  return page;
}

void BM_StartPageFrame(benchmark::State& state) {
  const StartPage& page = Page();
  const int quality = static_cast<int>(state.range(0));
  constexpr int kShort = 30, kLong = 150;
  double wall = 0, cpu = 0;
  for (auto _ : state) {
    const Usage a = page.Run(kShort, quality), b = page.Run(kLong, quality);
    if (a.status != 0 || b.status != 0) return state.SkipWithError("the player failed");
    const double perWall = (b.wallMs - a.wallMs) / (kLong - kShort), perCpu = (b.cpuMs - a.cpuMs) / (kLong - kShort);
    state.SetIterationTime(perWall / 1e3);
    wall += perWall;
    cpu += perCpu;
  }
  const auto n = static_cast<double>(state.iterations());
  state.counters["frame_ms"] = wall / n;
  state.counters["cpu_ms"] = cpu / n;
  state.counters["fps"] = 1e3 * n / wall;
}
BENCHMARK(BM_StartPageFrame)
    ->ArgName("quality")
    ->Arg(2)
    ->Arg(0)
    ->Iterations(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// play.sh as README gives it, on the ready build (LAB_PLAY_SKIP_BUILD),
// with the bundles already in a data folder of its own (so that the
// chosen level is not stored for the next plays).
void BM_PlayPeakMemory(benchmark::State& state) {
  const StartPage& page = Page();
  const int quality = static_cast<int>(state.range(0));
  Usage u;
  for (auto _ : state) {
    if (quality < 0) {
      // The same autoplay headless without a picture: no GL context.
      u = Spawn({Player(), "--headless", "--autoplay", "--data-dir", (page.dir / "data").string(), "--resources",
                 (kBinary / "resources").string(), "--window-size", "1920x1080", page.launch});
    } else {
      u = Spawn({"bash", std::string(LAB_SOURCE_DIR) + "/scripts/play.sh", "--window-size", "1920x1080", "--quality",
                 std::to_string(quality), "--data-dir", (page.dir / "data").string()},
                {{"LAB_PLAY_SKIP_BUILD", "1"}, {"LAB_PLAY_BUILD", kBinary.string()}});
    }
    if (u.status != 0) return state.SkipWithError("the run failed");
  }
  state.counters["peak_MB"] = u.peakMb;
}
// Argument: the quality level; -1: the run that draws nothing.
BENCHMARK(BM_PlayPeakMemory)->ArgName("quality")->Arg(2)->Arg(0)->Arg(-1)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
