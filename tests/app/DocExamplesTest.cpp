// Every shell example of the README and the docs (a ```sh block) runs as
// written, from the clone's folder. Only two things are swapped: the build
// folder "build/default" for the one of this test run, and the scratch
// folder "/tmp/lab" for one of the test's own, so that runs side by side do
// not meet.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "platform/core/Json.h"

namespace fs = std::filesystem;

namespace {

// Collects fenced shell blocks from Markdown files, turns each into a bash script and runs it.
// Each block is kept with its file and the line of its opening fence, so a failure can be traced
// back to the text. The test rewrites two paths in the code before running it, then searches that
// same rewritten text for the flags that name output files, so run and checks agree on the paths.
// Blocks run one after another: they share one script path, written anew for each, but each has
// its own scratch folder.
struct Example {
  std::string file;
  int line = 0;
  std::string code;
};

std::vector<Example> ShellExamples() {
  std::vector<fs::path> files = {fs::path(LAB_SOURCE_DIR) / "README.md"};
  for (const auto& e : fs::directory_iterator(fs::path(LAB_SOURCE_DIR) / "docs"))
    if (e.path().extension() == ".md") files.push_back(e.path());
  std::vector<Example> out;
  for (const fs::path& file : files) {
    std::ifstream in(file);
    std::string line;
    int number = 0;
    Example* open = nullptr;
    while (std::getline(in, line)) {
      ++number;
      if (!open && line == "```sh") {
        out.push_back({fs::relative(file, LAB_SOURCE_DIR).string(), number, ""});
        // This pointer into the vector stays valid because nothing is appended while a block is
        // open; a push_back could move the elements.
        open = &out.back();
      } else if (open && line == "```") {
        open = nullptr;
      } else if (open) {
        open->code += line + "\n";
      }
    }
  }
  return out;
}

// Replaces the path `from` where it stands whole: not inside a longer
// name on either side ("mybuild/default", "build/defaults" stay).
std::string ReplacePath(const std::string& s, const std::string& from, const std::string& to) {
  auto isNameChar = [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-' || c == '.';
  };
  std::string out;
  size_t done = 0;
  for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + from.size())) {
    const size_t end = at + from.size();
    if ((at > 0 && (isNameChar(s[at - 1]) || s[at - 1] == '/')) || (end < s.size() && isNameChar(s[end]))) continue;
    out.append(s, done, at - done).append(to);
    done = end;
  }
  return out.append(s, done, std::string::npos);
}

// The example as this test run executes it: "build/default" names the build
// folder of this run wherever it stands as a whole path (followed by a
// slash, a space, a quote or the end), "/tmp/lab" the test's scratch folder.
std::string ForThisRun(const std::string& code, const std::string& build, const std::string& scratch) {
  return ReplacePath(ReplacePath(code, "build/default", build), "/tmp/lab", scratch);
}

TEST(DocExamples, TheBuildFolderIsSwappedWhereverItIsNamed) {
  struct Case {
    const char* code;
    const char* run;
  };
  const Case cases[] = {
      {"build/default/src/app/labplayer --headless", "build/asan/src/app/labplayer --headless"},
      {"cmake --install build/default --prefix /tmp/lab/prefix", "cmake --install build/asan --prefix /s/prefix"},
      {"ls build/default", "ls build/asan"},
      {"x='build/default'; y=\"build/default\"", "x='build/asan'; y=\"build/asan\""},
      {"ls build/defaults build/default-2 mybuild/default", "ls build/defaults build/default-2 mybuild/default"},
      {"cp -r build/default/content-root/win /tmp/lab/data/", "cp -r build/asan/content-root/win /s/data/"},
  };
  for (const Case& c : cases) EXPECT_EQ(ForThisRun(c.code, "build/asan", "/s"), c.run) << c.code;
}

TEST(DocExamples, EveryShellExampleRunsAsWritten) {
  const std::vector<Example> examples = ShellExamples();
  ASSERT_TRUE(std::any_of(examples.begin(), examples.end(), [](const Example& e) { return e.file == "README.md"; }))
      << "the README has an example to run";
  const std::string build = fs::relative(LAB_BINARY_DIR, LAB_SOURCE_DIR).string();
  ASSERT_TRUE(fs::is_directory(fs::path(LAB_BINARY_DIR) / "content-root")) << "build lab_content first";
  int index = 0;
  for (const Example& e : examples) {
    SCOPED_TRACE(e.file + ":" + std::to_string(e.line));
    const fs::path scratch =
        fs::temp_directory_path() / ("lab_doc_" + std::to_string(::getpid()) + "_" + std::to_string(index++));
    fs::remove_all(scratch);
    const std::string code = ForThisRun(e.code, build, scratch.string());
    const fs::path script = fs::temp_directory_path() / ("lab_doc_" + std::to_string(::getpid()) + ".sh");
    std::ofstream(script) << code;
    const std::string cmd = "cd '" + std::string(LAB_SOURCE_DIR) +
                            "' && SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy bash -euo pipefail '" +
                            script.string() + "' 2>&1";
    std::string output;
    FILE* pipe = ::popen(cmd.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, pipe)) > 0) output.append(buf, n);
    const int raw = ::pclose(pipe);
    EXPECT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 0) << code << "\n" << output;
    // A newcomer's first runs print no error line.
    if (e.file == "README.md") {
      EXPECT_EQ(output.find("[E] "), std::string::npos) << code << "\n" << output;
    }

    // What the example says it writes is there (an example that names its
    // folder by a shell variable checks that itself).
    std::smatch m;
    if (std::regex_search(code, m, std::regex("--dump-scene ([^\\s$\"]+)"))) {
      std::ifstream in(m[1].str());
      ASSERT_TRUE(in) << "no scene dump " << m[1].str() << "\n" << output;
      const lab::Json dump = lab::Json::parse(in);
      EXPECT_NE(dump.dump().find("(Clone)"), std::string::npos) << "the experiment was built";
    }
    if (std::regex_search(code, m, std::regex("--screenshot-dir ([^\\s$\"]+) --screenshot-at ([0-9,]+)"))) {
      std::stringstream frames(m[2].str());
      for (std::string f; std::getline(frames, f, ',');)
        EXPECT_TRUE(fs::exists(fs::path(m[1].str()) / ("frame-" + f + ".png"))) << f << "\n" << output;
    }
    fs::remove(script);
    fs::remove_all(scratch);
  }
}

}  // namespace
