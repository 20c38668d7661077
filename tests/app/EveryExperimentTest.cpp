// Every experiment under content/experiments, found from the folder (a new
// folder is a new test): checked by labcheck without an error or a warning,
// packed by the build, and autoplayed headless by the real player to its
// results screen against the development server, with no error on the log.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "app/PlayerRun.h"
#include "platform/core/Json.h"
#include "platform/io/Codec.h"

namespace fs = std::filesystem;
using namespace lab::test;

namespace {

std::vector<std::string> ExperimentFolders() {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(fs::path(LAB_SOURCE_DIR) / "content/experiments"))
    if (e.is_directory()) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

bool Has(const std::vector<std::string>& log, const std::string& text) {
  return std::any_of(log.begin(), log.end(), [&](const std::string& l) { return l.find(text) != std::string::npos; });
}

class EveryExperiment : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() / ("lab_every_" + std::to_string(::getpid()) + "_" + GetParam());
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }
  fs::path dir;
};

TEST_P(EveryExperiment, IsCheckedCleanAndAutoplaysToItsResultsScreen) {
  const std::string name = GetParam();
  const fs::path source = fs::path(LAB_SOURCE_DIR) / "content/experiments" / name;
  const std::string gen = Quote((fs::path(LAB_BINARY_DIR) / "content-gen").string());
  const RunResult check = RunShell(Quote(LAB_LABCHECK) + " --source " + gen + " " + Quote(source.string()));
  EXPECT_EQ(check.status, 0) << check.output;
  EXPECT_NE(check.output.find("labcheck: 0 errors, 0 warnings"), std::string::npos) << check.output;
  // The checker's own play, in its process, agrees.
  const RunResult play =
      RunShell(Quote(LAB_LABCHECK) + " --play --quiet --source " + gen + " " + Quote(source.string()));
  EXPECT_EQ(play.status, 0) << play.output;
  EXPECT_NE(play.output.find(": plays to the end in "), std::string::npos) << play.output;

  const fs::path contentRoot = fs::path(LAB_BINARY_DIR) / "content-root";
  const fs::path script = contentRoot / "scripts" / (name + ".json");
  ASSERT_TRUE(fs::is_regular_file(script)) << "not packed: " << script;
  fs::create_directories(dir / "data");
  fs::copy(contentRoot / "win", dir / "data/win", fs::copy_options::recursive);
  RunServer server;
  lab::Json launch = {{"exePath", script.string()},
                      {"userInfo", {{"id", 7}, {"username", "学生"}, {"permission", 1}}},
                      {"expInfo", {{"markname", name}}}};
  RunServer::Launch(launch);
  std::vector<std::string> args = {"--headless",  "--autoplay",
                                   "--frames",    "6000",
                                   "--data-dir",  (dir / "data").string(),
                                   "--resources", (fs::path(LAB_BINARY_DIR) / "resources").string(),
                                   "--log-file",  (dir / "log.txt").string()};
  for (const std::string& a : server.Args()) args.push_back(a);
  args.push_back("unity" + lab::Base64Encode(launch.dump()));
  const RunResult run = RunPlayer(args, "SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy");
  ASSERT_EQ(run.status, 0) << run.output;
  const std::vector<std::string> log = Lines(dir / "log.txt");
  EXPECT_TRUE(Has(log, "没有步骤了")) << run.output;
  EXPECT_TRUE(Has(log, "autoplay: progress 100%")) << run.output;
  EXPECT_TRUE(Has(log, "autoplay: reached Exp/GameOverView(Clone)")) << run.output;
  // Its quit button ends the player.
  EXPECT_TRUE(Has(log, "autoplay: click Exp/GameOverView(Clone)/Panel/bnts/quit at (")) << run.output;
  for (const std::string& line : log) EXPECT_NE(line.rfind("[E] ", 0), 0u) << line;
}

INSTANTIATE_TEST_SUITE_P(Content, EveryExperiment, ::testing::ValuesIn(ExperimentFolders()),
                         [](const ::testing::TestParamInfo<std::string>& info) { return info.param; });

}  // namespace
