// The bundle update through the real player against a real nginx: a player
// killed at random points of its downloads leaves a cache from which the
// next start completes, and a start with nothing changed downloads nothing.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <random>
#include <thread>

#include "app/PlayerRun.h"
#include "platform/core/Json.h"
#include "platform/core/Paths.h"
#include "platform/io/Codec.h"
#include "support/NginxServer.h"

namespace {

namespace fs = std::filesystem;
using lab::test::Lines;
using lab::test::NginxServer;

const fs::path kContentRoot = fs::path(LAB_BINARY_DIR) / "content-root";

class BundleUpdateRun : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() / ("lab_update_" + std::to_string(::getpid()) + "_" +
                                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::create_directories(dir / "data");
  }
  void TearDown() override { fs::remove_all(dir); }

  std::vector<std::string> Args(const std::string& url, const std::string& frames) {
    const lab::Json launch = {{"exePath", (kContentRoot / "scripts/simple_circuit.json").string()},
                              {"userInfo", {{"id", 7}, {"username", "学生"}, {"permission", 1}, {"headportrait", "h"}}},
                              {"expInfo", {{"markname", "update"}}}};
    return {"--headless",
            "--frames",
            frames,
            "--data-dir",
            (dir / "data").string(),
            "--log-file",
            (dir / "log.txt").string(),
            "--resources",
            (fs::path(LAB_BINARY_DIR) / "resources").string(),
            "--content-url",
            url,
            "unity" + lab::Base64Encode(launch.dump())};
  }

  // Starts the player and kills it after `after`.
  void RunAndKill(const std::vector<std::string>& args, std::chrono::milliseconds after) {
    pid_t pid = ::fork();
    if (pid == 0) {
      std::vector<char*> argv;
      std::string player = LAB_PLAYER;
      argv.push_back(player.data());
      std::vector<std::string> copy = args;
      for (auto& a : copy) argv.push_back(a.data());
      argv.push_back(nullptr);
      ::setenv("SDL_VIDEODRIVER", "offscreen", 1);
      ::setenv("SDL_AUDIODRIVER", "dummy", 1);
      ::execv(player.c_str(), argv.data());
      ::_exit(127);
    }
    std::this_thread::sleep_for(after);
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
  }

  static int Find(const std::vector<std::string>& lines, const std::string& part) {
    for (size_t i = 0; i < lines.size(); ++i)
      if (lines[i].find(part) != std::string::npos) return static_cast<int>(i);
    return -1;
  }

  fs::path dir;
};

TEST_F(BundleUpdateRun, AKilledDownloadLeavesACacheFromWhichTheNextStartCompletes) {
  // The sample's bundles at a rate that makes their download last about
  // six seconds, whatever their size: the kills land inside downloads.
  std::uintmax_t bytes = 0;
  for (const char* folder : {"win/exp_plugins", "win/experiments/physics/simplecircuit"})
    for (const auto& e : fs::recursive_directory_iterator(kContentRoot / folder))
      if (e.is_regular_file()) bytes += e.file_size();
  NginxServer slow(kContentRoot, std::to_string(std::max<std::uintmax_t>(bytes / 6, 1024)));
  ASSERT_TRUE(slow.Running());
  std::mt19937 random(20261224);
  std::uniform_int_distribution<int> when(100, 2500);
  int cutShort = 0;  // kills that landed before the experiment was complete
  for (int i = 0; i < 4; ++i) {
    RunAndKill(Args(slow.Url(), "100000"), std::chrono::milliseconds(when(random)));
    cutShort += !fs::exists(dir / "data/win/experiments/physics/simplecircuit/version.json");
  }
  EXPECT_GE(cutShort, 1);

  NginxServer server(kContentRoot);
  lab::test::RunResult run =
      lab::test::RunPlayer(Args(server.Url(), "90"), "SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy");
  ASSERT_EQ(run.status, 0) << run.output;
  auto log = Lines(dir / "log.txt");
  EXPECT_GE(Find(log, "加载资源成功"), 0) << run.output;
  EXPECT_GE(Find(log, "开始初始化"), 0) << run.output;
  EXPECT_LT(Find(log, "资源下载失败"), 0);
  // Every bundle on disk is the server's.
  for (const auto& entry : fs::recursive_directory_iterator(dir / "data/win")) {
    if (entry.path().extension() != ".ab") continue;
    fs::path rel = fs::relative(entry.path(), dir / "data");
    EXPECT_EQ(lab::ReadWholeFile(entry.path()), lab::ReadWholeFile(kContentRoot / rel)) << rel;
  }

  // A second start with nothing changed asks for the two manifests only.
  const int before = server.RequestCount();
  run = lab::test::RunPlayer(Args(server.Url(), "90"), "SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy");
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_EQ(server.RequestCount() - before, 2);
  EXPECT_GE(Find(Lines(dir / "log.txt"), "✅ 当前已是最新版本"), 0);
}

