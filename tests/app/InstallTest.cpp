// cmake --install into a fresh prefix: the player, its tools, resources,
// content, desktop entry and icon land in their places, and the installed
// player plays a sample to its results screen from the prefix alone (its
// resources and content found from its own folder, no option naming them).

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/PlayerRun.h"
#include "platform/core/Json.h"
#include "platform/io/Codec.h"

namespace fs = std::filesystem;
using namespace lab::test;

namespace {

TEST(Install, ThePlayerPlaysFromThePrefixAlone) {
  const fs::path dir = fs::temp_directory_path() / ("lab_install_" + std::to_string(::getpid()));
  const fs::path prefix = dir / "prefix";
  fs::remove_all(dir);
  RunResult install =
      RunShell(Quote(LAB_CMAKE) + " --install " + Quote(LAB_BINARY_DIR) + " --prefix " + Quote(prefix.string()));
  ASSERT_EQ(install.status, 0) << install.output;
  for (const char* file : {"bin/labplayer", "bin/labcheck", "bin/abpack", "share/applications/labplayer.desktop",
                           "share/icons/hicolor/scalable/apps/labplayer.svg", "share/labplayer/resources/Prefabs",
                           "share/labplayer/content/win/exp_plugins/ui/plugins_version.json",
                           "share/labplayer/content/scripts/lens_optics.json"})
    EXPECT_TRUE(fs::exists(prefix / file)) << file;

  const fs::path script = prefix / "share/labplayer/content/scripts/lens_optics.json";
  RunResult check = RunShell(Quote((prefix / "bin/labcheck").string()) + " " + Quote(script.string()));
  EXPECT_EQ(check.status, 0) << check.output;

  // An empty data folder: the bundle update fetches everything from the
  // content installed beside the program.
  lab::Json launch = {{"exePath", script.string()},
                      {"userInfo", {{"id", 1}, {"permission", 1}, {"headportrait", "h"}}},
                      {"expInfo", {{"markname", "m"}}}};
  std::string cmd = "cd " + Quote(dir.string()) + " && SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy " +
                    Quote((prefix / "bin/labplayer").string()) + " --headless --autoplay --frames 3000" +
                    " --data-dir " + Quote((dir / "data").string()) + " --log-file " +
                    Quote((dir / "log.txt").string()) +
                    " --api-url http://127.0.0.1:9/api --avatar-url http://127.0.0.1:9 " +
                    Quote("unity" + lab::Base64Encode(launch.dump()));
  RunResult run = RunShell(cmd);
  ASSERT_EQ(run.status, 0) << run.output;
  const std::vector<std::string> log = Lines(dir / "log.txt");
  auto has = [&](const std::string& text) {
    for (const auto& l : log)
      if (l.find(text) != std::string::npos) return true;
    return false;
  };
  EXPECT_TRUE(has("file://" + (prefix / "share/labplayer/content/win").string())) << run.output;
  EXPECT_FALSE(has("No built-in resources folder was found")) << run.output;
  EXPECT_TRUE(has("没有步骤了")) << run.output;
  EXPECT_TRUE(has("autoplay: reached Exp/GameOverView(Clone)")) << run.output;

  // An author's folder outside any content tree, with the installed tools
  // alone: played by the player (its plugin bundles from the installed
  // content) and by the checker.
  fs::copy(fs::path(LAB_SOURCE_DIR) / "content/experiments/lens_optics", dir / "my_lens", fs::copy_options::recursive);
  RunResult author =
      RunShell("cd " + Quote(dir.string()) + " && SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy " +
               Quote((prefix / "bin/labplayer").string()) +
               " --headless --autoplay --frames 3000 --experiment my_lens --data-dir " +
               Quote((dir / "author").string()) + " --api-url http://127.0.0.1:9/api --avatar-url http://127.0.0.1:9");
  EXPECT_EQ(author.status, 0) << author.output;
  EXPECT_NE(author.output.find("autoplay: reached Exp/GameOverView(Clone)"), std::string::npos) << author.output;
  RunResult played =
      RunShell(Quote((prefix / "bin/labcheck").string()) + " --play " + Quote((dir / "my_lens").string()));
  EXPECT_EQ(played.status, 0) << played.output;
  EXPECT_NE(played.output.find("plays to the end in 5 steps"), std::string::npos) << played.output;
  fs::remove_all(dir);
}

}  // namespace
