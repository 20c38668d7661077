// labcheck --play: an experiment folder played headless in the checker's
// process. A sample copied to a scratch folder (not under content/) plays
// to its end; seeded stalls are reported at the step that does not
// complete, with the plugin that waits and what it waits for.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "app/PlayerRun.h"
#include "platform/core/Json.h"

namespace fs = std::filesystem;
using namespace lab::test;

namespace {

TEST(PlayCheck, ASampleElsewherePlaysToItsEndAndSeededStallsNameTheirStep) {
  const fs::path dir = fs::temp_directory_path() / ("lab_playcheck_" + std::to_string(::getpid()));
  struct Case {
    const char* what;
    const char* sample;
    std::function<void(lab::Json&)> seed;
    std::vector<std::string> says;  // pieces of the report
    int status;
  };
  const std::vector<Case> cases = {
      {"as shipped", "lens_optics", [](lab::Json&) {}, {": plays to the end in 5 steps, "}, 0},
      {"a clip wait longer than anyone waits",
       "lens_optics",
       [](lab::Json& s) { s["steps"][1]["animation"]["aniTime"] = 5000; },
       {"the step /steps/1 does not complete", "/steps/1/animation: AnimationUtils waits for the clip chain to end"},
       1},
      {"a click box placed where the camera does not look",
       "circuit_tasks",
       [](lab::Json& s) {
         s["steps"][1]["models"]["click"]["clickModelInfo"][0]["transform"][0] = lab::Json::array({30, 0.8, 0.1});
       },
       {"the step /steps/1 does not complete",
        "/steps/1/models: ExpPlugin_ClickAndDragModel waits for a click on its box or a drag onto its target"},
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(dir);
    fs::create_directories(dir);
    // The sample's own files and the ones the build generates for it (models, pictures).
    fs::copy(fs::path(LAB_SOURCE_DIR) / "content/experiments" / c.sample, dir / "my_lens", fs::copy_options::recursive);
    fs::copy(fs::path(LAB_BINARY_DIR) / "content-gen/experiments" / c.sample, dir / "my_lens",
             fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    std::ifstream in(dir / "my_lens/script.json");
    lab::Json script =
        lab::ParseJsonOrThrow(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()));
    c.seed(script);
    std::ofstream(dir / "my_lens/script.json") << script.dump(1);
    const RunResult r = RunShell(Quote(LAB_LABCHECK) + " --play --quiet " + Quote((dir / "my_lens").string()));
    EXPECT_EQ(r.status, c.status) << r.output;
    for (const std::string& piece : c.says)
      EXPECT_NE(r.output.find(piece), std::string::npos) << piece << "\n" << r.output;
  }
  fs::remove_all(dir);
}

}  // namespace
