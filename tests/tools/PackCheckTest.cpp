// The packer with the checker in front: a template or script with an error
// is not packed, a JSON error names its line, and one experiment can be
// packed alone.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "app/Connections.h"
#include "check/Checker.h"
#include "packer/Packer.h"
#include "platform/core/Log.h"

namespace fs = std::filesystem;

namespace {

// The stream is a temporary and closes at the end of the statement, so the text is on disk before
// the packer or checker reads it.
void Write(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// The smallest script these tests expect to pass. The abPath decides where the bundle lands:
// "good" ends up as win/experiments/t/good/good.ab.
std::string Script(const std::string& name) {
  return "{\"name\": \"" + name + "\", \"ab\": \"" + name + "\", \"abPath\": \"experiments/t/" + name +
         "\",\n \"experimentName\": \"x\", \"inits\": {}, \"start\": {\"startExperiment\": {}},\n"
         " \"steps\": [], \"over\": {\"overExperiment\": {}}}\n";
}

class PackCheck : public ::testing::Test {
 protected:
  void SetUp() override {
    // This setting outlives the fixture, so TearDown switches it back on for the tests that
    // follow.
    lab::Log::SetStderrEnabled(false);
    lab::ConnectSubsystems();
    // The process id keeps test processes running side by side out of each other's folders.
    base = fs::temp_directory_path() / ("packcheck-" + std::to_string(::getpid()));
    fs::remove_all(base);
    src = base / "src";
    Write(src / "experiments/good/script.json", Script("good"));
    Write(src / "experiments/good/Good.json", R"({"name": "Good", "children": [{"name": "a"}]})");
    Write(src / "experiments/typo/script.json", Script("typo"));
    Write(src / "experiments/typo/Typo.json", "{\"name\": \"Typo\",\n \"chidlren\": []}");
    Write(src / "experiments/broken/script.json", "{\"name\": \"broken\",\n \"ab\": \"broken\"\n \"abPath\": \"x\"}");
    // Both Script calls return the same text, so a position found in one fits the other. The 11 is
    // the length of "steps": [] with its quotes and must change along with that piece.
    Write(src / "experiments/badkey/script.json",
          Script("badkey").replace(Script("badkey").find("\"steps\": []"), 11, "\"steps\": [{\"yelowBoard\": {}}]"));
    options.sources = {src};
    options.out = base / "out";
    // Hands the packer only findings of severity Error, so milder ones do not block a file. An
    // empty list means that the file may be packed.
    options.check = [](const fs::path& file, bool isScript) {
      std::vector<std::string> errors;
      for (const auto& f : lab::check::CheckFile(file, isScript).items)
        if (f.severity == lab::check::Severity::Error) errors.push_back(lab::check::Format(f));
      return errors;
    };
  }
  void TearDown() override {
    fs::remove_all(base);
    lab::Log::SetStderrEnabled(true);
  }
  // Looks for a piece of the message, because the full text may contain the temporary path, which
  // differs from run to run.
  bool HasError(const lab::PackResult& r, const std::string& piece) {
    for (const auto& e : r.errors)
      if (e.find(piece) != std::string::npos) return true;
    return false;
  }
  std::string All(const lab::PackResult& r) {
    std::string s;
    for (const auto& e : r.errors) s += e + "\n";
    return s;
  }
  fs::path base, src;
  lab::PackOptions options;
};

// The faulty experiments make the whole result not ok, yet the good one beside them is still
// packed.
TEST_F(PackCheck, FaultyFilesAreNotPackedAndNamedExactly) {
  lab::PackResult r = lab::PackContent(options);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.bundles, 1) << All(r);  // only "good"
  EXPECT_TRUE(fs::exists(options.out / "win/experiments/t/good/good.ab"));
  EXPECT_FALSE(fs::exists(options.out / "win/experiments/t/typo/typo.ab"));
  EXPECT_FALSE(fs::exists(options.out / "win/experiments/t/badkey/badkey.ab"));
  EXPECT_FALSE(fs::exists(options.out / "scripts/broken.json"));
  EXPECT_TRUE(HasError(r, "Typo.json: error: /chidlren: unknown property")) << All(r);
  EXPECT_TRUE(HasError(r, "script.json: error: /steps/0/yelowBoard: unknown step key")) << All(r);
  EXPECT_TRUE(HasError(r, "broken/script.json:3:")) << All(r);  // the line of the missing comma
}

TEST_F(PackCheck, OneExperimentPacksAlone) {
  // The faulty experiments are still in the source folder, so an ok result shows that they are
  // left out of this run.
  options.onlyExperiment = "good";
  lab::PackResult r = lab::PackContent(options);
  EXPECT_TRUE(r.ok) << All(r);
  EXPECT_EQ(r.bundles, 1);
  EXPECT_TRUE(fs::exists(options.out / "win/experiments/t/good/good.ab"));
  EXPECT_FALSE(fs::exists(options.out / "win/exp_plugins/ui/plugins_version.json"));
  // A name that matches no experiment must fail and not pass as a run with nothing to do.
  options.onlyExperiment = "nothere";
  EXPECT_FALSE(lab::PackContent(options).ok);
}

}  // namespace
