// The bundle update against nginx on loopback: the throughput of a first
// download beside curl fetching the same files in the same run (and beside
// the MD5 of those bytes alone, the floor of a download that verifies each
// file), and the cost of a start with nothing changed for 15 plugins.

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>

#include "bundles/ABManager.h"
#include "platform/core/Engine.h"
#include "platform/core/Log.h"
#include "platform/core/Paths.h"
#include "platform/io/Codec.h"
#include "platform/net/Http.h"
#include "platform/net/curl/CurlHttpClient.h"
#include "support/NginxServer.h"

namespace {

namespace fs = std::filesystem;
using namespace lab;

// Generates a content tree, serves it with nginx and times ABManager bringing a data folder up to
// date with it. MakeContent writes the bundles with matching manifests and lists their addresses,
// and RunUpdate drives one complete update on an engine of its own. The first-download benchmark
// empties the data folder before each pass, while the unchanged one fills it once and keeps it.
// The curl benchmark fetches the same list of bundles for comparison. The byte count covers the
// bundles but not the manifests, so both throughputs rest on the same figure.
struct Content {
  fs::path root;
  lab::Json script;
  std::vector<std::string> urls;  // every file, relative to the base address
  std::size_t bytes = 0;
};

// 15 plugins and an experiment, `bundleBytes` of random bytes each.
Content MakeContent(const fs::path& root, std::size_t bundleBytes) {
  Content c;
  c.root = root;
  fs::remove_all(root);
  // A fixed seed gives the same bytes on every call, so the update and curl runs fetch equal
  // content. One generator serves all the bundles, so they still differ from each other.
  std::mt19937 random(7);
  auto bytes = [&] {
    std::string s(bundleBytes, '\0');
    for (auto& ch : s) ch = static_cast<char>(random());
    return s;
  };
  auto write = [&](const std::string& rel, const std::string& data) {
    fs::create_directories((root / "win" / rel).parent_path());
    // The temporary stream closes at the end of the statement, so the file is complete before the
    // server is started.
    std::ofstream(root / "win" / rel, std::ios::binary) << data;
  };
  lab::Json index = lab::Json::object();
  c.script = {{"name", "E"}, {"ab", "e"}, {"abPath", "experiments/e"}, {"plugInsABs", lab::Json::array()}};
  for (int i = 0; i < 15; ++i) {
    std::string ab = "p" + std::to_string(i), name = "exp_plugins/ui/" + ab + "/" + ab + ".ab";
    std::string data = bytes();
    write(name, data);
    // Size and hash come from the very bytes just written. They must stay in step with the file,
    // because the update verifies what it downloads.
    VersionManifest m{
        ab + ".ab", Md5Hex(data), "", "win", {{name, static_cast<std::int64_t>(data.size()), Md5Hex(data)}}};
    index[m.name] = m.ToJson();
    c.script["plugInsABs"].push_back({{"name", ab}, {"ab", ab}, {"abPath", "exp_plugins/ui/" + ab}});
    c.urls.push_back("/win/" + name);
    c.bytes += data.size();
  }
  // The plugins share this one index, keyed by names such as "p3.ab"; the experiment below has a
  // version file to itself.
  write("exp_plugins/ui/plugins_version.json", index.dump());
  std::string data = bytes();
  write("experiments/e/e.ab", data);
  VersionManifest e{
      "e.ab", Md5Hex(data), "", "win", {{"experiments/e/e.ab", static_cast<std::int64_t>(data.size()), Md5Hex(data)}}};
  write("experiments/e/version.json", e.ToJson().dump());
  c.urls.push_back("/win/experiments/e/e.ab");
  // Sixteen bundles in all: 64 KiB each gives 1 MiB per pass, and 4 MiB each gives 64 MiB.
  c.bytes += data.size();
  return c;
}

bool RunUpdate(const Content& c, const std::string& url, const fs::path& data) {
  Engine engine{{.deterministic = true}};
  Paths::SetPersistentDataPath(data.string());
  Config::contentBaseUrl = url;
  bool done = false;
  ABManager* manager = ABManager::Instance();
  manager->InitABAsync(c.script, [&] { done = true; });
  // Stops on completion, on failure or after 100000 frames; the last two return false. The
  // callback refers to a local flag, which stays valid while this loop runs.
  for (int i = 0; i < 100000 && !done && !manager->failed; ++i) engine.Step();
  return done;
}

fs::path Temp(const std::string& name) {
  return fs::temp_directory_path() / ("lab-bench-update-" + std::to_string(::getpid()) + "-" + name);
}

void BM_FirstDownload(benchmark::State& state) {
  Log::SetStderrEnabled(false);
  Content c = MakeContent(Temp("server"), static_cast<std::size_t>(state.range(0)));
  test::NginxServer server(c.root);
  HttpClient::SetCurrent(MakeCurlHttpClient());
  for (auto _ : state) {
    // Deleting the old download is kept off the clock, yet it must happen on each pass or the
    // later ones would find the files already there.
    state.PauseTiming();
    fs::remove_all(Temp("data"));
    state.ResumeTiming();
    if (!RunUpdate(c, server.Url(), Temp("data"))) state.SkipWithError("update failed");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * c.bytes));
  HttpClient::SetCurrent(nullptr);
  fs::remove_all(Temp("data"));
  fs::remove_all(c.root);
}
BENCHMARK(BM_FirstDownload)->Arg(64 << 10)->Arg(4 << 20)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same files fetched by one curl command into files of their own (curl
// neither verifies them nor syncs them to the disk, which the update does).
void BM_CurlCommand(benchmark::State& state) {
  Content c = MakeContent(Temp("server-curl"), static_cast<std::size_t>(state.range(0)));
  test::NginxServer server(c.root);
  const fs::path out = Temp("curl-out");
  std::string cmd = "curl -s --create-dirs";
  // The leading slash has to go: joining a path with an absolute one discards the left side, so
  // "/win/..." would land outside the output folder.
  for (const auto& u : c.urls) cmd += " -o " + (out / u.substr(1)).string() + " " + server.Url() + u;
  for (auto _ : state)
    if (std::system(cmd.c_str()) != 0) state.SkipWithError("curl failed");
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * c.bytes));
  fs::remove_all(c.root);
  fs::remove_all(out);
}
// Wall time is needed here because the work happens in child processes, whose CPU time is not
// counted as this one's.
BENCHMARK(BM_CurlCommand)->Arg(64 << 10)->Arg(4 << 20)->Unit(benchmark::kMillisecond)->UseRealTime();

