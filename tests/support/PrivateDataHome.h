#pragma once
// A private data folder for a whole test or benchmark process: points
// XDG_DATA_HOME at a fresh temporary folder (removed again at the end), so
// that nothing run from it, in process or as a child player, reads or
// rewrites the user's own ~/.local/share/labplayer (prefs.json keeps the
// stored quality level, which would otherwise leak from run to run).

#include <stdlib.h>

#include <filesystem>
#include <string>
#include <system_error>

namespace lab::test {

class PrivateDataHome {
 public:
  PrivateDataHome() {
    std::string pattern = (std::filesystem::temp_directory_path() / "labtest-data-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();  // no private folder: never fall back to the user's
    path_ = pattern;
    ::setenv("XDG_DATA_HOME", path_.c_str(), 1);
  }
  ~PrivateDataHome() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  PrivateDataHome(const PrivateDataHome&) = delete;
  PrivateDataHome& operator=(const PrivateDataHome&) = delete;

  const std::filesystem::path& Path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace lab::test