// A plugin file the content server does not have (404) on a fresh start:
// the failure is logged, the other files arrive, the experiment's manifest
// is fetched and the experiment starts; the missing bundle counts as one
// the loader could not open. Nothing claims the missing plugin, so the next
// start, with the file back, fetches it.
TEST_F(BundleUpdateRun, AFailedPluginFileIsLoggedAndTheExperimentStillStarts) {
  const fs::path served = dir / "server";
  fs::copy(kContentRoot, served, fs::copy_options::recursive);
  const fs::path missing = served / "win/exp_plugins/ui/chartlet/chartlet.ab";
  ASSERT_TRUE(fs::exists(missing));
  const fs::path kept = dir / "chartlet.ab";
  fs::rename(missing, kept);
  NginxServer server(served);
  ASSERT_TRUE(server.Running());
  lab::test::RunResult run =
      lab::test::RunPlayer(Args(server.Url(), "90"), "SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy");
  EXPECT_EQ(run.status, 0) << run.output;
  auto log = Lines(dir / "log.txt");
  const int failed = Find(log, "❌ 下载失败: exp_plugins/ui/chartlet/chartlet.ab");
  EXPECT_GE(failed, 0) << run.output;
  EXPECT_GT(Find(log, "remoteVersionUrl"), failed) << "the experiment's manifest is fetched";
  EXPECT_GE(Find(log, "chartlet/chartlet.ab does not exist; it is opened empty"), 0) << "the loader's count";
  EXPECT_GE(Find(log, "开始初始化"), 0) << run.output;
  EXPECT_LT(Find(log, "the experiment is not loaded"), 0);
  const fs::path data = dir / "data/win";
  EXPECT_FALSE(fs::exists(data / "exp_plugins/ui/chartlet/version.json"));
  EXPECT_TRUE(fs::exists(data / "exp_plugins/ui/hint/version.json"));
  EXPECT_TRUE(fs::exists(data / "experiments/physics/simplecircuit/version.json"));
  auto index = lab::ParseJson(lab::ReadWholeFile(data / "exp_plugins/ui/plugins_version.json").value_or(""));
  ASSERT_TRUE(index && index->is_object());
  EXPECT_FALSE(index->contains("chartlet.ab"));
  EXPECT_TRUE(index->contains("hint.ab"));

  fs::rename(kept, missing);
  fs::rename(dir / "log.txt", dir / "first-log.txt");
  run = lab::test::RunPlayer(Args(server.Url(), "90"), "SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy");
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_EQ(lab::ReadWholeFile(data / "exp_plugins/ui/chartlet/chartlet.ab"), lab::ReadWholeFile(missing));
  EXPECT_TRUE(fs::exists(data / "exp_plugins/ui/chartlet/version.json"));
  EXPECT_LT(Find(Lines(dir / "log.txt"), "❌ 下载失败"), 0);
}

}  // namespace