// The floor of a verified download that digests each file as it arrives:
// the MD5 of the same bytes in memory, one file after another (a digest
// cannot be split across threads).
void BM_Md5OfTheFiles(benchmark::State& state) {
  const std::size_t bytes = static_cast<std::size_t>(state.range(0));
  std::mt19937 random(7);
  std::string data(bytes, '\0');
  for (auto& ch : data) ch = static_cast<char>(random());
  constexpr int kFiles = 16;
  constexpr std::size_t kChunk = 256 << 10;  // as the transfer hands them on
  for (auto _ : state) {
    for (int f = 0; f < kFiles; ++f) {
      Md5Digest digest;
      for (std::size_t at = 0; at < data.size(); at += kChunk) digest.Update(std::string_view(data).substr(at, kChunk));
      benchmark::DoNotOptimize(digest.FinishHex());
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFiles * bytes));
}
BENCHMARK(BM_Md5OfTheFiles)->Arg(4 << 20)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_NothingChanged15Plugins(benchmark::State& state) {
  Log::SetStderrEnabled(false);
  Content c = MakeContent(Temp("server-check"), 4096);
  test::NginxServer server(c.root);
  HttpClient::SetCurrent(MakeCurlHttpClient());
  fs::remove_all(Temp("data-check"));
  // An untimed first update fills the data folder, so the timed ones have nothing new to fetch.
  RunUpdate(c, server.Url(), Temp("data-check"));
  for (auto _ : state)
    if (!RunUpdate(c, server.Url(), Temp("data-check"))) state.SkipWithError("update failed");
  HttpClient::SetCurrent(nullptr);
  fs::remove_all(Temp("data-check"));
  fs::remove_all(c.root);
}
BENCHMARK(BM_NothingChanged15Plugins)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
