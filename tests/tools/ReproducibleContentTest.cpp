// The same sources give the same bundle bytes: the sample content is
// generated and packed a second time, apart from the build, and every file
// of that second content folder equals the build's own.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/core/Paths.h"

namespace fs = std::filesystem;

namespace {

// std::system returns a wait status, not the exit code, so it is unpacked here. A command ended by
// a signal gives -1, which never equals the expected 0.
int Shell(const std::string& command) {
  const int raw = std::system(command.c_str());
  return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
}

TEST(ReproducibleContent, ASecondBuildOfTheSameSourcesPacksTheSameBytes) {
  const fs::path built = fs::path(LAB_BINARY_DIR) / "content-root";
  ASSERT_TRUE(fs::is_directory(built / "win")) << "build lab_content first";
  // The process id keeps test programs running at the same time out of each other's folders.
  const fs::path other = fs::temp_directory_path() / ("lab_repro_" + std::to_string(::getpid()));
  fs::remove_all(other);
  // The log lies beside the folder, not in it, because the folder has just been removed and the
  // shell could not open a file there.
  const std::string quiet = " > " + (other.string() + ".log") + " 2>&1";
  ASSERT_EQ(Shell("'" LAB_CMAKE "' -DSOX='" LAB_SOX "' -DLABGEN='" LAB_BINARY_DIR "/tools/labgen' -DOUT='" +
                  (other / "content-gen").string() + "' -P '" LAB_SOURCE_DIR "/content/generate.cmake'" + quiet),
            0);
  // Must follow the generation step, whose output is its second source.
  ASSERT_EQ(Shell("'" LAB_BINARY_DIR "/tools/abpack' --quiet --source '" LAB_SOURCE_DIR "/content' --source '" +
                  (other / "content-gen").string() + "' --out '" + (other / "content-root").string() + "'" + quiet),
            0);
  int files = 0;
  for (const auto& e : fs::recursive_directory_iterator(other / "content-root")) {
    if (!e.is_regular_file()) continue;
    const fs::path rel = fs::relative(e.path(), other / "content-root");
    ++files;
    const auto mine = lab::ReadWholeFile(built / rel);
    ASSERT_TRUE(mine.has_value()) << rel << " is missing from the build's content";
    // Compared inside EXPECT_TRUE so that a difference does not print whole binary files.
    EXPECT_TRUE(*mine == lab::ReadWholeFile(e.path()).value_or("")) << rel << " differs between the two builds";
  }
  // Without this, an empty output folder would pass, since the loop would compare nothing.
  EXPECT_GT(files, 10);
  fs::remove_all(other);
  fs::remove(other.string() + ".log");
}

}  // namespace
